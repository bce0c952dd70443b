// SourceReaderCB on its own: what a completed read leaves behind, how a wait
// reports it, how a frame is handed over and how read failures are graded.
#include "core/media/source_reader_cb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/logging/ky_logger.h"
#include "linux/media_sample.h"
#include "support/log_capture.h"

namespace {

// A sample with one buffer holding `bytes`, of `maxLength` bytes in all.
IMFSample* SampleWith(const std::vector<uint8_t>& bytes, DWORD maxLength = 0) {
  IMFMediaBuffer* buffer = nullptr;
  EXPECT_EQ(S_OK, MFCreateMemoryBuffer(std::max<DWORD>(maxLength, static_cast<DWORD>(bytes.size())), &buffer));
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  std::copy(bytes.begin(), bytes.end(), data);
  buffer->Unlock();
  buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
  IMFSample* sample = nullptr;
  EXPECT_EQ(S_OK, MFCreateSample(&sample));
  sample->AddBuffer(buffer);
  buffer->Release();
  return sample;
}

// MJPG frames have no fixed size: width × height × 3 bytes bound them.
KxFormat Format(uint16_t width, uint16_t height, KX_IMAGE_FORMAT image = KX_IMAGE_FORMAT_MJPG) {
  KxFormat format;
  format.width = width;
  format.height = height;
  format.format = image;
  return format;
}

class SourceReaderCBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyLogger::Create();
    KyLogger::Instance()->SetLevel(0);
    capture_ = std::make_unique<kytest::LogCapture>(
        std::vector<std::shared_ptr<spdlog::logger>>{KyLogger::Instance()->Logger()});
    callback_ = new SourceReaderCB(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    callback_->SetExpectedFormat(Format(4, 2));  // 16 bytes expected, 24 at most
  }

  void TearDown() override {
    callback_->Release();
    KyLogger::Destroy();
    capture_.reset();
  }

  // Delivers a sample as the reader's work queue would.
  void Deliver(const std::vector<uint8_t>& bytes, DWORD flags = 0) {
    IMFSample* sample = SampleWith(bytes);
    EXPECT_EQ(S_OK, callback_->OnReadSample(S_OK, 0, flags, 0, sample));
    sample->Release();
  }

  // The older logger writes on its worker; ending it writes what is queued.
  bool Logged(const std::string& text) {
    KyLogger::Destroy();
    for (const auto& line : capture_->Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<kytest::LogCapture> capture_;
  SourceReaderCB* callback_ = nullptr;
};

TEST_F(SourceReaderCBTest, AnswersOnlyItsTwoInterfaces) {
  void* object = nullptr;
  EXPECT_EQ(S_OK, callback_->QueryInterface(IID_IMFSourceReaderCallback, &object));
  EXPECT_EQ(static_cast<IMFSourceReaderCallback*>(callback_), object);
  callback_->Release();
  EXPECT_EQ(S_OK, callback_->QueryInterface(IID_IUnknown, &object));
  callback_->Release();
  EXPECT_EQ(E_NOINTERFACE, callback_->QueryInterface(IID_IMFSourceReader, &object));
  EXPECT_EQ(nullptr, object);
}

TEST_F(SourceReaderCBTest, TheNewestFrameIsHandedOverOnceWithItsOwnLength) {
  BOOL endOfStream = TRUE;
  EXPECT_EQ(E_PENDING, callback_->WaitForSample(0, &endOfStream));
  EXPECT_FALSE(endOfStream);

  // A second frame before the wait replaces the first; one signal remains.
  Deliver(std::vector<uint8_t>(16, 0x11));
  Deliver({1, 2, 3, 4, 5});
  EXPECT_EQ(S_OK, callback_->WaitForSample(0, &endOfStream));
  EXPECT_EQ(E_PENDING, callback_->WaitForSample(0, &endOfStream));

  std::vector<uint8_t> buffer(24, 0xEE);
  int length = 0;
  EXPECT_EQ(-1, callback_->CopyFrame(nullptr, &length));
  ASSERT_EQ(0, callback_->CopyFrame(buffer.data(), &length));
  EXPECT_EQ(5, length);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 5, 0xEE}), std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6));
  EXPECT_EQ(-1, callback_->CopyFrame(buffer.data(), &length)) << "taken already";

  EXPECT_TRUE(Logged("[SourceReaderCB::OnReadSample]")) << "5 bytes differ from the expected 16";
}

