// The control object of a UVC camera.
#pragma once

#include "core/camera_control.h"

class UVCCameraControl : public CameraControl {
 public:
  using CameraControl::CameraControl;
};
