// Abstract frame source of one opened camera.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/control/camera_control.h"
#include "core/discovery/kx_device_info.h"
#include "kx_format.h"

// Each opened camera is driven through this interface: listing and choosing a format, starting and
// stopping the stream, reading frames into a caller's buffer and reaching its control object. The
// descriptor calls have defaults that answer -3 and -1 for sources without descriptor frames, and
// deviceInfo_ keeps a copy of the device info given at construction.
class CameraStreamer {
 public:
  explicit CameraStreamer(const KxDeviceInfo& deviceInfo) : deviceInfo_(deviceInfo) {}
  virtual ~CameraStreamer() = default;
  CameraStreamer(const CameraStreamer&) = delete;
  CameraStreamer& operator=(const CameraStreamer&) = delete;

  virtual std::shared_ptr<CameraControl> GetControl() = 0;
  // Result is a KX_CAPTURE_RESULT.
  virtual int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) = 0;
  virtual int GetImageFd(int* /*descriptor*/, uint16_t /*timeoutMs*/) { return -3; }
  virtual int ReleaseImageFd(int /*descriptor*/) { return -1; }
  virtual int GetFormatList(std::vector<KxFormat>& formats) = 0;
  virtual int SetFormat(KxFormat format) = 0;
  virtual int StartStreaming() = 0;
  virtual int StopStreaming() = 0;

 protected:
  KxDeviceInfo deviceInfo_;
};
