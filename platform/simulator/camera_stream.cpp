/*
 * Keeps a simulated stream's knobs, fault results and counters behind one mutex; each accessor
 * locks it for a single read or write. A condition variable and a version counter let waiters
 * notice changes. SetPacing, HoldReads, HoldActivation and Wake bump the version and notify, which
 * ends any WaitUntil; the outcome, prepared-frame and failure setters wake no one. Read outcomes
 * come first from a queue, consumed one per read, then from a lasting outcome that is never
 * consumed.
 */
#include "simulator/camera_stream.h"

namespace kysim {

void CameraStream::SetPacing(bool paced) {
  std::lock_guard lock(mutex_);
  paced_ = paced;
  // Bumping the version wakes a reader sleeping in WaitUntil, so that it plans again with the new
  // pacing.
  ++version_;
  changed_.notify_all();
}

bool CameraStream::Paced() const {
  std::lock_guard lock(mutex_);
  return paced_;
}

void CameraStream::SetPreparedFrames(bool prepared) {
  std::lock_guard lock(mutex_);
  prepared_ = prepared;
}

bool CameraStream::PreparedFrames() const {
  std::lock_guard lock(mutex_);
  return prepared_;
}

void CameraStream::QueueReadOutcome(const ReadOutcome& outcome) {
  std::lock_guard lock(mutex_);
  queued_.push_back(outcome);
}

void CameraStream::SetReadOutcome(const ReadOutcome& outcome) {
  std::lock_guard lock(mutex_);
  lasting_ = outcome;
}

void CameraStream::HoldReads(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
  ++version_;
  changed_.notify_all();
}

bool CameraStream::ReadsHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void CameraStream::HoldActivation(bool held) {
  std::lock_guard lock(mutex_);
  activationHeld_ = held;
  ++version_;
  changed_.notify_all();
}

bool CameraStream::ActivationHeld() const {
  std::lock_guard lock(mutex_);
  return activationHeld_;
}

int CameraStream::ActivationsWaiting() const {
  std::lock_guard lock(mutex_);
  return activationsWaiting_;
}

void CameraStream::WaitWhileActivationHeld(const std::function<bool()>& connected) {
  std::unique_lock lock(mutex_);
  // The count stays visible to ActivationsWaiting while the thread sleeps, because wait_for
  // releases the lock.
  ++activationsWaiting_;
  // Removal is not signalled here: look again every few milliseconds.
  while (activationHeld_ && connected()) changed_.wait_for(lock, std::chrono::milliseconds(10));
  --activationsWaiting_;
}

std::optional<StreamedType> CameraStream::StreamingType() const {
  std::lock_guard lock(mutex_);
  // Once the reader has stopped the type is hidden, though streamingType_ still holds its last
  // value.
  if (streamingReader_ == nullptr) return std::nullopt;
  return streamingType_;
}

void CameraStream::SetStreamingType(const void* reader, const StreamedType& type) {
  std::lock_guard lock(mutex_);
  streamingReader_ = reader;
  streamingType_ = type;
}

void CameraStream::ClearStreamingType(const void* reader) {
  std::lock_guard lock(mutex_);
  // Only the reader that set the type may clear it, so an older reader finishing late does not
  // hide a newer reader's stream.
  if (streamingReader_ == reader) streamingReader_ = nullptr;
}

void CameraStream::FailActivation(HRESULT result) {
  std::lock_guard lock(mutex_);
  activationResult_ = result;
}

void CameraStream::FailReaderCreation(HRESULT result) {
  std::lock_guard lock(mutex_);
  readerCreationResult_ = result;
}

void CameraStream::FailFlush(HRESULT result) {
  std::lock_guard lock(mutex_);
  flushResult_ = result;
}

HRESULT CameraStream::ActivationResult() const {
  std::lock_guard lock(mutex_);
  return activationResult_;
}

HRESULT CameraStream::ReaderCreationResult() const {
  std::lock_guard lock(mutex_);
  return readerCreationResult_;
}

HRESULT CameraStream::FlushResult() const {
  std::lock_guard lock(mutex_);
  return flushResult_;
}

void CameraStream::FailReadSample(HRESULT result) {
  std::lock_guard lock(mutex_);
  readSampleResult_ = result;
}

HRESULT CameraStream::ReadSampleResult() const {
  std::lock_guard lock(mutex_);
  return readSampleResult_;
}

uint64_t CameraStream::ReadRequests() const {
  std::lock_guard lock(mutex_);
  return readRequests_;
}

uint64_t CameraStream::FramesMade() const {
  std::lock_guard lock(mutex_);
  return framesMade_;
}

uint64_t CameraStream::FramesDelivered() const {
  std::lock_guard lock(mutex_);
  return framesDelivered_;
}

uint64_t CameraStream::FramesDropped() const {
  std::lock_guard lock(mutex_);
  return framesDropped_;
}

uint64_t CameraStream::Activations() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

uint64_t CameraStream::Flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

void CameraStream::CountReadRequest() {
  std::lock_guard lock(mutex_);
  ++readRequests_;
}

void CameraStream::CountActivation() {
  std::lock_guard lock(mutex_);
  ++activations_;
}

void CameraStream::CountFlush() {
  std::lock_guard lock(mutex_);
  ++flushes_;
}

ReadOutcome CameraStream::TakeReadOutcome() {
  std::lock_guard lock(mutex_);
  // An empty queue falls back to the lasting outcome, which stays in place for every later read.
  if (queued_.empty()) return lasting_;
  ReadOutcome outcome = queued_.front();
  queued_.pop_front();
  return outcome;
}

uint64_t CameraStream::NextFrameNumber(uint64_t dropped) {
  std::lock_guard lock(mutex_);
  // Example: with 5 frames made and 2 dropped now, the made count becomes 8, dropped grows by 2
  // and delivered by 1; the returned 8 is the number of this frame.
  framesDropped_ += dropped;
  framesMade_ += dropped + 1;
  ++framesDelivered_;
  return framesMade_;
}

void CameraStream::WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  uint64_t start = version_;
  // The start version is read under the lock, so a change made after this point is never missed.
  // done also runs under the lock, and calling this stream's locking methods from it would block
  // on the non-recursive mutex.
  changed_.wait_until(lock, deadline, [&] { return version_ != start || done(); });
}

void CameraStream::Wake() {
  std::lock_guard lock(mutex_);
  // No state changes here; the bumped version alone makes each WaitUntil return so its caller
  // checks again.
  ++version_;
  changed_.notify_all();
}

}  // namespace kysim
