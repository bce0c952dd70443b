// The stand-in's memory buffers and samples. The source reader makes its
// samples here with the camera's faults for the contiguous buffer and Lock.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/export.h"
#include "platform/media_foundation.h"

namespace platform_linux {

// How a buffer answers Lock: `lockResult` (when a failure) after
// `goodLocks` successful locks; a negative count never fails.
struct LockFault {
  HRESULT lockResult = S_OK;
  int goodLocks = -1;
};

// Media buffers of a stream that go back to the pool when their last
// reference is released, so that frames do not allocate memory each time.
// Buffers still lent out when the pool goes are freed at their last release.
class BufferPool {
 public:
  BufferPool();
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // A buffer of `capacity` bytes with one reference for the caller,
  // its current length 0; `data` gets its memory.
  HRESULT Acquire(DWORD capacity, const LockFault& fault, IMFMediaBuffer** buffer, BYTE** data);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Media buffers in use: made and not yet freed or back in their pool.
KYVERO_EXPORT size_t LiveMediaBuffers();

// A buffer of maxLength bytes whose Lock answers `lockResult` when that is a failure.
HRESULT CreateMemoryBuffer(DWORD maxLength, HRESULT lockResult, IMFMediaBuffer** buffer);
// A buffer holding a copy of `length` bytes, as long as they are.
HRESULT CreateFilledBuffer(const uint8_t* data, DWORD length, HRESULT lockResult, IMFMediaBuffer** buffer);
// An empty sample whose ConvertToContiguousBuffer answers `contiguousResult`
// when that is a failure.
HRESULT CreateSample(HRESULT contiguousResult, IMFSample** sample);

}  // namespace platform_linux
