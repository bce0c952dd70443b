// The stand-in's device-source enumeration, activation and asynchronous
// source reader over simulated cameras, with the stream's fault knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "linux/media_sample.h"
#include "linux/simulated_media_source.h"
#include "platform/media_foundation.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/frame_generator.h"
#include "simulator/simulated_system.h"

namespace {

using kysim::CameraKind;
using kysim::ReadOutcome;
using namespace std::chrono_literals;

// Records every completion of the reader, as Media Foundation delivers them.
class RecordingCallback final : public IMFSourceReaderCallback {
 public:
  // One completed read as the callback saw it. With no sample, the results stay S_OK and the times
  // stay -1. `data` is kept only to compare buffer identity between reads, and it is not valid
  // after the unlock; `bytes` is the copy to inspect.
  struct Completion {
    HRESULT status = S_OK;
    DWORD streamIndex = 0;
    DWORD flags = 0;
    bool hasSample = false;
    HRESULT contiguousResult = S_OK;
    HRESULT lockResult = S_OK;
    HRESULT relockResult = S_OK;
    DWORD maxLength = 0;
    LONGLONG sampleTime = -1;
    LONGLONG sampleDuration = -1;
    const BYTE* data = nullptr;
    std::vector<uint8_t> bytes;
  };

  // Answers only IUnknown and the callback interface, adding a reference on success as COM
  // requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IMFSourceReaderCallback) {
      *object = static_cast<IMFSourceReaderCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The object deletes itself when the count reaches zero. It starts with the one reference the
  // fixture holds, and the reader adds its own while it keeps the callback.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Runs on the reader's worker thread. Everything the tests check is taken from the sample before
  // returning, since the sample is not kept. The buffer is unlocked, then locked a second time to
  // expose the RelockFails knob, then released so it can go back to the stream's pool. The record
  // is appended under the mutex, and waiters are woken.
  HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD streamIndex, DWORD flags, LONGLONG,
                                         IMFSample* sample) override {
    Completion completion;
    completion.status = status;
    completion.streamIndex = streamIndex;
    completion.flags = flags;
    completion.hasSample = sample != nullptr;
    if (sample != nullptr) {
      sample->GetSampleTime(&completion.sampleTime);
      sample->GetSampleDuration(&completion.sampleDuration);
      IMFMediaBuffer* buffer = nullptr;
      completion.contiguousResult = sample->ConvertToContiguousBuffer(&buffer);
      if (SUCCEEDED(completion.contiguousResult)) {
        buffer->GetMaxLength(&completion.maxLength);
        BYTE* data = nullptr;
        DWORD length = 0;
        completion.lockResult = buffer->Lock(&data, nullptr, &length);
        if (SUCCEEDED(completion.lockResult)) {
          completion.data = data;
          completion.bytes.assign(data, data + length);
          buffer->Unlock();
          BYTE* again = nullptr;
          completion.relockResult = buffer->Lock(&again, nullptr, nullptr);
          if (SUCCEEDED(completion.relockResult)) buffer->Unlock();
        }
        buffer->Release();
      }
    }
    std::lock_guard lock(mutex_);
    completions_.push_back(std::move(completion));
    changed_.notify_all();
    return S_OK;
  }
  // Counts each flush notification and wakes waiters, as completions do.
  HRESULT STDMETHODCALLTYPE OnFlush(DWORD) override {
    std::lock_guard lock(mutex_);
    ++flushes_;
    changed_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

  // Waits (bounded, in case of a fault) until `count` reads have completed.
  bool WaitForCompletions(size_t count) {
    std::unique_lock lock(mutex_);
    // The ten-second bound makes a lost completion fail the test instead of hanging it.
    return changed_.wait_for(lock, 10s, [&] { return completions_.size() >= count; });
  }
  bool WaitForFlushes(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return flushes_ >= count; });
  }
  // Returns a copy under the lock, so callers can inspect it while the worker keeps appending.
  std::vector<Completion> Completions() {
    std::lock_guard lock(mutex_);
    return completions_;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Completion> completions_;
  int flushes_ = 0;
};

std::wstring AllocatedString(IMFAttributes* attributes, REFGUID key) {
  LPWSTR text = nullptr;
  UINT32 length = 0;
  if (FAILED(attributes->GetAllocatedString(key, &text, &length))) return L"<none>";
  std::wstring value(text, length);
  CoTaskMemFree(text);
  return value;
}

