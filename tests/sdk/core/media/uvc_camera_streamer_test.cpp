// UVCCameraStreamerWin over a simulated camera: construction, the format
// list, setting formats, frames and every way a read can end, stopping and
// starting again, and stopping while another thread waits for a frame.
#include "core/media/uvc_camera_streamer_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/logging/ky_logger.h"
#include "core/logging/sdk_logger.h"
#include "linux/media_sample.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/frame_generator.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"

namespace {

using kysim::ReadOutcome;

// Guard value written past the frame bound. Any change there means a write beyond a whole frame.
constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 64;
// Default simulated formats used here, all 640 × 480.
constexpr uint8_t kMjpg480 = 3;
// Indices into the format list, which follows the camera's native type order.
constexpr uint8_t kYuy2480 = 6;
constexpr uint8_t kUyvy480 = 8;
constexpr uint8_t kNv12480 = 11;

class UVCCameraStreamerTest : public ::testing::Test {
 protected:
  // The SDK log level is saved and set to 0, and KyLogger is created at level 0. Both loggers feed
  // one capture, so trace and debug lines from either can be checked.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    storedLevel_ = GetStoredSdkLogLevel();
    SetSdkLogLevel(0);
    KyLogger::Create();
    KyLogger::Instance()->SetLevel(0);
    capture_ = std::make_unique<kytest::LogCapture>(
        std::vector<std::shared_ptr<spdlog::logger>>{SdkLogger(), KyLogger::Instance()->Logger()});
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::Generic);
    camera_->Stream().SetPacing(false);
    activate_ = Enumerate();
    ASSERT_NE(nullptr, activate_);
  }

  // The streamer is released before the activation object and before the loggers it writes to. The
  // log level is then restored and the simulator reset, in that order.
  void TearDown() override {
    streamer_.reset();
    if (activate_ != nullptr) activate_->Release();
    KyLogger::Destroy();
    capture_.reset();
    SetSdkLogLevel(storedLevel_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  // Keeps the first video capture activation object and releases the rest before freeing the
  // array. Returns nullptr when no device is found.
  static IMFActivate* Enumerate() {
    IMFAttributes* attributes = nullptr;
    MFCreateAttributes(&attributes, 1);
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    MFEnumDeviceSources(attributes, &activates, &count);
    attributes->Release();
    IMFActivate* first = count > 0 ? activates[0] : nullptr;
    for (UINT32 i = 1; i < count; ++i) activates[i]->Release();
    CoTaskMemFree(activates);
    return first;
  }

  UVCCameraStreamerWin& MakeStreamer() {
    KxDeviceInfo info;
    info.friendlyName = info.deviceName = camera_->Config().friendlyName;
    info.devicePath = camera_->SymbolicLink();
    // Assigning to streamer_ constructs the new streamer before the old one is destroyed, so for a
    // moment two streamers share activate_.
    streamer_ = std::make_unique<UVCCameraStreamerWin>(info, activate_);
    return *streamer_;
  }

  // The camera's format at a native index, as the format list gives it.
  KxFormat FormatAt(uint8_t index) {
    std::vector<KxFormat> formats;
    EXPECT_EQ(0, streamer_->GetFormatList(formats));
    // at() makes an index outside the list throw instead of reading past it.
    return formats.at(index);
  }

  // Sets the format and starts; the start's own frame is never handed out.
  void Start(uint8_t index) {
    format_ = FormatAt(index);
    ASSERT_EQ(0, streamer_->SetFormat(format_));
    ASSERT_EQ(0, streamer_->StartStreaming());
    // The buffer holds width × height × 3 bytes plus 64 guard bytes, all set to kGuard. For 640 ×
    // 480 that is 921600 + 64.
    buffer_.assign(static_cast<size_t>(format_.width) * format_.height * 3 + kGuardBytes, kGuard);
  }

  int Get(uint16_t timeoutMs = 10000) {
    // size_ is set to -1 first, so a call that fails without writing a size can be told apart from
    // one that does.
    size_ = -1;
    return streamer_->GetImage(buffer_.data(), &size_, timeoutMs);
  }

  // Only meaningful after a successful Get, when size_ holds the frame length.
  std::vector<uint8_t> Frame() const { return {buffer_.begin(), buffer_.begin() + size_}; }

  kysim::NativeMediaType Native() const { return camera_->MediaTypes().at(format_.index); }

  bool GuardIntact() const {
    // Checks from width × height × 3, the largest frame the streamer may write, to the end of the
    // buffer.
    size_t bound = static_cast<size_t>(format_.width) * format_.height * 3;
    for (size_t i = bound; i < buffer_.size(); ++i) {
      if (buffer_[i] != kGuard) return false;
    }
    return true;
  }

  bool Logged(spdlog::level::level_enum level, const std::string& text) {
    // Once this runs, later KyLogger lines are not captured. Call it only after the last expected
    // KyLogger output.
    KyLogger::Destroy();  // writes out what the older logger still queues
    return capture_->Contains(level, text);
  }

  kysim::CameraStream& Stream() { return camera_->Stream(); }

  int storedLevel_ = 0;
  std::unique_ptr<kytest::LogCapture> capture_;
  std::shared_ptr<kysim::CameraDevice> camera_;
  IMFActivate* activate_ = nullptr;
  std::unique_ptr<UVCCameraStreamerWin> streamer_;
  KxFormat format_{};
  std::vector<uint8_t> buffer_;
  int size_ = -1;
};

TEST_F(UVCCameraStreamerTest, ListsEveryNativeTypeAtItsIndexAndHandsTheSourceToTheControl) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  ASSERT_TRUE(streamer.IsInitialized());
  // Pre-sized to 3 on purpose; GetFormatList must replace the contents, so the size must match the
  // native type count.
  std::vector<KxFormat> formats(3);
  ASSERT_EQ(0, streamer.GetFormatList(formats));
  auto types = camera_->MediaTypes();
  ASSERT_EQ(types.size(), formats.size());
  for (size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i, formats[i].index);
    EXPECT_EQ(types[i].width, formats[i].width);
    EXPECT_EQ(types[i].height, formats[i].height);
    // The listed rate is the native numerator / denominator with integer division.
    EXPECT_EQ(types[i].frameRateNumerator / types[i].frameRateDenominator, formats[i].framerate);
  }
  EXPECT_EQ(KX_IMAGE_FORMAT_MJPG, formats[kMjpg480].format);
  EXPECT_EQ(KX_IMAGE_FORMAT_YUY2, formats[kYuy2480].format);
  EXPECT_EQ(KX_IMAGE_FORMAT_UYVY, formats[kUyvy480].format);
  EXPECT_EQ(KX_IMAGE_FORMAT_NV12, formats[kNv12480].format);
  EXPECT_EQ(29, formats[1].framerate) << "30000/1001 is truncated";
  EXPECT_TRUE(capture_->Contains(spdlog::level::trace, "MF_MT_SUBTYPE=MFVideoFormat_NV12"));

  long value = 0, flags = 0;
  // The control answers on the reader's source, so a property read succeeds.
  EXPECT_EQ(S_OK, streamer.GetControl()->GetProcAmpProperty(0, &value, &flags));
}

