// Stand-in for Media Foundation's source reader over a simulated camera's
// media source. In asynchronous mode each ReadSample request is completed on
// the reader's worker thread (its work queue): the camera's stream decides the
// outcome, makes frames on the format's cadence and may hold requests back.
// Frames are drawn into pooled buffers that come back when the reader's
// callback lets go of them.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "linux/com_object.h"
#include "linux/media_sample.h"
#include "linux/simulated_media_source.h"
#include "platform/media_foundation.h"
#include "simulator/camera_device.h"
#include "simulator/camera_picture.h"
#include "simulator/camera_stream.h"
#include "simulator/frame_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often waits look again at things nobody signals (the camera's removal).
constexpr auto kPollSlice = std::chrono::milliseconds(10);
constexpr DWORD kCurrentTypeIndex = 0xFFFFFFFFu;  // MF_SOURCE_READER_CURRENT_TYPE_INDEX

// Holds the net number of MFStartup calls over MFShutdown calls, changed atomically.
std::atomic<int> startupCount{0};

// Stream 0 and the first-video alias both name the single video stream.
bool IsVideoStream(DWORD index) { return index == 0 || index == MF_SOURCE_READER_FIRST_VIDEO_STREAM; }

bool IsStreamOrAll(DWORD index) { return IsVideoStream(index) || index == MF_SOURCE_READER_ALL_STREAMS; }

HRESULT MakeMediaType(const kysim::NativeMediaType& native, IMFMediaType** result) {
  IMFMediaType* type = nullptr;
  HRESULT hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return hr;
  type->SetGUID(MF_MT_MAJOR_TYPE, native.majorType);
  type->SetGUID(MF_MT_SUBTYPE, native.subtype);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, native.width, native.height);
  // The frame rate range is pinned to the type's one native rate.
  MFSetAttributeRatio(type, MF_MT_FRAME_RATE, native.frameRateNumerator, native.frameRateDenominator);
  MFSetAttributeRatio(type, MF_MT_FRAME_RATE_RANGE_MAX, native.frameRateNumerator, native.frameRateDenominator);
  MFSetAttributeRatio(type, MF_MT_FRAME_RATE_RANGE_MIN, native.frameRateNumerator, native.frameRateDenominator);
  MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  type->SetUINT32(MF_MT_INTERLACE_MODE, 2);  // progressive
  type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
  kysim::PixelFormat format = kysim::PixelFormatOf(native.subtype);
  size_t size = kysim::UncompressedFrameSize(format, native.width, native.height);
  // A size of 0 means the subtype is not a known uncompressed format, so the type is marked
  // compressed with variable-size samples.
  if (size > 0) {
    type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, TRUE);
    type->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(size));
    // The stride is width bytes for NV12 and two bytes per pixel for the other uncompressed
    // formats.
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, format == kysim::PixelFormat::NV12 ? native.width : native.width * 2);
    if (native.frameRateDenominator != 0) {
      // The bitrate is size × 8 × rate, e.g. a 460800-byte frame at 30/1 gives 110592000; the
      // result is capped at the UINT32 maximum.
      uint64_t bitrate = size * 8 * native.frameRateNumerator / native.frameRateDenominator;
      type->SetUINT32(MF_MT_AVG_BITRATE, static_cast<UINT32>(std::min<uint64_t>(bitrate, 0xFFFFFFFFu)));
    }
  } else {
    type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, FALSE);
    type->SetUINT32(MF_MT_COMPRESSED, TRUE);
  }
  *result = type;
  return S_OK;
}

bool SameType(const kysim::NativeMediaType& a, const kysim::NativeMediaType& b) {
  // Compares the fields that define the stream format; majorType is not compared.
  return a.subtype == b.subtype && a.width == b.width && a.height == b.height &&
         a.frameRateNumerator == b.frameRateNumerator && a.frameRateDenominator == b.frameRateDenominator;
}