// Widens each char on its own, which is right only for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class SourceReaderTest : public ::testing::Test {
 protected:
  // Every test starts with one Generic camera. Pacing is off, so frames are handed out at once
  // instead of waiting for their time at the stream's rate.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::Generic);
    camera_->Stream().SetPacing(false);
    callback_ = new RecordingCallback();
  }

  // Released in dependency order: the reader before its source, the source before its activation,
  // and the fixture's callback reference last. Members may be null when a test failed early or
  // released them itself.
  void TearDown() override {
    if (reader_ != nullptr) reader_->Release();
    if (source_ != nullptr) source_->Release();
    if (activate_ != nullptr) activate_->Release();
    callback_->Release();
    kysim::SimulatedSystem::Instance().Reset();
  }

  // The camera's activation object out of the enumeration (the last one plugged).
  IMFActivate* Enumerate() {
    IMFAttributes* attributes = nullptr;
    EXPECT_EQ(S_OK, MFCreateAttributes(&attributes, 1));
    // The enumeration needs a source type; EnumerationListsCamerasInPlugOrderWithNameAndLink shows
    // E_INVALIDARG without one.
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    EXPECT_EQ(S_OK, MFEnumDeviceSources(attributes, &activates, &count));
    attributes->Release();
    IMFActivate* chosen = nullptr;
    // Keeps the last entry, the most recently plugged camera, and releases every other. With zero
    // cameras it returns null. The array is freed, but the chosen activation keeps its reference,
    // which the caller then owns.
    for (UINT32 i = 0; i < count; ++i) {
      if (i + 1 == count) {
        chosen = activates[i];
      } else {
        activates[i]->Release();
      }
    }
    CoTaskMemFree(activates);
    return chosen;
  }

  // Activation, then an asynchronous reader with the recording callback.
  void OpenReader(bool keepSourceRunning = false) {
    // An ASSERT here returns from OpenReader only, so callers that go on must cope with a null
    // reader_ or source_.
    activate_ = Enumerate();
    ASSERT_NE(nullptr, activate_);
    ASSERT_EQ(S_OK, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source_)));
    IMFAttributes* attributes = nullptr;
    ASSERT_EQ(S_OK, MFCreateAttributes(&attributes, 2));
    attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, callback_);
    // With this attribute set, releasing the reader leaves the source running;
    // AReaderAskedToLeaveItsSourceRunningDoesSo relies on it.
    if (keepSourceRunning) attributes->SetUINT32(MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, TRUE);
    ASSERT_EQ(S_OK, MFCreateSourceReaderFromMediaSource(source_, attributes, &reader_));
    attributes->Release();
  }

  // An asynchronous reader takes no output pointers; the result arrives later through
  // OnReadSample.
  HRESULT Read() { return reader_->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, nullptr, nullptr, nullptr, nullptr); }

  // Null when the source is not a SimulatedMediaSource.
  SimulatedMediaSource* Simulated() { return dynamic_cast<SimulatedMediaSource*>(source_); }

  std::shared_ptr<kysim::CameraDevice> camera_;
  RecordingCallback* callback_ = nullptr;
  IMFActivate* activate_ = nullptr;
  IMFMediaSource* source_ = nullptr;
  IMFSourceReader* reader_ = nullptr;
};

TEST_F(SourceReaderTest, EnumerationListsCamerasInPlugOrderWithNameAndLink) {
  // Plugged after the fixture's camera, so the enumeration must list the fixture's camera first
  // and this one second.
  auto second = kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::ZTS);
  IMFAttributes* attributes = nullptr;
  ASSERT_EQ(S_OK, MFCreateAttributes(&attributes, 1));
  IMFActivate** activates = nullptr;
  UINT32 count = 7;
  EXPECT_EQ(E_INVALIDARG, MFEnumDeviceSources(attributes, &activates, &count)) << "no source type";

  attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  ASSERT_EQ(S_OK, MFEnumDeviceSources(attributes, &activates, &count));
  ASSERT_EQ(2u, count);
  const std::shared_ptr<kysim::CameraDevice> expected[] = {camera_, second};
  for (UINT32 i = 0; i < count; ++i) {
    EXPECT_EQ(Wide(expected[i]->Config().friendlyName),
              AllocatedString(activates[i], MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME));
    EXPECT_EQ(Wide(expected[i]->SymbolicLink()),
              AllocatedString(activates[i], MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK));
    activates[i]->Release();
  }
  CoTaskMemFree(activates);

  // After Reset no camera is plugged: the enumeration still succeeds with a count of 0, and the
  // array is freed as usual.
  kysim::SimulatedSystem::Instance().Reset();
  ASSERT_EQ(S_OK, MFEnumDeviceSources(attributes, &activates, &count));
  EXPECT_EQ(0u, count);
  CoTaskMemFree(activates);
  attributes->Release();
}

TEST_F(SourceReaderTest, ActivationKeepsItsSourceUntilShutDownAndCanFail) {
  activate_ = Enumerate();
  IMFMediaSource* first = nullptr;
  IMFMediaSource* again = nullptr;
  ASSERT_EQ(S_OK, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&first)));
  ASSERT_EQ(S_OK, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&again)));
  // A second activation returns the source already held instead of making another, and the stream
  // counts one activation.
  EXPECT_EQ(first, again);
  EXPECT_EQ(1u, camera_->Stream().Activations());
  again->Release();

  // ShutdownObject shuts down the held source; `first` still needs its own Release.
  EXPECT_EQ(S_OK, activate_->ShutdownObject());
  EXPECT_TRUE(dynamic_cast<SimulatedMediaSource*>(first)->IsShutDown());
  first->Release();

  // The knob fails the next activation and leaves the out pointer null; setting S_OK clears it.
  camera_->Stream().FailActivation(E_ACCESSDENIED);
  EXPECT_EQ(E_ACCESSDENIED, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source_)));
  EXPECT_EQ(nullptr, source_);
  camera_->Stream().FailActivation(S_OK);
  ASSERT_EQ(S_OK, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source_)));
  EXPECT_FALSE(Simulated()->IsShutDown());
  // The count is two: the activation after ShutdownObject made a fresh source.
  EXPECT_EQ(2u, camera_->Stream().Activations());
}