TEST_F(UVCCameraStreamerTest, AFailedInitialisationIsLoggedWithTheSystemsText) {
  struct Case {
    const char* name;
    void (*fault)(kysim::CameraStream&);
    const char* line;
  };
  const Case cases[] = {
      {"activation", [](kysim::CameraStream& s) { s.FailActivation(E_ACCESSDENIED); },
       "] ActivateObject FAILED, errMsg = Access is denied."},
      {"reader", [](kysim::CameraStream& s) { s.FailReaderCreation(MF_E_HW_MFT_FAILED_START_STREAMING); },
       "] CreateSourceReaderFromMediaSource FAILED, errMsg = The hardware MFT failed to start streaming due to "
       "lack of hardware resources."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replugs the camera and enumerates again, because activate_ points at the previous
    // camera.
    kysim::SimulatedSystem::Instance().Reset();
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::Generic);
    activate_->Release();
    activate_ = Enumerate();
    c.fault(Stream());
    // Cleared so that only this case's construction lines are checked.
    capture_->Clear();
    UVCCameraStreamerWin& streamer = MakeStreamer();
    EXPECT_FALSE(streamer.IsInitialized());
    EXPECT_TRUE(capture_->Contains(spdlog::level::err, "[UVCCameraStreamerWin::InitVideoDevice][") &&
                capture_->Contains(spdlog::level::err, c.line));
    EXPECT_TRUE(capture_->Contains(spdlog::level::err, "] Failed to initialize video device"));
    // Without a reader nothing crashes and the control has no source.
    std::vector<KxFormat> formats;
    // Without a reader both calls return -1, and the control has no source, so GetProcAmpProperty
    // gives E_FAIL.
    EXPECT_EQ(-1, streamer.GetFormatList(formats));
    EXPECT_EQ(-1, streamer.SetFormat(KxFormat{kYuy2480, 640, 480, 30, KX_IMAGE_FORMAT_YUY2}));
    long value = 0, flags = 0;
    EXPECT_EQ(E_FAIL, streamer.GetControl()->GetProcAmpProperty(0, &value, &flags));
  }
}

