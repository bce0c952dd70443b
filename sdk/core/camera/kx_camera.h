// The SDK's handle on one discovered video device: its record, its activation
// object and, while open, its streamer and control object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/control/camera_control.h"
#include "core/media/camera_streamer.h"
#include "core/discovery/kx_device_info.h"
#include "kx_format.h"
#include "platform/media_foundation.h"

// No virtual destructor: every camera is made inside its shared handle as its
// concrete class, and the handle destroys it as that class. The destructor is
// protected so that nothing deletes a camera through this base.
class KxCamera {
 public:
  KxCamera(const KxCamera&) = delete;
  KxCamera& operator=(const KxCamera&) = delete;

  // Creates the streamer and takes its control object: 0 when the camera has
  // both afterwards, else -1.
  virtual int Open();
  virtual int GetFormatList(std::vector<KxFormat>& formats);
  // Result is a KX_CAPTURE_RESULT.
  virtual int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs);
  virtual int GetImageFd(int* descriptor, uint16_t timeoutMs);
  virtual int ReleaseImageFd(int descriptor);
  virtual int SetFormat(KxFormat format);
  virtual int StartStreaming();
  virtual int StopStreaming();

  // Drops the streamer and the camera's share of the control; the record and
  // the activation object stay, so the camera can be opened again.
  int Close();
  std::string GetHardwareID() const;
  const KxDeviceInfo& GetDeviceInfo() const { return deviceInfo_; }

  // Adopts the caller's reference to the device's activation object (discovery
  // hands one over right after construction) and releases any previous one.
  void SetActivateObject(IMFActivate* activate);
  IMFActivate* GetActivateObject() const { return activate_; }

  // Both a streamer and a control: the state every device operation needs.
  bool IsOpened() const { return streamer_ != nullptr && control_ != nullptr; }

 protected:
  explicit KxCamera(const KxDeviceInfo& deviceInfo);
  ~KxCamera();

  KxDeviceInfo deviceInfo_;
  IMFActivate* activate_ = nullptr;
  std::unique_ptr<CameraStreamer> streamer_;
  std::shared_ptr<CameraControl> control_;
};
