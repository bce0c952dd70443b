// A ZTI sensor update on one handle while another object of the same camera
// reads ISP controls: the module ends up sealed with its own sensor's id.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "kyvero_cam_functions.h"
#include "sdk/core/shared_camera_race.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/sensor_module_eeprom.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the shared-camera update test: it resets the simulated system before and after each
// test, and it swaps the SDK sleep for a no-op only while the test runs.
class SensorUpdateSharedCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    // Sleeps return at once, so twelve rounds of upgrades take no real time; the function it
    // replaces is kept so TearDown can put it back.
    previousSleep_ = SetSdkSleepFunction([](std::chrono::milliseconds) {});
  }
  void TearDown() override {
    // The saved sleep function goes back before the reset, so later tests get the sleep they had
    // before.
    SetSdkSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  kytest::TempDir dir_;
  SdkSleepFunction previousSleep_;
};

TEST_F(SensorUpdateSharedCameraTest, TheModuleKeepsItsSensorsIdWhileAnotherObjectReadsControls) {
  const std::string path = dir_.Write("v3.bin", kytest::UnsealedSensorImage()).string();

  // The same rounds run twice: once with a second KxZTICamera handle on camera 0 as the reader,
  // and once with a KyveroCam object used through the C functions.
  for (const bool otherIsOlder : {false, true}) {
    SCOPED_TRACE(otherIsOlder ? "a KyveroCam object reads" : "another Kx handle reads");
    kysim::SimulatedSystem::Instance().Reset();
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    auto updater = kytest::MakeCamera<KxZTICamera>(0);
    ASSERT_EQ(0, updater->Open());
    std::function<void()> read;
    std::shared_ptr<KxZTICamera> handle;
    // Stays empty in the handle case; when it is filled, KcReleaseKyveroCamDevice releases the
    // object as its deleter.
    std::unique_ptr<KyveroCam, int (*)(KyveroCam*)> older(nullptr, KcReleaseKyveroCamDevice);
    if (otherIsOlder) {
      older.reset(KcCreateKyveroCamDevice());
      ASSERT_EQ(0, KcOpen(older.get(), 0));
      read = [camera = older.get()] {
        double value = 0;
        KcGetGamma(camera, &value);
        KcGetSaturation(camera, &value);
      };
    } else {
      handle = kytest::MakeCamera<KxZTICamera>(0);
      ASSERT_EQ(0, handle->Open());
      read = [handle] {
        int value = 0, flag = 0;
        handle->GetISPImageProcessing(KX_ISP_GAMMA, value, flag);
        handle->GetISPImageProcessing(KX_ISP_SATURATION, value, flag);
      };
    }
    // This is the id the simulated sensor holds, and each written header must carry it rather than
    // any id the reader's traffic could bring in.
    const std::array<uint8_t, 16> own = device->Config().sensorUniqueId;

    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(round);
      // Cleaning before each upgrade makes every round write and seal the header anew.
      ASSERT_EQ(0, updater->CleanSensorFW());
      const int result = kytest::WhileAnotherReads(read, [&] { return updater->UpgradeSensorFW(path, nullptr); });
      ASSERT_EQ(0, result);
      auto stored = ParseKxHeaderV3(device->ModuleEeprom()->Dump(0, kKxHeaderV3Size));
      ASSERT_TRUE(stored);
      // All 16 header id bytes must equal the sensor's own, and on a mismatch the stored id is
      // printed.
      EXPECT_TRUE(std::equal(own.begin(), own.end(), stored->SensorFuseID)) << SensorFuseIdText(*stored);
      const uint16_t fix = stored->FixChecksum;
      // The stored FixChecksum must match one recomputed from the parsed header, so the checksum
      // was written over the final id.
      EXPECT_EQ(ComputeFixChecksum(*stored), fix);
    }
  }
}

}  // namespace