TEST_F(UVCCameraStreamerTest, SetFormatRefusesUnknownFormatsAndSizesTheNativeTypeLacks) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  struct Case {
    KxFormat format;
    int result;
  };
  // Cases in order: no image format, a format this camera does not list, a size the native type
  // lacks, an index beyond the list, a match, and a mismatched rate that is still accepted.
  const Case cases[] = {
      {{kYuy2480, 640, 480, 30, KX_IMAGE_FORMAT_NONE}, -1},
      {{kYuy2480, 640, 480, 30, KX_IMAGE_FORMAT_BGRA}, -1},
      {{kYuy2480, 800, 600, 30, KX_IMAGE_FORMAT_YUY2}, -1},
      {{200, 640, 480, 30, KX_IMAGE_FORMAT_YUY2}, -1},
      {{kYuy2480, 640, 480, 30, KX_IMAGE_FORMAT_YUY2}, 0},
      {{kNv12480, 640, 480, 99, KX_IMAGE_FORMAT_NV12}, 0},  // the native type decides the rate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, streamer.SetFormat(c.format))
        << int(c.format.index) << " " << c.format.width << " " << c.format.format;
  }
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "[UVCCameraStreamerWin::ConfigureDecoder]["));
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "] SetFrameSize Fail!"));
  EXPECT_TRUE(capture_->Contains(spdlog::level::debug, "] ConfigureDecoder: format: NV12"));
}

TEST_F(UVCCameraStreamerTest, FramesComeInTheSetFormatWithTheirNumbers) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  for (uint8_t index : {kYuy2480, kUyvy480, kNv12480, kMjpg480}) {
    SCOPED_TRACE(int(index));
    // Each format is started, two frames are taken and the stream is stopped before the next
    // format.
    Start(index);
    ASSERT_EQ(0, Get());
    std::vector<uint8_t> first = Frame();
    size_t exact = kysim::UncompressedFrameSize(kysim::PixelFormatOf(Native().subtype), 640, 480);
    // UncompressedFrameSize gives 0 for MJPG. Such a frame is checked by its JPEG start marker
    // 0xFF 0xD8 and by being shorter than a YUY2 frame.
    if (exact > 0) {
      EXPECT_EQ(exact, first.size());
    } else {
      EXPECT_LT(first.size(), 640u * 480u * 2) << "an MJPG frame keeps its own length";
      EXPECT_EQ(0xFF, first.at(0));
      EXPECT_EQ(0xD8, first.at(1));
    }
    auto firstNumber = kysim::ReadFrameNumber(first, Native());
    ASSERT_TRUE(firstNumber.has_value());
    // The handed-out frame is the newest one delivered. The next Get gets exactly the next frame
    // number.
    EXPECT_EQ(Stream().FramesDelivered(), *firstNumber);
    ASSERT_EQ(0, Get());
    EXPECT_EQ(*firstNumber + 1, kysim::ReadFrameNumber(Frame(), Native()));
    EXPECT_TRUE(GuardIntact());
    ASSERT_EQ(0, streamer.StopStreaming());
  }
  EXPECT_TRUE(capture_->Contains(spdlog::level::trace, "[UVCCameraStreamerWin::GetImage]["));
  // 614400 is 640 × 480 × 2, the YUY2 frame size.
  EXPECT_TRUE(capture_->Contains(spdlog::level::trace, "] Raw data size: 614400"));
}

