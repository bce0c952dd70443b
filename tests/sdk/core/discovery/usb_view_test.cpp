// USB topology queries: the link speed from the USB tree walk and the serial
// number from the device-setup database, over the simulated machine.
#include "core/discovery/usb_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/logging/ky_logger.h"
#include "core/logging/sdk_logger.h"
#include "linux/handle_table.h"
#include "linux/setupapi_lists.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_topology.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using kysim::HubId;

// kVid and kPid are the ids the walk and the serial lookups search for; kCameraLinkTail is the
// suffix that follows the instance tail in a camera link.
constexpr uint16_t kVid = 0x0C45;
constexpr uint16_t kPid = 0x6366;
constexpr const char* kCameraLinkTail = "#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";

// Fixture: it resets the simulator and sets both loggers to level 0 so every trace line is kept.
// Both loggers are captured. The counts of open handles and device-info sets are recorded so
// TearDown can check that the code under test closes everything it opens.
class UsbViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    storedLevel_ = GetStoredSdkLogLevel();
    SetSdkLogLevel(0);
    KyLogger::Create();  // reads no settings file in the empty test folder
    KyLogger::Instance()->SetLevel(0);
    capture_ = std::make_unique<kytest::LogCapture>(
        std::vector<std::shared_ptr<spdlog::logger>>{SdkLogger(), KyLogger::Instance()->Logger()});
    // These baselines are taken after logger setup, so handles the loggers themselves hold do not
    // count against the code under test.
    handlesBefore_ = platform_linux::OpenHandleCount();
    listsBefore_ = platform_linux::OpenDeviceInfoSetCount();
  }

  void TearDown() override {
    // The leak checks run before any teardown, while the counts still reflect only the test body.
    EXPECT_EQ(platform_linux::OpenHandleCount(), handlesBefore_) << "a handle was left open";
    EXPECT_EQ(platform_linux::OpenDeviceInfoSetCount(), listsBefore_) << "a device list was left undestroyed";
    // KyLogger is destroyed before the capture is released, so lines still queued on its worker
    // land in a capture that still exists.
    KyLogger::Destroy();
    capture_.reset();
    SetSdkLogLevel(storedLevel_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  kysim::UsbTopology& Usb() { return kysim::SimulatedSystem::Instance().Usb(); }

  // The older logger writes on its worker; ending it writes what is queued.
  std::vector<std::string> DrainedLines() {
    // Destroying KyLogger flushes its queue, so it must happen only after the code under test has
    // finished logging. A later Logged call on the same test destroys it again and sees no new
    // KyLogger lines.
    KyLogger::Destroy();
    return capture_->Lines();
  }
  bool Logged(const std::string& text) {
    for (const auto& line : DrainedLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // It runs a full walk for the given ids and ignores the return value, which only tells whether
  // ten controllers were covered; callers read speed and speedText from the returned view.
  USBView Walk(uint16_t vid = kVid, uint16_t pid = kPid) {
    USBView view;
    view.VID = vid;
    view.PID = pid;
    view.EnumerateHostControllers();
    return view;
  }

  kytest::TempDir dir_;
  // Declared after dir_, so the folder exists before the working directory moves into it. Members
  // are destroyed in reverse order, so the working directory is restored before the folder is
  // removed.
  kytest::ScopedCurrentDir cwd_{dir_.Path()};
  // Overwritten in SetUp with the level in force before the test; TearDown restores it.
  int storedLevel_ = 2;
  std::unique_ptr<kytest::LogCapture> capture_;
  size_t handlesBefore_ = 0;
  size_t listsBefore_ = 0;
};

// ---- Link speed

struct SpeedCase {
  const char* name;
  uint8_t reported;  // what the extended connection query says
  // Flags the version-two connection query reports for the device.
  uint32_t v2Flags;
  // When true, the version-two query on the device's port fails.
  bool v2Fails;
  // The expected numeric speed; text is the expected speedText.
  int speed;
  const char* text;
};

// Lets gtest print a parameter by its name instead of dumping its bytes.
void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.name; }

class UsbViewSpeedTest : public UsbViewTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(UsbViewSpeedTest, SpeedComesFromTheExtendedQueryAndTheVersionTwoFlags) {
  const SpeedCase& c = GetParam();
  HubId root = Usb().AddHostController();
  // The device sits on port 3 of the root hub, which is why the expected trace line names PORT3.
  Usb().AttachDevice(root, 3, kVid, kPid, c.reported, c.v2Flags);
  if (c.v2Fails) Usb().SetPortFault(root, 3, kysim::PortFault::ConnectionInformationV2);

  USBView view = Walk();
  EXPECT_EQ(view.speed, c.speed);
  EXPECT_EQ(view.speedText, c.text);
  char line[96];
  // The trace prints the final speed as two hex digits, so speed 3 appears as "Speed=0x03".
  std::snprintf(line, sizeof(line), "] [PORT3]: connectionInfoEx: Speed=0x%02X %s", c.speed, c.text);
  EXPECT_TRUE(Logged(line)) << line;
}

// The cases show that a reported high speed becomes 3 only when the version-two query succeeds and
// reports operating at SuperSpeed or SuperSpeedPlus. Being merely capable of it does not count. A
// reported full speed is never raised, whatever the flags. The out-of-range value 4 keeps its
// number and gets the text "NA".
INSTANTIATE_TEST_SUITE_P(
    Speeds, UsbViewSpeedTest,
    ::testing::Values(
        SpeedCase{"SuperSpeedFlag", kysim::kUsbHighSpeed, kysim::kOperatingAtSuperSpeed, false, 3, "SuperSpeed"},
        SpeedCase{"SuperSpeedPlusFlag", kysim::kUsbHighSpeed, kysim::kOperatingAtSuperSpeedPlus, false, 3,
                  "SuperSpeed"},
        SpeedCase{"CapableOnly", kysim::kUsbHighSpeed, kysim::kSuperSpeedCapable | kysim::kSuperSpeedPlusCapable,
                  false, 2, "HighSpeed"},
        SpeedCase{"NoVersionTwoAnswer", kysim::kUsbHighSpeed, kysim::kOperatingAtSuperSpeed, true, 2, "HighSpeed"},
        SpeedCase{"OnlyHighSpeedIsRaised", kysim::kUsbFullSpeed, kysim::kOperatingAtSuperSpeed, false, 1,
                  "FullSpeed"},
        SpeedCase{"Low", kysim::kUsbLowSpeed, 0, false, 0, "LowSpeed"},
        SpeedCase{"ReportedSuper", kysim::kUsbSuperSpeed, 0, false, 3, "SuperSpeed"},
        SpeedCase{"Unknown", 4, 0, false, 4, "NA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbViewTest, WithoutTheDeviceTheSpeedTextStaysEmpty) {
  HubId root = Usb().AddHostController();
  // Each device matches only one of the two ids, and a match needs both, so neither is taken.
  Usb().AttachDevice(root, 1, kVid, 0x1234);
  Usb().AttachDevice(root, 2, 0x1234, kPid);
  USBView view;
  view.VID = kVid;
  view.PID = kPid;
  EXPECT_FALSE(view.EnumerateHostControllers()) << "fewer than ten controllers";
  EXPECT_TRUE(view.speedText.empty());
  // -1 is the speed left when no device matched.
  EXPECT_EQ(view.speed, -1);
}

TEST_F(UsbViewTest, WalkReportsTrueOnlyAfterTenControllers) {
  for (int i = 0; i < 10; ++i) Usb().AddHostController();
  // RootHub(9) is the tenth controller's root hub, the last one the walk must reach before it can
  // return true.
  Usb().AttachDevice(Usb().RootHub(9), 4, kVid, kPid, kysim::kUsbFullSpeed);
  USBView view;
  view.VID = kVid;
  view.PID = kPid;
  EXPECT_TRUE(view.EnumerateHostControllers());
  EXPECT_EQ(view.speedText, "FullSpeed");
}

TEST_F(UsbViewTest, DeviceBehindExternalHubsIsFound) {
  HubId root = Usb().AddHostController();
  HubId first = Usb().AddHub(root, 2);
  // The second hub hangs off port 4 of the first, and the camera off port 7 of the second, so the
  // walk must recurse two hubs deep.
  HubId second = Usb().AddHub(first, 4, 7);
  Usb().AttachDevice(second, 7, kVid, kPid, kysim::kUsbHighSpeed, kysim::kOperatingAtSuperSpeed);

  USBView view = Walk();
  EXPECT_EQ(view.speed, 3);
  EXPECT_EQ(view.speedText, "SuperSpeed");
  auto lines = DrainedLines();
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("[USBView::EnumerateHub]["));
  // Hub names appear in the trace with a "\\.\" prefix; external hubs are indented under their
  // root hub with " - ".
  EXPECT_TRUE(has("] Root Hub: \\\\.\\" + Usb().HubName(root)));
  EXPECT_TRUE(has("]  - External Hub: \\\\.\\" + Usb().HubName(first)));
  EXPECT_TRUE(has("]  - External Hub: \\\\.\\" + Usb().HubName(second)));
  EXPECT_TRUE(has("] [PORT7]: connectionInfoEx: Speed=0x03 SuperSpeed"));
}

TEST_F(UsbViewTest, OfTwoIdenticalDevicesTheOneVisitedLastWins) {
  // Controllers in order, ports in order, a hub's devices before the next port.
  HubId root0 = Usb().AddHostController();
  HubId root1 = Usb().AddHostController();
  HubId hub = Usb().AddHub(root0, 1);
  // First walk: the low-speed device on the hub at port 1 is visited before the high-speed one on
  // port 2, so high speed is the last match and wins.
  Usb().AttachDevice(hub, 1, kVid, kPid, kysim::kUsbLowSpeed);
  Usb().AttachDevice(root0, 2, kVid, kPid, kysim::kUsbHighSpeed);
  EXPECT_EQ(Walk().speedText, "HighSpeed");

  // Controller 1 is walked after all of controller 0, so its full-speed device becomes the last
  // match.
  Usb().AttachDevice(root1, 1, kVid, kPid, kysim::kUsbFullSpeed);
  EXPECT_EQ(Walk().speedText, "FullSpeed");

  Usb().Detach(root1, 1);
  Usb().Detach(root0, 2);
  // With the later devices gone, port 4 of controller 0 now holds the last match.
  Usb().AttachDevice(root0, 4, kVid, kPid, kysim::kUsbHighSpeed, kysim::kOperatingAtSuperSpeed);
  EXPECT_EQ(Walk().speedText, "SuperSpeed");
}

struct HubFaultCase {
  const char* name;
  kysim::HubFault fault;
  const char* line;
};

void PrintTo(const HubFaultCase& c, std::ostream* out) { *out << c.name; }

class UsbViewHubFaultTest : public UsbViewTest, public ::testing::WithParamInterface<HubFaultCase> {};

// The broken hub's SuperSpeed device is never seen, so the full-speed device on the second
// controller is the only match.
TEST_P(UsbViewHubFaultTest, HubThatCannotBeQueriedIsSkipped) {
  HubId root0 = Usb().AddHostController();
  HubId root1 = Usb().AddHostController();
  HubId broken = Usb().AddHub(root0, 1);
  Usb().AttachDevice(broken, 1, kVid, kPid, kysim::kUsbSuperSpeed);
  Usb().AttachDevice(root1, 2, kVid, kPid, kysim::kUsbFullSpeed);
  Usb().SetHubFault(broken, GetParam().fault);

  // The walk goes on past the broken hub to the next controller.
  EXPECT_EQ(Walk().speedText, "FullSpeed");
  EXPECT_TRUE(Logged(std::string("[USBView::EnumerateHub][")));
  EXPECT_TRUE(Logged(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Faults, UsbViewHubFaultTest,
                         ::testing::Values(HubFaultCase{"Open", kysim::HubFault::Open, "] CreateFile Fail"},
                                           HubFaultCase{"NodeInformation", kysim::HubFault::NodeInformation,
                                                        "] nDeviceIoControl Fail"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbViewTest, FailedPortQueryEndsTheWalkOfThatHubOnly) {
  HubId root0 = Usb().AddHostController();
  HubId root1 = Usb().AddHostController();
  Usb().AttachDevice(root0, 3, kVid, kPid, kysim::kUsbSuperSpeed);
  // Port 2 has no device, but its failing query stops the port loop of that root hub before port
  // 3.
  Usb().SetPortFault(root0, 2, kysim::PortFault::ConnectionInformation);
  EXPECT_TRUE(Walk().speedText.empty()) << "port 3 comes after the failed port 2";

  // The other controller is still walked after the failing hub, so its device is found.
  Usb().AttachDevice(root1, 1, kVid, kPid, kysim::kUsbLowSpeed);
  EXPECT_EQ(Walk().speedText, "LowSpeed");
}

TEST_F(UsbViewTest, FailedControllerQueryEndsTheWalk) {
  for (auto fault : {kysim::ControllerFault::DriverKeyName, kysim::ControllerFault::RootHubName}) {
    // Each fault gets a fresh topology so the two runs do not share devices or faults.
    Usb().Reset();
    HubId root0 = Usb().AddHostController();
    HubId root1 = Usb().AddHostController();
    Usb().AttachDevice(root0, 1, kVid, kPid, kysim::kUsbHighSpeed);
    Usb().AttachDevice(root1, 1, kVid, kPid, kysim::kUsbHighSpeed);
    // Either fault on controller 0 ends the whole walk, so even the device on controller 1 is
    // missed.
    Usb().SetControllerFault(0, fault);
    USBView view;
    view.VID = kVid;
    view.PID = kPid;
    EXPECT_FALSE(view.EnumerateHostControllers());
    EXPECT_TRUE(view.speedText.empty());
  }
}

// ---- Serial number

// The link of a video interface whose instance tail is `tail`.
std::string LinkFor(const std::string& tail) {
  // The link carries lower-case ids and interface 0, with the tail between '#' separators.
  return "\\\\?\\usb#vid_0c45&pid_6366&mi_00#" + tail + kCameraLinkTail;
}

TEST_F(UsbViewTest, CompositeCameraYieldsTheSerialOfItsParentDevice) {
  Usb().AddHostController();  // its root hub node has no VID or PID
  const std::string container = "{5f2b3c1d-0a9e-4b7c-8d6e-1f2a3b4c5d6e}";
  // The composite device node has the USB-device interface and its instance id ends in the serial;
  // the interface node below shares its container id.
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366\\SN01234567", container, {kysim::kUsbDeviceInterface}, "", true});
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366&MI_00\\6&2F1E0D7A&0&0000", container, {}, "", true});

  USBView view;
  // The link's tail is lower case while the node's is upper case, yet the narrow lookup matches.
  // The lookup goes from the interface node found by tail, through the shared container id, to the
  // device node, whose last instance segment is the serial.
  EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, LinkFor("6&2f1e0d7a&0&0000")), 0);
  EXPECT_STREQ(view.serial, "SN01234567");
  // A successful lookup logs no error line containing "fail".
  EXPECT_FALSE(capture_->Contains(spdlog::level::err, "fail"));
}

TEST_F(UsbViewTest, EachOfTwoIdenticalCamerasGetsItsOwnSerial) {
  // Cameras with equal ids are told apart by their own interface nodes and containers, not by the
  // ids.
  const std::string first = Usb().PlugUsbCamera({kVid, kPid, "FIRST0001"});
  const std::string second = Usb().PlugUsbCamera({kVid, kPid, "SECOND0002"});
  const std::string other = Usb().PlugUsbCamera({0x1234, 0x5678, "OTHER"});
  struct Case {
    std::string link;
    uint16_t vid, pid;
    const char* serial;
  } cases[] = {
      {first, kVid, kPid, "FIRST0001"},
      {second, kVid, kPid, "SECOND0002"},
      {other, 0x1234, 0x5678, "OTHER"},
      {first, kVid, 0x6367, ""},  // the link's ids are not the ones asked for
  };
  for (const auto& c : cases) {
    USBView view;
    EXPECT_EQ(view.GetUSBDeviceSerialNumber(c.vid, c.pid, c.link), 0) << c.link;
    EXPECT_STREQ(view.serial, c.serial) << c.link;
  }
}

TEST_F(UsbViewTest, CameraWithoutSerialYieldsItsSystemMadeTail) {
  HubId root = Usb().AddHostController();
  // Plugged on port 2 of the given root hub with no serial, so the parent device's last instance
  // segment is a system-made tail.
  const std::string link = Usb().PlugUsbCamera({kVid, kPid, "", root, 2});
  USBView view;
  EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, link), 0);
  const std::string serial = view.serial;
  EXPECT_EQ(serial.rfind("5&", 0), 0u) << serial;
  EXPECT_EQ(serial.substr(serial.size() - 4), "&0&2") << serial;
}

TEST_F(UsbViewTest, SerialIsCutAtThirtyTwoCharacters) {
  const std::string longSerial = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789XYZW";
  const std::string link = Usb().PlugUsbCamera({kVid, kPid, longSerial});
  USBView view;
  // Filling the buffer with 'x' shows the lookup writes its own terminator after 32 characters
  // rather than relying on zeroed memory.
  std::memset(view.serial, 'x', sizeof(view.serial));
  view.serial[sizeof(view.serial) - 1] = '\0';
  EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, link), 0);
  EXPECT_EQ(std::string(view.serial), longSerial.substr(0, 32));
}

TEST_F(UsbViewTest, MalformedLinkFindsNoInterface) {
  const std::string container = "{5f2b3c1d-0a9e-4b7c-8d6e-1f2a3b4c5d6e}";
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366\\SN01234567", container, {kysim::kUsbDeviceInterface}, "", true});
  // An interface node with an empty tail must not match a link without an instance part.
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366&MI_00\\", container, {}, "", true});
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366&MI_00\\6&2F1E0D7A&0&0000", container, {}, "", true});
  // In turn these are an empty link, a link with no instance part, a tail not followed by the
  // class suffix, and an empty tail. None of them finds an interface, and each still returns 0
  // with an empty serial.
  for (const std::string& link : {std::string(""), std::string("\\\\?\\usb#vid_0c45&pid_6366&mi_00"),
                                 std::string("\\\\?\\usb#vid_0c45&pid_6366&mi_00#6&2f1e0d7a&0&0000"),
                                 LinkFor("")}) {
    USBView view;
    EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, link), 0) << link;
    EXPECT_STREQ(view.serial, "") << link;
  }
}

