/*
 * Asynchronous callback of a Media Foundation source reader and the hand-off point between the
 * reader's thread and the capturing thread. A capture runs BeginRequest, then the caller's read
 * request (or RequestNotMade when it cannot be made), then WaitForSample or WaitForFirstSample,
 * then CopyFrame or GetResultStatus. In between, OnReadSample takes lock_, stores the frame (held
 * in its sample or copied into store_) with its status and signals event_. DiscardReads cancels
 * reads through Flush and waits for OnFlush to signal flushed_, and answers that arrive during the
 * flush are thrown away.
 */
#include "core/media/source_reader_cb.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/logging/ky_logger.h"

namespace {

// Holds the callback's critical section for one scope.
class SectionLock {
 public:
  // Entered on construction and left on destruction, so every return path, the early ones
  // included, releases the section.
  explicit SectionLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~SectionLock() { LeaveCriticalSection(&section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

}  // namespace

// The callback owns event: the destructor and SetEventHandle close it. flushed_ is auto-reset and
// may be null if creation fails, and every use checks for that.
SourceReaderCB::SourceReaderCB(HANDLE event) : event_(event), flushed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
}

SourceReaderCB::~SourceReaderCB() {
  DropFrame();
  if (event_ != nullptr) CloseHandle(event_);
  if (flushed_ != nullptr) CloseHandle(flushed_);
  DeleteCriticalSection(&lock_);
}

HRESULT SourceReaderCB::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFSourceReaderCallback)) {
    *object = static_cast<IMFSourceReaderCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG SourceReaderCB::AddRef() { return ++references_; }

ULONG SourceReaderCB::Release() {
  // Deletes itself when the last reference goes, so nothing may touch the object after a Release
  // that returned 0.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT SourceReaderCB::OnReadSample(HRESULT status, DWORD /*streamIndex*/, DWORD streamFlags, LONGLONG /*timestamp*/,
                                     IMFSample* sample) {
  SectionLock lock(lock_);
  if (flushing_) {
    // Asked for before a type change: its frame is of the old type. That the
    // device has left still holds.
    if (FAILED(status)) status_ = status;
    // No frame is stored and event_ is not signalled, so a waiter never sees an answer for a
    // cancelled read.
    if (outstanding_ > 0) --outstanding_;
    return S_OK;
  }
  if (FAILED(status)) {
    std::printf("Source Reader error: 0x%X\n", static_cast<unsigned>(status));
    status_ = status;
  } else if (sample == nullptr) {
    // A success with no sample stores S_FALSE, which the waiter gets back as its status.
    status_ = S_FALSE;
  } else {
    IMFMediaBuffer* buffer = nullptr;
    HRESULT hr = sample->ConvertToContiguousBuffer(&buffer);
    if (SUCCEEDED(hr)) {
      DWORD maxLength = 0;
      buffer->GetMaxLength(&maxLength);
      // expectedSize_ assumes 2 bytes per pixel; a mismatch is only traced and the frame is still
      // taken.
      if (static_cast<int>(maxLength) != expectedSize_) {
        KY_TRACE("Buffer size is not correct! Buffer Size: %d, Expected Size: %d", static_cast<int>(maxLength),
                 expectedSize_);
      }
      BYTE* data = nullptr;
      DWORD currentLength = 0;
      hr = buffer->Lock(&data, nullptr, &currentLength);
      if (FAILED(hr)) {
        KY_ERROR("Buffer Lock FAIL!");
        buffer->Release();
      } else if (copyFrames_) {
        hr = StoreCopy(data, currentLength);
        buffer->Unlock();
        buffer->Release();
      } else {
        // The frame stays where it is until it is taken, replaced or dropped.
        buffer->Unlock();
        // Replaces any frame not yet taken. The buffer keeps the reference
        // ConvertToContiguousBuffer gave it and the sample gets its own; DropFrame releases both.
        DropFrame();
        heldBuffer_ = buffer;
        heldSample_ = sample;
        heldSample_->AddRef();
        hasFrame_ = true;
        frameLength_ = static_cast<int>(currentLength);
      }
    }
    status_ = hr;
  }
  if ((streamFlags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) endOfStream_ = 1;
  if (outstanding_ > 0) --outstanding_;
  // answered_ marks a signal not yet waited for, and BeginRequest refuses new requests while it is
  // set.
  answered_ = true;
  // Signalled under the lock: a stop may replace and close the event meanwhile.
  if (event_ != nullptr) SetEvent(event_);
  return S_OK;
}

HRESULT SourceReaderCB::StoreCopy(const BYTE* data, DWORD length) {
  DropFrame();
  // A work-queue thread must not throw; a frame that cannot be stored is a failed read.
  try {
    // store_ only grows, so it is reused for every later frame of equal or smaller size.
    if (store_.size() < length) store_.resize(length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (length > 0) std::memcpy(store_.data(), data, length);
  hasFrame_ = true;
  frameLength_ = static_cast<int>(length);
  return S_OK;
}

void SourceReaderCB::DropFrame() {
  if (heldBuffer_ != nullptr) {
    heldBuffer_->Release();
    heldBuffer_ = nullptr;
  }
  if (heldSample_ != nullptr) {
    heldSample_->Release();
    heldSample_ = nullptr;
  }
  hasFrame_ = false;
  withheld_ = false;
  frameLength_ = 0;
}

HRESULT SourceReaderCB::OnFlush(DWORD /*streamIndex*/) {
  SectionLock lock(lock_);
  if (flushing_) {
    flushing_ = false;
    // Cancelled requests are never answered.
    outstanding_ = 0;
  }
  if (flushed_ != nullptr) SetEvent(flushed_);
  return S_OK;
}

void SourceReaderCB::ForgetAnswer() {
  // A zero-timeout wait takes up the signal of an answer nobody waited for, so the next wait does
  // not return at once for a dropped frame.
  if (answered_ && event_ != nullptr) WaitForSingleObject(event_, 0);
  answered_ = false;
  DropFrame();
}

HRESULT SourceReaderCB::DiscardReads(IMFSourceReader* reader, bool requestMade, DWORD milliseconds) {
  bool flush = false;
  {
    SectionLock lock(lock_);
    // Flushes when a request was just made, one is still unanswered, or an earlier flush timed
    // out; flushing_ is set before Flush so answers arriving meanwhile are discarded.
    flush = reader != nullptr && (requestMade || outstanding_ > 0 || flushing_);
    if (flush) {
      // flushed_ is reset only for a new flush. After a timeout it is kept, so the late OnFlush of
      // the earlier flush still ends the next wait.
      if (!flushing_ && flushed_ != nullptr) ResetEvent(flushed_);
      flushing_ = true;
    }
    ForgetAnswer();
  }
  if (flush) {
    HRESULT hr = reader->Flush(MF_SOURCE_READER_ALL_STREAMS);
    if (FAILED(hr)) {
      // Nothing was cancelled: the outstanding answer is still to come and to be waited for.
      SectionLock lock(lock_);
      flushing_ = false;
      return hr;
    }
    // On timeout flushing_ stays true, so the next DiscardReads flushes again and later answers
    // are still dropped.
    if (flushed_ == nullptr || WaitForSingleObject(flushed_, milliseconds) != WAIT_OBJECT_0) {
      return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
  }
  SectionLock lock(lock_);
  // Drops a frame answered between the first ForgetAnswer and the end of the flush.
  ForgetAnswer();
  return S_OK;
}

HRESULT SourceReaderCB::OnEvent(DWORD /*streamIndex*/, IMFMediaEvent* /*event*/) { return S_OK; }

bool SourceReaderCB::BeginRequest() {
  SectionLock lock(lock_);
  // A second request would be answered after the first one's signal was
  // taken: its frame would be one read late, its signal one without a frame.
  if (outstanding_ > 0 || answered_) return false;
  // Counted before it is made: the answer may come before ReadSample returns.
  ++outstanding_;
  return true;
}

// Undoes BeginRequest's count when the request could not be made, so later requests are not
// refused.
void SourceReaderCB::RequestNotMade() {
  SectionLock lock(lock_);
  if (outstanding_ > 0) --outstanding_;
}

HRESULT SourceReaderCB::WaitForSample(DWORD milliseconds, BOOL* endOfStream) {
  return Wait(milliseconds, endOfStream, false);
}

HRESULT SourceReaderCB::WaitForFirstSample(DWORD milliseconds) { return Wait(milliseconds, nullptr, true); }

HRESULT SourceReaderCB::Wait(DWORD milliseconds, BOOL* endOfStream, bool firstSample) {
  if (endOfStream != nullptr) *endOfStream = FALSE;
  HANDLE event = nullptr;
  {
    SectionLock lock(lock_);
    // Only the handle is read under the lock; waiting while holding it would block OnReadSample,
    // which signals under the same lock.
    event = event_;
  }
  DWORD wait = WaitForSingleObject(event, milliseconds);
  // A null or closed event fails the wait, and its error is returned.
  if (wait == WAIT_TIMEOUT) return E_PENDING;
  if (wait != WAIT_OBJECT_0) return HRESULT_FROM_WIN32(GetLastError());
  SectionLock lock(lock_);
  answered_ = false;
  // The first frame is marked withheld, so CopyFrame refuses it and the next DropFrame discards
  // it.
  if (firstSample && hasFrame_) withheld_ = true;
  if (endOfStream != nullptr) *endOfStream = endOfStream_ != 0 ? TRUE : FALSE;
  return status_;
}

int SourceReaderCB::CopyFrame(uint8_t* buffer, int* length) {
  SectionLock lock(lock_);
  // Returns 0 with the frame copied and consumed, -1 otherwise. The buffer's capacity is not
  // passed in: frameBound_, set by SetExpectedFormat or SetFrameBound, stands for it.
  if (buffer == nullptr || !hasFrame_ || withheld_ || frameLength_ <= 0) return -1;
  if (frameLength_ > frameBound_) {
    KY_ERROR("Frame of %d bytes exceeds the buffer of %d bytes, frame dropped", frameLength_,
             static_cast<int>(std::min<int64_t>(frameBound_, INT_MAX)));
    DropFrame();
    return -1;
  }
  int taken = frameLength_;
  if (heldBuffer_ != nullptr) {
    BYTE* data = nullptr;
    DWORD currentLength = 0;
    HRESULT hr = heldBuffer_->Lock(&data, nullptr, &currentLength);
    if (FAILED(hr)) {
      // This platform does not let a buffer be held: later frames are copied on arrival.
      KY_ERROR("Held buffer Lock FAIL! (0x%X), frame dropped; frames are copied from now on",
               static_cast<unsigned>(hr));
      // From here on OnReadSample copies each frame inside the callback instead of holding it.
      copyFrames_ = true;
      DropFrame();
      return -1;
    }
    // Its sample is held too, so nothing refills it; still, never read past what it holds.
    taken = std::min(taken, static_cast<int>(currentLength));
    if (taken > 0) std::memcpy(buffer, data, static_cast<size_t>(taken));
    heldBuffer_->Unlock();
    if (taken <= 0) {
      DropFrame();
      return -1;
    }
  } else {
    std::memcpy(buffer, store_.data(), static_cast<size_t>(taken));
  }
  if (length != nullptr) *length = taken;
  DropFrame();
  return 0;
}

int SourceReaderCB::GetResultStatus() {
  HRESULT status;
  {
    SectionLock lock(lock_);
    status = status_;
  }
  int result;
  // Every status maps to a negative code and is logged as an error; S_OK also comes out as -1.
  if (status == MF_E_HW_MFT_FAILED_START_STREAMING) {
    result = -2;
    KY_ERROR("MF_E_HW_MFT_FAILED_START_STREAMING: KY_ERROR=%d", result);
  } else if (status == MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED) {
    result = -3;
    KY_ERROR("MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: KY_ERROR=%d", result);
  } else {
    result = -1;
    KY_ERROR("m_hrStatus=0x%x, KY_ERROR=%d", static_cast<unsigned>(status), result);
  }
  return result;
}

int64_t WholeFrameBytes(const KxFormat& format) {
  const int64_t width = format.width;
  const int64_t height = format.height;
  switch (format.format) {
    case KX_IMAGE_FORMAT_YUY2:
    case KX_IMAGE_FORMAT_UYVY:
      // For example, YUY2 at 640×480 is 614400 bytes.
      return width * height * 2;
    case KX_IMAGE_FORMAT_NV12:
      // Full-size luma, then one interleaved chroma pair per 2 × 2 block.
      return width * height + ((width + 1) / 2) * ((height + 1) / 2) * 2;
    default:
      // MJPG and every other format are bounded at 3 bytes per pixel.
      return width * height * 3;
  }
}

void SourceReaderCB::SetExpectedFormat(const KxFormat& format) {
  SectionLock lock(lock_);
  expectedFormat_ = format;
  int64_t pixels = static_cast<int64_t>(format.width) * format.height;
  // Clamped because the product reaches about 8.6e9 at 65535×65535, which would not fit the int
  // used only for the traced comparison.
  expectedSize_ = static_cast<int>(std::min<int64_t>(pixels * 2, INT_MAX));
  frameBound_ = WholeFrameBytes(format);
}

void SourceReaderCB::SetFrameBound(uint32_t width, uint32_t height) {
  SectionLock lock(lock_);
  frameBound_ = static_cast<int64_t>(width) * height * 3;
}

void SourceReaderCB::SetEventHandle(HANDLE event) {
  SectionLock lock(lock_);
  // The old handle is closed unless it is the same one. answered_ is cleared only on a change,
  // because a signal of the old event cannot be waited for through the new one.
  if (event_ != nullptr && event_ != event) CloseHandle(event_);
  if (event_ != event) answered_ = false;
  event_ = event;
}
