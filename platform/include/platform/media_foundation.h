// Media Foundation: media sources, attributes, media types, source readers.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/com.h"

#if defined(_WIN32)
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfobjects.h>
#include <mfreadwrite.h>
#else

// The camera's media source; the stand-in declares the members the system calls.
struct IMFMediaSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};
extern const IID IID_IMFMediaSource;

#endif  // _WIN32
