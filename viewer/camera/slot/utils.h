// Enumerations that the camera slots share with the controller and the pages,
// and the registration of every type that crosses a queued connection.
#pragma once

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <memory>

#include "kyvero_sdk.h"

namespace utils {
Q_NAMESPACE

enum KY_CAM_STATUS {
  KY_CAM_STOP = 0,
  KY_CAM_STREAMING = 1,
  KY_CAM_LOADING = 2,
  KY_CAM_OCCUPIED = 3,
  KY_CAM_PAUSED = 4,
  KY_CAM_TIMEOUT = 5,
};
Q_ENUM_NS(KY_CAM_STATUS)

// Same numbers as KX_UVC_IMAGE_PROPERTIES.
enum UVC_CAPTURE_PROPETIES {
  UVC_BRIGHTNESS = 0,
  UVC_CONTRAST = 1,
  UVC_HUE = 2,
  UVC_SATURATION = 3,
  UVC_SHARPNESS = 4,
  UVC_GAMMA = 5,
  UVC_COLORENABLE = 6,
  UVC_WHITEBALANCE = 7,
  UVC_BACKLIGHT_COMPENSATION = 8,
  UVC_GAIN = 9,
  UVC_PAN = 10,
  UVC_TILT = 11,
  UVC_ROLL = 12,
  UVC_ZOOM = 13,
  UVC_EXPOSURE = 14,
  UVC_IRIS = 15,
  UVC_FOCUS = 16,
};
Q_ENUM_NS(UVC_CAPTURE_PROPETIES)

// Same numbers as KX_ISP_IMAGE_PROPERTIES 0 to 20.
enum ISP_CAPTURE_PROPETIES {
  ISP_BRIGHTNESS = 0,
  ISP_CONTRAST = 1,
  ISP_SATURATION = 2,
  ISP_WHITEBALANCE_MODE = 3,
  ISP_WHITEBALANCE_TEMPERATURE = 4,
  ISP_EXPOSURE_MODE = 5,
  ISP_EXPOSURE_TIME = 6,
  ISP_EXPOSURE_MIN = 7,
  ISP_EXPOSURE_MAX = 8,
  ISP_EXPOSURE_GAIN = 9,
  ISP_GAMMA = 10,
  ISP_SHARPNESS = 11,
  ISP_BACKLIGHT_COMPENSATION = 12,
  ISP_SPECIAL_EFFECT_MODE = 13,
  ISP_DENOISE = 14,
  ISP_FLIP_MODE = 15,
  ISP_PAN = 16,
  ISP_TILT = 17,
  ISP_ZOOM = 18,
  ISP_FLICK_MODE = 19,
  ISP_JPEG_QUALITY = 20,
};
Q_ENUM_NS(ISP_CAPTURE_PROPETIES)

}  // namespace utils


// Registers the types above, QVideoSink* and ImagePaintItem* under the names
// the signatures use; safe to call any number of times from any thread.
void registerViewerMetaTypes();
