// The SDK's handle on one discovered video device: its record, its activation
// object and, while open, its streamer and control object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
//
// Any thread may call any operation. Open and Close replace the streamer and
// the control under a short lock; an operation works on its own share of
// them, so a close never waits for a frame and never pulls a streamer from
// under a running call.
class KxCamera {
 public:
  KxCamera(const KxCamera&) = delete;
  KxCamera& operator=(const KxCamera&) = delete;

  // Creates the streamer and takes its control object: 0 when the camera has
  // both afterwards, else -1. A streamer of an earlier open that a running
  // call still uses is waited for first: both would share the device's one
  // media source, which the older one shuts down when it ends.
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
  // the activation object stay, so the camera can be opened again. Returns at
  // once: a call still running ends the streamer when it finishes.
  int Close();
  std::string GetHardwareID() const;
  const KxDeviceInfo& GetDeviceInfo() const { return deviceInfo_; }

  // Adopts the caller's reference to the device's activation object (discovery
  // hands one over right after construction) and releases any previous one.
  void SetActivateObject(IMFActivate* activate);
  IMFActivate* GetActivateObject() const { return activate_; }

  // Both a streamer and a control: the state every device operation needs.
  bool IsOpened() const;
  // The opened device has left: a request to it answered so.
  bool DeviceGone() const;

 protected:
  explicit KxCamera(const KxDeviceInfo& deviceInfo);
  ~KxCamera();

  // The caller's share of the current streamer and control; null while closed.
  // A share held across a close keeps its object working until it is dropped.
  std::shared_ptr<CameraStreamer> Streamer() const;
  std::shared_ptr<CameraControl> Control() const;
  // Puts another streamer or control in place of the current one, as an open
  // would; for subclasses that wrap or stand in for them.
  void SetStreamer(std::shared_ptr<CameraStreamer> streamer);
  void SetControl(std::shared_ptr<CameraControl> control);

  KxDeviceInfo deviceInfo_;
  IMFActivate* activate_ = nullptr;

 private:
  // Counts the streamers not yet destroyed, wherever their last share is.
  struct StreamerLife {
    std::mutex mutex;
    std::condition_variable ended;
    int alive = 0;
  };

  // Drops the camera's shares; the objects end with the last share.
  void Release();

  // Lock order: the open lock first (Open, Close), then the transaction lock
  // of a maker's camera; stateMutex_ is taken last and only to copy or swap
  // the two pointers, never across a device call.
  std::mutex openMutex_;
  mutable std::mutex stateMutex_;
  std::shared_ptr<CameraStreamer> streamer_;
  std::shared_ptr<CameraControl> control_;
  std::shared_ptr<StreamerLife> streamerLife_ = std::make_shared<StreamerLife>();
};
