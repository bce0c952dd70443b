// The USB host-controller, hub and SetupAPI stand-ins over the simulated USB
// tree and device-setup database answer as the Windows API documents.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "linux/handle_table.h"
#include "linux/setupapi_lists.h"
#include "platform/setupapi.h"
#include "platform/usb_ioctl.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_topology.h"

namespace {

using kysim::HubId;
using kysim::UsbTopology;

// Opens a device path with OPEN_EXISTING and returns INVALID_HANDLE_VALUE on failure. Handles
// opened here are not tracked, so the caller must close them.
HANDLE Open(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Narrows each WCHAR to one char by truncation and stops at the first null, so it only suits ASCII
// names.
std::string WideText(const WCHAR* text) {
  std::string out;
  for (; *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

class UsbStandInTest : public ::testing::Test {
 protected:
  // Counts open handles and device-info lists after the reset, so TearDown can require that the
  // test left both counts as it found them.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    handlesBefore_ = platform_linux::OpenHandleCount();
    listsBefore_ = platform_linux::OpenDeviceInfoSetCount();
  }
  void TearDown() override {
    // Only handles taken through OpenOk are closed here. A test that succeeds with plain Open must
    // close that handle itself, or the count check fails.
    for (HANDLE h : opened_) CloseHandle(h);
    EXPECT_EQ(platform_linux::OpenHandleCount(), handlesBefore_);
    EXPECT_EQ(platform_linux::OpenDeviceInfoSetCount(), listsBefore_);
  }
  UsbTopology& Usb() { return kysim::SimulatedSystem::Instance().Usb(); }
  // Opens name, expects success, and keeps the handle for TearDown to close.
  HANDLE OpenOk(const std::string& name) {
    HANDLE h = Open(name);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    if (h != INVALID_HANDLE_VALUE) opened_.push_back(h);
    return h;
  }
  // Sends one connection query for port, with the same structure as input and output, and sets ok
  // to the call's result. A successful reply must fill the whole structure.
  USB_NODE_CONNECTION_INFORMATION_EX Connection(HANDLE hub, ULONG port, BOOL& ok) {
    USB_NODE_CONNECTION_INFORMATION_EX info{};
    info.ConnectionIndex = port;
    DWORD returned = 0;
    ok = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof(info), &info, sizeof(info),
                         &returned, nullptr);
    if (ok) {
      EXPECT_EQ(returned, sizeof(info));
    }
    return info;
  }

  size_t handlesBefore_ = 0;
  size_t listsBefore_ = 0;
  std::vector<HANDLE> opened_;
};

TEST_F(UsbStandInTest, HostControllersOpenByNumberOnly) {
  Usb().AddHostController();
  Usb().AddHostController();
  // Controllers are named by number and matched regardless of case, so the two controllers open as
  // HCD0 and hcd1.
  EXPECT_NE(OpenOk("\\\\.\\HCD0"), INVALID_HANDLE_VALUE);
  EXPECT_NE(OpenOk("\\\\.\\hcd1"), INVALID_HANDLE_VALUE);

  for (const char* missing : {"\\\\.\\HCD2", "\\\\.\\HCD", "\\\\.\\HCD00", "HCD0", "\\\\?\\HCD0"}) {
    SetLastError(0);
    EXPECT_EQ(Open(missing), INVALID_HANDLE_VALUE) << missing;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << missing;
  }

  // An open fault on controller 1 turns its open into ERROR_ACCESS_DENIED instead of not-found.
  Usb().SetControllerFault(1, kysim::ControllerFault::Open);
  EXPECT_EQ(Open("\\\\.\\HCD1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(UsbStandInTest, CloseHandleRejectsUnknownAndClosedHandles) {
  Usb().AddHostController();
  HANDLE h = Open("\\\\.\\HCD0");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  // A second close of the same handle fails, and DeviceIoControl also refuses the closed handle.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD returned = 0;
  USB_HCD_DRIVERKEY_NAME name{};
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_GET_HCD_DRIVERKEY_NAME, nullptr, 0, &name, sizeof(name), &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Each name query in its two steps: the fixed part reports the length, a
// buffer of that length gets the name, a smaller one than the fixed part fails.
struct NameQuery {
  const char* what;
  DWORD code;
  bool toHub;  // sent to the root hub (with a connection index) instead of the controller
  // Size of the fixed structure, the smallest buffer the request accepts.
  size_t headerSize;
  // Offset of ActualLength, which reports the full size needed.
  size_t lengthOffset;
  // Offset where the wide name begins in the reply.
  size_t nameOffset;
};

// Lets gtest print a parameter by its label instead of as raw bytes.
void PrintTo(const NameQuery& query, std::ostream* out) { *out << query.what; }

class UsbNameQueryTest : public UsbStandInTest, public ::testing::WithParamInterface<NameQuery> {};

TEST_P(UsbNameQueryTest, AnswersInTwoSteps) {
  const NameQuery& q = GetParam();
  HubId root = Usb().AddHostController();
  HubId external = Usb().AddHub(root, 2);
  // For the connection query on root port 2, the expected name is that of the external hub plugged
  // there. Otherwise it is controller 0's driver key or the root hub's name.
  const std::string expected = q.toHub ? Usb().HubName(external)
                               : q.code == IOCTL_GET_HCD_DRIVERKEY_NAME ? Usb().Controller(0)->driverKey
                                                                        : Usb().HubName(root);
  // Hub requests go to the root hub opened by its own name; controller requests go to HCD0.
  HANDLE device = OpenOk(q.toHub ? "\\\\.\\" + Usb().HubName(root) : "\\\\.\\HCD0");

  std::vector<BYTE> header(q.headerSize, 0);
  const ULONG port = 2;
  // The connection index is copied into the buffer's first four bytes, where the request reads it.
  if (q.toHub) std::memcpy(header.data(), &port, sizeof(port));
  DWORD returned = 0;
  // Step one: a buffer holding only the fixed structure succeeds and fills in ActualLength.
  ASSERT_TRUE(DeviceIoControl(device, q.code, header.data(), static_cast<DWORD>(header.size()), header.data(),
                              static_cast<DWORD>(header.size()), &returned, nullptr));
  EXPECT_EQ(returned, q.headerSize);
  ULONG actual = 0;
  std::memcpy(&actual, header.data() + q.lengthOffset, sizeof(actual));
  // ActualLength counts the fixed part up to the name, plus the name and its null in WCHARs. For
  // example, a 10-character name gives nameOffset + 22.
  EXPECT_EQ(actual, q.nameOffset + (expected.size() + 1) * sizeof(WCHAR));

  std::vector<BYTE> full(actual, 0);
  if (q.toHub) std::memcpy(full.data(), &port, sizeof(port));
  // Step two: a buffer of exactly ActualLength receives the whole name, and returned equals that
  // size.
  ASSERT_TRUE(DeviceIoControl(device, q.code, full.data(), actual, full.data(), actual, &returned, nullptr));
  EXPECT_EQ(returned, actual);
  EXPECT_EQ(WideText(reinterpret_cast<const WCHAR*>(full.data() + q.nameOffset)), expected);

  // Step three: the input is large enough, but an output one byte smaller than the fixed structure
  // is refused with ERROR_INSUFFICIENT_BUFFER.
  std::vector<BYTE> tooSmall(q.headerSize - 1, 0);
  if (q.toHub) std::memcpy(tooSmall.data(), &port, sizeof(port));
  EXPECT_FALSE(DeviceIoControl(device, q.code, full.data(), actual, tooSmall.data(),
                               static_cast<DWORD>(tooSmall.size()), &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Runs the three name queries and names each instance by its label.
INSTANTIATE_TEST_SUITE_P(
    Names, UsbNameQueryTest,
    ::testing::Values(NameQuery{"DriverKey", IOCTL_GET_HCD_DRIVERKEY_NAME, false, sizeof(USB_HCD_DRIVERKEY_NAME),
                                offsetof(USB_HCD_DRIVERKEY_NAME, ActualLength),
                                offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName)},
                      NameQuery{"RootHub", IOCTL_USB_GET_ROOT_HUB_NAME, false, sizeof(USB_ROOT_HUB_NAME),
                                offsetof(USB_ROOT_HUB_NAME, ActualLength), offsetof(USB_ROOT_HUB_NAME, RootHubName)},
                      NameQuery{"ConnectionName", IOCTL_USB_GET_NODE_CONNECTION_NAME, true,
                                sizeof(USB_NODE_CONNECTION_NAME), offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                                offsetof(USB_NODE_CONNECTION_NAME, NodeName)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(UsbStandInTest, ControllerFaultsFailTheirQueries) {
  Usb().AddHostController();
  // Each controller fault fails only its own query. With the driver-key fault set, the root hub
  // name is still answered until its own fault is set, and faults reach a handle that is already
  // open.
  Usb().SetControllerFault(0, kysim::ControllerFault::DriverKeyName);
  HANDLE hc = OpenOk("\\\\.\\HCD0");
  USB_HCD_DRIVERKEY_NAME key{};
  USB_ROOT_HUB_NAME root{};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(hc, IOCTL_GET_HCD_DRIVERKEY_NAME, nullptr, 0, &key, sizeof(key), &returned, nullptr));
  EXPECT_TRUE(DeviceIoControl(hc, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &root, sizeof(root), &returned, nullptr));
  Usb().SetControllerFault(0, kysim::ControllerFault::RootHubName);
  EXPECT_FALSE(DeviceIoControl(hc, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &root, sizeof(root), &returned, nullptr));
  // A controller knows no hub request.
  USB_NODE_CONNECTION_INFORMATION_EX info{};
  // A hub request sent to a controller handle fails.
  info.ConnectionIndex = 1;
  EXPECT_FALSE(DeviceIoControl(hc, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof(info), &info,
                               sizeof(info), &returned, nullptr));
}

TEST_F(UsbStandInTest, HubReportsItsPortsAndWhatIsConnected) {
  // The tree is a 6-port root hub, an external 3-port hub on port 1, and a device on port 4.
  HubId root = Usb().AddHostController(6);
  HubId external = Usb().AddHub(root, 1, 3);
  Usb().AttachDevice(root, 4, 0x0C45, 0x6366, kysim::kUsbHighSpeed, kysim::kOperatingAtSuperSpeed);
  HANDLE hub = OpenOk("\\\\.\\" + Usb().HubName(root));

  USB_NODE_INFORMATION node{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node, sizeof(node),
                              &returned, nullptr));
  EXPECT_EQ(node.NodeType, UsbHub);
  EXPECT_EQ(static_cast<int>(node.u.HubInformation.HubDescriptor.bNumberOfPorts), 6);

  BOOL ok = FALSE;
  auto hubPort = Connection(hub, 1, ok);
  ASSERT_TRUE(ok);
  // Port 1 carries the external hub, reported as connected with DeviceIsHub set.
  EXPECT_EQ(USB_CONNECTION_STATUS{hubPort.ConnectionStatus}, DeviceConnected);
  EXPECT_TRUE(hubPort.DeviceIsHub);

  auto camera = Connection(hub, 4, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(static_cast<unsigned>(camera.ConnectionIndex), 4u);
  EXPECT_EQ(USB_CONNECTION_STATUS{camera.ConnectionStatus}, DeviceConnected);
  EXPECT_FALSE(camera.DeviceIsHub);
  EXPECT_EQ(camera.DeviceDescriptor.idVendor, 0x0C45);
  EXPECT_EQ(camera.DeviceDescriptor.idProduct, 0x6366);
  // Speed reports the given high speed; the operating-at-super-speed flag does not change this
  // field.
  EXPECT_EQ(camera.Speed, UsbHighSpeed);

  // An empty port still answers, with NoDeviceConnected and a zeroed descriptor.
  auto empty = Connection(hub, 2, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(USB_CONNECTION_STATUS{empty.ConnectionStatus}, NoDeviceConnected);
  EXPECT_EQ(empty.DeviceDescriptor.idVendor, 0);

  // Ports run from 1 to 6 here, so 0 and 7 fail with ERROR_INVALID_PARAMETER.
  for (ULONG outside : {0u, 7u}) {
    Connection(hub, outside, ok);
    EXPECT_FALSE(ok) << outside;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }

  // The external hub opens by the name its port reports.
  HANDLE child = OpenOk("\\\\.\\" + Usb().HubName(external));
  // The external hub reports its own 3 ports.
  ASSERT_TRUE(DeviceIoControl(child, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node, sizeof(node),
                              &returned, nullptr));
  EXPECT_EQ(node.u.HubInformation.HubDescriptor.bNumberOfPorts, 3);
}

TEST_F(UsbStandInTest, VersionTwoQueryReportsSharedProtocolsAndSpeedFlags) {
  HubId root = Usb().AddHostController();
  Usb().AttachDevice(root, 1, 0x0C45, 0x6366, kysim::kUsbHighSpeed,
                     kysim::kOperatingAtSuperSpeed | kysim::kSuperSpeedCapable);
  // Port 1 supports USB 2.0 and 3.0.
  Usb().SetPortProtocols(root, 1, kysim::kUsb200 | kysim::kUsb300);
  HANDLE hub = OpenOk("\\\\.\\" + Usb().HubName(root));

  USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
  v2.ConnectionIndex = 1;
  v2.Length = sizeof(v2);
  // The caller's protocol bits say what it asks about, and the reply keeps only those the port
  // also supports. Asking 1.1|3.0 against 2.0|3.0 leaves 3.0 alone.
  v2.SupportedUsbProtocols.Usb110 = 1;
  v2.SupportedUsbProtocols.Usb300 = 1;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof(v2), &v2, sizeof(v2),
                              &returned, nullptr));
  EXPECT_EQ(returned, sizeof(v2));
  EXPECT_EQ(v2.SupportedUsbProtocols.ul, static_cast<ULONG>(kysim::kUsb300));
  // The flags follow the device's speed flags: operating at and capable of super speed, but not
  // super speed plus.
  EXPECT_TRUE(v2.Flags.DeviceIsOperatingAtSuperSpeedOrHigher);
  EXPECT_TRUE(v2.Flags.DeviceIsSuperSpeedCapableOrHigher);
  EXPECT_FALSE(v2.Flags.DeviceIsOperatingAtSuperSpeedPlusOrHigher);

  // The caller must state the structure's length.
  v2 = {};
  v2.ConnectionIndex = 1;
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof(v2), &v2, sizeof(v2),
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(UsbStandInTest, HubFaultsFailTheirRequests) {
  HubId root = Usb().AddHostController();
  HubId external = Usb().AddHub(root, 1);
  Usb().AttachDevice(root, 2, 0x1234, 0x5678);
  // The external hub cannot be opened, the root hub refuses node information, root port 2 refuses
  // both connection queries, and root port 1 refuses its connection name.
  Usb().SetHubFault(external, kysim::HubFault::Open);
  Usb().SetHubFault(root, kysim::HubFault::NodeInformation);
  Usb().SetPortFault(root, 2, kysim::PortFault::ConnectionInformation);
  Usb().SetPortFault(root, 2, kysim::PortFault::ConnectionInformationV2);
  Usb().SetPortFault(root, 1, kysim::PortFault::ConnectionName);

  EXPECT_EQ(Open("\\\\.\\" + Usb().HubName(external)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The root hub still opens, because the open fault belongs to the external hub only.
  HANDLE hub = OpenOk("\\\\.\\" + Usb().HubName(root));
  DWORD returned = 0;
  USB_NODE_INFORMATION node{};
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node, sizeof(node),
                               &returned, nullptr));
  BOOL ok = TRUE;
  Connection(hub, 2, ok);
  EXPECT_FALSE(ok);
  Connection(hub, 1, ok);
  EXPECT_TRUE(ok) << "the fault is on port 2 only";

  USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
  v2.ConnectionIndex = 2;
  v2.Length = sizeof(v2);
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof(v2), &v2, sizeof(v2),
                               &returned, nullptr));
  USB_NODE_CONNECTION_NAME name{};
  name.ConnectionIndex = 1;
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, &name, sizeof(name), &name, sizeof(name),
                               &returned, nullptr));

  // Passing false clears the fault, and the same handle answers again.
  Usb().SetHubFault(root, kysim::HubFault::NodeInformation, false);
  EXPECT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node, sizeof(node),
                              &returned, nullptr));
}

TEST_F(UsbStandInTest, DetachedHubIsGoneForOpenHandlesAndNewOpens) {
  HubId root = Usb().AddHostController();
  // The chain is an external hub on root port 3 and a nested hub on the external hub's port 1.
  HubId external = Usb().AddHub(root, 3);
  HubId nested = Usb().AddHub(external, 1);
  const std::string nestedName = Usb().HubName(nested);
  HANDLE hub = OpenOk("\\\\.\\" + nestedName);

  // Detaching root port 3 removes the external hub and everything below it, including the nested
  // hub whose handle is still open.
  Usb().Detach(root, 3);
  USB_NODE_INFORMATION node{};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof(node), &node, sizeof(node),
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), 1167u);  // ERROR_DEVICE_NOT_CONNECTED
  // A new open of the removed hub's name fails as not found. The stale handle is still closed by
  // TearDown.
  EXPECT_EQ(Open("\\\\.\\" + nestedName), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The port is free again.
  EXPECT_NO_THROW(Usb().AttachDevice(root, 3, 1, 2));
}

TEST_F(UsbStandInTest, MisuseOfTheTreeThrows) {
  HubId root = Usb().AddHostController(2);
  Usb().AttachDevice(root, 1, 1, 2);
  // Attaching to an occupied port, to port 3 of a 2-port hub, or to unknown hub id 99 throws
  // std::logic_error.
  EXPECT_THROW(Usb().AttachDevice(root, 1, 1, 2), std::logic_error);
  EXPECT_THROW(Usb().AttachDevice(root, 3, 1, 2), std::logic_error);
  EXPECT_THROW(Usb().AddHub(99, 1), std::logic_error);
  // The loop starts at 1 because one controller already exists. It fills the table up to
  // kMaxHostControllers, so the next add throws.
  for (int i = 1; i < UsbTopology::kMaxHostControllers; ++i) Usb().AddHostController();
  EXPECT_THROW(Usb().AddHostController(), std::logic_error);
}

// ---- SetupAPI

std::vector<std::string> ListIds(HDEVINFO list) {
  // Collects each node's instance id in listing order until SetupDiEnumDeviceInfo fails. That
  // failure must be ERROR_NO_MORE_ITEMS, so an error that cut the listing short is caught.
  std::vector<std::string> ids;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &data); ++i) {
    char id[260];
    EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(list, &data, id, sizeof(id), nullptr));
    ids.push_back(id);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  return ids;
}

