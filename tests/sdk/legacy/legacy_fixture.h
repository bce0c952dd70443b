// The older interface over plugged simulated cameras: a reset simulator, the
// older logger recording at every level, and the SDK's waits recorded
// instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/logging/ky_logger.h"
#include "core/util/sdk_sleep.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/camera_device.h"
#include "simulator/extension_unit.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"

namespace kytest {

class LegacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    KyLogger::Create();
    KyLogger::Instance()->SetLevel(0);
    capture_ = std::make_unique<LogCapture>(std::vector<std::shared_ptr<spdlog::logger>>{KyLogger::Instance()->Logger()});
    previousSleep_ = SetSdkSleepFunction([this](std::chrono::milliseconds ms) { sleeps_.push_back(ms.count()); });
  }

  void TearDown() override {
    SetSdkSleepFunction(previousSleep_);
    KyLogger::Destroy();
    capture_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  std::shared_ptr<kysim::CameraDevice> Plug(kysim::CameraKind kind) {
    return Plug(kysim::CameraConfig::Default(kind));
  }
  std::shared_ptr<kysim::CameraDevice> Plug(const kysim::CameraConfig& config) {
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(config);
    device->Stream().SetPacing(false);
    return device;
  }

  // The older logger writes on its worker; ending it writes what is queued.
  std::vector<std::string> Logged() {
    KyLogger::Destroy();
    return capture_->Lines();
  }
  bool LoggedLine(const std::string& text) { return Has(Logged(), text); }

  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A control object over the device at `index`, holding its media source as
  // KyveroCam::Open leaves it.
  template <typename Ctrl>
  static std::unique_ptr<Ctrl> MakeControl(int index, uint8_t smallBuffer) {
    IMFActivate* activate = ActivateAt(index);
    IMFMediaSource* source = nullptr;
    EXPECT_EQ(S_OK, activate->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)));
    auto control = std::make_unique<Ctrl>();
    control->SetMediaSource(source);
    control->SetSmallBufferFlag(smallBuffer);
    source->Release();
    activate->Release();
    return control;
  }

  // The extension-unit requests of a device, as it received them.
  static std::vector<kysim::ExtensionUnitRequest> Requests(kysim::CameraDevice& device) {
    return device.Extension()->Requests();
  }

  std::unique_ptr<LogCapture> capture_;
  std::vector<long long> sleeps_;
  SdkSleepFunction previousSleep_;
};

}  // namespace kytest
