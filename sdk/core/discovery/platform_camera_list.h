// Lists the video-capture devices of the platform as device records.
#pragma once

#include <vector>

#include "core/discovery/kx_device_info.h"

class PlatformCameraList {
 public:
  PlatformCameraList() = default;
  virtual ~PlatformCameraList() = default;
  PlatformCameraList(const PlatformCameraList&) = delete;
  PlatformCameraList& operator=(const PlatformCameraList&) = delete;

  // Replaces the vector's contents with one record per usable device.
  virtual int GetDeviceList(std::vector<KxDeviceInfo>& devices) = 0;
};
