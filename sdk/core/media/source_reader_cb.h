// The asynchronous source reader's callback: keeps the newest frame of the
// stream and signals an auto-reset event once per completed read. The frame
// stays in the reader's own media buffer until it is taken, so that it is
// copied once, straight into the caller's buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kx_format.h"
#include "platform/media_foundation.h"

class SourceReaderCB : public IMFSourceReaderCallback {
 public:
  // How long a format change waits for the reader's flush to complete.
  static constexpr DWORD kFlushWaitMs = 2500;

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

  // Read requests are counted here, where they are answered, so that at most
  // one is outstanding and every signal belongs to it. True when no request
  // is outstanding and no answer waits to be taken: the caller then counts
  // one and makes it, and calls RequestNotMade when the reader refused it.
  bool BeginRequest();
  void RequestNotMade();

  // Waits for the next completed read: E_PENDING on time-out, the system
  // error's HRESULT when the wait fails, else the read's status.
  HRESULT WaitForSample(DWORD milliseconds, BOOL* endOfStream);
  // The same for the first read of a start, whose frame is never handed out:
  // it stays stored until a later read replaces it.
  HRESULT WaitForFirstSample(DWORD milliseconds);
  // Moves the stored frame into `buffer`, which must hold a whole frame of
  // the expected format (WholeFrameBytes); a longer frame is dropped. 0, or
  // -1 without a frame to copy.
  int CopyFrame(uint8_t* buffer, int* length);
  // The stored status as a KX_CAPTURE_RESULT.
  int GetResultStatus();
  void SetExpectedFormat(const KxFormat& format);
  // The caller's buffer as width × height × 3 of a frame size, for a stream
  // whose expected format has none (no format was set); call after
  // SetExpectedFormat, which resets it.
  void SetFrameBound(uint32_t width, uint32_t height);
  // Forgets every read asked for so far, before the reader's type changes:
  // when a request may be outstanding (one counted here, or `requestMade`)
  // the reader is flushed and answers that come before the flush completes
  // are dropped; a stored frame and an untaken signal go. S_OK, the flush's
  // failure, or HRESULT_FROM_WIN32(ERROR_TIMEOUT) when it did not complete
  // within `milliseconds` (its late answers are still dropped).
  HRESULT DiscardReads(IMFSourceReader* reader, bool requestMade, DWORD milliseconds);
  // Replaces the event and closes the previous one; null leaves the callback
  // without an event, so that every later wait fails at once. An answer not
  // yet waited for goes with the old event.
  void SetEventHandle(HANDLE event);

 protected:
  virtual ~SourceReaderCB();

 private:
  std::atomic<ULONG> references_{1};
  CRITICAL_SECTION lock_;
  HANDLE event_ = nullptr;
  int endOfStream_ = 0;
  HRESULT status_ = S_OK;
  // Requests made and not answered yet, and whether an answer has signalled
  // the event without a wait having taken it; together at most one.
  int outstanding_ = 0;
  bool answered_ = false;
  // A flush of DiscardReads has not completed: its answers belong to the old type.
  bool flushing_ = false;
  // Signalled by OnFlush (auto-reset).
  HANDLE flushed_ = nullptr;
  HRESULT Wait(DWORD milliseconds, BOOL* endOfStream, bool firstSample);
  // Copies a frame into the store. The caller holds the lock.
  HRESULT StoreCopy(const BYTE* data, DWORD length);
  // Forgets the stored frame, held or copied. The caller holds the lock.
  void DropFrame();
  // Drops the stored frame and takes back a signal no wait has taken. The caller holds the lock.
  void ForgetAnswer();

  // The stored frame: either the sample's media buffer, held unlocked, or
  // (after a platform refused to lock a held buffer again) a copy in a store
  // that grows but is kept from frame to frame.
  IMFMediaBuffer* heldBuffer_ = nullptr;
  // Its sample: a platform that recycles samples from a pool must not refill
  // the buffer while it is held.
  IMFSample* heldSample_ = nullptr;
  std::vector<uint8_t> store_;
  bool copyFrames_ = false;
  bool hasFrame_ = false;
  // The stored frame ended a start's wait and is not handed out.
  bool withheld_ = false;
  int frameLength_ = 0;
  KxFormat expectedFormat_{};
  int expectedSize_ = 0;
  // The caller's buffer: a whole frame of the expected format.
  int64_t frameBound_ = 0;
};

// The bytes of a whole frame of a format, the most any read hands over:
// width × height × 2 for YUY2 and UYVY, width × height × 3 / 2 for NV12, and
// width × height × 3 for MJPG (a compressed frame has no fixed size) and any
// other format.
int64_t WholeFrameBytes(const KxFormat& format);