TEST_F(UsbViewTest, WideLookupTakesTheUpperCaseLinkPartAndTracesWhatItVisits) {
  Usb().AddHostController();
  // The other camera's nodes are listed ahead of the matching ones, so the trace indices below
  // show that the lookup steps past non-matching entries.
  Usb().PlugUsbCamera({0x1234, 0x5678, "OTHER"});
  const std::string container = "{5f2b3c1d-0a9e-4b7c-8d6e-1f2a3b4c5d6e}";
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366\\SN01234567", container, {kysim::kUsbDeviceInterface}, "", true});
  Usb().AddSetupDevice({"USB\\VID_0C45&PID_6366&MI_00\\6&2F1E0D7A&0&0000", container, {}, "", true});

  USBView view;
  // The wide form takes only the instance tail, already upper-cased, not a whole link.
  EXPECT_EQ(view.GetUSBDeviceSerialNumberW(kVid, kPid, L"6&2F1E0D7A&0&0000"), 0);
  EXPECT_STREQ(view.serial, "SN01234567");

  auto lines = DrainedLines();
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  };
  // Phase 1 lists the root hub first; phase 2 the other camera's device node first.
  EXPECT_TRUE(has("[USBView::GetUSBDeviceSerialNumberW]["));
  EXPECT_TRUE(has("] [0]: USB\\ROOT_HUB30\\"));
  EXPECT_TRUE(has("] [3]: USB\\VID_0C45&PID_6366\\SN01234567"));
  // Index 4 in phase 1 and index 1 in phase 2 show the container id being read for the interface
  // node and then for the device node.
  EXPECT_TRUE(has("] [4]: BASE_CONTAINERID: " + container));
  EXPECT_TRUE(has("] [1]: BASE_CONTAINERID: " + container));

  USBView lower;
  EXPECT_EQ(lower.GetUSBDeviceSerialNumberW(kVid, kPid, L"6&2f1e0d7a&0&0000"), 0);
  // The wide form compares the tail as given, so a lower-case tail finds no interface and yields
  // an empty serial with return 0.
  EXPECT_STREQ(lower.serial, "") << "the caller upper-cases the link part";
}

