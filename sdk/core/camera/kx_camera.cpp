#include "core/camera/kx_camera.h"

#include <utility>

#include "core/logging/sdk_logger.h"
#include "core/media/uvc_camera_streamer_win.h"

KxCamera::KxCamera(const KxDeviceInfo& deviceInfo) : deviceInfo_(deviceInfo) {}

KxCamera::~KxCamera() {
  Release();
  if (activate_ != nullptr) activate_->Release();
}

void KxCamera::Release() {
  std::shared_ptr<CameraStreamer> streamer;
  std::shared_ptr<CameraControl> control;
  {
    std::lock_guard lock(stateMutex_);
    streamer.swap(streamer_);
    control.swap(control_);
  }
  // The control before the streamer that made it; both end outside the lock.
  control.reset();
  streamer.reset();
}

std::shared_ptr<CameraStreamer> KxCamera::Streamer() const {
  std::lock_guard lock(stateMutex_);
  return streamer_;
}

std::shared_ptr<CameraControl> KxCamera::Control() const {
  std::lock_guard lock(stateMutex_);
  return control_;
}

void KxCamera::SetStreamer(std::shared_ptr<CameraStreamer> streamer) {
  std::lock_guard lock(stateMutex_);
  streamer_.swap(streamer);
}

void KxCamera::SetControl(std::shared_ptr<CameraControl> control) {
  std::lock_guard lock(stateMutex_);
  control_.swap(control);
}

bool KxCamera::IsOpened() const {
  std::lock_guard lock(stateMutex_);
  return streamer_ != nullptr && control_ != nullptr;
}

bool KxCamera::DeviceGone() const {
  std::shared_ptr<CameraControl> control = Control();
  return control != nullptr && control->DeviceGone();
}

int KxCamera::Open() {
  std::lock_guard openLock(openMutex_);
  // The old streamer goes first: a device's activation object hands every
  // streamer the same media source, and the old streamer shuts that source
  // down when it ends, which would leave a newer streamer on a dead source.
  // A call still running on it ends within its own time-out.
  Release();
  const std::shared_ptr<StreamerLife> life = streamerLife_;
  {
    std::unique_lock lock(life->mutex);
    life->ended.wait(lock, [&] { return life->alive == 0; });
  }

  std::unique_ptr<UVCCameraStreamerWin> made;
  // Without an activation object there is no device to open.
  if (activate_ != nullptr) made = std::make_unique<UVCCameraStreamerWin>(deviceInfo_, activate_);
  if (made != nullptr && !made->IsInitialized()) made.reset();
  if (made == nullptr) {
    KX_ERROR("Failed to create streamer");
    return -1;
  }
  {
    std::lock_guard lock(life->mutex);
    ++life->alive;
  }
  std::shared_ptr<CameraStreamer> streamer(made.release(), [life](CameraStreamer* ended) {
    delete ended;
    std::lock_guard lock(life->mutex);
    --life->alive;
    life->ended.notify_all();
  });
  std::shared_ptr<CameraControl> control = streamer->GetControl();
  {
    std::lock_guard lock(stateMutex_);
    streamer_ = streamer;
    control_ = control;
  }
  if (control == nullptr) {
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
  std::lock_guard openLock(openMutex_);
  Release();
  return 0;
}

std::string KxCamera::GetHardwareID() const { return deviceInfo_.hardwareId; }

void KxCamera::SetActivateObject(IMFActivate* activate) {
  // The caller's reference is ours even when it is the object we hold already.
  IMFActivate* previous = activate_;
  activate_ = activate;
  if (previous != nullptr) previous->Release();
}
