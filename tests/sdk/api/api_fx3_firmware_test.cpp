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