TEST_F(UVCCameraStreamerTest, EachReadOutcomeGivesItsCaptureResult) {
  struct Case {
    const char* name;
    ReadOutcome outcome;
    bool held;
    int result;
  };
  const Case cases[] = {
      {"frame", ReadOutcome::Frame(), false, 0},
      {"time-out", ReadOutcome::Frame(), true, -1},
      {"start failure", ReadOutcome::Failure(MF_E_HW_MFT_FAILED_START_STREAMING), false, -2},
      {"device removed", ReadOutcome::Failure(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED), false, -3},
      {"other failure", ReadOutcome::Failure(E_UNEXPECTED), false, -1},
      {"end of stream", ReadOutcome::EndOfStream(), false, -1},
      {"no sample", ReadOutcome::NoSample(), false, -1},
      {"no contiguous buffer", ReadOutcome::ContiguousBufferFails(E_OUTOFMEMORY), false, -1},
      {"lock fails", ReadOutcome::LockFails(E_FAIL), false, -1},
      {"oversize frame", ReadOutcome::OversizeFrame(1), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeStreamer();
    Start(kYuy2480);
    // Taking a frame first leaves nothing stored, so the queued outcome alone decides the next
    // Get.
    ASSERT_EQ(0, Get()) << "a frame first, so that none is left stored";
    Stream().QueueReadOutcome(c.outcome);
    Stream().HoldReads(c.held);
    std::fill(buffer_.begin(), buffer_.end(), kGuard);
    // A held read has to time out, so 20 ms keeps it short. Every other outcome is awaited with a
    // long time-out.
    EXPECT_EQ(c.result, Get(c.held ? 20 : 10000));
    // Only a frame writes a size (640 × 480 × 2). Every failure leaves the -1 from Get.
    EXPECT_EQ(c.result == 0 ? 640 * 480 * 2 : -1, size_) << "a size only for a frame";
    EXPECT_TRUE(GuardIntact());
    Stream().HoldReads(false);
    // Each case uses a fresh streamer, so a failed state does not carry into the next case.
    streamer_.reset();
  }
  // The bound is a whole YUY2 frame, not the width × height × 3 the simulator oversteps.
  EXPECT_TRUE(Logged(spdlog::level::err, "Frame of 921601 bytes exceeds the buffer of 614400 bytes"));
  EXPECT_TRUE(capture_->Contains(spdlog::level::debug, "] GetImage FAILED, ret = -2"));
  EXPECT_TRUE(capture_->Contains(spdlog::level::debug, "] GetImage FAILED, ret = -3"));
  EXPECT_TRUE(capture_->Contains(spdlog::level::trace, "] Wait Sample Image Timeout 20 ms"));
}

// Media buffers in use once the reader's worker has let go of its own
// references (it does so just after the callback returns).
size_t BuffersInUseSettled(size_t expected) {
  // Polls every 10 ms for up to 500 tries (5 s) and returns the count it ends with, so a mismatch
  // shows the real number.
  for (int i = 0; i < 500 && platform_linux::LiveMediaBuffers() != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return platform_linux::LiveMediaBuffers();
}

// The callback keeps the newest frame in the reader's buffer and holds no
// more than that one; every way a frame leaves gives the buffer back.
TEST_F(UVCCameraStreamerTest, TheCallbackHoldsAtMostOneBufferAndGivesItBack) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  Start(kYuy2480);
  // The frame that ended the start's wait is still held, and it is one buffer.
  EXPECT_EQ(1u, BuffersInUseSettled(1)) << "the start's frame, untaken";
  ASSERT_EQ(0, Get());
  EXPECT_EQ(0u, BuffersInUseSettled(0)) << "the start's frame was replaced, the new one taken";

  Stream().QueueReadOutcome(ReadOutcome::OversizeFrame(1));
  EXPECT_EQ(-1, Get());
  EXPECT_EQ(0u, BuffersInUseSettled(0)) << "an oversize frame dropped";

  // Frames that nobody takes replace each other.
  Stream().HoldReads(true);
  // While reads are held the Get times out. Released reads then deliver a frame nobody takes, and
  // it is held.
  EXPECT_EQ(-1, Get(20));
  Stream().HoldReads(false);
  EXPECT_EQ(1u, BuffersInUseSettled(1));
  // StopStreaming must release the held, untaken frame.
  ASSERT_EQ(0, streamer.StopStreaming());
  EXPECT_EQ(0u, BuffersInUseSettled(0)) << "the stop releases the untaken frame";

  Start(kMjpg480);
  ASSERT_EQ(0, Get());
  // Unplugging with the newest frame already taken must leave no buffer behind after the -3.
  ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(camera_));
  EXPECT_EQ(-3, Get());
  EXPECT_EQ(0u, BuffersInUseSettled(0)) << "unplugged mid-stream";
  streamer_.reset();
  EXPECT_EQ(0u, BuffersInUseSettled(0));
}

