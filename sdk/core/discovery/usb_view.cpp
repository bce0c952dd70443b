#include "core/discovery/usb_view.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/logging/ky_logger.h"
#include "core/logging/sdk_logger.h"
#include "platform/setupapi.h"
#include "platform/usb_ioctl.h"

namespace {

constexpr int kHostControllerCount = 10;
// A name reply shorter than this holds no name.
constexpr ULONG kMinNameReplyLength = 7;
// Room for the pipe list that follows the connection information.
constexpr size_t kPipeSlots = 30;
constexpr DWORD kInstanceIdLength = 260;
constexpr DWORD kContainerIdBytes = 520;
constexpr size_t kSerialLength = 32;
constexpr size_t kSerialOffset = 22;  // 'USB\VID_xxxx&PID_xxxx\' before the serial number

// Destroys a device information list when its phase ends, on every path.
class DeviceList {
 public:
  explicit DeviceList(HDEVINFO list) : list_(list) {}
  ~DeviceList() {
    if (valid()) SetupDiDestroyDeviceInfoList(list_);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  bool valid() const { return list_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return list_; }

 private:
  HDEVINFO list_;
};

template <typename Char>
int HexValue(Char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal number in the four characters from `pos`, read as far as they are digits.
template <typename Char>
unsigned HexField(const std::basic_string<Char>& text, size_t pos) {
  unsigned value = 0;
  for (size_t i = pos; i < pos + 4 && i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// An interface node's instance id matches when it carries the ids looked for
// and its tail (after the '\' that follows "PID") is the link's instance part.
// Ids without "VID" or "PID" (root hubs) never match.
template <typename Char>
bool InterfaceMatches(const std::basic_string<Char>& id, uint16_t vid, uint16_t pid,
                      const std::basic_string<Char>& linkPart) {
  static const Char kVid[] = {'V', 'I', 'D', 0};
  static const Char kPid[] = {'P', 'I', 'D', 0};
  const size_t vidAt = id.find(kVid);
  const size_t pidAt = id.find(kPid);
  if (vidAt == std::basic_string<Char>::npos || pidAt == std::basic_string<Char>::npos) return false;
  if (static_cast<uint16_t>(HexField(id, vidAt + 4)) != vid || static_cast<uint16_t>(HexField(id, pidAt + 4)) != pid)
    return false;
  const size_t slash = id.find(Char('\\'), pidAt);
  const std::basic_string<Char> tail = slash == std::basic_string<Char>::npos ? id : id.substr(slash + 1);
  // An empty link part (a malformed link) must not match an empty tail.
  return !linkPart.empty() && tail == linkPart;
}

// A USB device node 'USB\VID_xxxx&PID_xxxx\serial' with the ids looked for.
template <typename Char>
bool DeviceMatches(const std::basic_string<Char>& id, uint16_t vid, uint16_t pid) {
  return static_cast<uint16_t>(HexField(id, 8)) == vid && static_cast<uint16_t>(HexField(id, 17)) == pid;
}

// The link's text between its second and third '#', upper case; empty when
// the link has fewer than three.
std::string LinkInstancePart(const std::string& link) {
  size_t first = link.find('#');
  size_t second = first == std::string::npos ? first : link.find('#', first + 1);
  size_t third = second == std::string::npos ? second : link.find('#', second + 1);
  if (third == std::string::npos) return {};
  std::string part = link.substr(second + 1, third - second - 1);
  for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return part;
}

// The platform's two-step name query: the fixed part first to learn the
// length, then the whole reply. `fill` sets the input fields (the controller
// queries take none). Empty on failure.
template <typename Reply, typename Fill>
std::vector<BYTE> QueryName(HANDLE device, DWORD code, bool sendInput, Fill fill) {
  Reply header{};
  fill(header);
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, sendInput ? &header : nullptr, sendInput ? sizeof(Reply) : 0, &header,
                       sizeof(Reply), &returned, nullptr))
    return {};
  if (header.ActualLength < kMinNameReplyLength) return {};
  std::vector<BYTE> reply(std::max<size_t>(header.ActualLength, sizeof(Reply)));
  auto* full = reinterpret_cast<Reply*>(reply.data());
  fill(*full);
  if (!DeviceIoControl(device, code, sendInput ? full : nullptr, sendInput ? sizeof(Reply) : 0, full,
                       static_cast<DWORD>(reply.size()), &returned, nullptr))
    return {};
  return reply;
}

// The zero-terminated wide name at `offset` of a reply, as narrow text.
std::unique_ptr<char[]> NameOf(const std::vector<BYTE>& reply, size_t offset) {
  std::wstring name;
  for (size_t at = offset; at + sizeof(WCHAR) <= reply.size(); at += sizeof(WCHAR)) {
    WCHAR c;
    std::memcpy(&c, reply.data() + at, sizeof(c));
    if (c == 0) break;
    name.push_back(c);
  }
  return USBView::WideToAnsi(name.c_str());
}

// Whether the device on a hub port is the device node of that driver key.
bool PortHasDriverKey(HANDLE hub, ULONG port, const std::string& driverKey) {
  auto reply = QueryName<USB_NODE_CONNECTION_DRIVERKEY_NAME>(
      hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, true, [port](auto& request) { request.ConnectionIndex = port; });
  if (reply.empty()) return false;
  auto name = NameOf(reply, offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName));
  if (!name) return false;
  const std::string text(name.get());
  return text.size() == driverKey.size() &&
         std::equal(text.begin(), text.end(), driverKey.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

const char* SpeedText(int speed) {
  switch (speed) {
    case UsbLowSpeed: return "LowSpeed";
    case UsbFullSpeed: return "FullSpeed";
    case UsbHighSpeed: return "HighSpeed";
    case UsbSuperSpeed: return "SuperSpeed";
    default: return "NA";
  }
}

}  // namespace

bool USBView::EnumerateHostControllers() {
  for (int i = 0; i < kHostControllerCount; ++i) {
    const std::string name = "\\\\.\\HCD" + std::to_string(i);
    HANDLE controller =
        CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // The normal end on a machine with fewer than ten controllers.
    if (controller == INVALID_HANDLE_VALUE) return false;

    auto driverKey =
        QueryName<USB_HCD_DRIVERKEY_NAME>(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, false, [](auto&) {});
    auto rootHub = driverKey.empty()
                       ? std::vector<BYTE>{}
                       : QueryName<USB_ROOT_HUB_NAME>(controller, IOCTL_USB_GET_ROOT_HUB_NAME, false, [](auto&) {});
    if (rootHub.empty()) {
      CloseHandle(controller);
      return false;
    }
    if (auto hubName = NameOf(rootHub, offsetof(USB_ROOT_HUB_NAME, RootHubName)))
      EnumerateHub(hubName.get(), "Root Hub");
    CloseHandle(controller);
  }
  return true;
}

void USBView::EnumerateHub(const std::string& hubName, const std::string& label) {
  const std::string path = "\\\\.\\" + hubName;
  KY_DEBUG("%s: %s", label.c_str(), path.c_str());

  HANDLE hub = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (hub == INVALID_HANDLE_VALUE) {
    KY_DEBUG("CreateFile Fail");
    return;
  }

  USB_NODE_INFORMATION node{};
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node, sizeof(node), &returned,
                       nullptr)) {
    KY_DEBUG("nDeviceIoControl Fail");
    CloseHandle(hub);
    return;
  }
  EnumerateHubPorts(hub, node.u.HubInformation.HubDescriptor.bNumberOfPorts);
}

void USBView::EnumerateHubPorts(HANDLE hub, ULONG portCount) {
  const size_t size = sizeof(USB_NODE_CONNECTION_INFORMATION_EX) + kPipeSlots * sizeof(USB_PIPE_INFO);
  std::vector<BYTE> buffer(size);
  auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer.data());