class SetupApiStandInTest : public UsbStandInTest {
 protected:
  // Adds, in this order, a present HID node, a camera at root port 2 (which brings its own USB
  // nodes), and a USB node marked not present. The HID node has another enumerator and the last
  // node is not present, so neither appears in the present USB listing.
  void SetUp() override {
    UsbStandInTest::SetUp();
    root_ = Usb().AddHostController();
    Usb().AddSetupDevice(
        {"HID\\VID_046D&PID_C52B\\7&1&0&0000", "{11111111-2222-3333-4444-555555555555}", {}, "", true});
    link_ = Usb().PlugUsbCamera({0x0C45, 0x6366, "SN01234567", root_, 2, kysim::kUsbHighSpeed, 0});
    Usb().AddSetupDevice({"USB\\VID_AAAA&PID_BBBB\\GONE", "{99999999-2222-3333-4444-555555555555}",
                          {kysim::kUsbDeviceInterface}, "", false});
  }
  HubId root_ = -1;
  std::string link_;
};

TEST_F(SetupApiStandInTest, ListsByEnumeratorOrDeviceInterfaceInOrder) {
  HDEVINFO usb = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(usb, INVALID_HANDLE_VALUE);
  auto ids = ListIds(usb);
  // The present USB nodes, in order, are the root hub, the camera device, and the camera's MI_00
  // interface node.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0].rfind("USB\\ROOT_HUB30\\", 0), 0u);
  EXPECT_EQ(ids[1], "USB\\VID_0C45&PID_6366\\SN01234567");
  EXPECT_EQ(ids[2].rfind("USB\\VID_0C45&PID_6366&MI_00\\6&", 0), 0u);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(usb));

  // Without DIGCF_PRESENT the unplugged node is listed too.
  HDEVINFO all = SetupDiGetClassDevsW(nullptr, L"usb", nullptr, DIGCF_ALLCLASSES);
  EXPECT_EQ(ListIds(all).size(), 4u);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));

  HDEVINFO devices =
      SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  EXPECT_EQ(ListIds(devices), std::vector<std::string>{"USB\\VID_0C45&PID_6366\\SN01234567"});
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(devices));

  // A list already destroyed is refused with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(devices));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SetupApiStandInTest, InstanceIdAndContainerIdFollowTheBufferRules) {
  HDEVINFO list =
      SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA data{};
  // A cbSize one byte short of the structure is refused with ERROR_INVALID_USER_BUFFER.
  data.cbSize = sizeof(data) - 1;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 0, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  data.cbSize = sizeof(data);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &data));

  const std::string id = "USB\\VID_0C45&PID_6366\\SN01234567";
  DWORD required = 0;
  char small[8];
  // The id has 32 characters, so 8 chars are too few. required reports 33, which counts the
  // terminator.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(list, &data, small, sizeof(small), &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(required, id.size() + 1);
  WCHAR wide[64];
  // The wide variant's size is counted in WCHARs, 64 here.
  ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(list, &data, wide, 64, nullptr));
  EXPECT_EQ(WideText(wide), id);

  DWORD type = 0;
  char container[520] = {};
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_BASE_CONTAINERID, &type,
                                                reinterpret_cast<BYTE*>(container), sizeof(container), &required));
  EXPECT_EQ(type, REG_SZ);
  // The container id text is 38 characters, so required is 39 with its null. The 38-byte buffer
  // below therefore fails with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(std::strlen(container), 38u);
  EXPECT_EQ(required, 39u);
  WCHAR wideContainer[260] = {};
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_BASE_CONTAINERID, nullptr,
                                                reinterpret_cast<BYTE*>(wideContainer), sizeof(wideContainer),
                                                nullptr));
  // The wide form of the property holds the same text.
  EXPECT_EQ(WideText(wideContainer), container);
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_BASE_CONTAINERID, nullptr,
                                                 reinterpret_cast<BYTE*>(container), 38, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // The same id as a GUID through the unified property.
  DEVPROPTYPE propertyType = 0;
  GUID guid{};
  ASSERT_TRUE(SetupDiGetDevicePropertyW(list, &data, &DEVPKEY_Device_BaseContainerId, &propertyType,
                                        reinterpret_cast<BYTE*>(&guid), sizeof(guid), nullptr, 0));
  EXPECT_EQ(propertyType, DEVPROP_TYPE_GUID);
  WCHAR guidText[39];
  // StringFromGUID2 returns 39, the braced text plus its null. The comparison with the registry
  // text ignores letter case.
  ASSERT_EQ(StringFromGUID2(guid, guidText, 39), 39);
  EXPECT_EQ(strcasecmp(WideText(guidText).c_str(), container), 0);

  // The list holds one node, so index 1 ends the enumeration.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 1, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  SetupDiDestroyDeviceInfoList(list);
}