TEST_F(SourceReaderTest, NativeTypesAreTheCamerasAndSurviveFlushAndShutdown) {
  OpenReader();
  // Lists stream 0's native types in order until MF_E_NO_MORE_TYPES. Any other failure also ends
  // the loop, so a broken reader cannot make it run forever.
  auto listed = [this] {
    std::vector<kysim::NativeMediaType> types;
    for (DWORD i = 0;; ++i) {
      IMFMediaType* type = nullptr;
      HRESULT hr = reader_->GetNativeMediaType(0, i, &type);
      if (hr == MF_E_NO_MORE_TYPES) break;
      EXPECT_EQ(S_OK, hr);
      if (FAILED(hr)) break;
      kysim::NativeMediaType native;
      type->GetGUID(MF_MT_MAJOR_TYPE, &native.majorType);
      type->GetGUID(MF_MT_SUBTYPE, &native.subtype);
      MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &native.width, &native.height);
      MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &native.frameRateNumerator, &native.frameRateDenominator);
      type->Release();
      types.push_back(native);
    }
    return types;
  };
  // Equal only when both lists have the same length and every entry matches in all six fields
  // compared.
  auto same = [](const std::vector<kysim::NativeMediaType>& a, const std::vector<kysim::NativeMediaType>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].majorType != b[i].majorType || a[i].subtype != b[i].subtype || a[i].width != b[i].width ||
          a[i].height != b[i].height || a[i].frameRateNumerator != b[i].frameRateNumerator ||
          a[i].frameRateDenominator != b[i].frameRateDenominator) {
        return false;
      }
    }
    return true;
  };
  auto before = listed();
  EXPECT_TRUE(same(camera_->MediaTypes(), before));
  IMFMediaType* type = nullptr;
  // The reader has only stream 0.
  EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, reader_->GetNativeMediaType(1, 0, &type));

  // Flush, release, shut down and activate again: a new source with the same list.
  EXPECT_EQ(S_OK, reader_->Flush(MF_SOURCE_READER_ALL_STREAMS));
  // Without the disconnect attribute, releasing the reader shuts its source down.
  reader_->Release();
  reader_ = nullptr;
  EXPECT_TRUE(Simulated()->IsShutDown()) << "the reader takes its source down";
  source_->Release();
  source_ = nullptr;
  // Dropping the activation's held source makes the next ActivateObject create a new one.
  activate_->ShutdownObject();
  ASSERT_EQ(S_OK, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source_)));
  // No attributes means no callback, so this reader is synchronous, which is enough for
  // GetNativeMediaType.
  ASSERT_EQ(S_OK, MFCreateSourceReaderFromMediaSource(source_, nullptr, &reader_));
  EXPECT_TRUE(same(before, listed()));
}

// Names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  // Linux lists each thread of the process as a directory under /proc/self/task, with the thread's
  // name in its `comm` file.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

TEST_F(SourceReaderTest, TheStreamWorkerCarriesTheSimulatorsName) {
  auto count = [] {
    auto names = ThreadNames();
    return std::count(names.begin(), names.end(), std::string(kysim::kStreamThreadName));
  };
  // Counting first keeps out threads of that name left over from earlier tests; exactly one more
  // must exist by the time the first read has completed.
  const auto before = count();
  OpenReader();
  ASSERT_EQ(S_OK, Read());
  ASSERT_TRUE(callback_->WaitForCompletions(1));
  EXPECT_EQ(before + 1, count());
}