// Each failing setup-database call ends the lookup with -1 and its one error line.
struct LookupFailure {
  const char* name;
  kysim::SetupCall call;
  // With counts 0 and 1, GetClassDevs fails on the interface list and on the device list.
  // DeviceInstanceId uses 3 because phase 1 reads the ids of its three nodes first.
  int succeedFirst;  // calls of that kind that still succeed
  const char* line;
};

void PrintTo(const LookupFailure& f, std::ostream* out) { *out << f.name; }

class UsbViewLookupFailureTest : public UsbViewTest, public ::testing::WithParamInterface<LookupFailure> {
 protected:
  void SetUp() override {
    UsbViewTest::SetUp();
    // Phase 1 visits three nodes: the root hub, the camera and its video interface.
    Usb().AddHostController();
    // The camera goes on port 1 of controller 0, behind the root hub, giving phase 1 its three
    // nodes.
    link_ = Usb().PlugUsbCamera({kVid, kPid, "SN01234567", 0, 1});
    // The fault is armed after plugging, so building the topology is unaffected.
    Usb().FailSetupCall(GetParam().call, GetParam().succeedFirst);
  }
  std::string link_;
};

TEST_P(UsbViewLookupFailureTest, NarrowLookupFailsWithItsErrorLine) {
  USBView view;
  // Any failing setup call makes the lookup return -1, and the serial stays empty.
  EXPECT_EQ(view.GetUSBDeviceSerialNumber(kVid, kPid, link_), -1);
  EXPECT_STREQ(view.serial, "");
  std::vector<std::string> errors;
  for (const auto& entry : capture_->Entries())
    if (entry.level == spdlog::level::err) errors.push_back(entry.text);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("[USBView::GetUSBDeviceSerialNumber][", 0), 0u) << errors[0];
  // The error line is the function tag, then "] ", then the message the case expects.
  EXPECT_EQ(errors[0].substr(errors[0].find("] ") + 2), GetParam().line);
}

