// Stand-in for Media Foundation's attribute store and media type: items keyed
// by GUID, kept in the order they were first set, guarded for use from any thread.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <vector>

#include "linux/com_object.h"
#include "platform/media_foundation.h"

namespace {

// Win32 error for a caller's buffer that is too small, returned by GetString and GetBlob.
const HRESULT E_NOT_SUFFICIENT_BUFFER = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// SetItem refuses any vt not listed here with MF_E_INVALIDTYPE, so ValuesEqual and the typed
// getters only ever see these seven types.
bool IsAttributeType(VARTYPE vt) {
  switch (vt) {
    case MF_ATTRIBUTE_UINT32:
    case MF_ATTRIBUTE_UINT64:
    case MF_ATTRIBUTE_DOUBLE:
    case MF_ATTRIBUTE_GUID:
    case MF_ATTRIBUTE_STRING:
    case MF_ATTRIBUTE_BLOB:
    case MF_ATTRIBUTE_IUNKNOWN:
      return true;
    default:
      return false;
  }
}

// Strings, GUIDs and blobs compare by content, but IUnknown values compare by pointer identity.
// Values of different vt never match, and an unlisted vt is unequal even to itself. Two null GUID
// or string pointers count as equal; one null and one set do not.
bool ValuesEqual(const PROPVARIANT& a, const PROPVARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_UI4:
      return a.ulVal == b.ulVal;
    case VT_UI8:
      return a.uhVal.QuadPart == b.uhVal.QuadPart;
    case VT_R8:
      return a.dblVal == b.dblVal;
    case VT_CLSID:
      return a.puuid != nullptr && b.puuid != nullptr ? *a.puuid == *b.puuid : a.puuid == b.puuid;
    case VT_LPWSTR:
      return a.pwszVal != nullptr && b.pwszVal != nullptr ? std::wcscmp(a.pwszVal, b.pwszVal) == 0
                                                          : a.pwszVal == b.pwszVal;
    case VT_VECTOR | VT_UI1:
      if (a.caub.cElems != b.caub.cElems) return false;
      // Two zero-length blobs are equal whatever their pElems pointers hold.
      if (a.caub.cElems == 0) return true;
      return a.caub.pElems != nullptr && b.caub.pElems != nullptr &&
             std::memcmp(a.caub.pElems, b.caub.pElems, a.caub.cElems) == 0;
    case VT_UNKNOWN:
      return a.punkVal == b.punkVal;
    default:
      return false;
  }
}

// A value of type vt that holds nothing yet.
PROPVARIANT EmptyValue(VARTYPE vt) {
  PROPVARIANT value;
  // Resets the union before vt is set, so fields the caller leaves alone hold no stray pointer.
  PropVariantInit(&value);
  value.vt = vt;
  return value;
}

// A PROPVARIANT that frees what it owns.
class OwnedValue {
 public:
  OwnedValue() { PropVariantInit(&value_); }
  ~OwnedValue() { PropVariantClear(&value_); }
  // The move takes the value and resets the source, so only one owner ever clears it.
  OwnedValue(OwnedValue&& other) noexcept : value_(other.value_) { PropVariantInit(&other.value_); }
  OwnedValue& operator=(OwnedValue&& other) noexcept {
    if (this != &other) {
      PropVariantClear(&value_);
      value_ = other.value_;
      PropVariantInit(&other.value_);
    }
    return *this;
  }
  // Copying is deleted because a bitwise copy would give two owners the same strings, blobs or
  // object to clear.
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;

  // Lets out-parameters such as PropVariantCopy or GetItemByIndex fill the value; whatever they
  // write is then cleared by this object.
  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& operator*() const { return value_; }
  const PROPVARIANT* operator->() const { return &value_; }

 private:
  PROPVARIANT value_;
};

// Item is move-only through OwnedValue, so an ItemList can grow but its items are never
// duplicated.
struct Item {
  GUID key;
  OwnedValue value;
};
using ItemList = std::vector<Item>;

// Linear search returning the first match. Keys within a store are unique because SetItem replaces
// an existing key instead of appending.
const Item* FindIn(const ItemList& items, REFGUID key) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.key == key; });
  return it == items.end() ? nullptr : &*it;
}

