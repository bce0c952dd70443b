// Standard UVC controls of the exported Kx camera interface. 0-9 are the
// video-processing controls, 10-16 the camera controls.
#pragma once

enum KX_UVC_IMAGE_PROPERTIES {
  KX_UVC_BRIGHTNESS = 0,
  KX_UVC_CONTRAST = 1,
  KX_UVC_HUE = 2,
  KX_UVC_SATURATION = 3,
  KX_UVC_SHARPNESS = 4,
  KX_UVC_GAMMA = 5,
  KX_UVC_COLORENABLE = 6,
  KX_UVC_WHITEBALANCE = 7,
  KX_UVC_BACKLIGHT_COMPENSATION = 8,
  KX_UVC_GAIN = 9,
  KX_UVC_PAN = 10,
  KX_UVC_TILT = 11,
  KX_UVC_ROLL = 12,
  KX_UVC_ZOOM = 13,
  KX_UVC_EXPOSURE = 14,
  KX_UVC_IRIS = 15,
  KX_UVC_FOCUS = 16,
  KX_UVC_PROP_MAX = 17,
};