TEST_F(SourceReaderTest, EachReadDeliversOneNumberedFrameOfTheCurrentType) {
  OpenReader();
  // The first native type (MJPG 1920x1080) is current at first.
  ASSERT_EQ(S_OK, Read());
  ASSERT_TRUE(callback_->WaitForCompletions(1));

  // Switch to NV12 640x480 and read twice.
  auto nv12 = camera_->MediaTypes()[11];
  IMFMediaType* type = nullptr;
  ASSERT_EQ(S_OK, MFCreateMediaType(&type));
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, nv12.subtype);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, nv12.width, nv12.height);
  ASSERT_EQ(S_OK, reader_->SetCurrentMediaType(0, nullptr, type));
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, 800, 600);
  // 800x600 is no native NV12 size, so the type is refused and 640x480 stays current.
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, reader_->SetCurrentMediaType(0, nullptr, type)) << "no such native size";
  type->Release();

  ASSERT_EQ(S_OK, Read());
  ASSERT_EQ(S_OK, Read());
  ASSERT_TRUE(callback_->WaitForCompletions(3));
  auto completions = callback_->Completions();
  ASSERT_EQ(3u, completions.size());
  EXPECT_EQ(0xFF, completions[0].bytes.at(0)) << "a JPEG first";
  for (size_t i = 1; i < 3; ++i) {
    const auto& c = completions[i];
    EXPECT_EQ(S_OK, c.status);
    EXPECT_EQ(0u, c.streamIndex);
    EXPECT_EQ(0u, c.flags);
    // NV12 is a full-size luma plane plus half as much chroma: 640 × 480 × 3 / 2 = 460800 bytes.
    // The buffer's maximum length is exactly that.
    EXPECT_EQ(640u * 480u * 3 / 2, c.bytes.size());
    EXPECT_EQ(c.bytes.size(), c.maxLength);
    // Frame numbers run on across the type change: read 1 got frame 1, so reads 2 and 3 get frames
    // 2 and 3.
    EXPECT_EQ(i + 1, kysim::ReadFrameNumber(c.bytes, nv12));
  }
  EXPECT_EQ(3u, camera_->Stream().ReadRequests());
  EXPECT_EQ(3u, camera_->Stream().FramesDelivered());

  DWORD flags = 0;
  // An asynchronous reader refuses an output pointer with E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, reader_->ReadSample(0, 0, nullptr, &flags, nullptr, nullptr))
      << "asynchronous reads return nothing themselves";
}

TEST_F(SourceReaderTest, ReadOutcomesFollowTheKnobs) {
  OpenReader();
  kysim::CameraStream& stream = camera_->Stream();
  // The seven queued outcomes are used one per read, in queue order; the eighth read finds the
  // queue empty and gets an ordinary frame.
  stream.QueueReadOutcome(ReadOutcome::Failure(MF_E_HW_MFT_FAILED_START_STREAMING));
  stream.QueueReadOutcome(ReadOutcome::NoSample());
  stream.QueueReadOutcome(ReadOutcome::EndOfStream());
  stream.QueueReadOutcome(ReadOutcome::ContiguousBufferFails(E_OUTOFMEMORY));
  stream.QueueReadOutcome(ReadOutcome::LockFails(E_FAIL));
  stream.QueueReadOutcome(ReadOutcome::OversizeFrame(10));
  stream.QueueReadOutcome(ReadOutcome::RelockFails(E_ACCESSDENIED));
  for (int i = 0; i < 8; ++i) ASSERT_EQ(S_OK, Read());
  ASSERT_TRUE(callback_->WaitForCompletions(8));
  auto c = callback_->Completions();

  // A failure completes with its status and the error flag, and without a sample.
  EXPECT_EQ(MF_E_HW_MFT_FAILED_START_STREAMING, c[0].status);
  EXPECT_EQ(static_cast<DWORD>(MF_SOURCE_READERF_ERROR), c[0].flags);
  EXPECT_FALSE(c[0].hasSample);
  // No sample is a success with nothing attached and without the end-of-stream flag, unlike the
  // next outcome.
  EXPECT_EQ(S_OK, c[1].status);
  EXPECT_FALSE(c[1].hasSample);
  EXPECT_EQ(0u, c[1].flags & MF_SOURCE_READERF_ENDOFSTREAM);
  EXPECT_EQ(static_cast<DWORD>(MF_SOURCE_READERF_ENDOFSTREAM), c[2].flags);
  EXPECT_FALSE(c[2].hasSample);
  EXPECT_EQ(E_OUTOFMEMORY, c[3].contiguousResult);
  EXPECT_EQ(E_FAIL, c[4].lockResult);
  // The current type is still the first native one, and the oversize frame is its normal size plus
  // 10: 1920 × 1080 × 3 + 10 = 6220810 bytes.
  EXPECT_EQ(1920u * 1080u * 3 + 10, c[5].bytes.size());
  EXPECT_EQ(S_OK, c[6].lockResult) << "locked once";
  EXPECT_EQ(E_ACCESSDENIED, c[6].relockResult) << "but not again";
  EXPECT_TRUE(c[7].hasSample) << "frames again once the queue is used up";
  EXPECT_EQ(S_OK, c[7].lockResult);
  EXPECT_EQ(S_OK, c[7].relockResult);
}

TEST_F(SourceReaderTest, HeldReadsCompleteLateOrAreCancelledByFlush) {
  OpenReader();
  kysim::CameraStream& stream = camera_->Stream();
  // Held reads stay pending. The flush cancels both and produces one OnFlush, with no completion
  // for either read.
  stream.HoldReads(true);
  ASSERT_EQ(S_OK, Read());
  ASSERT_EQ(S_OK, Read());
  EXPECT_TRUE(callback_->Completions().empty());
  EXPECT_EQ(S_OK, reader_->Flush(MF_SOURCE_READER_ALL_STREAMS));
  ASSERT_TRUE(callback_->WaitForFlushes(1));
  stream.HoldReads(false);

  // A read held and then released completes late; only this one ever arrives.
  stream.HoldReads(true);
  ASSERT_EQ(S_OK, Read());
  stream.HoldReads(false);
  ASSERT_TRUE(callback_->WaitForCompletions(1));
  EXPECT_EQ(1u, callback_->Completions().size()) << "the flushed requests never complete";
  EXPECT_EQ(1u, stream.Flushes());

  // The flush knob's result is what the reader's Flush returns.
  stream.FailFlush(MF_E_SHUTDOWN);
  EXPECT_EQ(MF_E_SHUTDOWN, reader_->Flush(MF_SOURCE_READER_ALL_STREAMS));
}