// A key missing from `items` counts as not held, whatever the wanted value is.
bool Holds(const ItemList& items, const Item& wanted) {
  const Item* found = FindIn(items, wanted.key);
  return found != nullptr && ValuesEqual(*found->value, *wanted.value);
}

// Every item of part is in whole with the same value.
bool IsSubset(const ItemList& part, const ItemList& whole) {
  // An empty part is a subset of anything, including an empty whole.
  return std::all_of(part.begin(), part.end(), [&](const Item& item) { return Holds(whole, item); });
}

// A copy of another store's items, read through its interface so that no two
// stores are ever locked at once.
HRESULT ReadAll(IMFAttributes* store, ItemList& items) {
  // Each interface call takes that store's own lock separately, so the copy is a single snapshot
  // only while the caller holds LockStore. If an index read fails, its HRESULT is returned and
  // `items` keeps what was read before it.
  UINT32 count = 0;
  HRESULT hr = store->GetCount(&count);
  if (FAILED(hr)) return hr;
  try {
    items.clear();
    items.reserve(count);
    for (UINT32 i = 0; i < count; ++i) {
      Item item{};
      // The value is copied into item, which owns it from then on, so a failure return leaks
      // nothing already read.
      hr = store->GetItemByIndex(i, &item.key, item.value.get());
      if (FAILED(hr)) return hr;
      items.push_back(std::move(item));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// One class serves both MFCreateAttributes and MFCreateMediaType. isMediaType_ only decides
// whether QueryInterface admits IMFMediaType; the media type methods exist on both.
class AttributeStore final : public platform_linux::ComObject<IMFMediaType> {
 public:
  explicit AttributeStore(bool isMediaType) : isMediaType_(isMediaType) {}

  // IUnknown: a plain attribute store is no media type.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    IMFMediaType* self = this;
    return AnswerInterface(riid, object, {{IID_IUnknown, self},
                                          {IID_IMFAttributes, self},
                                          {IID_IMFMediaType, isMediaType_ ? self : nullptr}});
  }

  // IMFAttributes: reads
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override {
    std::lock_guard lock(mutex_);
    const Item* item = FindIn(items_, key);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    // A null value just tests for presence. The copy is made under the lock so that a concurrent
    // SetItem cannot free the value while it is read.
    return value == nullptr ? S_OK : PropVariantCopy(value, &*item->value);
  }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    const Item* item = FindIn(items_, key);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    *type = static_cast<MF_ATTRIBUTE_TYPE>(item->value->vt);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    const Item* item = FindIn(items_, key);
    *result = item != nullptr && ValuesEqual(*item->value, value) ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) override {
    if (theirs == nullptr || result == nullptr) return E_POINTER;
    // Both sides are snapshotted before comparing, so this store and theirs are never locked
    // together, and comparing a store with itself needs no second lock.
    ItemList ours, others;
    HRESULT hr = ReadAll(this, ours);
    if (SUCCEEDED(hr)) hr = ReadAll(theirs, others);
    if (FAILED(hr)) return hr;
    bool match = false;
    switch (matchType) {
      // OUR_ITEMS needs every item here in theirs, and THEIR_ITEMS the reverse. ALL_ITEMS adds
      // equal counts, which with unique keys makes the two sets identical.
      case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
        match = IsSubset(ours, others);
        break;
      case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
        match = IsSubset(others, ours);
        break;
      case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
        match = ours.size() == others.size() && IsSubset(ours, others);
        break;
      case MF_ATTRIBUTES_MATCH_INTERSECTION:
        // Only keys both sides hold must agree; a key on one side only is ignored. For example
        // {A=1,B=2} and {B=2,C=3} match, and two stores with no keys in common match as well.
        match = std::all_of(ours.begin(), ours.end(), [&](const Item& item) {
          return FindIn(others, item.key) == nullptr || Holds(others, item);
        });
        break;
      case MF_ATTRIBUTES_MATCH_SMALLER:
        // On equal sizes, ours is tested against theirs.
        match = ours.size() <= others.size() ? IsSubset(ours, others) : IsSubset(others, ours);
        break;
      default:
        return E_INVALIDARG;
    }
    *result = match ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override {
    // Each typed getter fails with MF_E_INVALIDTYPE when the key holds another type. For example,
    // GetUINT64 on a value stored by SetUINT32 does not widen it.
    return ReadTyped(key, VT_UI4, value, [](const PROPVARIANT& stored) { return stored.ulVal; });
  }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override {
    return ReadTyped(key, VT_UI8, value, [](const PROPVARIANT& stored) { return stored.uhVal.QuadPart; });
  }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override {
    return ReadTyped(key, VT_R8, value, [](const PROPVARIANT& stored) { return stored.dblVal; });
  }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override {
    // SetItem rejects a null puuid, so a stored VT_CLSID points at a GUID here.
    return ReadTyped(key, VT_CLSID, value, [](const PROPVARIANT& stored) { return *stored.puuid; });
  }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
    // The length excludes the terminator, so the buffer passed to GetString must be one larger.
    return ReadTyped(key, VT_LPWSTR, length,
                     [](const PROPVARIANT& stored) { return static_cast<UINT32>(std::wcslen(stored.pwszVal)); });
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR buffer, UINT32 bufferSize, UINT32* length) override {
    if (buffer == nullptr) return E_POINTER;
    return WithTyped(key, VT_LPWSTR, [&](const PROPVARIANT& stored) {
      size_t size = std::wcslen(stored.pwszVal);
      // bufferSize counts wide characters including the terminator. For "abc" it must be at least
      // 4, and length then reports 3.
      if (size + 1 > bufferSize) return E_NOT_SUFFICIENT_BUFFER;
      std::wmemcpy(buffer, stored.pwszVal, size + 1);
      if (length != nullptr) *length = static_cast<UINT32>(size);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    if (value == nullptr || length == nullptr) return E_POINTER;
    return WithTyped(key, VT_LPWSTR, [&](const PROPVARIANT& stored) {
      size_t size = std::wcslen(stored.pwszVal);
      // The caller frees the copy with CoTaskMemFree. The copy keeps the terminator, which length
      // does not count.
      auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((size + 1) * sizeof(wchar_t)));
      if (copy == nullptr) return E_OUTOFMEMORY;
      std::wmemcpy(copy, stored.pwszVal, size + 1);
      *value = copy;
      *length = static_cast<UINT32>(size);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override {
    return ReadTyped(key, VT_VECTOR | VT_UI1, size, [](const PROPVARIANT& stored) { return stored.caub.cElems; });
  }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) override {
    if (buffer == nullptr) return E_POINTER;
    return WithTyped(key, VT_VECTOR | VT_UI1, [&](const PROPVARIANT& stored) {
      // bufferSize is in bytes, with no terminator. A zero-length blob succeeds and copies
      // nothing.
      if (stored.caub.cElems > bufferSize) return E_NOT_SUFFICIENT_BUFFER;
      if (stored.caub.cElems > 0) std::memcpy(buffer, stored.caub.pElems, stored.caub.cElems);
      if (size != nullptr) *size = stored.caub.cElems;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
    if (buffer == nullptr || size == nullptr) return E_POINTER;
    return WithTyped(key, VT_VECTOR | VT_UI1, [&](const PROPVARIANT& stored) {
      // The caller owns the returned memory and frees it with CoTaskMemFree.
      auto* copy = static_cast<UINT8*>(CoTaskMemAlloc(stored.caub.cElems));
      if (copy == nullptr) return E_OUTOFMEMORY;
      if (stored.caub.cElems > 0) std::memcpy(copy, stored.caub.pElems, stored.caub.cElems);
      *buffer = copy;
      *size = stored.caub.cElems;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return WithTyped(key, VT_UNKNOWN,
                     [&](const PROPVARIANT& stored) { return stored.punkVal->QueryInterface(riid, object); });
  }

  // IMFAttributes: writes
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override {
    if (!IsAttributeType(value.vt)) return MF_E_INVALIDTYPE;
    // A reference to nothing or a string or GUID that is not there cannot be read back.
    if ((value.vt == VT_UNKNOWN && value.punkVal == nullptr) || (value.vt == VT_LPWSTR && value.pwszVal == nullptr) ||
        (value.vt == VT_CLSID && value.puuid == nullptr)) {
      return E_POINTER;
    }
    // The copy is made before the lock is taken, so a failing copy leaves the store unchanged.
    OwnedValue copy;
    HRESULT hr = PropVariantCopy(copy.get(), &value);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    // A key that is set again keeps its place in the order.
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.key == key; });
    if (it != items_.end()) {
      // Move assignment clears the old value, freeing its memory or releasing its object, before
      // taking the new copy.
      it->value = std::move(copy);
      return S_OK;
    }
    try {
      // If growing the vector throws, the temporary Item still owns the copy and clears it, and
      // items_ stays as it was.
      items_.push_back(Item{key, std::move(copy)});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override {
    std::lock_guard lock(mutex_);
    // Deleting a key that is not there is not an error.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const Item& item) { return item.key == key; }),
                 items_.end());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override {
    std::lock_guard lock(mutex_);
    // Destroying the items clears every OwnedValue, freeing strings and blobs and releasing stored
    // objects.
    items_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
    // These setters build a PROPVARIANT that borrows the argument, and SetItem makes the owned
    // copy; v itself is never cleared.
    PROPVARIANT v = EmptyValue(VT_UI4);
    v.ulVal = value;
    return SetItem(key, v);
  }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override {
    PROPVARIANT v = EmptyValue(VT_UI8);
    v.uhVal.QuadPart = value;
    return SetItem(key, v);
  }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override {
    PROPVARIANT v = EmptyValue(VT_R8);
    v.dblVal = value;
    return SetItem(key, v);
  }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
    // The GUID is copied to a local so that puuid stays valid until SetItem has copied it.
    GUID copy = value;
    PROPVARIANT v = EmptyValue(VT_CLSID);
    v.puuid = &copy;
    return SetItem(key, v);
  }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
    if (value == nullptr) return E_POINTER;
    PROPVARIANT v = EmptyValue(VT_LPWSTR);
    v.pwszVal = const_cast<LPWSTR>(value);  // only read: SetItem copies it
    return SetItem(key, v);
  }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    // A null buffer is accepted only with size 0, which stores an empty blob.
    if (buffer == nullptr && size > 0) return E_POINTER;
    PROPVARIANT v = EmptyValue(VT_VECTOR | VT_UI1);
    v.caub.cElems = size;
    v.caub.pElems = const_cast<UCHAR*>(buffer);  // only read: SetItem copies it
    return SetItem(key, v);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override {
    if (object == nullptr) return E_POINTER;
    PROPVARIANT v = EmptyValue(VT_UNKNOWN);
    v.punkVal = object;
    return SetItem(key, v);
  }

  // IMFAttributes: the store as a whole
  HRESULT STDMETHODCALLTYPE LockStore() override {
    // Must be paired with UnlockStore on the same thread. Because the mutex is recursive, the
    // holder can still call every other method, while other threads block until the unlock.
    mutex_.lock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockStore() override {
    mutex_.unlock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    // value may be null to read only the key. The key is written only after the copy succeeds.
    if (key == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    // Indexes follow first-set order: after setting A, then B, then A again, index 0 is still A.
    if (index >= items_.size()) return E_INVALIDARG;
    const Item& item = items_[index];
    if (value != nullptr) {
      HRESULT hr = PropVariantCopy(value, &*item.value);
      if (FAILED(hr)) return hr;
    }
    *key = item.key;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
    if (destination == nullptr) return E_POINTER;
    // Returns at once when copying onto itself, since DeleteAllItems on the destination would
    // erase the items about to be copied.
    if (destination == this) return S_OK;
    ItemList ours;
    HRESULT hr = ReadAll(this, ours);
    if (FAILED(hr)) return hr;
    // The destination is emptied first. The first failing HRESULT stops the loop and is returned,
    // leaving the destination with only the items copied before it.
    hr = destination->DeleteAllItems();
    for (const Item& item : ours) {
      if (FAILED(hr)) break;
      hr = destination->SetItem(item.key, *item.value);
    }
    return hr;
  }

  // IMFMediaType
  HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) override { return GetGUID(MF_MT_MAJOR_TYPE, majorType); }
  HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) override {
    if (compressed == nullptr) return E_POINTER;
    // Temporal compression unless every sample stands on its own.
    *compressed = MFGetAttributeUINT32(this, MF_MT_ALL_SAMPLES_INDEPENDENT, FALSE) ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* other, DWORD* flags) override {
    if (flags == nullptr) return E_POINTER;
    *flags = 0;
    if (other == nullptr) return E_INVALIDARG;
    ItemList ours, others;
    HRESULT hr = ReadAll(this, ours);
    if (SUCCEEDED(hr)) hr = ReadAll(other, others);
    if (FAILED(hr)) return hr;
    const Item* ourMajor = FindIn(ours, MF_MT_MAJOR_TYPE);
    const Item* theirMajor = FindIn(others, MF_MT_MAJOR_TYPE);
    // Either side lacking a major type fails with E_INVALIDARG before any bit is set.
    if (ourMajor == nullptr || theirMajor == nullptr) return E_INVALIDARG;

    auto same = [&](REFGUID key) {
      const Item* a = FindIn(ours, key);
      const Item* b = FindIn(others, key);
      // A key absent from both sides counts as equal, so two types without user data get the
      // user-data bit.
      return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && ValuesEqual(*a->value, *b->value));
    };
    if (ValuesEqual(*ourMajor->value, *theirMajor->value)) *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
    if (same(MF_MT_SUBTYPE)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
    if (same(MF_MT_USER_DATA)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;

    // Format data: the smaller set, leaving out user data and the frame-rate range,
    // must be found in the other.
    auto formatData = [](ItemList& items) {
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [](const Item& item) {
                                   return item.key == MF_MT_USER_DATA || item.key == MF_MT_FRAME_RATE_RANGE_MIN ||
                                          item.key == MF_MT_FRAME_RATE_RANGE_MAX;
                                 }),
                  items.end());
    };
    formatData(ours);
    formatData(others);
    // The smaller side must lie within the larger one. For example, {major, subtype, size} and
    // {major, subtype} match, and on equal sizes ours is tested.
    bool dataMatch = ours.size() <= others.size() ? IsSubset(ours, others) : IsSubset(others, ours);
    if (dataMatch) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;

    constexpr DWORD all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                          MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    // S_FALSE, not an error, when any of the four bits is missing; flags tells which parts differ.
    return *flags == all ? S_OK : S_FALSE;
  }
  // Format blocks (AM_MEDIA_TYPE, WAVEFORMATEX) are not modelled.
  HRESULT STDMETHODCALLTYPE GetRepresentation(GUID, LPVOID* data) override {
    if (data != nullptr) *data = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID, LPVOID) override { return E_NOTIMPL; }

 private:
  ~AttributeStore() = default;

  // Runs `use` on the stored value of key, under the lock, when it has type vt.
  template <typename Use>
  HRESULT WithTyped(REFGUID key, VARTYPE vt, Use use) {
    // `use` sees the value only while the lock is held, so whatever it keeps must be copied before
    // it returns.
    std::lock_guard lock(mutex_);
    const Item* item = FindIn(items_, key);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    if (item->value->vt != vt) return MF_E_INVALIDTYPE;
    return use(*item->value);
  }
  // The part of key's value that `read` picks, when the value has type vt.
  template <typename T, typename Read>
  HRESULT ReadTyped(REFGUID key, VARTYPE vt, T* value, Read read) {
    // A null out pointer is rejected before the lookup, so E_POINTER takes precedence over
    // MF_E_ATTRIBUTENOTFOUND.
    if (value == nullptr) return E_POINTER;
    return WithTyped(key, vt, [&](const PROPVARIANT& stored) {
      *value = read(stored);
      return S_OK;
    });
  }

  // Fixed at construction; decides whether QueryInterface answers IMFMediaType.
  const bool isMediaType_;
  // Recursive: LockStore lets a caller make several calls as one.
  mutable std::recursive_mutex mutex_;
  // One item per key in first-set order; every access goes through mutex_.
  ItemList items_;
};

}  // namespace

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = new (std::nothrow) AttributeStore(false);
  return *attributes == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** mediaType) {
  if (mediaType == nullptr) return E_POINTER;
  *mediaType = new (std::nothrow) AttributeStore(true);
  return *mediaType == nullptr ? E_OUTOFMEMORY : S_OK;
}
