#include "camera/media/frame_memory.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepFreedFrameMemory() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB (the largest glibc allows here; a 4K RGB frame is 24 MiB)
  // come from the heap, and up to 256 MiB of free heap is kept, some sixty
  // 1080p frames: eight slots hold a handful each.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}
