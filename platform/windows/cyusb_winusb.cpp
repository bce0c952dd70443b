// The boot-loader kit on Windows: the controller's boot states bound to
// WinUSB, found through SetupAPI by their device interface, reached with
// WinUSB control transfers.
#include "platform/cyusb.h"

#include <setupapi.h>
#include <winusb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

const GUID CYUSBDRV_GUID = {0x5c1b1b4e, 0x1f0a, 0x4d8e, {0x9a, 0x47, 0x3b, 0x62, 0x0e, 0x81, 0xd5, 0x27}};

// Handles behind CCyUSBDevice: the interface class that every count and open looks up, and the
// file and WinUSB handles, which a successful Open sets together and Close resets together.
struct CyDeviceState {
  GUID guid{};
  HANDLE file = INVALID_HANDLE_VALUE;
  WINUSB_INTERFACE_HANDLE usb = nullptr;
};

namespace {

struct InterfaceEntry {
  std::string path;
  std::string friendlyName;
};

// Collects the path and display name of each present interface of the class, in SetupAPI
// enumeration order; a position in this list is the index Open takes. The list is empty when the
// device set cannot be built.
std::vector<InterfaceEntry> ListInterfaces(const GUID& guid) {
  std::vector<InterfaceEntry> entries;
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return entries;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // Enumeration ends at the first index that fails, which is normally the index past the last
    // interface.
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data)) break;
    DWORD size = 0;
    // This first call passes no buffer and only reports the size needed, so its result is ignored.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    // An interface whose size query gave nothing usable is skipped, and the loop goes on with the
    // next index.
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<char> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // SetupAPI expects cbSize to hold the fixed header size, not the size of the whole buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, &device)) continue;
    InterfaceEntry entry;
    entry.path = detail->DevicePath;
    char name[256] = {};
    // The friendly name is tried first and the device description second. Passing the buffer size
    // less one keeps a terminating zero even when the property fills the buffer. When neither
    // property exists, the name stays empty.
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<PBYTE>(name),
                                          sizeof name - 1, nullptr) ||
        SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(name),
                                          sizeof name - 1, nullptr)) {
      entry.friendlyName = name;
    }
    entries.push_back(entry);
  }
  SetupDiDestroyDeviceInfoList(set);
  return entries;
}

}  // namespace

// The first device is opened here only when asked and one is present; otherwise the object starts
// closed.
CCyUSBDevice::CCyUSBDevice(HANDLE, GUID guid, BOOL bOpen)
    : ControlEndPt(new CCyControlEndPoint(this)), state_(new CyDeviceState) {
  state_->guid = guid;
  if (bOpen && DeviceCount() > 0) Open(0);
}

// Close runs before state_ is deleted because it reads the handles held there.
CCyUSBDevice::~CCyUSBDevice() {
  Close();
  delete ControlEndPt;
  delete state_;
}

UCHAR CCyUSBDevice::DeviceCount() {
  // Each count enumerates afresh; with more than 255 interfaces it reports 255.
  return static_cast<UCHAR>(std::min<size_t>(ListInterfaces(state_->guid).size(), 255));
}

bool CCyUSBDevice::Open(UCHAR dev) {
  // Closing first means a failed Open leaves the object closed, not still on the earlier device.
  Close();
  const auto entries = ListInterfaces(state_->guid);
  if (entries.empty()) {
    LastOpenResult = CY_OPEN_NO_DEVICES;
    return false;
  }
  // An index past the list reports a create-file failure with ERROR_FILE_NOT_FOUND.
  if (dev >= entries.size()) {
    LastOpenResult = CY_OPEN_CREATE_FILE_FAILED;
    LastOpenError = ERROR_FILE_NOT_FOUND;
    return false;
  }
  // WinUsb_Initialize needs a handle opened with FILE_FLAG_OVERLAPPED.
  HANDLE file = CreateFileA(entries[dev].path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LastOpenResult = CY_OPEN_CREATE_FILE_FAILED;
    LastOpenError = GetLastError();
    return false;
  }
  WINUSB_INTERFACE_HANDLE usb = nullptr;
  if (!WinUsb_Initialize(file, &usb)) {
    CloseHandle(file);
    LastOpenResult = CY_OPEN_CREATE_HANDLE_FAILED;
    return false;
  }
  USB_DEVICE_DESCRIPTOR descriptor{};
  ULONG moved = 0;
  // A device descriptor read short of its full size counts as failure, and both handles are
  // released.
  if (!WinUsb_GetDescriptor(usb, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, reinterpret_cast<PUCHAR>(&descriptor),
                            sizeof descriptor, &moved) ||
      moved < sizeof descriptor) {
    WinUsb_Free(usb);
    CloseHandle(file);
    LastOpenResult = CY_OPEN_CREATE_HANDLE_FAILED;
    return false;
  }
  // The handles are stored only after every step succeeded.
  state_->file = file;
  state_->usb = usb;
  VendorID = descriptor.idVendor;
  ProductID = descriptor.idProduct;
  ControlEndPt->MaxPktSize = descriptor.bMaxPacketSize0;
  std::memset(FriendlyName, 0, sizeof FriendlyName);
  // After the memset, copying at most the size less one keeps the name terminated; a longer name
  // is cut.
  std::strncpy(FriendlyName, entries[dev].friendlyName.c_str(), sizeof FriendlyName - 1);
  LastOpenResult = CY_OPEN_OK;
  LastOpenError = 0;
  return true;
}

void CCyUSBDevice::Close() {
  // The WinUSB handle is freed before the file it was made from; a second Close finds both reset
  // and does nothing.
  if (state_->usb != nullptr) WinUsb_Free(state_->usb);
  if (state_->file != INVALID_HANDLE_VALUE) CloseHandle(state_->file);
  state_->usb = nullptr;
  state_->file = INVALID_HANDLE_VALUE;
  VendorID = 0;
  ProductID = 0;
  FriendlyName[0] = '\0';
}

bool CCyUSBDevice::IsOpen() const { return state_->usb != nullptr; }

bool CCyUSBDevice::Transfer(const CCyControlEndPoint& endpoint, UCHAR* buf, LONG length) {
  if (state_->usb == nullptr) return false;
  WINUSB_SETUP_PACKET setup{};
  // bmRequestType: bit 7 direction, bits 5 and 6 type, bits 0 to 4 recipient. For example, from
  // device with type 2 and target 0 gives 0x80 | 0x40 | 0 = 0xC0.
  setup.RequestType = static_cast<UCHAR>((endpoint.Direction == DIR_FROM_DEVICE ? 0x80 : 0x00) |
                                         (static_cast<int>(endpoint.ReqType) << 5) |
                                         static_cast<int>(endpoint.Target));
  setup.Request = endpoint.ReqCode;
  setup.Value = endpoint.Value;
  setup.Index = endpoint.Index;
  setup.Length = static_cast<USHORT>(length);
  ULONG moved = 0;
  // A null overlapped pointer makes the transfer complete before the call returns. The transfer
  // succeeds only when every requested byte moved.
  return WinUsb_ControlTransfer(state_->usb, setup, buf, static_cast<ULONG>(length), &moved, nullptr) &&
         moved == static_cast<ULONG>(length);
}