TEST_F(SetupApiStandInTest, NodeWithoutContainerIdHasNoSuchProperty) {
  // A present USB node with an empty container id. It is listed after the fixture's three present
  // USB nodes, so it is index 3.
  Usb().AddSetupDevice({"USB\\VID_1111&PID_2222\\X", "", {kysim::kUsbDeviceInterface}, "", true});
  HDEVINFO list = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 3, &data));
  char container[520];
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_BASE_CONTAINERID, nullptr,
                                                 reinterpret_cast<BYTE*>(container), sizeof(container), nullptr));
  // An empty container id reads as a missing property, ERROR_INVALID_DATA.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetupDiDestroyDeviceInfoList(list);
}

TEST_F(SetupApiStandInTest, FailingCallsFailAfterTheirSuccesses) {
  // The count lets that many calls succeed before the fault starts. Here the first GetClassDevs
  // works and the second fails with the given error.
  Usb().FailSetupCall(kysim::SetupCall::GetClassDevs, 1, ERROR_NOT_ENOUGH_MEMORY);
  HDEVINFO first = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

  // Two instance-id queries succeed and then the next one fails, giving true, true, false over the
  // three present nodes. A fault armed without a count fails from the first call with
  // UsbTopology::kGenFailure, and it also covers the registry property call.
  Usb().FailSetupCall(kysim::SetupCall::GetDeviceInstanceId, 2);
  Usb().FailSetupCall(kysim::SetupCall::GetDeviceProperty);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  char text[260];
  std::vector<bool> results;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(first, i, &data); ++i)
    results.push_back(SetupDiGetDeviceInstanceIdA(first, &data, text, sizeof(text), nullptr));
  EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(first, &data, SPDRP_BASE_CONTAINERID, nullptr,
                                                 reinterpret_cast<BYTE*>(text), sizeof(text), nullptr));
  EXPECT_EQ(GetLastError(), UsbTopology::kGenFailure);

  // Clearing the fault lets the same call succeed again.
  Usb().ClearSetupCallFault(kysim::SetupCall::GetDeviceProperty);
  EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(first, &data, SPDRP_BASE_CONTAINERID, nullptr,
                                                reinterpret_cast<BYTE*>(text), sizeof(text), nullptr));
  SetupDiDestroyDeviceInfoList(first);
}

