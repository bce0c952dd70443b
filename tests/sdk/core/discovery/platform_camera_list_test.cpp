// The device lister: records of the simulated cameras, devices left out, the
// activation objects of the last enumeration, and the hardware id out of the
// symbolic link.
#include "core/discovery/platform_camera_list_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kx_enums.h"
#include "simulator/camera_device.h"
#include "simulated_camera_fixture.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_topology.h"

namespace {

using kysim::CameraConfig;
using kysim::CameraKind;

// Fixture: SetUp and TearDown both reset the simulated system, so each test sees only the cameras
// it plugs. The list it tests is built from a configuration where the ZTI and ZTS sections each
// name their own series as a product.
class PlatformCameraListTest : public ::testing::Test {
 protected:
  // Resetting here clears cameras and faults left by an earlier test, since the simulated system
  // is one shared instance.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Starts from the kind's default configuration and overrides only the name, ids and serial, so
  // the symbolic link is the one the simulator makes for that camera.
  std::shared_ptr<kysim::CameraDevice> Plug(CameraKind kind, const std::string& name, uint16_t vid, uint16_t pid,
                                            const std::string& serial) {
    CameraConfig config = CameraConfig::Default(kind);
    config.friendlyName = name;
    config.vid = vid;
    config.pid = pid;
    config.serialNumber = serial;
    return kysim::SimulatedSystem::Instance().PlugCamera(config);
  }

