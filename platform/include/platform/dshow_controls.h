// DirectShow camera controls: IAMVideoProcAmp (the UVC processing unit) and
// IAMCameraControl (the UVC camera terminal), which a camera's media source offers.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/com.h"

#if defined(_WIN32)
#include <strmif.h>
#else

// Each code names one processing-unit control, passed as the long Property argument to GetRange,
// Set and Get of IAMVideoProcAmp.
enum VideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9,
};

// These are bits. GetRange reports in pCapsFlags which modes a property allows. Set and Get carry
// one of them: Auto lets the device choose the value, Manual holds the value given.
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 0x1, VideoProcAmp_Flags_Manual = 0x2 };

// Codes of the camera-terminal controls, passed as the long Property argument to the
// IAMCameraControl methods.
enum CameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6,
};

enum CameraControlFlags { CameraControl_Flags_Auto = 0x1, CameraControl_Flags_Manual = 0x2 };

// GetRange fills a property's limits, step and default. Set and Get move its current value
// together with its Auto or Manual flag.
struct IAMVideoProcAmp : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta,
                                             long* pDefault, long* pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) = 0;

 protected:
  // The protected destructor stops callers from deleting the interface through its pointer, so its
  // lifetime goes only through IUnknown's Release.
  ~IAMVideoProcAmp() = default;
};
extern const IID IID_IAMVideoProcAmp;

// This interface has the same three methods as IAMVideoProcAmp, keyed by CameraControlProperty and
// CameraControlFlags.
struct IAMCameraControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta,
                                             long* pDefault, long* pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) = 0;

 protected:
  ~IAMCameraControl() = default;
};
extern const IID IID_IAMCameraControl;

#endif  // _WIN32