  for (ULONG port = 1; port <= portCount; ++port) {
    std::fill(buffer.begin(), buffer.end(), BYTE{0});
    info->ConnectionIndex = port;
    DWORD returned = 0;
    // A port that cannot be queried ends the walk of this hub.
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info, static_cast<DWORD>(size), info,
                         static_cast<DWORD>(size), &returned, nullptr))
      break;
    if (info->ConnectionStatus == NoDeviceConnected) continue;

    if (info->DeviceIsHub) {
      auto name = QueryName<USB_NODE_CONNECTION_NAME>(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, true,
                                                      [port](auto& request) { request.ConnectionIndex = port; });
      if (!name.empty()) {
        if (auto hubName = NameOf(name, offsetof(USB_NODE_CONNECTION_NAME, NodeName)))
          EnumerateHub(hubName.get(), " - External Hub");
      }
    }

    if (info->DeviceDescriptor.idVendor != VID || info->DeviceDescriptor.idProduct != PID) continue;
    // Another camera of the same model on another port is not this one.
    if (!driverKey.empty() && !PortHasDriverKey(hub, port, driverKey)) continue;

    // Since Windows 8 the extended query reports a SuperSpeed device as high
    // speed; the version-2 query tells whether it really runs at SuperSpeed.
    USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
    v2.ConnectionIndex = port;
    v2.Length = sizeof(v2);
    v2.SupportedUsbProtocols.Usb300 = 1;
    DWORD v2Returned = 0;
    const bool hasV2 = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof(v2), &v2,
                                       sizeof(v2), &v2Returned, nullptr) &&
                       v2Returned >= sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2);

    int linkSpeed = info->Speed;
    if (linkSpeed == UsbHighSpeed && hasV2 &&
        (v2.Flags.DeviceIsOperatingAtSuperSpeedOrHigher || v2.Flags.DeviceIsOperatingAtSuperSpeedPlusOrHigher))
      linkSpeed = UsbSuperSpeed;

    speed = linkSpeed;
    speedText = SpeedText(linkSpeed);
    KY_DEBUG("[PORT%d]: connectionInfoEx: Speed=0x%02X %s", static_cast<int>(port), linkSpeed, speedText.c_str());
  }
  CloseHandle(hub);
}

