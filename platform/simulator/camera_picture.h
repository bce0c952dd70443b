// What a camera's picture controls do to its frames: the standard controls
// against their defaults (a control in automatic mode adds nothing) and, on
// the maker's cameras, the image processor's controls against their start
// values, decoded from the registers the camera keeps.
#pragma once

#include "platform/export.h"
#include "simulator/camera_device.h"
#include "simulator/picture_setting.h"

namespace kysim {

KYVERO_EXPORT PictureSetting PictureOf(const CameraDevice& camera);

}  // namespace kysim