// The reader holds references to its source and callback for its whole life. Shared state (current
// type, selection, pending count, flush queue) sits under mutex_. A single worker thread, started
// by the first ReadSample or Flush, completes the requests.
class SimulatedSourceReader final : public platform_linux::ComObject<IMFSourceReader> {
 public:
  SimulatedSourceReader(SimulatedMediaSource* source, IMFSourceReaderCallback* callback, bool keepSourceRunning)
      : source_(source), camera_(source->Camera()), callback_(callback), keepSourceRunning_(keepSourceRunning) {
    source_->AddRef();
    if (callback_ != nullptr) callback_->AddRef();
    auto types = camera_->MediaTypes();
    // The first native type is current until SetCurrentMediaType picks another; with no native
    // types, current_ stays default-constructed.
    if (!types.empty()) current_ = types.front();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    IMFSourceReader* self = this;
    return AnswerInterface(riid, object, {{IID_IUnknown, self}, {IID_IMFSourceReader, self}});
  }

  HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD streamIndex, BOOL* selected) override {
    if (selected == nullptr) return E_POINTER;
    if (!IsVideoStream(streamIndex)) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(mutex_);
    *selected = selected_ ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD streamIndex, BOOL selected) override {
    if (!IsStreamOrAll(streamIndex)) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(mutex_);
    selected_ = selected != FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD streamIndex, DWORD mediaTypeIndex,
                                               IMFMediaType** mediaType) override {
    if (mediaType == nullptr) return E_POINTER;
    *mediaType = nullptr;
    if (!IsVideoStream(streamIndex)) return MF_E_INVALIDSTREAMNUMBER;
    if (source_->IsShutDown()) return MF_E_SHUTDOWN;
    // The current-type index is delegated, so both paths return the same type.
    if (mediaTypeIndex == kCurrentTypeIndex) return GetCurrentMediaType(streamIndex, mediaType);
    auto types = camera_->MediaTypes();
    // Native types are read fresh from the camera on each call; an index past the end gives
    // MF_E_NO_MORE_TYPES, which ends the usual loop.
    if (mediaTypeIndex >= types.size()) return MF_E_NO_MORE_TYPES;
    return MakeMediaType(types[mediaTypeIndex], mediaType);
  }

  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD streamIndex, IMFMediaType** mediaType) override {
    if (mediaType == nullptr) return E_POINTER;
    *mediaType = nullptr;
    if (!IsVideoStream(streamIndex)) return MF_E_INVALIDSTREAMNUMBER;
    if (source_->IsShutDown()) return MF_E_SHUTDOWN;
    std::lock_guard lock(mutex_);
    return MakeMediaType(current_, mediaType);
  }

  // Accepts a type that one of the camera's native types matches in subtype,
  // frame size and (when given) frame rate: the camera needs no converter.
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD streamIndex, DWORD*, IMFMediaType* mediaType) override {
    if (mediaType == nullptr) return E_POINTER;
    if (!IsVideoStream(streamIndex)) return MF_E_INVALIDSTREAMNUMBER;
    if (source_->IsShutDown()) return MF_E_SHUTDOWN;
    GUID major{};
    GUID subtype{};
    UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
    // Major type, subtype and frame size are required; if any is missing or the major type is not
    // video, the type is refused.
    if (FAILED(mediaType->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
        FAILED(mediaType->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
        FAILED(MFGetAttributeSize(mediaType, MF_MT_FRAME_SIZE, &width, &height))) {
      return MF_E_INVALIDMEDIATYPE;
    }
    bool anyRate = FAILED(MFGetAttributeRatio(mediaType, MF_MT_FRAME_RATE, &numerator, &denominator));
    for (const auto& native : camera_->MediaTypes()) {
      // Rates are compared by cross-multiplying in 64 bits, so 30/1 matches 60/2; a type with no
      // rate matches any native rate, and the first match in the camera's order wins.
      bool sameRate = anyRate || (static_cast<uint64_t>(native.frameRateNumerator) * denominator ==
                                  static_cast<uint64_t>(numerator) * native.frameRateDenominator);
      if (native.subtype == subtype && native.width == width && native.height == height && sameRate) {
        std::lock_guard lock(mutex_);
        current_ = native;
        return S_OK;
      }
    }
    return MF_E_INVALIDMEDIATYPE;
  }

  // A live camera cannot seek.
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return MF_E_INVALIDREQUEST; }

  HRESULT STDMETHODCALLTYPE ReadSample(DWORD streamIndex, DWORD, DWORD* actualStreamIndex, DWORD* streamFlags,
                                       LONGLONG* timestamp, IMFSample** sample) override {
    // The stand-in serves the asynchronous mode only.
    if (callback_ == nullptr) return E_NOTIMPL;
    // All four outputs must be null, because results arrive only through the callback.
    if (actualStreamIndex != nullptr || streamFlags != nullptr || timestamp != nullptr || sample != nullptr) {
      return E_INVALIDARG;
    }
    if (!IsVideoStream(streamIndex) && streamIndex != MF_SOURCE_READER_ANY_STREAM) return MF_E_INVALIDSTREAMNUMBER;
    if (source_->IsShutDown()) return MF_E_SHUTDOWN;
    // The stream can inject a failure here, which is returned synchronously before the request is
    // queued.
    if (HRESULT hr = camera_->Stream().ReadSampleResult(); FAILED(hr)) return hr;
    camera_->Stream().CountReadRequest();
    std::lock_guard lock(mutex_);
    // Each call adds one pending request; the worker completes them one at a time, in order.
    ++pending_;
    // The worker is started lazily, while mutex_ is held as StartWorker requires.
    StartWorker();
    wake_.notify_all();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Flush(DWORD streamIndex) override {
    if (!IsStreamOrAll(streamIndex)) return MF_E_INVALIDSTREAMNUMBER;
    kysim::CameraStream& stream = camera_->Stream();
    HRESULT hr = stream.FlushResult();
    if (FAILED(hr)) return hr;
    stream.CountFlush();
    {
      std::lock_guard lock(mutex_);
      // Pending requests are dropped without callbacks, and bumping the generation cancels the
      // request the worker may be waiting on; OnFlush is queued so the worker calls it after any
      // completion already in progress.
      pending_ = 0;
      ++flushGeneration_;
      if (callback_ != nullptr) {
        flushed_.push_back(streamIndex);
        StartWorker();
      }
      wake_.notify_all();
    }
    // stream.Wake runs after mutex_ is released, to rouse a worker blocked in the stream's own
    // wait for held reads or pacing.
    stream.Wake();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD streamIndex, REFGUID service, REFIID riid,
                                                LPVOID* object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only the media source itself is served, under GUID_NULL; the request is forwarded to the
    // source's QueryInterface.
    if (streamIndex == MF_SOURCE_READER_MEDIASOURCE && service == GUID_NULL) {
      return source_->QueryInterface(riid, object);
    }
    return MF_E_UNSUPPORTED_SERVICE;
  }

  HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT*) override {
    return MF_E_ATTRIBUTENOTFOUND;
  }

 private:
  ~SimulatedSourceReader() {
    {
      std::lock_guard lock(mutex_);
      // stopping_ is set and both the condition variable and the stream are woken, so the worker
      // leaves any wait before it is joined and the objects it uses are released.
      stopping_ = true;
      wake_.notify_all();
    }
    camera_->Stream().Wake();
    if (worker_.joinable()) {
      // A forked child released a reader of its parent: the worker stayed in
      // the parent and can never be joined here.
      if (workerProcess_ == getpid()) {
        worker_.join();
      } else {
        // Destroying a joinable std::thread calls std::terminate, so in a forked child the thread
        // object is moved to a leaked heap thread, and a leaked shared_ptr copy keeps the sync
        // block alive.
        new std::thread(std::move(worker_));
        new std::shared_ptr<Sync>(sync_);
      }
    }
    // The stream's record of this reader's type is cleared after the join, so the worker cannot
    // set it again afterwards.
    camera_->Stream().ClearStreamingType(this);
    if (prepared_ != nullptr) prepared_->Release();
    // Unless asked otherwise, a reader takes its source down with it.
    if (!keepSourceRunning_) source_->Shutdown();
    source_->Release();
    if (callback_ != nullptr) callback_->Release();
  }

  // The caller holds mutex_.
  void StartWorker() {
    // There is one worker per reader; the pid is recorded so the destructor can tell whether it
    // runs in a forked child.
    if (!worker_.joinable()) {
      worker_ = std::thread([this] { Run(); });
      workerProcess_ = getpid();
    }
  }

  void Run() {
    pthread_setname_np(pthread_self(), kysim::kStreamThreadName);
    // The generator and the buffer pool are local to the worker, so frames are drawn and buffers
    // recycled without locking.
    kysim::FrameGenerator generator;
    platform_linux::BufferPool pool;
    kysim::CameraStream& stream = camera_->Stream();
    for (;;) {
      uint64_t generation = 0;
      {
        std::unique_lock lock(mutex_);
        // The worker wakes for stop, a pending read or a queued flush; flushes are answered first,
        // one per loop turn, with mutex_ released during the callback so the application may call
        // back into the reader.
        wake_.wait(lock, [this] { return stopping_ || pending_ > 0 || !flushed_.empty(); });
        if (stopping_) return;
        if (!flushed_.empty()) {
          DWORD streamIndex = flushed_.front();
          flushed_.pop_front();
          lock.unlock();
          callback_->OnFlush(streamIndex);
          continue;
        }
        // The generation is captured so that any later Flush cancels this request's waits.
        generation = flushGeneration_;
      }
      // The flags are atomic, so this predicate reads them without mutex_ inside the stream's own
      // wait.
      auto cancelled = [this, generation] { return stopping_.load() || flushGeneration_.load() != generation; };

      // A held request stays pending until it is released or the camera goes.
      while (!cancelled() && camera_->Connected() && stream.ReadsHeld()) {
        stream.WaitUntil(Clock::now() + kPollSlice, cancelled);
      }
      // The type is sampled after the hold, so this frame uses whatever type is current at that
      // moment.
      const kysim::NativeMediaType type = Current();
      const FrameClock cadence(type);
      // Frame k leaves the camera at start + k × period; the newest frame made
      // and not yet delivered goes out, the ones before it are lost.
      uint64_t index = nextIndex_;
      if (stream.Paced()) {
        Clock::time_point now = Clock::now();
        if (!cadenceRunning_) {
          // The stream starts now, or pacing was switched on again: frame `index` is due at once.
          cadenceStart_ = now - cadence.Due(index);
          cadenceRunning_ = true;
        }
        // For example, at 30/1 with index 0, the start is set to now; 100 ms later NewestAt gives
        // 3, so frames 1 and 2 are lost and frame 3 is due at 100 ms.
        index = std::max(index, cadence.NewestAt(now - cadenceStart_));
        Clock::time_point due = cadenceStart_ + cadence.Due(index);
        // The wait ends early on cancel, unplug or pacing switched off; each slice is capped at
        // kPollSlice so an unplug is noticed without a signal.
        while (!cancelled() && camera_->Connected() && stream.Paced() && Clock::now() < due) {
          stream.WaitUntil(std::min(due, Clock::now() + kPollSlice), cancelled);
        }
        // If pacing was switched off during the wait, the index falls back to the next undelivered
        // frame, so no frames count as lost.
        if (!stream.Paced()) index = nextIndex_;
      }
      // With pacing off the cadence stops, so turning pacing on again restarts timing at the next
      // frame instead of counting the gap as lost frames.
      cadenceRunning_ = cadenceRunning_ && stream.Paced();

      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // A flush during the waits (a new generation), or pending_ having dropped to zero,
        // abandons this turn without a callback; otherwise one request is consumed.
        if (flushGeneration_ != generation || pending_ == 0) continue;
        --pending_;
      }
      Complete(generator, pool, type, cadence, index);
    }
  }

  // Frame times of a type: periods of exactly denominator / numerator seconds.
  class FrameClock {
   public:
    // A type with a zero numerator or denominator falls back to 30/1.
    explicit FrameClock(const kysim::NativeMediaType& type)
        : numerator_(type.frameRateNumerator != 0 && type.frameRateDenominator != 0 ? type.frameRateNumerator : 30),
          denominator_(type.frameRateNumerator != 0 && type.frameRateDenominator != 0 ? type.frameRateDenominator
                                                                                       : 1) {}
    // When frame `index` is made, after the stream's start.
    std::chrono::nanoseconds Due(uint64_t index) const {
      // __int128 keeps index × 1e9 × denominator from overflowing 64 bits; e.g. at 30000/1001,
      // frame 1 is due at 33366666 ns.
      return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<__int128>(index) * 1'000'000'000 *
                                                           denominator_ / numerator_));
    }
    // The newest frame made by `elapsed` after the start.
    uint64_t NewestAt(std::chrono::nanoseconds elapsed) const {
      if (elapsed.count() <= 0) return 0;
      // The result rounds down: at 30/1, 49 ms elapsed gives frame 1 and 70 ms gives frame 2.
      return static_cast<uint64_t>(static_cast<__int128>(elapsed.count()) * numerator_ /
                                   (static_cast<__int128>(denominator_) * 1'000'000'000));
    }
    // Sample times and durations count 100 ns units.
    LONGLONG SampleTime(uint64_t index) const { return Due(index).count() / 100; }
    // The period is frame 1's due time, e.g. 33333333 ns at 30/1, which is 333333 in 100 ns sample
    // units.
    std::chrono::nanoseconds Period() const { return Due(1); }

   private:
    uint64_t numerator_;
    uint64_t denominator_;
  };

  kysim::NativeMediaType Current() {
    // current_ is copied under mutex_, since SetCurrentMediaType may change it from another
    // thread.
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Completes one request on this thread with frame `index` of the stream.
  void Complete(kysim::FrameGenerator& generator, platform_linux::BufferPool& pool,
                const kysim::NativeMediaType& type, const FrameClock& cadence, uint64_t index) {
    // The timestamp comes from the frame index, not the wall clock, so lost frames leave a gap in
    // the sample times.
    const LONGLONG timestamp = cadence.SampleTime(index);
    auto fail = [&](HRESULT status) {
      callback_->OnReadSample(status, 0, MF_SOURCE_READERF_ERROR, timestamp, nullptr);
    };
    // Removal and shutdown take precedence over the stream's scripted outcome and leave it
    // untaken.
    if (!camera_->Connected()) return fail(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED);
    if (source_->IsShutDown()) return fail(MF_E_SHUTDOWN);

    using Kind = kysim::ReadOutcome::Kind;
    kysim::CameraStream& stream = camera_->Stream();
    // One scripted outcome is taken per completed request.
    kysim::ReadOutcome outcome = stream.TakeReadOutcome();
    switch (outcome.kind) {
      case Kind::Failure:
        return fail(outcome.status);
      case Kind::NoSample:
        // Stream ticks and end of stream carry no sample and leave nextIndex_ unchanged.
        callback_->OnReadSample(S_OK, 0, MF_SOURCE_READERF_STREAMTICK, timestamp, nullptr);
        return;
      case Kind::EndOfStream:
        callback_->OnReadSample(S_OK, 0, MF_SOURCE_READERF_ENDOFSTREAM, timestamp, nullptr);
        return;
      default:
        break;
    }

    // dropped counts the frames skipped by pacing, e.g. nextIndex_ 5 and index 8 give 3, and is
    // passed to the stream's frame numbering.
    const uint64_t dropped = index - nextIndex_;
    const uint64_t number = stream.NextFrameNumber(dropped);
    nextIndex_ = index + 1;
    // The camera sets its stream registers once per type it starts, not per frame.
    if (!startedType_ || !SameType(*startedType_, type)) {
      camera_->StartStream(type);
      startedType_ = type;
    }
    platform_linux::LockFault fault;
    // Lock-failure outcomes become a LockFault for the pooled buffer, and a contiguous-buffer
    // failure becomes the status given to the sample; other kinds leave both clear.
    if (outcome.kind == Kind::LockFails) fault = {outcome.status, 0};
    if (outcome.kind == Kind::RelockFails) fault = {outcome.status, 1};
    HRESULT contiguousResult = outcome.kind == Kind::ContiguousBufferFails ? outcome.status : S_OK;

    IMFMediaBuffer* buffer = nullptr;
    HRESULT hr = S_OK;
    // The camera's controls as they are now decide how this frame looks.
    generator.SetPicture(kysim::PictureOf(*camera_));
    // Prepared frames are used only for plain Frame outcomes; faulted and oversize outcomes are
    // always drawn.
    if (outcome.kind == Kind::Frame && stream.PreparedFrames()) {
      hr = PreparedBuffer(generator, type, number, &buffer);
    } else {
      hr = DrawnBuffer(generator, pool, type, number, outcome, fault, &buffer);
    }
    IMFSample* sample = nullptr;
    // Each step runs only if the one before succeeded; the local buffer reference is dropped once
    // the sample holds its own, or on failure.
    if (SUCCEEDED(hr)) hr = platform_linux::CreateSample(contiguousResult, &sample);
    if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer);
    if (buffer != nullptr) buffer->Release();
    if (FAILED(hr)) {
      if (sample != nullptr) sample->Release();
      return fail(hr);
    }
    sample->SetSampleTime(timestamp);
    sample->SetSampleDuration(cadence.Period().count() / 100);
    // The camera's own frame count and time stamp see every frame made.
    for (uint64_t i = 0; i <= dropped; ++i) camera_->FrameDelivered(cadence.Period());
    // Records the format this reader now streams, keyed by this reader; the destructor clears it.
    stream.SetStreamingType(this, {type.subtype, type.width, type.height, type.frameRateNumerator,
                                   type.frameRateDenominator});
    // The reader's sample reference is released right after the callback, so the pooled buffer
    // comes back once the callback lets go of the sample.
    callback_->OnReadSample(S_OK, 0, 0, timestamp, sample);
    sample->Release();
  }

  // A pooled buffer with the frame drawn into it.
  HRESULT DrawnBuffer(kysim::FrameGenerator& generator, platform_linux::BufferPool& pool,
                      const kysim::NativeMediaType& type, uint64_t number, const kysim::ReadOutcome& outcome,
                      const platform_linux::LockFault& fault, IMFMediaBuffer** buffer) {
    size_t capacity = kysim::FrameGenerator::Capacity(type);
    // A capacity of 0 means the generator cannot draw this type.
    if (capacity == 0) return MF_E_INVALIDMEDIATYPE;
    const bool oversize = outcome.kind == kysim::ReadOutcome::Kind::OversizeFrame;
    // An oversize frame is width × height × 3 plus the outcome's extra bytes, e.g. 640×480 with 16
    // extra gives 921616; the bytes past the drawn frame are zeroed.
    const size_t oversizeLength = static_cast<size_t>(type.width) * type.height * 3 + outcome.extraBytes;
    if (oversize) capacity = std::max(capacity, oversizeLength);
    // Buffer lengths are DWORDs, so any capacity above the DWORD maximum is refused.
    if (capacity > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    BYTE* data = nullptr;
    HRESULT hr = pool.Acquire(static_cast<DWORD>(capacity), fault, buffer, &data);
    if (FAILED(hr)) return hr;
    size_t length = generator.GenerateInto(type, number, data, capacity);
    if (length == 0) return MF_E_INVALIDMEDIATYPE;
    if (oversize) {
      std::memset(data + length, 0, oversizeLength - length);
      length = oversizeLength;
    }
    return (*buffer)->SetCurrentLength(static_cast<DWORD>(length));
  }

  // The one prepared frame of the type, drawn when the type is first seen.
  HRESULT PreparedBuffer(kysim::FrameGenerator& generator, const kysim::NativeMediaType& type, uint64_t number,
                         IMFMediaBuffer** buffer) {
    // The cached buffer is reused while subtype and frame size match, whatever the frame rate;
    // every sample gets the same buffer with an added reference, drawn from the frame number of
    // its first use.
    bool sameType = prepared_ != nullptr && preparedType_.subtype == type.subtype &&
                    preparedType_.width == type.width && preparedType_.height == type.height;
    if (!sameType) {
      if (prepared_ != nullptr) prepared_->Release();
      prepared_ = nullptr;
      std::vector<uint8_t> frame = generator.Generate(type, number);
      if (frame.empty()) return MF_E_INVALIDMEDIATYPE;
      HRESULT hr = platform_linux::CreateFilledBuffer(frame.data(), static_cast<DWORD>(frame.size()), S_OK,
                                                      &prepared_);
      if (FAILED(hr)) return hr;
      preparedType_ = type;
    }
    prepared_->AddRef();
    *buffer = prepared_;
    return S_OK;
  }

  // Each of these raw pointers has a reference taken in the constructor and released in the
  // destructor.
  SimulatedMediaSource* source_;
  std::shared_ptr<kysim::CameraDevice> camera_;
  IMFSourceReaderCallback* callback_;
  // When false, the destructor shuts the source down.
  const bool keepSourceRunning_;

  // On the heap: a forked child that releases the reader leaves them behind
  // with the parent's worker, which may be waiting on them.
  struct Sync {
    std::mutex mutex;
    std::condition_variable wake;
  };
  // sync_ must be declared before the two references, which are bound to its members during
  // construction; the block can outlive the reader.
  std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
  std::mutex& mutex_ = sync_->mutex;
  std::condition_variable& wake_ = sync_->wake;
  kysim::NativeMediaType current_;
  bool selected_ = true;
  // Counts requests accepted by ReadSample that are not yet completed or flushed.
  int pending_ = 0;
  std::deque<DWORD> flushed_;  // flushes whose OnFlush is still due
  // These two are atomic because the worker's cancel predicate reads them without mutex_.
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> flushGeneration_{0};
  std::thread worker_;
  pid_t workerProcess_ = 0;  // the process the worker runs in

  // The worker's own.
  uint64_t nextIndex_ = 0;  // the stream's next frame not yet delivered or lost
  Clock::time_point cadenceStart_;
  bool cadenceRunning_ = false;
  // This owned reference is released when the type changes and in the destructor.
  IMFMediaBuffer* prepared_ = nullptr;
  kysim::NativeMediaType preparedType_;
  std::optional<kysim::NativeMediaType> startedType_;  // the type this reader's stream runs with
};

}  // namespace