TEST_F(SourceReaderCBTest, AFrameLongerThanTheCallersBufferIsDropped) {
  // The caller's buffer holds width × height × 3 = 24 bytes; guard bytes follow.
  std::vector<uint8_t> buffer(24 + 8, 0xEE);
  int length = -7;
  Deliver(std::vector<uint8_t>(25, 0x42));
  EXPECT_EQ(-1, callback_->CopyFrame(buffer.data(), &length));
  EXPECT_EQ(std::vector<uint8_t>(32, 0xEE), buffer) << "nothing may be written";
  EXPECT_EQ(-7, length);
  EXPECT_EQ(-1, callback_->CopyFrame(buffer.data(), &length)) << "the frame is gone";

  Deliver(std::vector<uint8_t>(24, 0x42));
  EXPECT_EQ(0, callback_->CopyFrame(buffer.data(), &length)) << "a frame of exactly the bound fits";
  EXPECT_EQ(24, length);
  EXPECT_EQ(0xEE, buffer[24]);

  // The bound follows the expected format.
  callback_->SetExpectedFormat(Format(4, 4));
  Deliver(std::vector<uint8_t>(40, 0x42));
  std::vector<uint8_t> larger(48, 0);
  EXPECT_EQ(0, callback_->CopyFrame(larger.data(), &length));
  EXPECT_EQ(40, length);

  EXPECT_TRUE(Logged("Frame of 25 bytes exceeds the buffer of 24 bytes"));
}

// The frame is not copied on arrival: the callback keeps the sample's buffer
// (the producer has let go of it) and copies from it when the frame is taken.
// The caller's buffer holds a whole frame of the expected format and no more.
TEST_F(SourceReaderCBTest, TheBoundIsAWholeFrameOfTheExpectedFormat) {
  struct Case {
    const char* name;
    KxFormat format;
    size_t whole;
  };
  const Case cases[] = {
      {"YUY2 6x4", Format(6, 4, KX_IMAGE_FORMAT_YUY2), 48},
      {"UYVY 6x4", Format(6, 4, KX_IMAGE_FORMAT_UYVY), 48},
      {"NV12 6x4", Format(6, 4, KX_IMAGE_FORMAT_NV12), 36},
      {"NV12 5x3, odd sizes round the chroma up", Format(5, 3, KX_IMAGE_FORMAT_NV12), 27},
      {"MJPG 6x4", Format(6, 4, KX_IMAGE_FORMAT_MJPG), 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int64_t>(c.whole), WholeFrameBytes(c.format));
    callback_->SetExpectedFormat(c.format);
    std::vector<uint8_t> buffer(c.whole + 8, 0xEE);
    int length = 0;
    Deliver(std::vector<uint8_t>(c.whole + 1, 0x42));
    EXPECT_EQ(-1, callback_->CopyFrame(buffer.data(), &length)) << "one byte more than a whole frame";
    EXPECT_EQ(std::vector<uint8_t>(c.whole + 8, 0xEE), buffer);
    Deliver(std::vector<uint8_t>(c.whole, 0x42));
    EXPECT_EQ(0, callback_->CopyFrame(buffer.data(), &length));
    EXPECT_EQ(static_cast<int>(c.whole), length);
    EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), std::vector<uint8_t>(buffer.begin() + static_cast<long>(c.whole), buffer.end()));
  }
}

