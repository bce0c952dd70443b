// The exported streaming functions as outside programs use them: a format
// change while a read is outstanding, a pause and resume, a reader thread
// looping KxGetImage while another thread stops, changes the format and
// starts, and a handle whose read learned that the camera left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "kyvero_sdk.h"
#include "simulator/frame_generator.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraKind;

constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 4096;

size_t WholeFrame(const KxFormat& format) { return kytest::WholeFrame(format.format, format.width, format.height); }

const char* FamilyName(CameraKind kind) {
  return kind == CameraKind::ZTI ? "ZTI" : kind == CameraKind::ZTS ? "ZTS" : "generic";
}

class ApiStreamingTest : public kytest::DiscoveryTest {
 protected:
  void TearDown() override {
    camera_.reset();
    DiscoveryTest::TearDown();
  }

  // A fresh simulator with one camera of the family, opened through discovery.
  void OpenOne(CameraKind kind) {
    camera_.reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    kysim::SimulatedSystem::Instance().Reset();
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraConfig::Default(kind));
    device_->Stream().SetPacing(false);
    camera_ = KxInitialCameraDevice(0);
    ASSERT_NE(nullptr, camera_);
    ASSERT_EQ(0, KxOpen(camera_));
  }

  KxFormat Listed(KX_IMAGE_FORMAT format, uint16_t width, uint16_t height) {
    std::vector<KxFormat> formats;
    EXPECT_EQ(0, KxGetFormatList(camera_, formats));
    for (const KxFormat& f : formats) {
      if (f.format == format && f.width == width && f.height == height) return f;
    }
    ADD_FAILURE() << "not listed: " << format << " " << width << "x" << height;
    return {};
  }

  // One read into a buffer of a whole frame of `format` followed by guard bytes.
  KX_CAPTURE_RESULT Read(const KxFormat& format, uint16_t timeoutMs = 5000) {
    buffer_.assign(WholeFrame(format) + kGuardBytes, kGuard);
    size_ = -1;
    return KxGetImage(camera_, buffer_.data(), &size_, timeoutMs);
  }

  bool GuardIntact(const KxFormat& format) const {
    for (size_t i = WholeFrame(format); i < buffer_.size(); ++i) {
      if (buffer_[i] != kGuard) return false;
    }
    return true;
  }

  ::testing::AssertionResult FrameIsOf(const KxFormat& format) const {
    if (size_ <= 0 || static_cast<size_t>(size_) > WholeFrame(format)) {
      return ::testing::AssertionFailure() << "size " << size_;
    }
    return kytest::IsFrameOf({buffer_.begin(), buffer_.begin() + size_}, device_->MediaTypes().at(format.index));
  }

  kytest::TempDir cwdDir_;
  kytest::ScopedCurrentDir cwd_{cwdDir_.Path()};
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<KxCamera> camera_;
  std::vector<uint8_t> buffer_;
  int size_ = -1;
};

// A poll that timed out leaves a read of the old format outstanding; its
// frame may land before the change or after it. Either way, after the change
// only frames of the new format come, and none is written past a buffer of
// one whole frame of the new format.
TEST_F(ApiStreamingTest, AfterAFormatChangeWhileStreamingOnlyFramesOfTheNewFormatCome) {
  struct Change {
    const char* name;
    KX_IMAGE_FORMAT to;
  };
  const Change changes[] = {
      {"YUY2 to NV12", KX_IMAGE_FORMAT_NV12},
      {"YUY2 to UYVY (same size)", KX_IMAGE_FORMAT_UYVY},
      {"YUY2 to MJPG", KX_IMAGE_FORMAT_MJPG},
  };
  for (const CameraKind kind : {CameraKind::Generic, CameraKind::ZTI}) {
    for (const Change& change : changes) {
      for (const bool landsBefore : {true, false}) {
        SCOPED_TRACE(std::string(FamilyName(kind)) + ", " + change.name +
                     (landsBefore ? ", old frame lands before the change" : ", old read still outstanding"));
        OpenOne(kind);
        const KxFormat from = Listed(KX_IMAGE_FORMAT_YUY2, 640, 480);
        const KxFormat to = Listed(change.to, 640, 480);
        ASSERT_EQ(0, KxSetFormat(camera_, from));
        ASSERT_EQ(0, KxStartStreaming(camera_));
        ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(from));
        ASSERT_TRUE(FrameIsOf(from));

        kysim::CameraStream& stream = device_->Stream();
        stream.HoldReads(true);
        ASSERT_EQ(KX_CAPTURE_FAILED, Read(from, 1)) << "a poll that found no frame yet";
        if (landsBefore) {
          ASSERT_TRUE(kytest::ReleaseHeldReadAndLetItLand(stream));
        }
        ASSERT_EQ(0, KxSetFormat(camera_, to));
        stream.HoldReads(false);

        for (int i = 0; i < 3; ++i) {
          SCOPED_TRACE(i);
          ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(to));
          EXPECT_TRUE(FrameIsOf(to));
          EXPECT_TRUE(GuardIntact(to)) << "written past a whole frame of the new format";
        }
      }
    }
  }
}