TEST_P(UsbViewLookupFailureTest, WideLookupFailsWithItsErrorLine) {
  USBView view;
  // The wide caller's input is rebuilt here: the text after "mi_00#" up to the next '#',
  // upper-cased.
  std::string part = link_.substr(link_.find("mi_00#") + 6);
  part = part.substr(0, part.find('#'));
  std::wstring upper;
  for (char c : part) upper.push_back(static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c))));

  EXPECT_EQ(view.GetUSBDeviceSerialNumberW(kVid, kPid, upper), -1);
  EXPECT_STREQ(view.serial, "");
  // Drains KyLogger's queue so its lines are in the capture before the entries are read.
  KyLogger::Destroy();
  std::vector<std::string> errors;
  for (const auto& entry : capture_->Entries())
    if (entry.level == spdlog::level::err) errors.push_back(entry.text);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("[USBView::GetUSBDeviceSerialNumberW][", 0), 0u) << errors[0];
  EXPECT_EQ(errors[0].substr(errors[0].find("] ") + 2), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, UsbViewLookupFailureTest,
    ::testing::Values(
        LookupFailure{"InterfaceList", kysim::SetupCall::GetClassDevs, 0, "Get class devices fail"},
        LookupFailure{"DeviceList", kysim::SetupCall::GetClassDevs, 1, "Get class devices fail"},
        LookupFailure{"InterfaceInstanceId", kysim::SetupCall::GetDeviceInstanceId, 0, "Get device instance ID fail"},
        LookupFailure{"DeviceInstanceId", kysim::SetupCall::GetDeviceInstanceId, 3, "Get device instance ID fail"},
        LookupFailure{"InterfaceContainer", kysim::SetupCall::GetDeviceProperty, 0,
                      "Get Device Registry Property Fail"},
        LookupFailure{"DeviceContainer", kysim::SetupCall::GetDeviceProperty, 1,
                      "Get Device Registry Property Fail"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbViewWideToAnsiTest, ConvertsToTheAnsiCodePage) {
  // WideToAnsi returns an owning pointer to a terminated narrow string; ASCII input comes back
  // unchanged.
  auto ascii = USBView::WideToAnsi(L"USB#ROOT_HUB30#4&1&0&0");
  ASSERT_TRUE(ascii);
  EXPECT_STREQ(ascii.get(), "USB#ROOT_HUB30#4&1&0&0");
  auto accented = USBView::WideToAnsi(L"caf\u00e9");
  ASSERT_TRUE(accented);
  EXPECT_STREQ(accented.get(), "caf\xc3\xa9");  // the stand-in's ANSI code page is UTF-8
  // Null input gives an empty pointer rather than a string.
  EXPECT_FALSE(USBView::WideToAnsi(nullptr));
}

}  // namespace