HRESULT MFStartup(ULONG, DWORD) {
  // MFStartup and MFShutdown only adjust the counter.
  ++startupCount;
  return S_OK;
}

HRESULT MFShutdown() {
  --startupCount;
  return S_OK;
}

HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* mediaSource, IMFAttributes* attributes,
                                            IMFSourceReader** sourceReader) {
  if (mediaSource == nullptr || sourceReader == nullptr) return E_POINTER;
  *sourceReader = nullptr;
  // Only sources made by CreateSimulatedMediaSource pass the cast; any other IMFMediaSource gives
  // E_INVALIDARG.
  auto* source = dynamic_cast<SimulatedMediaSource*>(mediaSource);
  if (source == nullptr) return E_INVALIDARG;
  if (source->IsShutDown()) return MF_E_SHUTDOWN;
  if (!source->Camera()->Connected()) return MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED;
  // The stream can inject a failure of reader creation.
  HRESULT hr = source->Camera()->Stream().ReaderCreationResult();
  if (FAILED(hr)) return hr;

  IMFSourceReaderCallback* callback = nullptr;
  bool keepSourceRunning = false;
  if (attributes != nullptr) {
    hr = attributes->GetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, IID_IMFSourceReaderCallback,
                                reinterpret_cast<void**>(&callback));
    // A missing callback attribute is accepted and gives a reader without a callback, which then
    // answers ReadSample with E_NOTIMPL.
    if (FAILED(hr) && hr != MF_E_ATTRIBUTENOTFOUND) return hr;
    // The attribute's value is taken directly as keepSourceRunning, with FALSE as the default.
    keepSourceRunning = MFGetAttributeUINT32(attributes, MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN, FALSE);
  }
  // nothrow new turns an allocation failure into E_OUTOFMEMORY, after the callback reference from
  // GetUnknown has been dropped.
  auto* reader = new (std::nothrow) SimulatedSourceReader(source, callback, keepSourceRunning);
  if (callback != nullptr) callback->Release();  // the reader holds its own reference
  if (reader == nullptr) return E_OUTOFMEMORY;
  *sourceReader = reader;
  return S_OK;
}