// A stop and start without a new KxSetFormat streams the format last set,
// each time, for every format; a program that sets a format again after the
// stop streams that one.
TEST_F(ApiStreamingTest, APauseAndResumeStreamsTheFormatLastSet) {
  for (const CameraKind kind : {CameraKind::Generic, CameraKind::ZTI}) {
    for (const KX_IMAGE_FORMAT image : {KX_IMAGE_FORMAT_YUY2, KX_IMAGE_FORMAT_UYVY, KX_IMAGE_FORMAT_NV12,
                                        KX_IMAGE_FORMAT_MJPG}) {
      SCOPED_TRACE(std::string(FamilyName(kind)) + ", format " + std::to_string(image));
      OpenOne(kind);
      const KxFormat format = Listed(image, 640, 480);
      ASSERT_EQ(0, KxSetFormat(camera_, format));
      ASSERT_EQ(0, KxStartStreaming(camera_));
      ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(format));
      EXPECT_TRUE(FrameIsOf(format));
      for (int pause = 0; pause < 2; ++pause) {
        SCOPED_TRACE(pause);
        ASSERT_EQ(0, KxStopStreaming(camera_));
        ASSERT_EQ(0, KxStartStreaming(camera_));
        for (int i = 0; i < 2; ++i) {
          ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(format));
          EXPECT_TRUE(FrameIsOf(format));
          EXPECT_TRUE(GuardIntact(format));
        }
      }
      const KxFormat other = Listed(image == KX_IMAGE_FORMAT_YUY2 ? KX_IMAGE_FORMAT_NV12 : KX_IMAGE_FORMAT_YUY2, 640,
                                    480);
      ASSERT_EQ(0, KxStopStreaming(camera_));
      ASSERT_EQ(0, KxSetFormat(camera_, other));
      ASSERT_EQ(0, KxStartStreaming(camera_));
      ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(other));
      EXPECT_TRUE(FrameIsOf(other));
    }
  }
}

// A format the camera no longer offers after the stop is not reported as
// streaming: the resume fails, and setting an offered format starts again.
TEST_F(ApiStreamingTest, AResumeWhoseFormatCannotBeAppliedFails) {
  OpenOne(CameraKind::ZTI);
  const KxFormat format = Listed(KX_IMAGE_FORMAT_YUY2, 640, 480);
  ASSERT_EQ(0, KxSetFormat(camera_, format));
  ASSERT_EQ(0, KxStartStreaming(camera_));
  ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(format));
  ASSERT_EQ(0, KxStopStreaming(camera_));

  std::vector<kysim::NativeMediaType> types = device_->MediaTypes();
  types.at(format.index).width = 800;
  types.at(format.index).height = 600;
  device_->SetMediaTypes(types);
  EXPECT_EQ(-1, KxStartStreaming(camera_));
  EXPECT_EQ(KX_CAPTURE_FAILED, Read(format, 20)) << "nothing streams";

  const KxFormat offered = Listed(KX_IMAGE_FORMAT_NV12, 640, 480);
  ASSERT_EQ(0, KxSetFormat(camera_, offered));
  ASSERT_EQ(0, KxStartStreaming(camera_));
  ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(offered));
  EXPECT_TRUE(FrameIsOf(offered));
}

// A format the camera refuses (a size its type at that index does not have,
// an index it does not list, an image format that cannot be set) leaves the
// format in force as it was: the stream goes on, or resumes after a stop, in
// the format set before, and no frame of another type is handed out.
TEST_F(ApiStreamingTest, ARefusedFormatLeavesTheFormatInForce) {
  enum class When { AfterAStop, WhileStreaming, BeforeTheFirstStart };
  struct Moment {
    const char* name;
    When when;
  };
  const Moment moments[] = {
      {"after a stop", When::AfterAStop},
      {"while streaming", When::WhileStreaming},
      {"before the first start", When::BeforeTheFirstStart},
  };
  struct Refusal {
    const char* name;
    std::function<KxFormat(KxFormat)> make;
  };
  const Refusal refusals[] = {
      {"a size the type at its index does not have",
       [](KxFormat f) {
         f.width = 320;
         f.height = 240;
         return f;
       }},
      {"an index the camera does not list",
       [](KxFormat f) {
         f.index = 250;
         return f;
       }},
      {"an image format that cannot be set",
       [](KxFormat f) {
         f.format = KX_IMAGE_FORMAT_BGR;
         return f;
       }},
  };
  for (const CameraKind kind : {CameraKind::Generic, CameraKind::ZTI}) {
    for (const Moment& moment : moments) {
      for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(std::string(FamilyName(kind)) + ", " + moment.name + ", " + refusal.name);
        OpenOne(kind);
        const KxFormat format = Listed(KX_IMAGE_FORMAT_YUY2, 640, 480);
        ASSERT_NE(0, format.index) << "the camera's first type must be another";
        ASSERT_EQ(0, KxSetFormat(camera_, format));
        if (moment.when != When::BeforeTheFirstStart) {
          ASSERT_EQ(0, KxStartStreaming(camera_));
          ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(format));
          ASSERT_TRUE(FrameIsOf(format));
        }
        if (moment.when == When::AfterAStop) {
          ASSERT_EQ(0, KxStopStreaming(camera_));
        }

        EXPECT_EQ(-1, KxSetFormat(camera_, refusal.make(format)));
        if (moment.when != When::WhileStreaming) {
          ASSERT_EQ(0, KxStartStreaming(camera_));
        }
        for (int i = 0; i < 3; ++i) {
          SCOPED_TRACE(i);
          ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(format));
          EXPECT_EQ(640 * 480 * 2, size_);
          EXPECT_TRUE(FrameIsOf(format));
          EXPECT_TRUE(GuardIntact(format));
        }
      }
    }
  }
}

