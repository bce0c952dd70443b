// The exported USB-controller firmware functions over the simulated camera and
// controller: the type check of the program-mode switch, the device search of
// a download without a boot loader, and a camera switched to its boot loader
// that comes back with the firmware written to RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "kyvero_sdk.h"
#include "simulator/usb_controller.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

// The controller images live with the firmware tests' data.
std::string Fx3Image(const std::string& name) {
  const std::filesystem::path tests = std::filesystem::path(KYVERO_TEST_DATA_DIR).parent_path().parent_path();
  return (tests / "firmware" / "data" / "fx3" / name).string();
}

class ApiFx3FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    configDir_.Write("KxConfig.conf", "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n");
    previousSleep_ = SetSdkSleepFunction([this](milliseconds d) { sleeps_.push_back(d); });
  }
  void TearDown() override {
    SetSdkSleepFunction(previousSleep_);
    KxCameraManagerWin::ResetInstanceForTesting();
    kysim::SimulatedSystem::Instance().Reset();
  }

  SdkSleepFunction previousSleep_;
  std::vector<milliseconds> sleeps_;
  kytest::TempDir cwdDir_;
  kytest::ScopedCurrentDir cwd_{cwdDir_.Path()};
  kytest::TempDir configDir_;
  kytest::ScopedEnv configPath_{"KYVEROSDK_CONFIG_PATH", configDir_.Str().c_str()};
};

TEST_F(ApiFx3FirmwareTest, ProgramModeNeedsTheMakersUVCCamera) {
  kytest::PlugOneOfEachKind();
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, KxGotoFX3ProgramMode(nullptr));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "KxGotoFX3ProgramMode: Invalid Camera Pointer"));

  auto generic = kytest::MakeHandle(kytest::HandleKind::Generic);
  ASSERT_EQ(0, KxOpen(generic));
  capture.Clear();
  EXPECT_EQ(-1, KxGotoFX3ProgramMode(generic));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "USB Camera: Cannot Support this Function: KxGotoFX3ProgramMode"));
  EXPECT_EQ(1, generic.use_count());
  // The generic camera stays a camera.
  EXPECT_EQ(3u, kysim::SimulatedSystem::Instance().Cameras().size());
  EXPECT_TRUE(kysim::SimulatedSystem::Instance().UsbControllers().empty());
}

TEST_F(ApiFx3FirmwareTest, DownloadWithoutBootLoaderSearchesTenTimesAndFails) {
  kytest::LogCapture capture({SdkLogger()});
  int progressCalls = 0;
  EXPECT_EQ(-1, KxUpgradeFX3FW(KX_FX3_FW_TARGET_RAM, Fx3Image("camera_firmware.img"),
                               [&](int) { ++progressCalls; }));
  EXPECT_TRUE(capture.Contains("FX3 USB BootLoader Device not found"));
  EXPECT_EQ(9, std::count(sleeps_.begin(), sleeps_.end(), milliseconds(1000)));
  EXPECT_EQ(0, progressCalls);
}

TEST_F(ApiFx3FirmwareTest, CameraInProgramModeComesBackWithTheFirmwareWrittenToRam) {
  auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
  device->Stream().SetPacing(false);
  const std::string serial = device->Config().serialNumber;
  {
    std::vector<std::string> names;
    ASSERT_EQ(1, KxDiscoverCameraDevices(names));
    auto camera = KxInitialCameraDevice(0);
    ASSERT_EQ(0, KxOpen(camera));
    EXPECT_EQ(0, KxGotoFX3ProgramMode(camera));
    KxClose(camera);
  }
  EXPECT_TRUE(kysim::SimulatedSystem::Instance().Cameras().empty());
  ASSERT_EQ(1u, kysim::SimulatedSystem::Instance().UsbControllers().size());

  std::vector<int> progress;
  ASSERT_EQ(0, KxUpgradeFX3FW(KX_FX3_FW_TARGET_RAM, Fx3Image("camera_firmware.img"),
                              [&](int p) { progress.push_back(p); }));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(100, progress.back());

  auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ(serial, cameras[0]->Config().serialNumber);
  cameras[0]->Stream().SetPacing(false);
  std::vector<std::string> names;
  ASSERT_EQ(1, KxDiscoverCameraDevices(names));
  auto camera = KxInitialCameraDevice(0);
  ASSERT_EQ(0, KxOpen(camera));
  std::string version;
  ASSERT_EQ(0, KxGetUSBFirmwareVersion(camera, version));
  EXPECT_EQ("25.01.02.03", version);
}

}  // namespace

// Before a camera leaves its firmware a caller can tell whether another
// controller already waits, since a download takes the first one it finds: the
// count takes boot loaders and flash programmers of the maker's vendor id, in
// one pass without waits, and writes nothing.
TEST_F(ApiFx3FirmwareTest, CountsTheControllersWaitingOutsideTheirFirmware) {
  auto& system = kysim::SimulatedSystem::Instance();
  EXPECT_EQ(0, KxCountFX3Devices());
  kytest::PlugOneOfEachKind();
  EXPECT_EQ(0, KxCountFX3Devices());

  std::vector<std::shared_ptr<kysim::UsbController>> plugged;
  const auto plug = [&](uint16_t vid, uint16_t pid, kysim::ControllerState state) {
    kysim::UsbControllerConfig config;
    config.vid = vid;
    config.bootLoaderPid = pid;
    config.initialState = state;
    plugged.push_back(system.PlugUsbController(config));
  };
  plug(kysim::kCypressVendorId, kysim::kBootLoaderProductId, kysim::ControllerState::BootLoader);
  EXPECT_EQ(1, KxCountFX3Devices());
  plug(kysim::kCypressVendorId, kysim::kBootLoaderAltProductId, kysim::ControllerState::BootLoader);
  plug(kysim::kCypressVendorId, kysim::kBootLoaderProductId, kysim::ControllerState::FlashProgrammer);
  EXPECT_EQ(3, KxCountFX3Devices());
  // Another maker's device on the same driver, and a controller that cannot be opened, are not counted.
  plug(0x1234, kysim::kBootLoaderProductId, kysim::ControllerState::BootLoader);
  plug(kysim::kCypressVendorId, kysim::kBootLoaderProductId, kysim::ControllerState::BootLoader);
  plugged.back()->SetOpenFault(kysim::ControllerOpenFault::CreateHandle);
  EXPECT_EQ(3, KxCountFX3Devices());

  // A camera switched to its boot loader is one more.
  auto zti = kytest::MakeHandle(kytest::HandleKind::ZTI);
  ASSERT_EQ(0, KxOpen(zti));
  ASSERT_EQ(0, KxGotoFX3ProgramMode(zti));
  EXPECT_EQ(4, KxCountFX3Devices());

  EXPECT_TRUE(sleeps_.empty());
  for (const auto& controller : system.UsbControllers())
    for (const auto& transfer : controller->Transfers()) EXPECT_FALSE(transfer.toDevice);
}
