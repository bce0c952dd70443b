// The video streaming side of a simulated camera: how it answers read
// requests, the fault knobs of its stream, and what it has been asked.
// The stand-in's activation objects and source readers consult it; tests set
// it through CameraDevice::Stream().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/com.h"
#include "platform/export.h"

namespace kysim {

// The name each source reader's worker thread carries (at most 15 characters,
// the limit of a Linux thread name), so a profiler tells the simulated
// cameras' CPU time from that of the program that reads them.
constexpr char kStreamThreadName[] = "kysim-stream";

// How the camera answers one read request.
struct ReadOutcome {
  enum class Kind {
    Frame,                  // the next frame of the test pattern
    Failure,                // completes with `status`, no sample
    NoSample,               // completes with S_OK and no sample
    EndOfStream,            // completes with the end-of-stream flag, no sample
    ContiguousBufferFails,  // a sample whose contiguous buffer cannot be had (`status`)
    LockFails,              // a sample whose buffer cannot be locked (`status`)
    RelockFails,            // a sample whose buffer can be locked once, not again (`status`)
    OversizeFrame,          // a frame `extraBytes` longer than width × height × 3 of its format
  };
  Kind kind = Kind::Frame;
  HRESULT status = S_OK;
  uint32_t extraBytes = 0;

  static ReadOutcome Frame() { return {}; }
  static ReadOutcome Failure(HRESULT status) { return {Kind::Failure, status, 0}; }
  static ReadOutcome NoSample() { return {Kind::NoSample, S_OK, 0}; }
  static ReadOutcome EndOfStream() { return {Kind::EndOfStream, S_OK, 0}; }
  static ReadOutcome ContiguousBufferFails(HRESULT status) { return {Kind::ContiguousBufferFails, status, 0}; }
  static ReadOutcome LockFails(HRESULT status) { return {Kind::LockFails, status, 0}; }
  static ReadOutcome RelockFails(HRESULT status) { return {Kind::RelockFails, status, 0}; }
  static ReadOutcome OversizeFrame(uint32_t extraBytes) { return {Kind::OversizeFrame, S_OK, extraBytes}; }
};

// Another application holds the camera: reads fail to start streaming.
constexpr HRESULT kStartStreamingFailed = static_cast<HRESULT>(0xC00D3704u);  // MF_E_HW_MFT_FAILED_START_STREAMING
// The camera went away while streaming.
constexpr HRESULT kRecordingDeviceGone = static_cast<HRESULT>(0xC00D3EA2u);  // MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED

// The media type a reader streams with: subtype, frame size and rate.
struct StreamedType {
  GUID subtype{};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRateNumerator = 0;
  uint32_t frameRateDenominator = 0;
};

class KYVERO_EXPORT CameraStream {
 public:
  // Paced (the default), the camera makes frame k of a stream at start + k ×
  // period, from its first read request on: a read gets the newest frame
  // made and not yet delivered, or waits for the next one; frames a slow
  // reader missed are dropped. Unpaced, each read gets the next frame at once
  // (tests and benchmarks).
  void SetPacing(bool paced);
  bool Paced() const;

  // Prepared frames: the camera hands out one frame drawn once, over and over,
  // instead of drawing each; what is left is the cost of the transport.
  void SetPreparedFrames(bool prepared);
  bool PreparedFrames() const;

  // Outcomes for the next read requests, one each, in order.
  void QueueReadOutcome(const ReadOutcome& outcome);
  // The outcome of every read once the queue is empty; a frame at first.
  void SetReadOutcome(const ReadOutcome& outcome);

  // While held, read requests stay pending; releasing completes them late.
  void HoldReads(bool held);
  bool ReadsHeld() const;

  // While held, activating the camera's media source (opening it) waits;
  // releasing lets the waiting activations go on. A removed camera is not waited for.
  void HoldActivation(bool held);
  bool ActivationHeld() const;
  // Activations waiting for the release now.
  int ActivationsWaiting() const;

  // The media type of the running stream: set by the reader that delivered
  // the last frame, none once that reader is gone or before any frame.
  std::optional<StreamedType> StreamingType() const;

  // Failures of the platform calls around the stream; S_OK clears each.
  void FailActivation(HRESULT result);
  void FailReaderCreation(HRESULT result);
  void FailFlush(HRESULT result);
  HRESULT ActivationResult() const;
  HRESULT ReaderCreationResult() const;
  HRESULT FlushResult() const;
  // ReadSample itself fails with the result, before any request is made.
  void FailReadSample(HRESULT result);
  HRESULT ReadSampleResult() const;

  // What the camera has seen.
  uint64_t ReadRequests() const;
  // Frames made while streaming (the number in the last picture delivered),
  // delivered to a reader, and made but dropped because the reader was late.
  uint64_t FramesMade() const;
  uint64_t FramesDelivered() const;
  uint64_t FramesDropped() const;
  uint64_t Activations() const;
  uint64_t Flushes() const;

  // --- Used by the platform stand-in. ---
  void CountReadRequest();
  void CountActivation();
  void CountFlush();
  // Waits while activation is held and `connected()` holds.
  void WaitWhileActivationHeld(const std::function<bool()>& connected);
  void SetStreamingType(const void* reader, const StreamedType& type);
  void ClearStreamingType(const void* reader);
  // The outcome for the read being completed now.
  ReadOutcome TakeReadOutcome();
  // The number of the frame about to be delivered (1, 2, ...), after
  // `dropped` frames that were made and missed.
  uint64_t NextFrameNumber(uint64_t dropped = 0);
  // Sleeps until `deadline`, until `done()` holds or until a knob of this
  // stream changes, whichever comes first; `done` runs under the stream's lock.
  void WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);
  // Wakes every WaitUntil so that it checks its condition again.
  void Wake();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t version_ = 0;  // counts knob changes and wake-ups
  bool paced_ = true;
  bool prepared_ = false;
  bool held_ = false;
  bool activationHeld_ = false;
  int activationsWaiting_ = 0;
  const void* streamingReader_ = nullptr;
  StreamedType streamingType_;
  std::deque<ReadOutcome> queued_;
  ReadOutcome lasting_;
  HRESULT activationResult_ = S_OK;
  HRESULT readerCreationResult_ = S_OK;
  HRESULT flushResult_ = S_OK;
  HRESULT readSampleResult_ = S_OK;
  uint64_t readRequests_ = 0;
  uint64_t framesMade_ = 0;
  uint64_t framesDelivered_ = 0;
  uint64_t framesDropped_ = 0;
  uint64_t activations_ = 0;
  uint64_t flushes_ = 0;
};

}  // namespace kysim