// A platform that will not lock a held buffer again costs the one frame;
// from then on frames are copied as they arrive, into one reused store.
TEST_F(UVCCameraStreamerTest, WhenAHeldBufferCannotBeLockedAgainFramesAreCopiedOnArrival) {
  MakeStreamer();
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  // The first frame whose held buffer cannot be locked again is dropped (-1). Later frames must
  // still arrive with full size and the latest number, and no buffer is kept between them.
  Stream().QueueReadOutcome(ReadOutcome::RelockFails(E_ACCESSDENIED));
  EXPECT_EQ(-1, Get());
  EXPECT_EQ(0u, BuffersInUseSettled(0));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, Get());
    EXPECT_EQ(640 * 480 * 2, size_);
    EXPECT_EQ(Stream().FramesDelivered(), kysim::ReadFrameNumber(Frame(), Native()));
    EXPECT_TRUE(GuardIntact());
    EXPECT_EQ(0u, BuffersInUseSettled(0)) << "nothing held between frames";
  }
  EXPECT_TRUE(Logged(spdlog::level::err, "] Held buffer Lock FAIL! (0x80070005), frame dropped"));
}

// A program that streams the camera's default type without setting a format
// sizes its buffer by that type and gets its frames.
TEST_F(UVCCameraStreamerTest, WithoutASetFormatFramesOfTheCurrentTypeAreHandedOut) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  // No SetFormat before starting; the camera's current type is streamed.
  ASSERT_EQ(0, streamer.StartStreaming());
  const kysim::NativeMediaType first = camera_->MediaTypes().front();
  // Sized as width × height × 3 of the first native type, with no guard bytes.
  buffer_.assign(static_cast<size_t>(first.width) * first.height * 3, 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, Get());
    EXPECT_GT(size_, 0);
    EXPECT_EQ(Stream().FramesDelivered(), kysim::ReadFrameNumber(Frame(), first));
  }
  // Still bounded: a frame longer than the current type's buffer is dropped.
  Stream().QueueReadOutcome(ReadOutcome::OversizeFrame(1));
  EXPECT_EQ(-1, Get());
  // The bound in the log is one byte smaller than the oversize frame: the buffer size of the
  // current type.
  EXPECT_TRUE(Logged(spdlog::level::err, "Frame of 6220801 bytes exceeds the buffer of 6220800 bytes"));
}

TEST_F(UVCCameraStreamerTest, BeforeStartingNoReadIsRequested) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  ASSERT_EQ(0, streamer.SetFormat(FormatAt(kYuy2480)));
  buffer_.assign(640 * 480 * 3, 0);
  // Not started, so no read is asked for and the wait simply times out after 15 ms.
  EXPECT_EQ(-1, Get(15));
  EXPECT_EQ(0u, Stream().ReadRequests());
  EXPECT_TRUE(capture_->Contains(spdlog::level::trace, "] Wait Sample Image Timeout 15 ms"));
  // The stored status is still S_OK with no frame, which GetResultStatus grades as -1.
  EXPECT_TRUE(Logged(spdlog::level::err, "[SourceReaderCB::GetResultStatus][") &&
              capture_->Contains(spdlog::level::err, "] m_hrStatus=0x0, KY_ERROR=-1"));
}

// A wait while not streaming has no request behind it: the following start
// must still ask for frames, or every later GetImage times out.
TEST_F(UVCCameraStreamerTest, AGetImageWhileNotStreamingDoesNotStallTheNextStart) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  ASSERT_EQ(0, streamer.SetFormat(FormatAt(kYuy2480)));
  buffer_.assign(640 * 480 * 3, 0);
  // Each time-out while not streaming must leave the next Start able to request reads and deliver
  // a frame.
  EXPECT_EQ(-1, Get(15)) << "before the first start";
  Start(kYuy2480);
  EXPECT_EQ(0, Get());

  ASSERT_EQ(0, streamer.StopStreaming());
  EXPECT_EQ(-1, Get(15)) << "between a stop and the next start";
  Start(kYuy2480);
  EXPECT_EQ(0, Get());
}

TEST_F(UVCCameraStreamerTest, AFrameArrivingAfterTheTimeOutIsReturnedByTheNextCallWithItsLength) {
  MakeStreamer();
  Start(kMjpg480);
  ASSERT_EQ(0, Get());
  Stream().HoldReads(true);
  uint64_t requests = Stream().ReadRequests();
  // Two time-outs on one held read ask the device only once; the second waits on the same
  // outstanding read.
  EXPECT_EQ(-1, Get(20));
  EXPECT_EQ(-1, Get(20));
  EXPECT_EQ(requests + 1, Stream().ReadRequests()) << "the outstanding read is waited for again";

  uint64_t delivered = Stream().FramesDelivered();
  Stream().HoldReads(false);
  // Once released, the late frame answers this call, and no new request is made for it.
  ASSERT_EQ(0, Get(60000));
  EXPECT_EQ(requests + 1, Stream().ReadRequests());
  std::vector<uint8_t> frame = Frame();
  EXPECT_LT(frame.size(), 640u * 480u * 2);
  // 0xD9 is the last byte of a JPEG end marker. The length is that JPEG's own, not a padded size.
  EXPECT_EQ(0xD9, frame.back()) << "the whole JPEG, no more";
  EXPECT_EQ(delivered + 1, kysim::ReadFrameNumber(frame, Native()));
}