int USBView::GetUSBDeviceSerialNumber(uint16_t vid, uint16_t pid, const std::string& link) {
  const std::string linkPart = LinkInstancePart(link);

  // Phase 1: the container of the video interface.
  std::string containerId;
  {
    DeviceList devices(SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!devices.valid()) {
      KX_ERROR("Get class devices fail");
      return -1;
    }
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &data); ++index) {
      char id[kInstanceIdLength] = {};
      if (!SetupDiGetDeviceInstanceIdA(devices.get(), &data, id, kInstanceIdLength, nullptr)) {
        KX_ERROR("Get device instance ID fail");
        return -1;
      }
      if (!InterfaceMatches(std::string(id), vid, pid, linkPart)) continue;
      char container[kContainerIdBytes + 1] = {};
      if (!SetupDiGetDeviceRegistryPropertyA(devices.get(), &data, SPDRP_BASE_CONTAINERID, nullptr,
                                             reinterpret_cast<BYTE*>(container), kContainerIdBytes, nullptr)) {
        KX_ERROR("Get Device Registry Property Fail");
        return -1;
      }
      containerId = container;
    }
  }

  // Phase 2: the USB device in that container carries the serial number in its instance id.
  DeviceList devices(
      SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!devices.valid()) {
    KX_ERROR("Get class devices fail");
    return -1;
  }
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &data); ++index) {
    char id[kInstanceIdLength] = {};
    if (!SetupDiGetDeviceInstanceIdA(devices.get(), &data, id, kInstanceIdLength, nullptr)) {
      KX_ERROR("Get device instance ID fail");
      return -1;
    }
    const std::string instanceId(id);
    if (instanceId.size() < kSerialOffset || !DeviceMatches(instanceId, vid, pid)) continue;
    char container[kContainerIdBytes + 1] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(devices.get(), &data, SPDRP_BASE_CONTAINERID, nullptr,
                                           reinterpret_cast<BYTE*>(container), kContainerIdBytes, nullptr)) {
      KX_ERROR("Get Device Registry Property Fail");
      return -1;
    }
    if (containerId.empty() || containerId != container) continue;
    const std::string number = instanceId.substr(kSerialOffset, kSerialLength);
    std::memcpy(serial, number.c_str(), number.size() + 1);
    // Its driver key names it on its hub port too; a device without one is matched by its ids alone.
    char key[kInstanceIdLength + 1] = {};
    driverKey.clear();
    if (SetupDiGetDeviceRegistryPropertyA(devices.get(), &data, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(key),
                                          kInstanceIdLength, nullptr))
      driverKey = key;
  }
  return 0;
}