// Before a type change a frame already stored and its signal go, so that no
// wait hands over a frame of the old type.
TEST_F(SourceReaderCBTest, DiscardingReadsDropsTheStoredFrameAndItsSignal) {
  for (const bool waited : {false, true}) {
    SCOPED_TRACE(waited ? "signal taken, frame not yet" : "signal not taken");
    BOOL endOfStream = FALSE;
    Deliver({1, 2, 3});
    if (waited) {
      ASSERT_EQ(S_OK, callback_->WaitForSample(0, &endOfStream));
    }
    EXPECT_EQ(S_OK, callback_->DiscardReads(nullptr, false, 0));
    EXPECT_EQ(E_PENDING, callback_->WaitForSample(0, &endOfStream));
    std::vector<uint8_t> buffer(24);
    int length = 0;
    EXPECT_EQ(-1, callback_->CopyFrame(buffer.data(), &length));

    // A request counted afterwards is asked and answered as before.
    ASSERT_TRUE(callback_->BeginRequest());
    Deliver({4, 5});
    ASSERT_EQ(S_OK, callback_->WaitForSample(0, &endOfStream));
    ASSERT_EQ(0, callback_->CopyFrame(buffer.data(), &length));
    EXPECT_EQ(2, length);
  }
}

TEST_F(SourceReaderCBTest, TheFrameStaysInTheSamplesBufferUntilItIsTaken) {
  const size_t before = platform_linux::LiveMediaBuffers();
  IMFSample* sample = SampleWith({1, 2, 3, 4});
  IMFMediaBuffer* buffer = nullptr;
  ASSERT_EQ(S_OK, sample->GetBufferByIndex(0, &buffer));
  callback_->OnReadSample(S_OK, 0, 0, 0, sample);
  sample->Release();
  BYTE* data = nullptr;
  ASSERT_EQ(S_OK, buffer->Lock(&data, nullptr, nullptr));
  data[0] = 9;  // written after the delivery, seen by the taker
  buffer->Unlock();
  buffer->Release();
  EXPECT_EQ(before + 1, platform_linux::LiveMediaBuffers()) << "held by the callback alone";

  std::vector<uint8_t> out(24);
  int length = 0;
  ASSERT_EQ(0, callback_->CopyFrame(out.data(), &length));
  EXPECT_EQ(std::vector<uint8_t>({9, 2, 3, 4}), std::vector<uint8_t>(out.begin(), out.begin() + length));
  EXPECT_EQ(before, platform_linux::LiveMediaBuffers()) << "given back when taken";

  // A replaced frame gives its buffer back at once.
  Deliver({1});
  Deliver({2});
  EXPECT_EQ(before + 1, platform_linux::LiveMediaBuffers());
}

TEST_F(SourceReaderCBTest, WithoutAFormatTheBoundComesFromTheGivenFrameSize) {
  callback_->SetExpectedFormat(KxFormat{});
  std::vector<uint8_t> out(24 + 8, 0xEE);
  int length = 0;
  Deliver({1, 2, 3});
  EXPECT_EQ(-1, callback_->CopyFrame(out.data(), &length)) << "no room at all without a size";
  callback_->SetExpectedFormat(KxFormat{});
  callback_->SetFrameBound(4, 2);
  Deliver(std::vector<uint8_t>(24, 7));
  EXPECT_EQ(0, callback_->CopyFrame(out.data(), &length));
  EXPECT_EQ(24, length);
  Deliver(std::vector<uint8_t>(25, 7));
  EXPECT_EQ(-1, callback_->CopyFrame(out.data(), &length));
  EXPECT_EQ(0xEE, out[24]);
}