  // With these product lists, "ZTI Camera" and "ZTS Camera" take their series and "USB Camera"
  // stays generic, as the expectations below rely on.
  PlatformCameraListWin list_{ConfigMap{{"ZTI", {{"products", {"ZTI"}}}}, {"ZTS", {{"products", {"ZTS"}}}}}};
};

TEST_F(PlatformCameraListTest, OneRecordPerDeviceInEnumerationOrder) {
  auto zti = Plug(CameraKind::ZTI, "ZTI Camera", 0x2E5A, 0x0301, "ZTI0000001");
  auto generic = Plug(CameraKind::Generic, "USB Camera", 0x1D6C, 0xAB12, "");
  auto zts = Plug(CameraKind::ZTS, "ZTS Camera", 0x2E5A, 0x0201, "zts-77");

  // Starting with five stale records shows that GetDeviceList replaces the vector's contents
  // instead of appending, since three records remain afterwards.
  std::vector<KxDeviceInfo> devices(5);  // whatever was there goes
  ASSERT_EQ(list_.GetDeviceList(devices), 0);
  ASSERT_EQ(devices.size(), 3u);

  // hardwareId is the "vid_xxxx&pid_xxxx" slice taken from the link as it stands, so it keeps the
  // link's lower case; vid and pid are the numbers parsed from it.
  struct Expected {
    std::shared_ptr<kysim::CameraDevice> camera;
    int productType;
    const char* hardwareId;
    uint16_t vid;
    uint16_t pid;
  } expected[] = {
      {zti, KX_CAMERA_PRODUCT_ZTI, "vid_2e5a&pid_0301", 0x2E5A, 0x0301},
      {generic, KX_CAMERA_PRODUCT_GENERIC, "vid_1d6c&pid_ab12", 0x1D6C, 0xAB12},
      {zts, KX_CAMERA_PRODUCT_ZTS, "vid_2e5a&pid_0201", 0x2E5A, 0x0201},
  };
  for (int i = 0; i < 3; ++i) {
    const KxDeviceInfo& device = devices[static_cast<size_t>(i)];
    const Expected& e = expected[i];
    // Every device here has a name, so none is left out and each record's index equals its
    // position in the vector.
    EXPECT_EQ(device.index, i);
    EXPECT_EQ(device.interfaceType, KX_CAMERA_INTERFACE_UVC);
    EXPECT_EQ(device.productType, e.productType) << i;
    EXPECT_EQ(device.friendlyName, e.camera->Config().friendlyName);
    // deviceName and friendlyName both come from the camera's friendly name here.
    EXPECT_EQ(device.deviceName, e.camera->Config().friendlyName);
    EXPECT_EQ(device.devicePath, e.camera->SymbolicLink());
    EXPECT_EQ(device.hardwareId, e.hardwareId);
    EXPECT_EQ(device.vid, e.vid);
    EXPECT_EQ(device.pid, e.pid);
  }
  EXPECT_EQ(devices[0].serialNumber, "ZTI0000001");
  // The generic camera was plugged with an empty serial, so its serial field holds the instance
  // tail instead of staying empty.
  EXPECT_EQ(devices[1].serialNumber.substr(0, 2), "5&") << "the system-made tail of a device without a serial";
  EXPECT_EQ(devices[2].serialNumber, "zts-77");
}

TEST_F(PlatformCameraListTest, FriendlyNameIsUtf8) {
  // The accented letter and the numero sign are multi-byte in UTF-8, so equality shows the name is
  // passed through byte for byte.
  const std::string kName = "Caméra №1";
  Plug(CameraKind::Generic, kName, 0x1D6C, 0x0103, "");
  std::vector<KxDeviceInfo> devices;
  list_.GetDeviceList(devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendlyName, kName);
}

TEST_F(PlatformCameraListTest, DeviceWithoutNameIsLeftOutAndIndexesKeepEnumerationPositions) {
  // This camera has an empty friendly name, which is what makes the lister leave it out.
  auto unnamed = Plug(CameraKind::Generic, "", 0x1D6C, 0x0103, "SN000001");
  auto zti = Plug(CameraKind::ZTI, "ZTI Camera", 0x2E5A, 0x0301, "ZTI0000001");
  auto generic = Plug(CameraKind::Generic, "USB Camera", 0x1D6C, 0x0104, "SN000002");

  std::vector<KxDeviceInfo> devices;
  list_.GetDeviceList(devices);
  ASSERT_EQ(devices.size(), 2u);
  // Index keeps the enumeration position (1 and 2), not the position in the returned vector (0 and
  // 1), so the two differ once any device is left out.
  EXPECT_EQ(devices[0].index, 1);
  EXPECT_EQ(devices[0].devicePath, zti->SymbolicLink());
  EXPECT_EQ(devices[1].index, 2);
  EXPECT_EQ(devices[1].devicePath, generic->SymbolicLink());

  // Activation objects are addressed by enumeration position.
  for (auto [position, camera] : {std::pair{0, unnamed}, std::pair{1, zti}, std::pair{2, generic}}) {
    // GetActivateObject takes the enumeration position, so position 0 still yields the unnamed
    // camera that the record list omits.
    IMFActivate* activate = list_.GetActivateObject(position);
    EXPECT_EQ(kytest::LinkOf(activate), camera->SymbolicLink()) << position;
    // Each object handed out carries a reference the caller must release.
    if (activate != nullptr) activate->Release();
  }
}

TEST_F(PlatformCameraListTest, ActivateObjectOutsideTheEnumerationIsNull) {
  // No enumeration has run yet, so the list holds no activation objects.
  EXPECT_EQ(list_.GetActivateObject(0), nullptr) << "before any enumeration";
  Plug(CameraKind::ZTI, "ZTI Camera", 0x2E5A, 0x0301, "ZTI0000001");
  std::vector<KxDeviceInfo> devices;
  list_.GetDeviceList(devices);
  // With one device enumerated, the valid range is 0 only: -1 and 1 both give null.
  EXPECT_EQ(list_.GetActivateObject(-1), nullptr);
  EXPECT_EQ(list_.GetActivateObject(1), nullptr);
  IMFActivate* activate = list_.GetActivateObject(0);
  ASSERT_NE(activate, nullptr);
  activate->Release();
}

TEST_F(PlatformCameraListTest, ActivateObjectOutlivesTheNextEnumeration) {
  auto first = Plug(CameraKind::ZTI, "ZTI Camera", 0x2E5A, 0x0301, "ZTI0000001");
  std::vector<KxDeviceInfo> devices;
  list_.GetDeviceList(devices);
  // This reference belongs to the test and stays valid after the list re-enumerates.
  IMFActivate* kept = list_.GetActivateObject(0);
  ASSERT_NE(kept, nullptr);

  kysim::SimulatedSystem::Instance().UnplugCamera(first);
  list_.GetDeviceList(devices);
  EXPECT_TRUE(devices.empty());
  // After an empty enumeration even position 0 is out of range.
  EXPECT_EQ(list_.GetActivateObject(0), nullptr);
  // The list dropped its own reference; ours still holds the object.
  EXPECT_EQ(kytest::LinkOf(kept), first->SymbolicLink());
  // A count of 2 is this test's reference plus the new AddRef, so the list kept none of its own.
  EXPECT_EQ(kept->AddRef(), 2u);
  kept->Release();
  // The first Release balances the AddRef; the second balances the reference returned by
  // GetActivateObject.
  kept->Release();
}

TEST_F(PlatformCameraListTest, FailedSerialLookupLeavesTheSerialEmpty) {
  Plug(CameraKind::ZTI, "ZTI Camera", 0x2E5A, 0x0301, "ZTI0000001");
  // Failing GetClassDevs makes the serial lookup fail; the device is still listed and classified
  // by its name.
  kysim::SimulatedSystem::Instance().Usb().FailSetupCall(kysim::SetupCall::GetClassDevs);
  std::vector<KxDeviceInfo> devices;
  list_.GetDeviceList(devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].serialNumber, "");
  EXPECT_EQ(devices[0].productType, KX_CAMERA_PRODUCT_ZTI);
}