TEST_F(UVCCameraStreamerTest, StartingOnACameraSlowerThanTheStartWaitStillSucceeds) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  streamer.SetStartWaitMs(10);
  ASSERT_EQ(0, streamer.SetFormat(FormatAt(kYuy2480)));
  Stream().HoldReads(true);
  // The start's wait ends after 10 ms with no frame, yet StartStreaming still returns 0 after one
  // request.
  EXPECT_EQ(0, streamer.StartStreaming());
  EXPECT_EQ(1u, Stream().ReadRequests());
  Stream().HoldReads(false);
  buffer_.assign(640 * 480 * 3, 0);
  // The read left outstanding by the start delivers the frame for this Get.
  EXPECT_EQ(0, Get());
  EXPECT_EQ(640 * 480 * 2, size_);
}

TEST_F(UVCCameraStreamerTest, StopSetAndStartAgainKeepsTheFormatList) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  std::vector<KxFormat> before;
  ASSERT_EQ(0, streamer.GetFormatList(before));
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  ASSERT_EQ(0, streamer.StopStreaming());
  // A stop flushes the reader once and activates a new source, which makes two activations in all.
  EXPECT_EQ(1u, Stream().Flushes());
  EXPECT_EQ(2u, Stream().Activations()) << "a new source after the stop";

  std::vector<KxFormat> after;
  ASSERT_EQ(0, streamer.GetFormatList(after));
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    // field by field: the record's padding bytes carry no meaning
    EXPECT_EQ(std::tie(before[i].index, before[i].width, before[i].height, before[i].framerate, before[i].format),
              std::tie(after[i].index, after[i].width, after[i].height, after[i].framerate, after[i].format))
        << i;
  }
  Start(kNv12480);
  ASSERT_EQ(0, Get());
  // NV12 is 640 × 480 × 3 / 2 = 460800 bytes.
  EXPECT_EQ(640 * 480 * 3 / 2, size_);
  long value = 0, flags = 0;
  // The control must now answer on the source created by the stop.
  EXPECT_EQ(S_OK, streamer.GetControl()->GetProcAmpProperty(0, &value, &flags)) << "controls reach the new source";
}

TEST_F(UVCCameraStreamerTest, AStopAfterATimeOutDoesNotLeaveTheNextStartWithoutReads) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  Stream().HoldReads(true);
  // A read is still outstanding when the stop runs. The next start must still get frames.
  EXPECT_EQ(-1, Get(20));
  ASSERT_EQ(0, streamer.StopStreaming());
  Stream().HoldReads(false);
  Start(kYuy2480);
  EXPECT_EQ(0, Get());
}

