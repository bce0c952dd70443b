// The stand-in's memory buffers and samples. The source reader makes its
// samples here with the camera's faults for the contiguous buffer and Lock.
#pragma once

#include "platform/media_foundation.h"

namespace platform_linux {

// A buffer of maxLength bytes whose Lock answers `lockResult` when that is a failure.
HRESULT CreateMemoryBuffer(DWORD maxLength, HRESULT lockResult, IMFMediaBuffer** buffer);
// A buffer holding a copy of `length` bytes, as long as they are.
HRESULT CreateFilledBuffer(const uint8_t* data, DWORD length, HRESULT lockResult, IMFMediaBuffer** buffer);
// An empty sample whose ConvertToContiguousBuffer answers `contiguousResult`
// when that is a failure.
HRESULT CreateSample(HRESULT contiguousResult, IMFSample** sample);

}  // namespace platform_linux
