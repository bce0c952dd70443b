/*
 * Helpers shared over a Media Foundation source reader: UTF-8 conversion for log text, naming of
 * four image formats, and reading or setting a stream's output media type. CurrentFormat reads the
 * reader's current type back into a KxFormat. ConfigureDecoder builds a new type from the native
 * type at the format's index and applies it only once the frame size checks out. Media types live
 * in TypeHolder, so every early return releases them.
 */
#include "core/media/media_foundation_decoder.h"

std::string ToUtf8(const std::wstring& text) {
  // The first call, with no output buffer, measures the byte count; the second fills a string of
  // exactly that size. An empty input or a failed measure gives an empty string.
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Returns string literals, so nothing is freed by the caller; the null for other formats must be
// checked before printing.
const char* FormatName(int format) {
  switch (format) {
    case KX_IMAGE_FORMAT_YUY2:
      return "YUY2";
    case KX_IMAGE_FORMAT_UYVY:
      return "UYVY";
    case KX_IMAGE_FORMAT_NV12:
      return "NV12";
    case KX_IMAGE_FORMAT_MJPG:
      return "MJPG";
    default:
      return nullptr;
  }
}

KxFormat CurrentFormat(IMFSourceReader* reader, DWORD streamIndex) {
  KxFormat format;
  if (reader == nullptr) return format;
  TypeHolder current;
  if (FAILED(reader->GetCurrentMediaType(streamIndex, current.Out()))) return format;
  UINT32 width = 0;
  UINT32 height = 0;
  GUID subtype{};
  if (FAILED(MFGetAttributeSize(current.Get(), MF_MT_FRAME_SIZE, &width, &height))) return format;
  format.width = static_cast<uint16_t>(width);
  format.height = static_cast<uint16_t>(height);
  // A subtype outside these four leaves format.format at its KxFormat default.
  if (SUCCEEDED(current.Get()->GetGUID(MF_MT_SUBTYPE, &subtype))) {
    if (IsEqualGUID(subtype, MFVideoFormat_YUY2)) format.format = KX_IMAGE_FORMAT_YUY2;
    if (IsEqualGUID(subtype, MFVideoFormat_UYVY)) format.format = KX_IMAGE_FORMAT_UYVY;
    if (IsEqualGUID(subtype, MFVideoFormat_NV12)) format.format = KX_IMAGE_FORMAT_NV12;
    if (IsEqualGUID(subtype, MFVideoFormat_MJPG)) format.format = KX_IMAGE_FORMAT_MJPG;
  }
  return format;
}

HRESULT ConfigureDecoder(IMFSourceReader* reader, DWORD streamIndex, const KxFormat& format, bool& sizeMismatch) {
  sizeMismatch = false;
  if (reader == nullptr) return E_POINTER;
  TypeHolder native;
  HRESULT hr = reader->GetNativeMediaType(streamIndex, format.index, native.Out());
  if (FAILED(hr)) return hr;

  GUID majorType{};
  hr = native.Get()->GetGUID(MF_MT_MAJOR_TYPE, &majorType);
  if (FAILED(hr)) return hr;
  TypeHolder type;
  hr = MFCreateMediaType(type.Out());
  if (FAILED(hr)) return hr;
  hr = type.Get()->SetGUID(MF_MT_MAJOR_TYPE, majorType);
  if (FAILED(hr)) return hr;
  // Camera streams are video; anything else is left as it is.
  if (!IsEqualGUID(majorType, MFMediaType_Video)) return hr;

  // UYVY is the fallback: any format other than YUY2, NV12 or MJPG, UYVY itself included, asks for
  // UYVY.
  const GUID* subtype = &MFVideoFormat_UYVY;
  switch (format.format) {
    case KX_IMAGE_FORMAT_YUY2:
      subtype = &MFVideoFormat_YUY2;
      break;
    case KX_IMAGE_FORMAT_NV12:
      subtype = &MFVideoFormat_NV12;
      break;
    case KX_IMAGE_FORMAT_MJPG:
      subtype = &MFVideoFormat_MJPG;
      break;
    default:
      break;
  }
  hr = type.Get()->SetGUID(MF_MT_SUBTYPE, *subtype);
  if (FAILED(hr)) return hr;
  hr = MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, format.width, format.height);
  if (FAILED(hr)) return hr;

  // The size check comes after the new type is filled but before SetCurrentMediaType, so a
  // mismatch leaves the reader's type untouched; asking 1280×720 of a native 640×480 type returns
  // -1.
  UINT32 width = 0;
  UINT32 height = 0;
  hr = MFGetAttributeSize(native.Get(), MF_MT_FRAME_SIZE, &width, &height);
  if (FAILED(hr)) return hr;
  if (width != format.width || height != format.height) {
    sizeMismatch = true;
    return -1;
  }

  UINT32 numerator = 0;
  UINT32 denominator = 0;
  // The rate is copied from the native type, so the reader keeps the rate the device reports for
  // that mode.
  hr = MFGetAttributeRatio(native.Get(), MF_MT_FRAME_RATE, &numerator, &denominator);
  if (FAILED(hr)) return hr;
  hr = MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, numerator, denominator);
  if (FAILED(hr)) return hr;
  return reader->SetCurrentMediaType(streamIndex, nullptr, type.Get());
}