TEST_F(SetupApiStandInTest, PluggedCameraLinkNamesItsInterfaceNode) {
  // "\\?\usb#vid_0c45&pid_6366&mi_00#6&xxxxxxxx&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  const std::string head = "\\\\?\\usb#vid_0c45&pid_6366&mi_00#";
  const std::string tail = "#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
  // The link starts with the interface path prefix and ends with the interface class GUID and
  // \global. What lies between is the interface node's instance tail, in lowercase.
  ASSERT_EQ(link_.rfind(head, 0), 0u) << link_;
  ASSERT_EQ(link_.substr(link_.size() - tail.size()), tail) << link_;
  std::string instance = link_.substr(head.size(), link_.size() - head.size() - tail.size());

  HDEVINFO usb = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  auto ids = ListIds(usb);
  SetupDiDestroyDeviceInfoList(usb);
  // Uppercased, that tail must match the MI_00 node's instance id, the third in the USB listing.
  for (char& c : instance) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ids[2], "USB\\VID_0C45&PID_6366&MI_00\\" + instance);

  // On the tree as well.
  HANDLE hub = OpenOk("\\\\.\\" + Usb().HubName(root_));
  BOOL ok = FALSE;
  // The camera also sits on root port 2 of the tree.
  EXPECT_EQ(static_cast<int>(Connection(hub, 2, ok).DeviceDescriptor.idProduct), 0x6366);

  // Unplugging succeeds once; a second unplug of the same link returns false.
  EXPECT_TRUE(Usb().UnplugUsbCamera(link_));
  EXPECT_FALSE(Usb().UnplugUsbCamera(link_));
  // The port is empty again, and only the root hub remains in the present USB listing.
  EXPECT_EQ(USB_CONNECTION_STATUS{Connection(hub, 2, ok).ConnectionStatus}, NoDeviceConnected);
  usb = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  EXPECT_EQ(ListIds(usb).size(), 1u);
  SetupDiDestroyDeviceInfoList(usb);
}