TEST_F(SourceReaderTest, UnplugCompletesAPendingReadAsDeviceGone) {
  OpenReader();
  camera_->Stream().HoldReads(true);
  ASSERT_EQ(S_OK, Read());
  // Unplugging completes the held read with the device-invalidated status, and each later read
  // fails the same way.
  ASSERT_TRUE(kysim::SimulatedSystem::Instance().UnplugCamera(camera_));
  ASSERT_TRUE(callback_->WaitForCompletions(1));
  EXPECT_EQ(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, callback_->Completions()[0].status);

  ASSERT_EQ(S_OK, Read());
  ASSERT_TRUE(callback_->WaitForCompletions(2));
  EXPECT_EQ(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, callback_->Completions()[1].status);
}

TEST_F(SourceReaderTest, SwitchingPacingOffReleasesAFrameThatIsNotYetDue) {
  // One frame per hour: the second read would wait for it.
  kysim::NativeMediaType slow = camera_->MediaTypes()[0];
  slow.frameRateNumerator = 1;
  slow.frameRateDenominator = 3600;
  camera_->SetMediaTypes({slow});
  camera_->Stream().SetPacing(true);
  OpenReader();
  ASSERT_EQ(S_OK, Read());
  ASSERT_TRUE(callback_->WaitForCompletions(1));
  ASSERT_EQ(S_OK, Read());
  camera_->Stream().SetPacing(false);
  ASSERT_TRUE(callback_->WaitForCompletions(2));
}

// A reader that reads one frame after the other, as the SDK's streamer does.
std::vector<RecordingCallback::Completion> ReadOneByOne(IMFSourceReader* reader, RecordingCallback* callback,
                                                        size_t count, std::chrono::milliseconds pause = 0ms) {
  // `done` skips completions recorded before this call. Each read waits for its own completion
  // before the next is issued, so one read is outstanding at a time. The pause falls between
  // reads, never before the first.
  size_t done = callback->Completions().size();
  for (size_t i = 0; i < count; ++i) {
    if (pause > 0ms && i > 0) std::this_thread::sleep_for(pause);
    EXPECT_EQ(S_OK, reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(callback->WaitForCompletions(done + i + 1));
  }
  auto all = callback->Completions();
  return {all.begin() + static_cast<std::ptrdiff_t>(done), all.end()};
}

// YUY2 at 320x240 and numerator/denominator frames per second; the other fields keep their
// defaults.
kysim::NativeMediaType Yuy2At(uint32_t numerator, uint32_t denominator) {
  kysim::NativeMediaType type;
  type.subtype = kysim::VideoSubtypeFromFourcc(kysim::Fourcc('Y', 'U', 'Y', '2'));
  type.width = 320;
  type.height = 240;
  type.frameRateNumerator = numerator;
  type.frameRateDenominator = denominator;
  return type;
}

// The sample time of frame k of a stream, in 100 ns units.
LONGLONG DueTime(uint64_t k, const kysim::NativeMediaType& type) {
  // k × 10⁷ × denominator / numerator, multiplied before dividing in 64 bits so fractional rates
  // keep their precision. DueTime(1) is 333333 at 30/1, and 10010000000 / 30000 = 333666 at
  // 30000/1001.
  return static_cast<LONGLONG>(k * 10'000'000ull * type.frameRateDenominator / type.frameRateNumerator);
}

// The parameter is the frame rate as (numerator, denominator).
class PacedSourceReaderTest : public SourceReaderTest,
                              public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

// Everything here follows from the camera's own cadence: frame k is stamped
// k periods after the start, whatever the machine's load did to the reader.
TEST_P(PacedSourceReaderTest, FramesKeepTheCadenceOfTheRate) {
  // 30/1 is a whole rate, and 30000/1001 (about 29.97) is not, so the frame-time arithmetic is
  // checked for both.
  const kysim::NativeMediaType type = Yuy2At(GetParam().first, GetParam().second);
  camera_->SetMediaTypes({type});
  camera_->Stream().SetPacing(true);
  OpenReader();
  const auto begin = std::chrono::steady_clock::now();
  auto frames = ReadOneByOne(reader_, callback_, 12);
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  ASSERT_EQ(12u, frames.size());

  uint64_t previous = 0;
  for (const auto& frame : frames) {
    auto number = kysim::ReadFrameNumber(frame.bytes, type);
    ASSERT_TRUE(number.has_value());
    EXPECT_GT(*number, previous) << "numbers only go up";
    // Frame number n is the stream's frame n - 1: its time is that many periods in.
    EXPECT_EQ(DueTime(*number - 1, type), frame.sampleTime) << *number;
    EXPECT_EQ(DueTime(1, type), frame.sampleDuration);
    previous = *number;
  }
  kysim::CameraStream& stream = camera_->Stream();
  // The last delivered number equals the frames made, so no frame was made after the last read.
  // Dropped frames are the ones made but never delivered.
  EXPECT_EQ(previous, stream.FramesMade());
  EXPECT_EQ(12u, stream.FramesDelivered());
  EXPECT_EQ(stream.FramesMade() - stream.FramesDelivered(), stream.FramesDropped());
  // Generous: a busy machine may keep the reader from its frames now and then.
  EXPECT_LT(stream.FramesDropped(), 3 * 12u) << "a reader that keeps up does not lose most frames";
  // The frames of the span cannot have come sooner than the rate allows.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(),
            DueTime(previous - 1, type) / 10);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacedSourceReaderTest,
                         ::testing::Values(std::pair<uint32_t, uint32_t>{30, 1},
                                           std::pair<uint32_t, uint32_t>{30000, 1001}));

