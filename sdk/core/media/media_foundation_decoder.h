// What both capture stacks (the camera streamer and the older KyveroCam
// interface) do alike with a Media Foundation source reader: hold its media
// types, name the image formats and set the decoder's output type.
#pragma once

#include <string>

#include "core/util/safe_release.h"
#include "kx_format.h"
#include "platform/media_foundation.h"

// Log lines are UTF-8.
std::string ToUtf8(const std::wstring& text);

// "YUY2", "UYVY", "NV12", "MJPG", or null for any other image format.
const char* FormatName(int format);

// Releases a media type when the scope ends, exception or not.
class TypeHolder {
 public:
  TypeHolder() = default;
  ~TypeHolder() { SafeRelease(type_); }
  TypeHolder(const TypeHolder&) = delete;
  TypeHolder& operator=(const TypeHolder&) = delete;
  IMFMediaType** Out() { return &type_; }
  IMFMediaType* Get() const { return type_; }

 private:
  IMFMediaType* type_ = nullptr;
};

// The reader's current output type of a stream as a format: its frame size
// and image format (KX_IMAGE_FORMAT_NONE for a subtype without one); a
// zero-filled format when the reader has no type to give.
KxFormat CurrentFormat(IMFSourceReader* reader, DWORD streamIndex);

// Sets the reader's output type to the native type at format.index with the
// format's subtype and size and the native frame rate. A type that is not
// video is left as it is. When the native frame size differs from the
// format's, nothing is set, sizeMismatch turns true and the answer is -1, for
// the caller to log in its own stack's words.
HRESULT ConfigureDecoder(IMFSourceReader* reader, DWORD streamIndex, const KxFormat& format, bool& sizeMismatch);
