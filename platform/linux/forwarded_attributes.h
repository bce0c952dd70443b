// An IMFAttributes-derived interface whose attribute methods are served by an
// attribute store of its own, for the stand-in's activation objects and samples.
#pragma once

#include "platform/media_foundation.h"

namespace platform_linux {

// Interface must derive from IMFAttributes. Every attribute method of the wrapper is answered by
// the private store, so the derived class only implements the interface's own methods.
template <typename Interface>
class ForwardedAttributes : public Interface {
 public:
  // Reads and writes go straight to the store, which keeps all attribute state. The wrapper adds
  // no checks and no locking of its own.
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override { return store_->GetItem(key, value); }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    return store_->GetItemType(key, type);
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override {
    return store_->CompareItem(key, value, result);
  }
  // The store, not this object, is compared with `theirs`, so the two give the same answer.
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) override {
    return store_->Compare(theirs, matchType, result);
  }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return store_->GetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return store_->GetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return store_->GetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return store_->GetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
    return store_->GetStringLength(key, length);
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR buffer, UINT32 bufferSize, UINT32* length) override {
    return store_->GetString(key, buffer, bufferSize, length);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    return store_->GetAllocatedString(key, value, length);
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override { return store_->GetBlobSize(key, size); }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) override {
    return store_->GetBlob(key, buffer, bufferSize, size);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
    return store_->GetAllocatedBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override {
    return store_->GetUnknown(key, riid, object);
  }
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override { return store_->SetItem(key, value); }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return store_->DeleteItem(key); }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return store_->DeleteAllItems(); }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override { return store_->SetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return store_->SetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return store_->SetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return store_->SetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override { return store_->SetString(key, value); }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    return store_->SetBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override {
    return store_->SetUnknown(key, object);
  }
  // The store's own lock is taken, so LockStore on the wrapper guards the same items that the
  // other forwarded calls use.
  HRESULT STDMETHODCALLTYPE LockStore() override { return store_->LockStore(); }
  HRESULT STDMETHODCALLTYPE UnlockStore() override { return store_->UnlockStore(); }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return store_->GetCount(count); }
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    return store_->GetItemByIndex(index, key, value);
  }
  // The items are copied out of the store into `destination`. The wrapper itself holds none.
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
    return store_->CopyAllItems(destination);
  }

 protected:
  // Protected, so only derived classes are built. The store is created empty, and store_ owns the
  // one reference it returns.
  ForwardedAttributes() { MFCreateAttributes(&store_, 0); }
  // Releases the reference taken in the constructor. Derived objects are destroyed through their
  // own type, since this destructor is protected.
  ~ForwardedAttributes() { store_->Release(); }
  // Copying would leave two objects holding one store_ pointer that each releases, so copies are
  // forbidden.
  ForwardedAttributes(const ForwardedAttributes&) = delete;
  ForwardedAttributes& operator=(const ForwardedAttributes&) = delete;

  // Lets derived classes reach the store directly. No reference is added, so the pointer is valid
  // only while this object lives.
  IMFAttributes* Store() const { return store_; }

 private:
  IMFAttributes* store_ = nullptr;
};

}  // namespace platform_linux