// A start after a timed-out read: the read's late frame may come before the
// start, during its wait or after it. The read still outstanding serves as
// the start's own; the frame that ends the start's wait is never handed out,
// and every later GetImage gets the frame of its own request, none late.
TEST_F(UVCCameraStreamerTest, AStartAfterATimedOutReadLeavesTheNextGetImageAFrame) {
  enum class Late { BeforeTheStart, InTheStartsWait, AfterTheStartsWait };
  struct Case {
    const char* name;
    Late late;
  };
  const Case cases[] = {
      {"late frame before the start", Late::BeforeTheStart},
      {"late frame in the start's wait", Late::InTheStartsWait},
      {"late frame after the start's wait", Late::AfterTheStartsWait},
  };
  constexpr int kBurst = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UVCCameraStreamerWin& streamer = MakeStreamer();
    Start(kYuy2480);
    ASSERT_EQ(0, Get());
    Stream().HoldReads(true);
    ASSERT_EQ(-1, Get(20));
    const uint64_t requests = Stream().ReadRequests();
    // The held read's frame will be the next one delivered.
    const uint64_t lateFrame = Stream().FramesDelivered() + 1;

    int started = -1;
    switch (c.late) {
      case Late::BeforeTheStart:
        Stream().HoldReads(false);  // delivered with no one waiting
        // Polls every 5 ms for up to 5 s until the late frame has arrived, before the start runs.
        for (int i = 0; i < 1000 && Stream().FramesDelivered() < lateFrame; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(lateFrame, Stream().FramesDelivered());
        started = streamer.StartStreaming();
        break;
      case Late::InTheStartsWait: {
        // A 60 s start wait on its own thread. Releasing reads 10 ms later lets the late frame end
        // that wait. started is read only after join.
        streamer.SetStartWaitMs(60000);
        std::thread start([&] { started = streamer.StartStreaming(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Stream().HoldReads(false);
        start.join();
        break;
      }
      case Late::AfterTheStartsWait:
        streamer.SetStartWaitMs(10);
        started = streamer.StartStreaming();
        Stream().HoldReads(false);
        break;
    }
    ASSERT_EQ(0, started);
    EXPECT_EQ(requests, Stream().ReadRequests()) << "the outstanding read serves as the start's";

    // Only a frame that came after the start's wait is handed out.
    const uint64_t firstExpected = c.late == Late::AfterTheStartsWait ? lateFrame : lateFrame + 1;
    for (int i = 0; i < kBurst; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(0, Get(5000));
      EXPECT_EQ(640 * 480 * 2, size_);
      EXPECT_EQ(firstExpected + i, kysim::ReadFrameNumber(Frame(), Native()));
      // Nothing outstanding once a GetImage has its frame: no frame is a read late.
      EXPECT_EQ(Stream().FramesDelivered(), Stream().ReadRequests());
    }
    streamer_.reset();
  }
}

TEST_F(UVCCameraStreamerTest, AFailedFlushMakesEveryLaterGetImageFailAtOnce) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  Stream().FailFlush(E_FAIL);
  // The flush's HRESULT is returned as it is, not as -1.
  EXPECT_EQ(E_FAIL, streamer.StopStreaming());
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "] Flush VideoReader Fail!, errMsg = Unspecified error"));
  // Without an event no wait can succeed; a long time-out is not waited for.
  Stream().FailFlush(S_OK);
  // With no event left, Get returns -1 at once despite 60 s. A later StartStreaming reports 0, but
  // Get still fails.
  EXPECT_EQ(-1, Get(60000));
  EXPECT_EQ(0, streamer.StartStreaming());
  EXPECT_EQ(-1, Get(60000));
}

TEST_F(UVCCameraStreamerTest, AStopThatCannotReinitialiseFailsAndALaterStopRecovers) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  streamer.SetStartWaitMs(10);
  Start(kYuy2480);
  Stream().FailActivation(E_ACCESSDENIED);
  // The stop's reactivation fails, so it returns -1 and leaves no reader. Listing, setting a
  // format and starting all give -1.
  EXPECT_EQ(-1, streamer.StopStreaming());
  EXPECT_TRUE(capture_->Contains(spdlog::level::err,
                                 "] UVCCameraStreamerWin StopStreaming FAILED(hr), Reinitialize VideoDevice"));
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "] ActivateObject FAILED, errMsg = Access is denied."));
  std::vector<KxFormat> formats;
  EXPECT_EQ(-1, streamer.GetFormatList(formats));
  EXPECT_EQ(-1, streamer.SetFormat(KxFormat{kYuy2480, 640, 480, 30, KX_IMAGE_FORMAT_YUY2}));
  // Without a reader there is nothing to start.
  EXPECT_EQ(-1, streamer.StartStreaming());
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "] No source reader, streaming not started"));
  // The device is still plugged in, so a failed Get reports -1, not -3.
  EXPECT_EQ(-1, Get(20)) << "a device still there is not reported gone";

  Stream().FailActivation(S_OK);
  // With activation working again, the next stop rebuilds the reader and streaming resumes.
  ASSERT_EQ(0, streamer.StopStreaming());
  Start(kYuy2480);
  EXPECT_EQ(0, Get());
}

TEST_F(UVCCameraStreamerTest, UnpluggingWhileStreamingReportsTheDeviceRemoved) {
  MakeStreamer();
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(camera_));
  EXPECT_EQ(-3, Get());
  // The device-removed status is kept, so a later short wait also gives -3.
  EXPECT_EQ(-3, Get(20)) << "the status stays after the loss";
  EXPECT_TRUE(Logged(spdlog::level::err, "] MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: KY_ERROR=-3"));
}

