// The capture thread's frame buffers, recycled: a buffer comes back when its
// last holder (renderer, decode task, video saver, raw-photo writer) drops it,
// so a steady stream allocates nothing and faults in no fresh pages per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class FrameBufferPool {
 public:
  // Buffers kept for reuse at most; more returned at once are freed.
  static constexpr size_t kDefaultKeep = 3;

  explicit FrameBufferPool(size_t keep = kDefaultKeep);
  ~FrameBufferPool();
  FrameBufferPool(const FrameBufferPool&) = delete;
  FrameBufferPool& operator=(const FrameBufferPool&) = delete;

  // A buffer of `size` bytes, not zero-filled. A returned buffer of another
  // size is freed rather than reused (the format changed).
  std::shared_ptr<uint8_t[]> acquire(size_t size);

  // Buffers made since the pool was created.
  size_t allocations() const;
  // Buffers waiting for reuse.
  size_t idle() const;

 private:
  struct Shared {
    std::mutex mutex;
    size_t keep = 0;
    size_t size = 0;  // of the idle buffers
    bool closed = false;
    std::vector<std::unique_ptr<uint8_t[]>> idle;
    size_t allocations = 0;
  };
  // Holders may outlive the pool: their buffers hold the shared part.
  struct Return {
    std::shared_ptr<Shared> shared;
    size_t size;
    void operator()(uint8_t* bytes) const;
  };

  std::shared_ptr<Shared> shared_;
};
