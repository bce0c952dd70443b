#include "core/camera/kx_camera.h"

#include <utility>

#include "core/logging/sdk_logger.h"
#include "core/media/uvc_camera_streamer_win.h"

KxCamera::KxCamera(const KxDeviceInfo& deviceInfo) : deviceInfo_(deviceInfo) {}

KxCamera::~KxCamera() {
  control_.reset();
  streamer_.reset();
  if (activate_ != nullptr) activate_->Release();
}

int KxCamera::Open() {
  // The old streamer goes first: a device's activation object hands every
  // streamer the same media source, and the old streamer shuts that source
  // down when it ends, which would leave a newer streamer on a dead source.
  control_.reset();
  streamer_.reset();

  std::unique_ptr<UVCCameraStreamerWin> streamer;
  // Without an activation object there is no device to open.
  if (activate_ != nullptr) streamer = std::make_unique<UVCCameraStreamerWin>(deviceInfo_, activate_);
  if (streamer != nullptr && !streamer->IsInitialized()) streamer.reset();
  streamer_ = std::move(streamer);
  if (streamer_ != nullptr) control_ = streamer_->GetControl();

  if (streamer_ == nullptr) {
    KX_ERROR("Failed to create streamer");
    return -1;
  }
  if (control_ == nullptr) {
    KX_ERROR("Failed to create control");
    return -1;
  }
  return 0;
}

int KxCamera::GetFormatList(std::vector<KxFormat>& /*formats*/) { return -1; }

int KxCamera::GetImage(uint8_t* /*buffer*/, int* /*size*/, uint16_t /*timeoutMs*/) { return -3; }

int KxCamera::GetImageFd(int* /*descriptor*/, uint16_t /*timeoutMs*/) { return -3; }

int KxCamera::ReleaseImageFd(int /*descriptor*/) { return -1; }

int KxCamera::SetFormat(KxFormat /*format*/) { return -1; }

int KxCamera::StartStreaming() { return -1; }

int KxCamera::StopStreaming() { return -1; }

int KxCamera::Close() {
  streamer_.reset();
  control_.reset();
  return 0;
}

std::string KxCamera::GetHardwareID() const { return deviceInfo_.hardwareId; }

void KxCamera::SetActivateObject(IMFActivate* activate) {
  // The caller's reference is ours even when it is the object we hold already.
  IMFActivate* previous = activate_;
  activate_ = activate;
  if (previous != nullptr) previous->Release();
}