TEST_F(UsbStandInTest, CameraWithoutSerialGetsSystemMadeTailAndAFreePort) {
  HubId root = Usb().AddHostController(1);
  Usb().AttachDevice(root, 1, 1, 2);
  Usb().PlugUsbCamera({});  // no room on controller 0: a second controller is added
  EXPECT_NO_THROW(Usb().RootHub(1));

  HDEVINFO devices =
      SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  auto ids = ListIds(devices);
  SetupDiDestroyDeviceInfoList(devices);
  ASSERT_EQ(ids.size(), 1u);
  // A camera with default fields shows up as VID_0C45&PID_6366. Having no serial, its instance
  // tail is generated instead of taken from the config.
  EXPECT_EQ(ids[0].rfind("USB\\VID_0C45&PID_6366\\5&", 0), 0u) << ids[0];
  EXPECT_EQ(ids[0].substr(ids[0].size() - 4), "&0&1");
}

TEST_F(UsbStandInTest, ResetEmptiesTheMachine) {
  Usb().PlugUsbCamera({});
  Usb().FailSetupCall(kysim::SetupCall::GetClassDevs);
  kysim::SimulatedSystem::Instance().Reset();
  // Reset removes every controller, so HCD0 no longer opens.
  EXPECT_EQ(Open("\\\\.\\HCD0"), INVALID_HANDLE_VALUE);
  // The armed GetClassDevs fault is gone as well, so the unfiltered listing of all nodes succeeds
  // and is empty.
  HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ListIds(list).empty());
  SetupDiDestroyDeviceInfoList(list);
}

}  // namespace