// A reader thread loops KxGetImage, as capture threads do, while another
// thread stops, changes the format and starts. Each of those calls waits
// for the read in progress at most, never for the reads the loop makes
// after it: while a call runs, at most the read already running and one that
// began just as the call did come back. Frames come five times a second, so
// that every read lasts long (a frame's wait or the whole time-out) and a
// call that waited for later reads would see several end.
TEST_F(ApiStreamingTest, AReaderLoopingGetImageHoldsOffStopFormatAndStartForOneReadAtMost) {
  constexpr uint16_t kTimeoutMs = 400;
  OpenOne(CameraKind::ZTI);
  device_->Stream().SetPacing(true);
  std::vector<kysim::NativeMediaType> types = device_->MediaTypes();
  for (kysim::NativeMediaType& type : types) {
    type.frameRateNumerator = 5;
    type.frameRateDenominator = 1;
  }
  device_->SetMediaTypes(types);
  const KxFormat formats[] = {Listed(KX_IMAGE_FORMAT_YUY2, 640, 480), Listed(KX_IMAGE_FORMAT_NV12, 640, 480)};
  ASSERT_EQ(0, KxSetFormat(camera_, formats[0]));
  ASSERT_EQ(0, KxStartStreaming(camera_));

  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    std::vector<uint8_t> buffer(640 * 480 * 3);
    int size = 0;
    while (!done) {
      KxGetImage(camera_, buffer.data(), &size, kTimeoutMs);
      ++reads;
    }
  });
  const auto heldOff = [&](const char* what, const std::function<int()>& call) {
    const uint64_t from = reads;
    while (reads == from) std::this_thread::yield();  // a read of the loop is in progress
    const uint64_t before = reads;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, call()) << what;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LE(reads - before, 2u) << what << " waited for the reader's later reads, "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_LT(took, std::chrono::seconds(10)) << what;
  };
  heldOff("stop", [&] { return KxStopStreaming(camera_); });
  heldOff("format", [&] { return KxSetFormat(camera_, formats[1]); });
  heldOff("start", [&] { return KxStartStreaming(camera_); });
  heldOff("stop while streaming the new format", [&] { return KxStopStreaming(camera_); });
  heldOff("resume", [&] { return KxStartStreaming(camera_); });
  done = true;
  reader.join();

  // The format set streams.
  ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(formats[1]));
  EXPECT_TRUE(FrameIsOf(formats[1]));
}

// A read that answered that the camera left is remembered on its handle:
// a format, a profile's format and a start are refused, not reported as set.
TEST_F(ApiStreamingTest, AReadThatFoundTheCameraGoneMakesFormatAndStartFail) {
  const std::string& document = kytest::kProfile640x480Yuy2;
  for (const CameraKind kind : {CameraKind::Generic, CameraKind::ZTI, CameraKind::ZTS}) {
    SCOPED_TRACE(FamilyName(kind));
    OpenOne(kind);
    const bool maker = kind != CameraKind::Generic;
    if (maker) {
      ASSERT_EQ(0, KxLoadProfileConfig(camera_, document));
      ASSERT_EQ(0, KxActivateProfileStreaming(camera_)) << "the profile's format is offered";
    }
    const KxFormat format = Listed(KX_IMAGE_FORMAT_YUY2, 640, 480);
    ASSERT_EQ(0, KxSetFormat(camera_, format));
    ASSERT_EQ(0, KxStartStreaming(camera_));
    ASSERT_EQ(KX_CAPTURE_SUCCESS, Read(format));

    ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(device_));
    ASSERT_EQ(KX_CAPTURE_DEVICE_INVALID, Read(format));
    EXPECT_EQ(-1, KxSetFormat(camera_, format));
    if (maker) {
      EXPECT_EQ(-1, KxActivateProfileStreaming(camera_));
    }
    EXPECT_EQ(-1, KxStartStreaming(camera_));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KX_CAPTURE_DEVICE_INVALID, Read(format, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "answered at once";
  }
}

}  // namespace
