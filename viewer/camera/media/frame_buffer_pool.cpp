#include "camera/media/frame_buffer_pool.h"

FrameBufferPool::FrameBufferPool(size_t keep) : shared_(std::make_shared<Shared>()) { shared_->keep = keep; }

FrameBufferPool::~FrameBufferPool() {
  std::vector<std::unique_ptr<uint8_t[]>> idle;
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  idle.swap(shared_->idle);
}

std::shared_ptr<uint8_t[]> FrameBufferPool::acquire(size_t size) {
  std::unique_ptr<uint8_t[]> bytes;
  std::vector<std::unique_ptr<uint8_t[]>> stale;  // freed after the lock
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->size != size) {
      stale.swap(shared_->idle);
      shared_->size = size;
    }
    if (!shared_->idle.empty()) {
      bytes = std::move(shared_->idle.back());
      shared_->idle.pop_back();
    } else {
      ++shared_->allocations;
    }
  }
  // Not zero-filled: the SDK writes the frame and readers take only its byte count.
  if (!bytes) bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  return std::shared_ptr<uint8_t[]>(bytes.release(), Return{shared_, size});
}

size_t FrameBufferPool::allocations() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->allocations;
}

size_t FrameBufferPool::idle() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle.size();
}

void FrameBufferPool::Return::operator()(uint8_t* bytes) const {
  std::unique_ptr<uint8_t[]> owned(bytes);  // freed after the lock unless kept
  // The last holder's release of its reference happens before this, and the
  // mutex orders it before the next acquire: the reuser never races a reader.
  std::lock_guard lock(shared->mutex);
  if (shared->closed || shared->size != size || shared->idle.size() >= shared->keep) return;
  shared->idle.push_back(std::move(owned));
}
