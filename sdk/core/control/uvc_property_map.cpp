/*
 * Translates the SDK's own image property ids into DirectShow control ids, so that callers can
 * pass them to IAMVideoProcAmp or IAMCameraControl.
 */
#include "core/control/uvc_property_map.h"

#include "kx_uvc_properties.h"
#include "platform/dshow_controls.h"

// The first ten cases give VideoProcAmp ids and the last seven give CameraControl ids. The two
// enums reuse the same small numbers, so the result alone does not say which interface it belongs
// to.
long MapUVCPropertyId(int id) {
  switch (id) {
    case KX_UVC_BRIGHTNESS: return VideoProcAmp_Brightness;
    case KX_UVC_CONTRAST: return VideoProcAmp_Contrast;
    case KX_UVC_HUE: return VideoProcAmp_Hue;
    case KX_UVC_SATURATION: return VideoProcAmp_Saturation;
    case KX_UVC_SHARPNESS: return VideoProcAmp_Sharpness;
    case KX_UVC_GAMMA: return VideoProcAmp_Gamma;
    case KX_UVC_COLORENABLE: return VideoProcAmp_ColorEnable;
    case KX_UVC_WHITEBALANCE: return VideoProcAmp_WhiteBalance;
    case KX_UVC_BACKLIGHT_COMPENSATION: return VideoProcAmp_BacklightCompensation;
    case KX_UVC_GAIN: return VideoProcAmp_Gain;
    case KX_UVC_PAN: return CameraControl_Pan;
    case KX_UVC_TILT: return CameraControl_Tilt;
    case KX_UVC_ROLL: return CameraControl_Roll;
    case KX_UVC_ZOOM: return CameraControl_Zoom;
    case KX_UVC_EXPOSURE: return CameraControl_Exposure;
    case KX_UVC_IRIS: return CameraControl_Iris;
    case KX_UVC_FOCUS: return CameraControl_Focus;
    // Brightness and pan are also 0, so an unknown id cannot be told apart from those two by the
    // result alone.
    default: return 0;
  }
}