TEST_F(SourceReaderTest, AReaderThatFallsBehindGetsTheNewestFrameAndTheMissedOnesAreDropped) {
  const kysim::NativeMediaType type = Yuy2At(30, 1);
  camera_->SetMediaTypes({type});
  camera_->Stream().SetPacing(true);
  OpenReader();
  // Over three periods between reads: at least two frames are made and lost each time.
  auto frames = ReadOneByOne(reader_, callback_, 4, 110ms);
  kysim::CameraStream& stream = camera_->Stream();
  uint64_t previous = *kysim::ReadFrameNumber(frames[0].bytes, type);
  uint64_t dropped = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    uint64_t number = *kysim::ReadFrameNumber(frames[i].bytes, type);
    EXPECT_GE(number, previous + 3) << "the number jumps";
    EXPECT_EQ(DueTime(number - 1, type), frames[i].sampleTime);
    // The frames made between two deliveries and never delivered. Their sum must equal
    // FramesDropped, so no frame may be lost before the first delivered one.
    dropped += number - previous - 1;
    previous = number;
  }
  EXPECT_EQ(dropped, stream.FramesDropped());
  EXPECT_EQ(previous, stream.FramesMade());
  EXPECT_EQ(4u, stream.FramesDelivered());
}

TEST_F(SourceReaderTest, FrameBuffersComeFromASmallPoolAndGoBackToIt) {
  camera_->SetMediaTypes({Yuy2At(30, 1)});
  OpenReader();
  // The callback lets go of each buffer before the next read.
  auto frames = ReadOneByOne(reader_, callback_, 10);
  std::set<const BYTE*> distinct;
  for (const auto& frame : frames) distinct.insert(frame.data);
  // At most two distinct buffer addresses across ten frames means buffers are reused, not
  // allocated per frame.
  EXPECT_LE(distinct.size(), 2u);
  // Released buffers rest in the pool: none is in use, none leaks with the reader.
  auto idle = [] {
    // Polls up to 500 × 10 ms = 5 s for LiveMediaBuffers to reach zero and returns the last count
    // read, so a release that lands late still passes.
    for (int i = 0; i < 500 && platform_linux::LiveMediaBuffers() != 0; ++i) std::this_thread::sleep_for(10ms);
    return platform_linux::LiveMediaBuffers();
  };
  EXPECT_EQ(0u, idle());
  // Releasing the reader must leave no live buffer behind either.
  reader_->Release();
  reader_ = nullptr;
  EXPECT_EQ(0u, idle());
}

TEST_F(SourceReaderTest, PreparedFramesAreOneBufferHandedOutAgainAndAgain) {
  const kysim::NativeMediaType type = Yuy2At(30, 1);
  camera_->SetMediaTypes({type});
  // With prepared frames, one frame is drawn once, and every read hands out that same buffer and
  // bytes.
  camera_->Stream().SetPreparedFrames(true);
  OpenReader();
  auto frames = ReadOneByOne(reader_, callback_, 4);
  for (const auto& frame : frames) {
    EXPECT_EQ(frames[0].data, frame.data);
    EXPECT_EQ(frames[0].bytes, frame.bytes);
  }
  // The fourth frame still carries number 1, so it was not redrawn.
  EXPECT_EQ(1u, kysim::ReadFrameNumber(frames[3].bytes, type)) << "drawn once";
  EXPECT_EQ(4u, camera_->Stream().FramesDelivered());
  // DueTime(3) / DueTime(1) = 1000000 / 333333 = 3 at 30/1, and the fourth frame is stamped
  // DueTime(3): times advance although the picture does not.
  EXPECT_EQ(3u, DueTime(3, type) / DueTime(1, type)) << "times still follow the stream";
  EXPECT_EQ(DueTime(3, type), frames[3].sampleTime);
}