TEST_F(SourceReaderCBTest, CompletionsWithoutAFrameLeaveTheirStatus) {
  BOOL endOfStream = FALSE;
  EXPECT_EQ(S_OK, callback_->OnReadSample(S_OK, 0, 0, 0, nullptr));
  EXPECT_EQ(S_FALSE, callback_->WaitForSample(0, &endOfStream));
  EXPECT_FALSE(endOfStream);

  EXPECT_EQ(S_OK, callback_->OnReadSample(S_OK, 0, MF_SOURCE_READERF_ENDOFSTREAM, 0, nullptr));
  callback_->WaitForSample(0, &endOfStream);
  EXPECT_TRUE(endOfStream);

  testing::internal::CaptureStdout();
  EXPECT_EQ(S_OK, callback_->OnReadSample(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, 0, 1, 0, nullptr));
  EXPECT_EQ("Source Reader error: 0xC00D3EA2\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, callback_->WaitForSample(0, &endOfStream));

  // The status stays until the next completed read, also over time-outs.
  EXPECT_EQ(E_PENDING, callback_->WaitForSample(0, &endOfStream));
  EXPECT_EQ(-3, callback_->GetResultStatus());
}

TEST_F(SourceReaderCBTest, ResultStatusGradesTheStoredStatus) {
  struct Case {
    HRESULT status;
    int result;
    const char* line;
  };
  const Case cases[] = {
      {MF_E_HW_MFT_FAILED_START_STREAMING, -2, "] MF_E_HW_MFT_FAILED_START_STREAMING: KY_ERROR=-2"},
      {MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, -3, "] MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: KY_ERROR=-3"},
      {E_FAIL, -1, "] m_hrStatus=0x80004005, KY_ERROR=-1"},
      {S_OK, -1, "] m_hrStatus=0x0, KY_ERROR=-1"},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    if (c.status == S_OK) {
      Deliver({1, 2});  // a good read, as left behind when a later wait timed out
    } else {
      callback_->OnReadSample(c.status, 0, 0, 0, nullptr);
    }
    EXPECT_EQ(c.result, callback_->GetResultStatus()) << std::hex << c.status;
  }
  testing::internal::GetCapturedStdout();
  KyLogger::Destroy();
  auto entries = capture_->Entries();
  for (const Case& c : cases) {
    bool found = false;
    for (const auto& entry : entries) {
      found = found || (entry.level == spdlog::level::err &&
                        entry.text.find("[SourceReaderCB::GetResultStatus][") == 0 &&
                        entry.text.find(c.line) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.line;
  }
}

TEST_F(SourceReaderCBTest, ASampleWithoutContiguousBufferLeavesNoFrameAndAFailure) {
  // A sample without buffers cannot give a contiguous one.
  IMFSample* empty = nullptr;
  ASSERT_EQ(S_OK, MFCreateSample(&empty));
  callback_->OnReadSample(S_OK, 0, 0, 0, empty);
  empty->Release();
  BOOL endOfStream = FALSE;
  EXPECT_TRUE(FAILED(callback_->WaitForSample(0, &endOfStream)));
  std::vector<uint8_t> buffer(24);
  int length = 0;
  EXPECT_EQ(-1, callback_->CopyFrame(buffer.data(), &length));
}

TEST_F(SourceReaderCBTest, WithoutAnEventEveryWaitFailsAtOnce) {
  callback_->SetEventHandle(nullptr);
  callback_->OnReadSample(S_OK, 0, 0, 0, nullptr);  // nothing to signal, no crash
  BOOL endOfStream = TRUE;
  EXPECT_EQ(E_HANDLE, callback_->WaitForSample(INFINITE, &endOfStream));
  EXPECT_FALSE(endOfStream);

  // A new event works again; the replaced one is closed.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  callback_->SetEventHandle(event);
  HANDLE replacement = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  callback_->SetEventHandle(replacement);
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(event, 0)) << "closed by the callback";
  callback_->OnReadSample(S_OK, 0, 0, 0, nullptr);
  EXPECT_EQ(S_FALSE, callback_->WaitForSample(0, &endOfStream));
}

}  // namespace
