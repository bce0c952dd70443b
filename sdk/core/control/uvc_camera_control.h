// The control object of a UVC camera.
#pragma once

#include "core/control/camera_control.h"

class UVCCameraControl : public CameraControl {
 public:
  using CameraControl::CameraControl;
};
