// Handles of the exported interface on one physical camera: each
// KxInitialCameraDevice makes an object of its own, yet their register
// transactions never mix; and every call that applies many values answers
// -1 on a handle that is not open.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "kyvero_sdk.h"
#include "sdk/core/shared_camera_race.h"
#include "simulator/extension_unit.h"

namespace {

using kysim::CameraKind;

class ApiSharedCameraTest : public kytest::DiscoveryTest {};

std::vector<int> Range(int first, int last) {
  std::vector<int> values;
  for (int v = first; v <= last; ++v) values.push_back(v);
  return values;
}

kytest::RacedControl IspControl(const char* name, std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES id,
                                std::vector<int> values) {
  return {name, [camera, id](int v) { return KxSetISPImageProcessing(camera, id, v); },
          [camera, id](int& v) {
            int flag = 0;
            return KxGetISPImageProcessing(camera, id, v, flag);
          },
          std::move(values)};
}

// Gamma 1.0 to 3.0 on one handle, saturation 3.1 to 5.0 on the other.
TEST_F(ApiSharedCameraTest, TwoHandlesOnOneCameraReadBackTheirOwnControls) {
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    SCOPED_TRACE(kind == CameraKind::ZTI ? "ZTI" : "ZTS");
    kysim::SimulatedSystem::Instance().Reset();
    Plug(kind);
    auto first = KxInitialCameraDevice(0);
    auto second = KxInitialCameraDevice(0);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first.get(), second.get());
    ASSERT_EQ(0, KxOpen(first));
    ASSERT_EQ(0, KxOpen(second));

    const auto outcome = kytest::RaceReadBacks(IspControl("gamma", first, KX_ISP_GAMMA, Range(10, 30)),
                                               IspControl("saturation", second, KX_ISP_SATURATION, Range(31, 50)),
                                               kytest::kRaceRounds);
    EXPECT_EQ(0, outcome.failedCalls);
    EXPECT_EQ(0, outcome.wrongReads) << outcome.firstWrong;
    EXPECT_EQ(0, KxClose(first));
    EXPECT_EQ(0, KxClose(second));
  }
}

// What a camera-held profile read must give while another handle reads
// controls: the record as it is, never another request's answer.
TEST_F(ApiSharedCameraTest, CameraHeldProfileReadsWhileAnotherHandleReadsControls) {
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    SCOPED_TRACE(kind == CameraKind::ZTI ? "ZTI" : "ZTS");
    kysim::SimulatedSystem::Instance().Reset();
    Plug(kind);
    auto profileHandle = KxInitialCameraDevice(0);
    auto controlHandle = KxInitialCameraDevice(0);
    ASSERT_EQ(0, KxOpen(profileHandle));
    ASSERT_EQ(0, KxOpen(controlHandle));
    std::string alone;
    ASSERT_EQ(0, KxGetOSPProfileConfig(profileHandle, alone));

    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done) {
        int value = 0, flag = 0;
        KxGetISPImageProcessing(controlHandle, KX_ISP_GAMMA, value, flag);
      }
    });
    int differing = 0;
    for (int i = 0; i < 40; ++i) {
      std::string json;
      if (KxGetOSPProfileConfig(profileHandle, json) != 0 || json != alone) ++differing;
    }
    done = true;
    reader.join();
    EXPECT_EQ(0, differing);
  }
}

// The calls that write many values at once write nothing on a handle that is
// not open, and say so: never-opened and closed handles of both series.
TEST_F(ApiSharedCameraTest, CallsThatApplyManyValuesAnswerMinusOneOnAHandleThatIsNotOpen) {
  using Camera = std::shared_ptr<KxCamera>;
  // The profile tests' valid document, in either control mode.
  std::ifstream file(std::string(KYVERO_FIRMWARE_DATA_DIR) + "/profile_valid.json");
  const std::string valid{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string ispMode = R"("ControlMode": "ISP")";
  ASSERT_NE(std::string::npos, valid.find(ispMode));
  const auto profile = [&](const char* mode) {
    std::string text = valid;
    return text.replace(text.find(ispMode), ispMode.size(), std::string(R"("ControlMode": ")") + mode + "\"");
  };
  struct Call {
    const char* name;
    std::function<int(Camera)> call;
  } calls[] = {
      {"KxSetISPImageProcessingDefault", [](Camera c) { return KxSetISPImageProcessingDefault(c); }},
      {"KxResetOSPProfileConfig", [](Camera c) { return KxResetOSPProfileConfig(c); }},
      {"KxActivateProfileImageProcessing ISP",
       [&](Camera c) {
         EXPECT_EQ(0, KxLoadProfileConfig(c, profile("ISP")));
         return KxActivateProfileImageProcessing(c);
       }},
      {"KxActivateProfileImageProcessing UVC",
       [&](Camera c) {
         EXPECT_EQ(0, KxLoadProfileConfig(c, profile("UVC")));
         return KxActivateProfileImageProcessing(c);
       }},
      {"KxActivateProfileStreaming",
       [&](Camera c) {
         EXPECT_EQ(0, KxLoadProfileConfig(c, profile("ISP")));
         return KxActivateProfileStreaming(c);
       }},
  };
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    for (const bool wasOpened : {false, true}) {
      for (const Call& c : calls) {
        SCOPED_TRACE(::testing::Message() << (kind == CameraKind::ZTI ? "ZTI " : "ZTS ")
                                          << (wasOpened ? "closed " : "never opened ") << c.name);
        kysim::SimulatedSystem::Instance().Reset();
        auto device = Plug(kind);
        auto camera = KxInitialCameraDevice(0);
        ASSERT_NE(nullptr, camera);
        if (wasOpened) {
          ASSERT_EQ(0, KxOpen(camera));
          ASSERT_EQ(0, KxClose(camera));
        }
        device->Extension()->ClearRequests();
        EXPECT_EQ(-1, c.call(camera));
        EXPECT_TRUE(device->Extension()->Requests().empty());
      }
    }
  }
}

}  // namespace