// A stop whose re-activation answers that the device has left leaves nothing
// to start and nothing to wait for: every read says the device is gone at
// once, with a long time-out too, and nothing is asked of the device. The
// control learns it as well. A device that answers again comes back at the
// next stop.
TEST_F(UVCCameraStreamerTest, AStopThatFindsTheDeviceGoneLeavesEveryReadAnsweringSo) {
  struct Case {
    const char* name;
    std::function<void()> leave;
    std::function<void()> comeBack;  // none: it does not
  };
  const Case cases[] = {
      {"unplugged", [this] { kysim::SimulatedSystem::Instance().UnplugCamera(camera_); }, nullptr},
      {"activation: not connected",
       [this] { Stream().FailActivation(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)); },
       [this] { Stream().FailActivation(S_OK); }},
      {"reader: device invalidated", [this] { Stream().FailReaderCreation(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED); },
       [this] { Stream().FailReaderCreation(S_OK); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the streamer, the simulator and the activation object, so one departure
    // does not affect the next.
    streamer_.reset();
    kysim::SimulatedSystem::Instance().Reset();
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::Generic);
    camera_->Stream().SetPacing(false);
    activate_->Release();
    activate_ = Enumerate();
    UVCCameraStreamerWin& streamer = MakeStreamer();
    Start(kYuy2480);
    ASSERT_EQ(0, Get());
    capture_->Clear();

    c.leave();
    // The stop cannot rebuild the reader. Format setting and starting then fail with -1.
    EXPECT_EQ(-1, streamer.StopStreaming());
    EXPECT_EQ(-1, streamer.SetFormat(format_));
    EXPECT_EQ(-1, streamer.StartStreaming());
    EXPECT_TRUE(capture_->Contains(spdlog::level::err, "] No source reader, streaming not started"));
    const uint64_t requests = Stream().ReadRequests();
    EXPECT_EQ(-3, Get(10000));
    EXPECT_EQ(-3, Get(3000));
    // Both Gets answer -3 at once, and the device is asked for no new read.
    EXPECT_EQ(requests, Stream().ReadRequests());
    EXPECT_TRUE(streamer.GetControl()->DeviceGone());

    // The unplugged case has no way back and ends here.
    if (!c.comeBack) continue;
    c.comeBack();
    ASSERT_EQ(0, streamer.StopStreaming());
    EXPECT_FALSE(streamer.GetControl()->DeviceGone());
    Start(kYuy2480);
    EXPECT_EQ(0, Get());
  }
}

TEST_F(UVCCameraStreamerTest, StopWaitsForAGetImageInProgressWhileControlsKeepWorking) {
  UVCCameraStreamerWin& streamer = MakeStreamer();
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  Stream().HoldReads(true);
  uint64_t requests = Stream().ReadRequests();

  std::atomic<int> getImageResult{0};
  std::thread capture([&] {
    std::vector<uint8_t> buffer(640 * 480 * 3);
    int size = 0;
    // 300 ms is long enough that the stop has to wait for this time-out.
    getImageResult = streamer.GetImage(buffer.data(), &size, 300);
  });
  std::atomic<bool> stopControls{false};
  std::atomic<int> controlFailures{0};
  auto control = streamer.GetControl();
  std::thread controls([&] {
    while (!stopControls) {
      long value = 0, flags = 0;
      // The controls thread keeps reading a property throughout the stop. Any failure counts.
      HRESULT hr = control->GetProcAmpProperty(0, &value, &flags);
      // Between the old source's shutdown and the new one's hand-over nothing can run.
      if (FAILED(hr)) ++controlFailures;
    }
  });

  // The capture thread holds the streamer once its read has been requested.
  while (Stream().ReadRequests() == requests) std::this_thread::yield();
  int stopResult = streamer.StopStreaming();
  // GetImage logs its time-out while it still holds the streamer.
  bool waitEndedFirst = capture_->Contains(spdlog::level::trace, "] Wait Sample Image Timeout 300 ms");
  capture.join();
  stopControls = true;
  controls.join();

  EXPECT_EQ(0, stopResult);
  EXPECT_EQ(-1, getImageResult);
  EXPECT_TRUE(waitEndedFirst) << "the stop waits for the GetImage in progress";
  EXPECT_EQ(0, controlFailures);

  Stream().HoldReads(false);
  Start(kYuy2480);
  EXPECT_EQ(0, Get());
}

TEST_F(UVCCameraStreamerTest, ANewStreamerOnTheSameDeviceGetsAFreshSource) {
  MakeStreamer();
  Start(kYuy2480);
  ASSERT_EQ(0, Get());
  // The old streamer is destroyed before a new one is built on the same activation object, and the
  // new one must start and deliver.
  streamer_.reset();
  UVCCameraStreamerWin& again = MakeStreamer();
  ASSERT_TRUE(again.IsInitialized());
  Start(kYuy2480);
  EXPECT_EQ(0, Get());
}

}  // namespace
