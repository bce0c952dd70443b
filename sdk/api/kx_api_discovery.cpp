// Exported discovery and device-record functions.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/kx_api_checks.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "kyvero_sdk.h"

// Gives the number of names found. The caller's vector is replaced only once discovery returned;
// an exception leaves it unchanged and gives -1.
int KxDiscoverCameraDevices(std::vector<std::string>& names) {
  return kxapi::Guarded(KX_FUNCTION_NAME, -1, [&]() -> int {
    std::vector<std::string> found = KxCameraManagerWin::CreateInstance()->DiscoverCameraDevices();
    names = std::move(found);
    return static_cast<int>(names.size());
  });
}

// An exception inside the manager gives an empty handle instead of leaving the interface.
std::shared_ptr<KxCamera> KxInitialCameraDevice(int index) {
  return kxapi::Guarded(KX_FUNCTION_NAME, std::shared_ptr<KxCamera>(),
                        [index] { return KxCameraManagerWin::CreateInstance()->InitialCameraDevice(index); });
}

// An empty handle gives -1 without a log line and leaves type unchanged.
int KxGetDeviceInterfaceType(std::shared_ptr<KxCamera> camera, KX_CAMERA_INTERFACE_TYPE& type) {
  return kxapi::WithDeviceInfo(KX_FUNCTION_NAME, camera, [&](const KxDeviceInfo& info) {
    type = static_cast<KX_CAMERA_INTERFACE_TYPE>(info.interfaceType);
  });
}

int KxGetDeviceName(std::shared_ptr<KxCamera> camera, std::string& name) {
  return kxapi::WithDeviceInfo(KX_FUNCTION_NAME, camera, [&](const KxDeviceInfo& info) { name = info.deviceName; });
}

int KxGetDevicePath(std::shared_ptr<KxCamera> camera, std::string& path) {
  return kxapi::WithDeviceInfo(KX_FUNCTION_NAME, camera, [&](const KxDeviceInfo& info) { path = info.devicePath; });
}

int KxGetDeviceProductType(std::shared_ptr<KxCamera> camera, KX_CAMERA_PRODUCT_TYPE& type) {
  return kxapi::WithDeviceInfo(KX_FUNCTION_NAME, camera, [&](const KxDeviceInfo& info) {
    type = static_cast<KX_CAMERA_PRODUCT_TYPE>(info.productType);
  });
}

// Only ZTS and ZTI count as maker cameras, being every product type other than unknown and
// generic. An empty handle also gives -1.
int KxIsKyveroCamera(std::shared_ptr<KxCamera> camera) {
  bool maker = false;
  int result = kxapi::WithDeviceInfo(KX_FUNCTION_NAME, camera, [&](const KxDeviceInfo& info) {
    maker = info.productType != KX_CAMERA_PRODUCT_UNKNOWN && info.productType != KX_CAMERA_PRODUCT_GENERIC;
  });
  return result == 0 && maker ? 0 : -1;
}

// An empty hardware ID is still written into id but is reported as -1.
int KxGetHardwareID(std::shared_ptr<KxCamera> camera, std::string& id) {
  return kxapi::WithUVCCamera(KX_FUNCTION_NAME, camera, [&](KxGenericCamera& uvc) {
    id = uvc.GetHardwareID();
    return id.empty() ? -1 : 0;
  });
}

// speed is written only on success; the device's value is cast without a range check.
int KxGetUSBDeviceSpeed(std::shared_ptr<KxCamera> camera, KX_USB_DEVICE_SPEED& speed) {
  return kxapi::WithUVCCamera(KX_FUNCTION_NAME, camera, [&](KxGenericCamera& uvc) {
    int value = 0;
    int result = uvc.GetUSBDeviceSpeed(value);
    if (result == 0) speed = static_cast<KX_USB_DEVICE_SPEED>(value);
    return result;
  });
}
