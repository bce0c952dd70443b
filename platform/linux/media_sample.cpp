// Stand-in for Media Foundation's memory buffers and samples.
#include "linux/media_sample.h"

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

class MemoryBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  MemoryBuffer(DWORD maxLength, HRESULT lockResult)
      : data_(new (std::nothrow) uint8_t[maxLength > 0 ? maxLength : 1]()),
        maxLength_(maxLength),
        lockResult_(lockResult) {}

  bool Allocated() const { return data_ != nullptr; }
  void Fill(const uint8_t* data, DWORD length) {
    std::memcpy(data_.get(), data, length);
    currentLength_ = length;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    IMFMediaBuffer* self = this;
    return AnswerInterface(riid, object, {{IID_IUnknown, self}, {IID_IMFMediaBuffer, self}});
  }

  HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
    if (buffer == nullptr) return E_POINTER;
    if (FAILED(lockResult_)) return lockResult_;
    std::lock_guard lock(mutex_);
    ++locks_;
    *buffer = data_.get();
    if (maxLength != nullptr) *maxLength = maxLength_;
    if (currentLength != nullptr) *currentLength = currentLength_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    std::lock_guard lock(mutex_);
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
  ~MemoryBuffer() = default;

  std::unique_ptr<uint8_t[]> data_;
  const DWORD maxLength_;
  const HRESULT lockResult_;
  std::mutex mutex_;
  DWORD currentLength_ = 0;
  int locks_ = 0;
};

class Sample final : public ComObject<ForwardedAttributes<IMFSample>> {
 public:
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
    HRESULT hr = CreateMemoryBuffer(TotalLength(), S_OK, &joined);
    if (FAILED(hr)) return hr;
    hr = CopyInto(joined);
    if (FAILED(hr)) {
      joined->Release();
      return hr;
    }
    for (IMFMediaBuffer* part : buffers_) part->Release();
    buffers_.assign(1, joined);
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

HRESULT CreateMemoryBuffer(DWORD maxLength, HRESULT lockResult, IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  auto* made = new (std::nothrow) MemoryBuffer(maxLength, lockResult);
  if (made == nullptr) return E_OUTOFMEMORY;
  if (!made->Allocated()) {
    made->Release();
    return E_OUTOFMEMORY;
  }
  *buffer = made;
  return S_OK;
}

HRESULT CreateFilledBuffer(const uint8_t* data, DWORD length, HRESULT lockResult, IMFMediaBuffer** buffer) {
  if (data == nullptr && length > 0) return E_POINTER;
  HRESULT hr = CreateMemoryBuffer(length, lockResult, buffer);
  if (SUCCEEDED(hr) && length > 0) static_cast<MemoryBuffer*>(*buffer)->Fill(data, length);
  return hr;
}

HRESULT CreateSample(HRESULT contiguousResult, IMFSample** sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = new (std::nothrow) Sample(contiguousResult);
  return *sample == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace platform_linux

HRESULT MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer) {
  return platform_linux::CreateMemoryBuffer(maxLength, S_OK, buffer);
}

HRESULT MFCreateSample(IMFSample** sample) { return platform_linux::CreateSample(S_OK, sample); }