TEST_F(SourceReaderTest, ReaderCreationFailsOnFaultShutDownSourceOrRemovedCamera) {
  activate_ = Enumerate();
  ASSERT_EQ(S_OK, activate_->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source_)));
  // The knob fails reader creation and leaves the out pointer null; S_OK clears it again.
  camera_->Stream().FailReaderCreation(E_ACCESSDENIED);
  EXPECT_EQ(E_ACCESSDENIED, MFCreateSourceReaderFromMediaSource(source_, nullptr, &reader_));
  EXPECT_EQ(nullptr, reader_);
  camera_->Stream().FailReaderCreation(S_OK);

  // Once the camera is gone, its still-active source refuses a new reader with the
  // device-invalidated status, and after Shutdown with MF_E_SHUTDOWN.
  kysim::SimulatedSystem::Instance().UnplugCamera(camera_);
  EXPECT_EQ(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, MFCreateSourceReaderFromMediaSource(source_, nullptr, &reader_));
  source_->Shutdown();
  EXPECT_EQ(MF_E_SHUTDOWN, MFCreateSourceReaderFromMediaSource(source_, nullptr, &reader_));
}

TEST_F(SourceReaderTest, AReaderAskedToLeaveItsSourceRunningDoesSo) {
  OpenReader(/*keepSourceRunning=*/true);
  reader_->Release();
  reader_ = nullptr;
  // Unlike NativeTypesAreTheCamerasAndSurviveFlushAndShutdown, releasing this reader leaves its
  // source running.
  EXPECT_FALSE(Simulated()->IsShutDown());
}

// A maker camera's firmware sets its stream registers when a stream of a type
// starts, each family in its own registers and encodings, so that a saved
// camera-held record names the type; a failed start and a host write during
// the stream are left alone, and the registers outlive the stream.
TEST_F(SourceReaderTest, MakerCamerasStreamRegistersHoldTheTypeTheyStream) {
  using kysim::Fourcc;
  // The stream fields as read back from either the registers or the saved record, compared as one
  // unit.
  struct Stream {
    uint16_t width, height;
    uint8_t code;
    uint16_t throughput;  // MB/s, rounded up
    uint8_t fps;
  };
  // The fields as the host's register maps read them.
  auto registers = [](kysim::CameraDevice& camera) {
    if (auto mcu = camera.ModuleMcu()) {
      return Stream{mcu->Word(0x3100), mcu->Word(0x3102), static_cast<uint8_t>(mcu->Word(0x3104)), mcu->Word(0x3108),
                    static_cast<uint8_t>(mcu->Word(0x310A))};
    }
    auto isp = camera.Isp();
    return Stream{isp->Word(0x2000), isp->Word(0x2002), static_cast<uint8_t>(isp->Word(0x2012)),
                  static_cast<uint16_t>(isp->Word(0x6132) >> 6), static_cast<uint8_t>(isp->Word(0x2020) >> 8)};
  };
  // Setting selector 7 to 2 makes the camera save its record. The record holds 16-bit
  // little-endian fields at offsets 3, 5 and 9, and single bytes at 7 and 11.
  auto record = [](kysim::CameraDevice& camera) {
    uint8_t save = 2;
    EXPECT_EQ(S_OK, camera.Extension()->Set(7, &save, 1));
    auto bytes = camera.Extension()->ProfileRecord();
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); };
    return Stream{u16(3), u16(5), bytes.at(7), u16(9), bytes.at(11)};
  };
  auto same = [](const Stream& a, const Stream& b) {
    return a.width == b.width && a.height == b.height && a.code == b.code && a.throughput == b.throughput &&
           a.fps == b.fps;
  };
  auto text = [](const Stream& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " code " + std::to_string(s.code) + " " +
           std::to_string(s.throughput) + " MB/s " + std::to_string(s.fps) + " fps";
  };
  struct Case {
    uint32_t fourcc;
    uint32_t width, height, numerator, denominator;
    Stream expected;
  } const cases[] = {
      {Fourcc('M', 'J', 'P', 'G'), 1280, 720, 60, 1, {1280, 720, 1, 111, 60}},  // reserved as 4:2:2
      {Fourcc('Y', 'U', 'Y', '2'), 640, 480, 30, 1, {640, 480, 80, 19, 30}},
      {Fourcc('U', 'Y', 'V', 'Y'), 1280, 720, 10, 1, {1280, 720, 80, 19, 10}},
      {Fourcc('N', 'V', '1', '2'), 1280, 720, 30000, 1001, {1280, 720, 81, 42, 29}},
      {Fourcc('Y', 'U', 'Y', '2'), 1920, 1080, 5, 1, {1920, 1080, 80, 21, 5}},
  };
  // The register contents before any stream has started.
  const Stream start{1920, 1080, 0, 512, 30};

  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    const bool zti = kind == CameraKind::ZTI;
    SCOPED_TRACE(zti ? "ZTI" : "ZTS");
    // Plugged after the fixture's Generic camera, so Enumerate picks this camera.
    auto camera = kysim::SimulatedSystem::Instance().PlugCamera(kind);
    camera->Stream().SetPacing(false);
    std::vector<kysim::NativeMediaType> types;
    for (const Case& c : cases) {
      types.push_back({kysim::kMajorTypeVideo, kysim::VideoSubtypeFromFourcc(c.fourcc), c.width, c.height,
                       c.numerator, c.denominator});
    }
    camera->SetMediaTypes(types);
    // A fresh callback for each kind, so completion counts start from zero; the reader from the
    // previous kind was already released at the end of the loop.
    callback_->Release();
    callback_ = new RecordingCallback();
    OpenReader();
    EXPECT_TRUE(same(start, registers(*camera))) << text(registers(*camera));

    // Another application holds the camera: no stream starts.
    camera->Stream().QueueReadOutcome(ReadOutcome::Failure(kysim::kStartStreamingFailed));
    ASSERT_EQ(S_OK, Read());
    ASSERT_TRUE(callback_->WaitForCompletions(1));
    EXPECT_TRUE(same(start, registers(*camera))) << text(registers(*camera));

    // Each type in turn on the one reader: a format change while streaming.
    size_t reads = 1;
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(text(cases[i].expected));
      IMFMediaType* type = nullptr;
      ASSERT_EQ(S_OK, MFCreateMediaType(&type));
      type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
      type->SetGUID(MF_MT_SUBTYPE, types[i].subtype);
      MFSetAttributeSize(type, MF_MT_FRAME_SIZE, types[i].width, types[i].height);
      MFSetAttributeRatio(type, MF_MT_FRAME_RATE, types[i].frameRateNumerator, types[i].frameRateDenominator);
      ASSERT_EQ(S_OK, reader_->SetCurrentMediaType(0, nullptr, type));
      type->Release();
      ASSERT_EQ(S_OK, Read());
      ASSERT_TRUE(callback_->WaitForCompletions(++reads));
      EXPECT_TRUE(same(cases[i].expected, registers(*camera))) << text(registers(*camera));
    }
    // Written as the host writes its rate and throughput controls.
    if (zti) {
      // The last case's 5 frames per second sits in the high byte as 0x0500, and its 21 MB/s is
      // shifted left by 6.
      EXPECT_EQ(0x0500, camera->Isp()->Word(0x2020));
      EXPECT_EQ(21 << 6, camera->Isp()->Word(0x6132));
    } else {
      EXPECT_EQ(5, camera->ModuleMcu()->Word(0x310A));
    }

    // The host's own rate, written as its control writes it, stays while the stream runs on.
    const uint8_t rate[] = {static_cast<uint8_t>(zti ? 15 : 0), static_cast<uint8_t>(zti ? 0 : 15)};
    // Written straight on the camera's bus, not through the extension unit; the write reports
    // success as a bool.
    ASSERT_TRUE(camera->I2c().Write(zti ? kysim::kImageProcessorAddress : kysim::kModuleMcuAddress,
                                    zti ? 0x2020 : 0x310A, 2, rate, 2));
    ASSERT_EQ(S_OK, Read());
    ASSERT_TRUE(callback_->WaitForCompletions(++reads));

    // The stream ends; the registers, and a record saved now, still name its type.
    reader_->Release();
    reader_ = nullptr;
    source_->Release();
    source_ = nullptr;
    activate_->Release();
    activate_ = nullptr;
    // The last type streamed, with the 15 frames per second the host wrote during the stream.
    Stream last = cases[std::size(cases) - 1].expected;
    last.fps = 15;
    EXPECT_TRUE(same(last, registers(*camera))) << text(registers(*camera));
    EXPECT_TRUE(same(last, record(*camera))) << text(record(*camera));
  }
}

