// The boot-loader kit over the simulated USB controllers.
#include "platform/cyusb.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "simulator/simulated_system.h"
#include "simulator/usb_controller.h"

const GUID CYUSBDRV_GUID = {0x5c1b1b4e, 0x1f0a, 0x4d8e, {0x9a, 0x47, 0x3b, 0x62, 0x0e, 0x81, 0xd5, 0x27}};

// Open fills this in; generation is the controller's generation at that moment, which Transfer
// compares against.
struct CyDeviceState {
  std::shared_ptr<kysim::UsbController> controller;
  int generation = 0;
};

CCyUSBDevice::CCyUSBDevice(HANDLE, GUID, BOOL bOpen)
    : ControlEndPt(new CCyControlEndPoint(this)), state_(new CyDeviceState) {
  // Device 0 is opened at construction only when asked and when a controller exists; otherwise the
  // object starts closed.
  if (bOpen && DeviceCount() > 0) Open(0);
}

CCyUSBDevice::~CCyUSBDevice() {
  delete ControlEndPt;
  delete state_;
}

UCHAR CCyUSBDevice::DeviceCount() {
  const auto count = kysim::SimulatedSystem::Instance().UsbControllers().size();
  // The count is capped at 255 because it is returned as one byte, so controllers past that index
  // cannot be opened.
  return static_cast<UCHAR>(std::min<size_t>(count, 255));
}

bool CCyUSBDevice::Open(UCHAR dev) {
  // Closing first means that any failed Open leaves the object closed, not still attached to the
  // previous controller.
  Close();
  const auto controllers = kysim::SimulatedSystem::Instance().UsbControllers();
  if (controllers.empty()) {
    LastOpenResult = CY_OPEN_NO_DEVICES;
    return false;
  }
  if (dev >= controllers.size()) {
    LastOpenResult = CY_OPEN_CREATE_FILE_FAILED;
    LastOpenError = 2;  // ERROR_FILE_NOT_FOUND
    return false;
  }
  const auto& controller = controllers[dev];
  switch (controller->OpenFault()) {
    case kysim::ControllerOpenFault::CreateFile:
      LastOpenResult = CY_OPEN_CREATE_FILE_FAILED;
      LastOpenError = 5;  // ERROR_ACCESS_DENIED
      return false;
    // LastOpenError keeps whatever value it had, since neither Close nor this branch sets it.
    case kysim::ControllerOpenFault::CreateHandle:
      LastOpenResult = CY_OPEN_CREATE_HANDLE_FAILED;
      return false;
    case kysim::ControllerOpenFault::None: break;
  }
  state_->controller = controller;
  state_->generation = controller->Generation();
  VendorID = controller->VendorId();
  ProductID = controller->ProductId();
  const std::string name = controller->FriendlyName();
  // Zeroing the whole buffer and copying at most its size less one keeps the name terminated; a
  // longer name is cut.
  std::memset(FriendlyName, 0, sizeof FriendlyName);
  std::strncpy(FriendlyName, name.c_str(), sizeof FriendlyName - 1);
  LastOpenResult = CY_OPEN_OK;
  LastOpenError = 0;
  return true;
}

void CCyUSBDevice::Close() {
  state_->controller.reset();
  VendorID = 0;
  ProductID = 0;
  FriendlyName[0] = '\0';
}

bool CCyUSBDevice::IsOpen() const { return state_->controller != nullptr; }

bool CCyUSBDevice::Transfer(const CCyControlEndPoint& endpoint, UCHAR* buf, LONG length) {
  // The local shared pointer keeps the controller alive for this call even if Close resets the
  // state meanwhile.
  auto controller = state_->controller;
  // A controller that re-enumerated is another device: this handle is stale.
  if (!controller || controller->Generation() != state_->generation) return false;
  // Only vendor requests aimed at the device are passed on; standard, class or endpoint-targeted
  // requests fail.
  if (endpoint.Target != TGT_DEVICE || endpoint.ReqType != REQ_VENDOR) return false;
  const bool toDevice = endpoint.Direction == DIR_TO_DEVICE;
  // The first length bytes of buf are copied in either direction; for reads, the controller fills
  // this copy and its bytes are written back into buf.
  std::vector<uint8_t> data(buf, buf + length);
  if (!controller->Transfer(toDevice, endpoint.ReqCode, endpoint.Value, endpoint.Index, data)) return false;
  if (!toDevice) std::copy(data.begin(), data.end(), buf);
  return true;
}
