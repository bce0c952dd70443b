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

// Result of KxGetImage and KxGetImageFd.
enum KX_CAPTURE_RESULT {
  KX_CAPTURE_SUCCESS = 0,
  KX_CAPTURE_FAILED = -1,
  KX_CAPTURE_START_FAILED = -2,
  KX_CAPTURE_DEVICE_INVALID = -3,
  KX_CAPTURE_BUFFER_CORRUPTED = -4,
};

// Flag byte of the camera-held profile. The fixed type holds every byte the
// record can carry (an erased record reads 0xFF), not only the named values.
enum KX_OSP_PROFILE_FLAG : int {
  KX_OSP_PROFILE_DISABLE = 0,
  KX_OSP_PROFILE_ENABLE = 1,
  KX_OSP_PROFILE_SAVE = 2,
};

// Where a USB-controller image goes. The fixed type holds any value a
// caller passes, so that one outside 1 to 3 can be refused.
enum KX_FX3_FW_TARGET : int {
  KX_FX3_FW_TARGET_RAM = 1,
  KX_FX3_FW_TARGET_I2C = 2,
  KX_FX3_FW_TARGET_SPI = 3,
};

enum KX_CAMERA_INTERFACE_TYPE {
  KX_CAMERA_INTERFACE_UVC = 0,
  KX_CAMERA_INTERFACE_MIPI = 1,
};

enum KX_CAMERA_PRODUCT_TYPE {
  KX_CAMERA_PRODUCT_UNKNOWN = 0,
  KX_CAMERA_PRODUCT_GENERIC = 1,
  KX_CAMERA_PRODUCT_ZTS = 2,
  KX_CAMERA_PRODUCT_ZTI = 3,
};

enum KX_USB_DEVICE_SPEED {
  KX_USB_LOW_SPEED = 0,
  KX_USB_FULL_SPEED = 1,
  KX_USB_HIGH_SPEED = 2,
  KX_USB_SUPER_SPEED = 3,
  KX_USB_SUPER_SPEED_PLUS = 4,
  KX_USB_UNKNOWN_SPEED = 5,
};

// Levels of the SDK logger. A fixed underlying type, so that a value outside
// the list, which KxSetLogLevel keeps for later, is a valid argument.
enum KX_LOG_LEVEL : int {
  KX_LOG_TRACE = 0,
  KX_LOG_DEBUG = 1,
  KX_LOG_INFO = 2,
  KX_LOG_WARN = 3,
  KX_LOG_ERROR = 4,
  KX_LOG_CRITICAL = 5,
  KX_LOG_OFF = 6,
};
