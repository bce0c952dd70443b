#include "core/media/source_reader_cb.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/logging/ky_logger.h"

namespace {

// Holds the callback's critical section for one scope.
class SectionLock {
 public:
  explicit SectionLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~SectionLock() { LeaveCriticalSection(&section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

}  // namespace

SourceReaderCB::SourceReaderCB(HANDLE event) : event_(event) { InitializeCriticalSection(&lock_); }

SourceReaderCB::~SourceReaderCB() {
  if (event_ != nullptr) CloseHandle(event_);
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
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT SourceReaderCB::OnReadSample(HRESULT status, DWORD /*streamIndex*/, DWORD streamFlags, LONGLONG /*timestamp*/,
                                     IMFSample* sample) {
  SectionLock lock(lock_);
  if (FAILED(status)) {
    std::printf("Source Reader error: 0x%X\n", static_cast<unsigned>(status));
    status_ = status;
  } else if (sample == nullptr) {
    status_ = S_FALSE;
  } else {
    IMFMediaBuffer* buffer = nullptr;
    HRESULT hr = sample->ConvertToContiguousBuffer(&buffer);
    if (SUCCEEDED(hr)) {
      DWORD maxLength = 0;
      buffer->GetMaxLength(&maxLength);
      if (static_cast<int>(maxLength) != expectedSize_) {
        KY_TRACE("Buffer size is not correct! Buffer Size: %d, Expected Size: %d", static_cast<int>(maxLength),
                 expectedSize_);
      }
      BYTE* data = nullptr;
      DWORD currentLength = 0;
      hr = buffer->Lock(&data, nullptr, &currentLength);
      if (FAILED(hr)) {
        KY_ERROR("Buffer Lock FAIL!");
      } else {
        // A work-queue thread must not throw; a frame that cannot be stored is a failed read.
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[currentLength > 0 ? currentLength : 1]);
        if (copy == nullptr) {
          hr = E_OUTOFMEMORY;
        } else {
          if (currentLength > 0) std::memcpy(copy.get(), data, currentLength);
          frame_ = std::move(copy);
          frameLength_ = static_cast<int>(currentLength);
        }
        buffer->Unlock();
      }
      buffer->Release();
    }
    status_ = hr;
  }
  if ((streamFlags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) endOfStream_ = 1;
  // Signalled under the lock: a stop may replace and close the event meanwhile.
  if (event_ != nullptr) SetEvent(event_);
  return S_OK;
}

HRESULT SourceReaderCB::OnFlush(DWORD /*streamIndex*/) { return S_OK; }

HRESULT SourceReaderCB::OnEvent(DWORD /*streamIndex*/, IMFMediaEvent* /*event*/) { return S_OK; }

HRESULT SourceReaderCB::WaitForSample(DWORD milliseconds, BOOL* endOfStream) {
  if (endOfStream != nullptr) *endOfStream = FALSE;
  HANDLE event = nullptr;
  {
    SectionLock lock(lock_);
    event = event_;
  }
  DWORD wait = WaitForSingleObject(event, milliseconds);
  if (wait == WAIT_TIMEOUT) return E_PENDING;
  if (wait != WAIT_OBJECT_0) return HRESULT_FROM_WIN32(GetLastError());
  SectionLock lock(lock_);
  if (endOfStream != nullptr) *endOfStream = endOfStream_ != 0 ? TRUE : FALSE;
  return status_;
}

int SourceReaderCB::CopyFrame(uint8_t* buffer, int* length) {
  SectionLock lock(lock_);
  if (buffer == nullptr || frame_ == nullptr || frameLength_ <= 0) return -1;
  if (frameLength_ > frameBound_) {
    KY_ERROR("Frame of %d bytes exceeds the buffer of %d bytes, frame dropped", frameLength_,
             static_cast<int>(std::min<int64_t>(frameBound_, INT_MAX)));
    frame_.reset();
    frameLength_ = 0;
    return -1;
  }
  std::memcpy(buffer, frame_.get(), static_cast<size_t>(frameLength_));
  if (length != nullptr) *length = frameLength_;
  frame_.reset();
  frameLength_ = 0;
  return 0;
}

int SourceReaderCB::GetResultStatus() {
  HRESULT status;
  {
    SectionLock lock(lock_);
    status = status_;
  }
  int result;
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

void SourceReaderCB::SetExpectedFormat(const KxFormat& format) {
  SectionLock lock(lock_);
  expectedFormat_ = format;
  int64_t pixels = static_cast<int64_t>(format.width) * format.height;
  expectedSize_ = static_cast<int>(std::min<int64_t>(pixels * 2, INT_MAX));
  frameBound_ = pixels * 3;
}

void SourceReaderCB::SetEventHandle(HANDLE event) {
  SectionLock lock(lock_);
  if (event_ != nullptr && event_ != event) CloseHandle(event_);
  event_ = event;
}
