// The asynchronous source reader's callback: keeps the newest frame of the
// stream and signals an auto-reset event once per completed read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kx_format.h"
#include "platform/media_foundation.h"

class SourceReaderCB : public IMFSourceReaderCallback {
 public:
  // Takes ownership of the event (auto-reset, non-signalled); the count starts at 1.
  explicit SourceReaderCB(HANDLE event);
  SourceReaderCB(const SourceReaderCB&) = delete;
  SourceReaderCB& operator=(const SourceReaderCB&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IMFSourceReaderCallback, called on Media Foundation's work-queue threads.
  HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD streamIndex, DWORD streamFlags, LONGLONG timestamp,
                                         IMFSample* sample) override;
  HRESULT STDMETHODCALLTYPE OnFlush(DWORD streamIndex) override;
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD streamIndex, IMFMediaEvent* event) override;

  // Waits for the next completed read: E_PENDING on time-out, the system
  // error's HRESULT when the wait fails, else the read's status.
  HRESULT WaitForSample(DWORD milliseconds, BOOL* endOfStream);
  // Moves the stored frame into `buffer`, which must hold width × height × 3
  // bytes of the expected format; a longer frame is dropped. 0, or -1 without
  // a frame to copy.
  int CopyFrame(uint8_t* buffer, int* length);
  // The stored status as a KX_CAPTURE_RESULT.
  int GetResultStatus();
  void SetExpectedFormat(const KxFormat& format);
  // Replaces the event and closes the previous one; null leaves the callback
  // without an event, so that every later wait fails at once.
  void SetEventHandle(HANDLE event);

 protected:
  virtual ~SourceReaderCB();

 private:
  std::atomic<ULONG> references_{1};
  CRITICAL_SECTION lock_;
  HANDLE event_ = nullptr;
  int endOfStream_ = 0;
  HRESULT status_ = S_OK;
  std::unique_ptr<uint8_t[]> frame_;
  int frameLength_ = 0;
  KxFormat expectedFormat_{};
  int expectedSize_ = 0;
  // The caller's buffer: width × height × 3 of the expected format.
  int64_t frameBound_ = 0;
};