TEST_F(PlatformCameraListTest, DeviceOffTheUsbTreeHasNoSerial) {
  CameraConfig config = CameraConfig::Default(CameraKind::ZTS);
  // The link names the ids but the camera sits on no simulated USB tree, so the ids still come
  // from the link while the serial lookup finds nothing.
  config.symbolicLink = "\\\\?\\usb#vid_2e5a&pid_0201&mi_00#6&0&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
  kysim::SimulatedSystem::Instance().PlugCamera(config);
  std::vector<KxDeviceInfo> devices;
  list_.GetDeviceList(devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].vid, 0x2E5A);
  EXPECT_EQ(devices[0].pid, 0x0201);
  EXPECT_EQ(devices[0].serialNumber, "");
}

TEST_F(PlatformCameraListTest, NoDeviceGivesAnEmptyList) {
  // Two stale records and no cameras: the call clears the vector and still returns 0.
  std::vector<KxDeviceInfo> devices(2);
  EXPECT_EQ(list_.GetDeviceList(devices), 0);
  EXPECT_TRUE(devices.empty());
}

// The cases show that the id starts four characters after a case-sensitive "usb", or at position 3
// when "usb" is absent. It is at most 17 characters long. The vid and pid fit four-character
// fields at offsets 4 and 13 of the id. Such a field must lie wholly inside the id, and hex digits
// are read until the first non-hex character. For example, "vid_12g4" stops at 'g' and gives 0x12.
TEST(HardwareIdTest, HardwareIdAndIdsFromTheLink) {
  struct Case {
    std::string link;
    const char* hardwareId;
    uint16_t vid;
    uint16_t pid;
  } cases[] = {
      {"\\\\?\\usb#vid_2e5a&pid_0301&mi_00#6&1a2b3c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global",
       "vid_2e5a&pid_0301", 0x2E5A, 0x0301},
      {"\\\\?\\usb#VID_1D6C&PID_AbCd&MI_00#x", "VID_1D6C&PID_AbCd", 0x1D6C, 0xABCD},
      // The search is case-sensitive: without "usb" the id starts at position 3.
      {"abcvid_1234&pid_5678&mi_00", "vid_1234&pid_5678", 0x1234, 0x5678},
      {"\\\\?\\USB#VID_1234&PID_5678", "\\USB#VID_1234&PID", 0, 0},
      // Fields are read as far as they are hexadecimal.
      {"usb#vid_12g4&pid_zz01", "vid_12g4&pid_zz01", 0x12, 0},
      // A link that ends early gives a short id; a field it cannot hold is 0.
      {"\\\\?\\usb#vid_2e5a&pid_03", "vid_2e5a&pid_03", 0x2E5A, 0},
      {"\\\\?\\usb#vid_2e", "vid_2e", 0, 0},
      {"xxusb", "", 0, 0},
      {"ab", "", 0, 0},
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    std::string hardwareId = HardwareIdFromLink(c.link);
    EXPECT_EQ(hardwareId, c.hardwareId) << c.link;
    EXPECT_EQ(VidFromHardwareId(hardwareId), c.vid) << c.link;
    EXPECT_EQ(PidFromHardwareId(hardwareId), c.pid) << c.link;
  }
}

}  // namespace
