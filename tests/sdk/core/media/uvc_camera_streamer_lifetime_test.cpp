// References the streamer takes on the activation object and on each media
// source it activates: every path, failed ones included, gives them back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/media/uvc_camera_streamer_win.h"
#include "platform/media_foundation.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/simulated_system.h"
#include "simulated_camera_fixture.h"

namespace {

// AddRef followed by Release reports the reference count as it was before the call, without
// changing it.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// The source the activation object currently hands out, with one reference for the caller.
IMFMediaSource* CurrentSource(IMFActivate* activate) {
  IMFMediaSource* source = nullptr;
  // On an activation object that already made its source, ActivateObject hands back that same
  // source with one more reference. The test can therefore compare pointers and must release what
  // it gets.
  if (FAILED(activate->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)))) return nullptr;
  return source;
}

// Each test sets up a fresh simulated system with one plugged camera and the activation object at
// index 0. TearDown gives back the test's reference and resets the system.
class UVCCameraStreamerLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::Generic);
    // Frames are delivered without waiting for the camera's frame interval, so the tests do not
    // depend on timing.
    camera_->Stream().SetPacing(false);
    activate_ = kytest::ActivateAt(0);
    ASSERT_NE(nullptr, activate_);
  }

  void TearDown() override {
    if (activate_ != nullptr) activate_->Release();
    kysim::SimulatedSystem::Instance().Reset();
  }

  std::unique_ptr<UVCCameraStreamerWin> MakeStreamer() {
    KxDeviceInfo info;
    info.friendlyName = info.deviceName = camera_->Config().friendlyName;
    info.devicePath = camera_->SymbolicLink();
    auto streamer = std::make_unique<UVCCameraStreamerWin>(info, activate_);
    // A 10 ms start wait keeps StartStreaming short in every case.
    streamer->SetStartWaitMs(10);
    return streamer;
  }

  static void Start(UVCCameraStreamerWin& streamer) {
    std::vector<KxFormat> formats;
    ASSERT_EQ(0, streamer.GetFormatList(formats));
    ASSERT_FALSE(formats.empty());
    // Uses the last listed format; any listed format would serve to get the stream going.
    ASSERT_EQ(0, streamer.SetFormat(formats.back()));
    ASSERT_EQ(0, streamer.StartStreaming());
  }

  std::shared_ptr<kysim::CameraDevice> camera_;
  IMFActivate* activate_ = nullptr;
};

TEST_F(UVCCameraStreamerLifetimeTest, EveryPathGivesBackItsReferences) {
  struct Case {
    const char* name;
    // Runs on a made streamer; the sources it activated are collected.
    void (*run)(UVCCameraStreamerWin&, kysim::CameraStream&);
  };
  const Case cases[] = {
      {"made and destroyed", [](UVCCameraStreamerWin&, kysim::CameraStream&) {}},
      {"started and stopped",
       [](UVCCameraStreamerWin& s, kysim::CameraStream&) {
         Start(s);
         EXPECT_EQ(0, s.StopStreaming());
         Start(s);
       }},
      {"flush fails",
       [](UVCCameraStreamerWin& s, kysim::CameraStream& stream) {
         Start(s);
         stream.FailFlush(E_FAIL);
         EXPECT_EQ(E_FAIL, s.StopStreaming());
         stream.FailFlush(S_OK);
       }},
      {"reactivation fails",
       [](UVCCameraStreamerWin& s, kysim::CameraStream& stream) {
         Start(s);
         stream.FailActivation(E_ACCESSDENIED);
         EXPECT_EQ(-1, s.StopStreaming());
         stream.FailActivation(S_OK);
         EXPECT_EQ(0, s.StopStreaming());
       }},
      {"new reader fails",
       [](UVCCameraStreamerWin& s, kysim::CameraStream& stream) {
         Start(s);
         stream.FailReaderCreation(E_FAIL);
         EXPECT_EQ(-1, s.StopStreaming());
         stream.FailReaderCreation(S_OK);
         EXPECT_EQ(0, s.StopStreaming());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before the streamer exists, so the comparison after its scope shows whether every
    // reference it took was given back.
    const ULONG activateReferences = References(activate_);
    std::vector<IMFMediaSource*> sources;
    {
      auto streamer = MakeStreamer();
      ASSERT_TRUE(streamer->IsInitialized());
      // The source created at construction. Only this first source and the one current at the end
      // are collected, so the cases stop at most once successfully.
      sources.push_back(CurrentSource(activate_));
      c.run(*streamer, camera_->Stream());
      if (IMFMediaSource* source = CurrentSource(activate_)) {
        // An unchanged source already sits in the list, so the extra reference from CurrentSource
        // is dropped at once.
        if (source == sources.front()) {
          source->Release();
        } else {
          sources.push_back(source);
        }
      }
    }
    EXPECT_EQ(activateReferences, References(activate_));
    for (IMFMediaSource* source : sources) {
      ASSERT_NE(nullptr, source);
      // Once the streamer is gone, each source it activated must be held only by the reference the
      // test took.
      EXPECT_EQ(1u, References(source)) << "only the test's own reference is left";
      source->Release();
    }
  }
}

TEST_F(UVCCameraStreamerLifetimeTest, AFailedConstructionGivesBackItsReferences) {
  const ULONG activateReferences = References(activate_);
  // Reader creation fails, so construction ends uninitialised after the source is activated; that
  // source must still be released.
  camera_->Stream().FailReaderCreation(E_FAIL);
  IMFMediaSource* source = nullptr;
  {
    auto streamer = MakeStreamer();
    ASSERT_FALSE(streamer->IsInitialized());
    source = CurrentSource(activate_);
    ASSERT_NE(nullptr, source);
  }
  EXPECT_EQ(activateReferences, References(activate_));
  EXPECT_EQ(1u, References(source));
  source->Release();
}

}  // namespace