// A plugged camera's hub port and its USB device node name one driver key, as
// on Windows, so that a device is found on the tree by its own node; two
// cameras of one model differ in it, and a port without a device has none.
TEST_F(UsbStandInTest, PluggedCameraPortAndDeviceNodeShareOneDriverKey) {
  HubId root = Usb().AddHostController();
  // Two cameras of one model on root ports 1 and 3, differing only in serial and speed.
  const std::string links[2] = {Usb().PlugUsbCamera({0x0C45, 0x6366, "SN01", root, 1, kysim::kUsbHighSpeed, 0}),
                                Usb().PlugUsbCamera({0x0C45, 0x6366, "SN02", root, 3, kysim::kUsbSuperSpeed, 0})};
  HANDLE hub = OpenOk("\\\\.\\" + Usb().HubName(root));
  // Queries the driver key of a root-hub port through a 512-byte buffer with the port number in
  // its first four bytes. It returns the name, or an empty string with ok false when the request
  // fails.
  const auto portKey = [&](ULONG port, BOOL& ok) {
    std::vector<BYTE> reply(512, 0);
    std::memcpy(reply.data(), &port, sizeof(port));
    DWORD returned = 0;
    ok = DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, reply.data(),
                         static_cast<DWORD>(reply.size()), reply.data(), static_cast<DWORD>(reply.size()), &returned,
                         nullptr);
    return ok ? WideText(reinterpret_cast<const WCHAR*>(reply.data() +
                                                        offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName)))
              : std::string();
  };
  std::vector<std::string> nodeKeys;
  HDEVINFO devices =
      SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  // Reads SPDRP_DRIVER of each camera device node in listing order: the port 1 camera first, then
  // the port 3 one.
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &data); ++i) {
    char key[260] = {};
    DWORD type = 0;
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(devices, &data, SPDRP_DRIVER, &type, reinterpret_cast<BYTE*>(key),
                                                  sizeof(key), nullptr));
    EXPECT_EQ(type, DWORD{REG_SZ});
    nodeKeys.emplace_back(key);
  }
  SetupDiDestroyDeviceInfoList(devices);
  ASSERT_EQ(nodeKeys.size(), 2u);
  BOOL ok = FALSE;
  EXPECT_EQ(portKey(1, ok), nodeKeys[0]);
  EXPECT_EQ(portKey(3, ok), nodeKeys[1]);
  EXPECT_NE(nodeKeys[0], nodeKeys[1]);
  // Each key begins with the braced GUID shown and a backslash.
  EXPECT_EQ(nodeKeys[0].rfind("{36FC9E60-C465-11CF-8056-444553540000}\\", 0), 0u) << nodeKeys[0];

  // Port 2 has no device, so the request fails.
  EXPECT_EQ(portKey(2, ok), "");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Usb().UnplugUsbCamera(links[0]));
  // After the first camera is unplugged its port has no key, while the other camera's key is
  // unchanged.
  EXPECT_EQ(portKey(1, ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(portKey(3, ok), nodeKeys[1]);
}