bool USBView::SelectDeviceByLink(uint16_t vid, uint16_t pid, const std::string& link) {
  driverKey.clear();
  GetUSBDeviceSerialNumber(vid, pid, link);
  return !driverKey.empty();
}

int USBView::GetUSBDeviceSerialNumberW(uint16_t vid, uint16_t pid, const std::wstring& linkPart) {
  // Phase 1: the container of the video interface.
  std::wstring containerId;
  {
    DeviceList devices(SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!devices.valid()) {
      KY_ERROR("Get class devices fail");
      return -1;
    }
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &data); ++index) {
      WCHAR id[kInstanceIdLength] = {};
      if (!SetupDiGetDeviceInstanceIdW(devices.get(), &data, id, kInstanceIdLength, nullptr)) {
        KY_ERROR("Get device instance ID fail");
        return -1;
      }
      KY_TRACE("[%d]: %ls", static_cast<int>(index), id);
      if (!InterfaceMatches(std::wstring(id), vid, pid, linkPart)) continue;
      WCHAR container[kContainerIdBytes / 2 + 1] = {};
      if (!SetupDiGetDeviceRegistryPropertyW(devices.get(), &data, SPDRP_BASE_CONTAINERID, nullptr,
                                             reinterpret_cast<BYTE*>(container), kContainerIdBytes, nullptr)) {
        KY_ERROR("Get Device Registry Property Fail");
        return -1;
      }
      KY_TRACE("[%d]: BASE_CONTAINERID: %ls", static_cast<int>(index), container);
      containerId = container;
    }
  }

  // Phase 2: the USB device in that container carries the serial number in its instance id.
  DeviceList devices(
      SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!devices.valid()) {
    KY_ERROR("Get class devices fail");
    return -1;
  }
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &data); ++index) {
    WCHAR id[kInstanceIdLength] = {};
    if (!SetupDiGetDeviceInstanceIdW(devices.get(), &data, id, kInstanceIdLength, nullptr)) {
      KY_ERROR("Get device instance ID fail");
      return -1;
    }
    KY_TRACE("[%d]: %ls", static_cast<int>(index), id);
    const std::wstring instanceId(id);
    if (instanceId.size() < kSerialOffset || !DeviceMatches(instanceId, vid, pid)) continue;
    WCHAR container[kContainerIdBytes / 2 + 1] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices.get(), &data, SPDRP_BASE_CONTAINERID, nullptr,
                                           reinterpret_cast<BYTE*>(container), kContainerIdBytes, nullptr)) {
      KY_ERROR("Get Device Registry Property Fail");
      return -1;
    }
    KY_TRACE("[%d]: BASE_CONTAINERID: %ls", static_cast<int>(index), container);
    if (containerId.empty() || containerId != container) continue;
    const std::wstring number = instanceId.substr(kSerialOffset, kSerialLength);
    if (auto narrow = WideToAnsi(number.c_str())) {
      // A code-page conversion may grow the text; the field keeps its terminating zero.
      const size_t length = std::min(std::strlen(narrow.get()), sizeof(serial) - 1);
      std::memcpy(serial, narrow.get(), length);
      serial[length] = '\0';
    }
  }
  return 0;
}

std::unique_ptr<char[]> USBView::WideToAnsi(const WCHAR* wide) {
  if (wide == nullptr) return nullptr;
  const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  auto narrow = std::make_unique<char[]>(static_cast<size_t>(size));
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow.get(), size, nullptr, nullptr) <= 0) return nullptr;
  return narrow;
}