TEST(MediaSampleTest, ContiguousBufferJoinsTheSamplesBuffers) {
  IMFSample* sample = nullptr;
  ASSERT_EQ(S_OK, MFCreateSample(&sample));
  const uint8_t parts[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (const auto& part : parts) {
    IMFMediaBuffer* buffer = nullptr;
    ASSERT_EQ(S_OK, MFCreateMemoryBuffer(3, &buffer));
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, buffer->Lock(&data, nullptr, nullptr));
    std::memcpy(data, part, 3);
    buffer->Unlock();
    // The buffer was made with a maximum of 3 bytes, so a current length of 4 is refused.
    EXPECT_EQ(E_INVALIDARG, buffer->SetCurrentLength(4));
    ASSERT_EQ(S_OK, buffer->SetCurrentLength(3));
    sample->AddBuffer(buffer);
    buffer->Release();
  }
  IMFMediaBuffer* joined = nullptr;
  // The two 3-byte buffers are joined in order into one 6-byte buffer.
  ASSERT_EQ(S_OK, sample->ConvertToContiguousBuffer(&joined));
  BYTE* data = nullptr;
  DWORD maxLength = 0, length = 0;
  ASSERT_EQ(S_OK, joined->Lock(&data, &maxLength, &length));
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 5, 6}), std::vector<uint8_t>(data, data + length));
  joined->Unlock();
  // A second Unlock without a Lock is refused.
  EXPECT_EQ(MF_E_INVALIDREQUEST, joined->Unlock()) << "not locked";
  DWORD count = 0;
  sample->GetBufferCount(&count);
  // The sample then holds just the joined buffer in place of its two parts.
  EXPECT_EQ(1u, count);
  joined->Release();
  sample->Release();
}

}  // namespace
