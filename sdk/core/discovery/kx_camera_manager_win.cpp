#include "core/discovery/kx_camera_manager_win.h"

#include "core/camera/kx_camera.h"
#include "core/camera/kx_generic_camera.h"
#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/logging/sdk_logger.h"
#include "kx_enums.h"

namespace {

struct ManagerSlot {
  std::mutex mutex;
  std::unique_ptr<KxCameraManager> manager;
};

// Never destroyed: a static destructor would release Media Foundation objects
// at process end, under the loader lock, after the platform has shut down,
// while another thread may still be discovering through the manager.
ManagerSlot& Slot() {
  static ManagerSlot* slot = new ManagerSlot();
  return *slot;
}

// Each camera is made inside its handle as its concrete class: KxCamera has no
// virtual destructor.
std::shared_ptr<KxCamera> MakeCamera(const KxDeviceInfo& device) {
  switch (device.productType) {
    case KX_CAMERA_PRODUCT_ZTS:
      return std::shared_ptr<KxCamera>(new KxZTSCamera(device));
    case KX_CAMERA_PRODUCT_ZTI:
      return std::shared_ptr<KxCamera>(new KxZTICamera(device));
    default:
      return std::shared_ptr<KxCamera>(new KxGenericCamera(device));
  }
}

}  // namespace

KxCameraManagerWin* KxCameraManagerWin::CreateInstance() {
  ManagerSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.manager) slot.manager.reset(new KxCameraManagerWin());
  return static_cast<KxCameraManagerWin*>(slot.manager.get());
}

void KxCameraManagerWin::ResetInstanceForTesting() {
  ManagerSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.manager.reset();
}

KxCameraManagerWin::KxCameraManagerWin() : cameraList_(std::make_shared<PlatformCameraListWin>(configMap_)) {}

KxCameraManagerWin::~KxCameraManagerWin() = default;

void KxCameraManagerWin::RefreshDeviceList() {
  devices_.clear();
  cameraList_->GetDeviceList(devices_);
}

std::vector<std::string> KxCameraManagerWin::DiscoverCameraDevices() {
  std::lock_guard lock(mutex_);
  RefreshDeviceList();
  std::vector<std::string> names;
  names.reserve(devices_.size());
  for (const auto& device : devices_) names.push_back(CameraDisplayName(device));
  return names;
}

std::shared_ptr<KxCamera> KxCameraManagerWin::InitialCameraDevice(int index) {
  std::lock_guard lock(mutex_);
  // Enumerate again: the index refers to the devices present now.
  RefreshDeviceList();
  if (index < 0 || static_cast<size_t>(index) >= devices_.size()) {
    KX_ERROR("Device index out of range: {}, size: {}", index, devices_.size());
    return {};
  }
  const KxDeviceInfo& device = devices_[static_cast<size_t>(index)];
  std::shared_ptr<KxCamera> camera = MakeCamera(device);
  // The activation object of the device's own enumeration position: devices
  // left out of the list make it differ from the list position.
  camera->SetActivateObject(cameraList_->GetActivateObject(device.index));
  return camera;
}
