// Stand-in for Media Foundation's memory buffers and samples.
#include "linux/media_sample.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "linux/com_object.h"
#include "linux/forwarded_attributes.h"

namespace platform_linux {
namespace {

// Counts buffers that callers hold. It drops at the last release even when the buffer is parked in
// a pool, and rises again on Reuse.
std::atomic<size_t> liveBuffers{0};
class MemoryBuffer;

}  // namespace

// Shared between the pool and each buffer it made, so a buffer released after the pool is gone can
// still see `open` and delete itself.
struct BufferPool::State {
  std::mutex mutex;
  bool open = true;
  std::vector<MemoryBuffer*> idle;
};

namespace {

class MemoryBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  // The storage is zero-filled and at least one byte, so a zero-length buffer still has a data
  // pointer. If the allocation fails, data_ is null and Allocated reports it.
  MemoryBuffer(DWORD maxLength, LockFault fault, std::shared_ptr<BufferPool::State> pool = nullptr)
      : data_(new (std::nothrow) uint8_t[maxLength > 0 ? maxLength : 1]()),
        maxLength_(maxLength),
        fault_(fault),
        pool_(std::move(pool)) {
    ++liveBuffers;
  }

  bool Allocated() const { return data_ != nullptr; }
  // The caller keeps length within maxLength_. No lock is taken, since only a buffer not yet
  // handed out is filled.
  void Fill(const uint8_t* data, DWORD length) {
    std::memcpy(data_.get(), data, length);
    currentLength_ = length;
  }
  BYTE* Data() { return data_.get(); }
  DWORD Capacity() const { return maxLength_; }

  // Handed out again by its pool.
  void Reuse(const LockFault& fault) {
    Revive();
    ++liveBuffers;
    std::lock_guard lock(mutex_);
    fault_ = fault;
    currentLength_ = 0;
    locks_ = 0;
    goodLocks_ = 0;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    IMFMediaBuffer* self = this;
    return AnswerInterface(riid, object, {{IID_IUnknown, self}, {IID_IMFMediaBuffer, self}});
  }

  HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
    if (buffer == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    // A failing lockResult with goodLocks of 2 lets two locks succeed and fails the third and
    // every later one. A negative goodLocks never fails, and 0 fails every lock.
    if (FAILED(fault_.lockResult) && fault_.goodLocks >= 0 && goodLocks_ >= fault_.goodLocks) {
      return fault_.lockResult;
    }
    ++goodLocks_;
    ++locks_;
    *buffer = data_.get();
    if (maxLength != nullptr) *maxLength = maxLength_;
    if (currentLength != nullptr) *currentLength = currentLength_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    std::lock_guard lock(mutex_);
    // An unlock without a matching lock is refused, so locks_ never goes negative.
    if (locks_ == 0) return MF_E_INVALIDREQUEST;
    --locks_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* currentLength) override {
    if (currentLength == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *currentLength = currentLength_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD currentLength) override {
    // The check runs before the lock, since maxLength_ is const.
    if (currentLength > maxLength_) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    currentLength_ = currentLength;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* maxLength) override {
    if (maxLength == nullptr) return E_POINTER;
    *maxLength = maxLength_;
    return S_OK;
  }

 private:
  friend class platform_linux::BufferPool;
  ~MemoryBuffer() override = default;

  // While its pool is open the buffer is parked as idle for Acquire. Without a pool, or after the
  // pool closed, it is deleted.
  void LastReleased() override {
    --liveBuffers;
    if (pool_ != nullptr) {
      std::lock_guard lock(pool_->mutex);
      if (pool_->open) {
        pool_->idle.push_back(this);
        return;
      }
    }
    delete this;
  }

  std::unique_ptr<uint8_t[]> data_;
  const DWORD maxLength_;
  LockFault fault_;
  const std::shared_ptr<BufferPool::State> pool_;
  std::mutex mutex_;
  DWORD currentLength_ = 0;
  int locks_ = 0;
  int goodLocks_ = 0;  // successful locks so far
};

class Sample final : public ComObject<ForwardedAttributes<IMFSample>> {
 public:
  // A failing contiguousResult makes every ConvertToContiguousBuffer call fail with it.
  explicit Sample(HRESULT contiguousResult) : contiguousResult_(contiguousResult) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    IMFSample* self = this;
    return AnswerInterface(riid, object, {{IID_IUnknown, self}, {IID_IMFAttributes, self}, {IID_IMFSample, self}});
  }

  HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) override {
    if (flags == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *flags = flags_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) override {
    std::lock_guard lock(mutex_);
    flags_ = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) override {
    return ReadTime(time_, time, MF_E_NO_SAMPLE_TIMESTAMP);
  }
  HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override { return WriteTime(time_, time); }
  HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) override {
    return ReadTime(duration_, duration, MF_E_NO_SAMPLE_DURATION);
  }
  HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) override { return WriteTime(duration_, duration); }
  HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<DWORD>(buffers_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (index >= buffers_.size()) return E_INVALIDARG;
    *buffer = buffers_[index];
    (*buffer)->AddRef();
    return S_OK;
  }
  // One buffer is handed back as is. Parts of 10, 20 and 5 bytes are copied into a new 35-byte
  // buffer, which replaces them.
  HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = nullptr;
    if (FAILED(contiguousResult_)) return contiguousResult_;
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return E_UNEXPECTED;
    if (buffers_.size() == 1) {
      *buffer = buffers_[0];
      (*buffer)->AddRef();
      return S_OK;
    }
    // Several buffers become one, which then replaces them.
    IMFMediaBuffer* joined = nullptr;
    // Made without a fault, so only the parts' own locks can fail the copy.
    HRESULT hr = CreateMemoryBuffer(TotalLength(), S_OK, &joined);
    if (FAILED(hr)) return hr;
    hr = CopyInto(joined);
    if (FAILED(hr)) {
      joined->Release();
      return hr;
    }
    for (IMFMediaBuffer* part : buffers_) part->Release();
    buffers_.assign(1, joined);
    // One reference stays in buffers_ and the other goes to the caller.
    joined->AddRef();
    *buffer = joined;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) override {
    if (buffer == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    buffer->AddRef();
    buffers_.push_back(buffer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) override {
    std::lock_guard lock(mutex_);
    if (index >= buffers_.size()) return E_INVALIDARG;
    buffers_[index]->Release();
    buffers_.erase(buffers_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveAllBuffers() override {
    std::lock_guard lock(mutex_);
    for (IMFMediaBuffer* part : buffers_) part->Release();
    buffers_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* totalLength) override {
    if (totalLength == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *totalLength = TotalLength();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* buffer) override {
    if (buffer == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    return CopyInto(buffer);
  }

 private:
  ~Sample() {
    for (IMFMediaBuffer* part : buffers_) part->Release();
  }

  // A time that reads back only once it has been set.
  HRESULT ReadTime(const std::optional<LONGLONG>& stored, LONGLONG* value, HRESULT unset) {
    if (value == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!stored) return unset;
    *value = *stored;
    return S_OK;
  }
  HRESULT WriteTime(std::optional<LONGLONG>& stored, LONGLONG value) {
    std::lock_guard lock(mutex_);
    stored = value;
    return S_OK;
  }

  // The buffers' lengths added up; the caller holds the lock.
  DWORD TotalLength() const {
    DWORD total = 0;
    for (IMFMediaBuffer* part : buffers_) {
      DWORD length = 0;
      part->GetCurrentLength(&length);
      total += length;
    }
    return total;
  }

  // The buffers' bytes one after another into `target`; the caller holds the lock.
  HRESULT CopyInto(IMFMediaBuffer* target) {
    BYTE* out = nullptr;
    DWORD capacity = 0;
    HRESULT hr = target->Lock(&out, &capacity, nullptr);
    if (FAILED(hr)) return hr;
    DWORD written = 0;
    for (IMFMediaBuffer* part : buffers_) {
      BYTE* data = nullptr;
      DWORD length = 0;
      hr = part->Lock(&data, nullptr, &length);
      if (FAILED(hr)) break;
      // With a capacity of 30 and parts of 10 and 25 bytes, the second part fails with
      // MF_E_BUFFERTOOSMALL, and the target's length stays as it was.
      if (written + length > capacity) {
        part->Unlock();
        hr = MF_E_BUFFERTOOSMALL;
        break;
      }
      std::memcpy(out + written, data, length);
      written += length;
      part->Unlock();
    }
    target->Unlock();
    // The length is set only when every part was copied.
    if (SUCCEEDED(hr)) hr = target->SetCurrentLength(written);
    return hr;
  }

  const HRESULT contiguousResult_;
  std::mutex mutex_;
  std::vector<IMFMediaBuffer*> buffers_;
  DWORD flags_ = 0;
  std::optional<LONGLONG> time_;
  std::optional<LONGLONG> duration_;
};

}  // namespace

BufferPool::BufferPool() : state_(std::make_shared<State>()) {}

// Closing under the lock means a buffer released afterwards takes the delete path in LastReleased
// and never parks.
BufferPool::~BufferPool() {
  std::vector<MemoryBuffer*> idle;
  {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    idle.swap(state_->idle);
  }
  // Idle buffers have no references left; lent ones free themselves later.
  for (MemoryBuffer* buffer : idle) delete buffer;
}

// Scans the idle list. Buffers of another size found before a match are removed and deleted
// outside the lock, and those after it stay. With idle sizes 640, 320, 640 and a request for 320,
// the first is deleted and the last kept.
HRESULT BufferPool::Acquire(DWORD capacity, const LockFault& fault, IMFMediaBuffer** buffer, BYTE** data) {
  if (buffer == nullptr || data == nullptr) return E_POINTER;
  *buffer = nullptr;
  MemoryBuffer* chosen = nullptr;
  std::vector<MemoryBuffer*> otherSize;
  {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->idle.begin(); it != state_->idle.end();) {
      // A buffer's maximum length is the type's sample size, as a camera's is.
      if ((*it)->Capacity() == capacity) {
        chosen = *it;
        // Break follows at once, so the iterator is not used after the erase.
        state_->idle.erase(it);
        break;
      }
      // Sized for another type: the format changed.
      otherSize.push_back(*it);
      it = state_->idle.erase(it);
    }
  }
  for (MemoryBuffer* old : otherSize) delete old;
  if (chosen != nullptr) {
    chosen->Reuse(fault);
  } else {
    chosen = new (std::nothrow) MemoryBuffer(capacity, fault, state_);
    if (chosen == nullptr) return E_OUTOFMEMORY;
    if (!chosen->Allocated()) {
      chosen->Release();
      return E_OUTOFMEMORY;
    }
  }
  *buffer = chosen;
  *data = chosen->Data();
  return S_OK;
}

size_t LiveMediaBuffers() { return liveBuffers.load(); }

// Buffers made here have no pool, so their last release deletes them. A goodLocks of 0 fails every
// lock when lockResult fails.
HRESULT CreateMemoryBuffer(DWORD maxLength, HRESULT lockResult, IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  auto* made = new (std::nothrow) MemoryBuffer(maxLength, LockFault{lockResult, 0});
  if (made == nullptr) return E_OUTOFMEMORY;
  if (!made->Allocated()) {
    made->Release();
    return E_OUTOFMEMORY;
  }
  *buffer = made;
  return S_OK;
}

HRESULT CreateFilledBuffer(const uint8_t* data, DWORD length, HRESULT lockResult, IMFMediaBuffer** buffer) {
  // Null data is allowed only for an empty buffer.
  if (data == nullptr && length > 0) return E_POINTER;
  HRESULT hr = CreateMemoryBuffer(length, lockResult, buffer);
  // The cast holds because CreateMemoryBuffer only makes MemoryBuffer objects.
  if (SUCCEEDED(hr) && length > 0) static_cast<MemoryBuffer*>(*buffer)->Fill(data, length);
  return hr;
}

HRESULT CreateSample(HRESULT contiguousResult, IMFSample** sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = new (std::nothrow) Sample(contiguousResult);
  return *sample == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace platform_linux

// The public entry points inject no faults.
HRESULT MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer) {
  return platform_linux::CreateMemoryBuffer(maxLength, S_OK, buffer);
}

HRESULT MFCreateSample(IMFSample** sample) { return platform_linux::CreateSample(S_OK, sample); }
