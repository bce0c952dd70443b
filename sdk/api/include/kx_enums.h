// Enumerations of the exported Kx camera interface. Values are fixed: they
// cross the interface as plain ints.
#pragma once

// The maker's ISP controls. Floating controls cross the interface as their
// value multiplied by 10.
enum KX_ISP_IMAGE_PROPERTIES {
  KX_ISP_BRIGHTNESS = 0,
  KX_ISP_CONTRAST = 1,
  KX_ISP_SATURATION = 2,
  KX_ISP_WHITEBALANCE_MODE = 3,
  KX_ISP_WHITEBALANCE_TEMPERATURE = 4,
  KX_ISP_EXPOSURE_MODE = 5,
  KX_ISP_EXPOSURE_TIME = 6,
  KX_ISP_EXPOSURE_MIN = 7,
  KX_ISP_EXPOSURE_MAX = 8,
  KX_ISP_EXPOSURE_GAIN = 9,
  KX_ISP_GAMMA = 10,
  KX_ISP_SHARPNESS = 11,
  KX_ISP_BACKLIGHT_COMPENSATION = 12,
  KX_ISP_SPECIAL_EFFECT_MODE = 13,
  KX_ISP_DENOISE = 14,
  KX_ISP_FLIP_MODE = 15,
  KX_ISP_PAN = 16,
  KX_ISP_TILT = 17,
  KX_ISP_ZOOM = 18,
  KX_ISP_FLICK_MODE = 19,
  KX_ISP_JPEG_QUALITY = 20,
  KX_ISP_PROPERTY_21 = 21,
  KX_ISP_EHDR_MODE = 22,
  KX_ISP_EHDR_MINIMUM = 23,
  KX_ISP_EHDR_MAXIMUM = 24,
  KX_ISP_PROP_MAX = 25,
};
