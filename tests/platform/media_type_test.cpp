// The stand-in's attribute store and media type.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_foundation.h"

namespace {

// A unique_ptr deleter that releases a COM reference instead of deleting, so the pointer owns the
// one reference the creating call handed out.
struct Releaser {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, Releaser>;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void
// functions. A failed create gives a null pointer.
ComPtr<IMFMediaType> NewMediaType() {
  IMFMediaType* type = nullptr;
  EXPECT_EQ(MFCreateMediaType(&type), S_OK);
  return ComPtr<IMFMediaType>(type);
}

// The braced registry text of a GUID: 38 characters plus the terminator, which StringFromGUID2
// counts in its return value of 39.
std::wstring RegistryForm(REFGUID guid) {
  wchar_t text[39];
  EXPECT_EQ(StringFromGUID2(guid, text, 39), 39);
  return text;
}

// Three test keys that differ only in their last byte.
const GUID kKeyA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kKeyB = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
const GUID kKeyC = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 10}};
// The error the getters return when the caller's buffer is too small.
const HRESULT kShortBuffer = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// An IUnknown that counts its references.
class Counted final : public IUnknown {
 public:
  // Answers only for IUnknown, and adds a reference when it does.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release never deletes. The object lives on the stack, and refs starts at 1 for that owner.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(MediaFoundationIdsTest, ConstantsHaveThePlatformValues) {
  struct Case {
    const GUID& guid;
    const wchar_t* text;
  } cases[] = {
      {MF_MT_MAJOR_TYPE, L"{48EBA18E-F8C9-4687-BF11-0A74C9F96A8F}"},
      {MF_MT_SUBTYPE, L"{F7E34C9A-42E8-4714-B74B-CB29D72C35E5}"},
      {MF_MT_FRAME_SIZE, L"{1652C33D-D6B2-4012-B834-72030849A37D}"},
      {MF_MT_FRAME_RATE, L"{C459A2E8-3D2C-4E44-B132-FEE5156C7BB0}"},
      {MF_MT_FRAME_RATE_RANGE_MAX, L"{E3371D41-B4CF-4A05-BD4E-20B88BB2C4D6}"},
      {MF_MT_ORIGINAL_WAVE_FORMAT_TAG, L"{8CBBC843-9FD9-49C2-882F-A72586C408AD}"},
      {MFMediaType_Video, L"{73646976-0000-0010-8000-00AA00389B71}"},
      {MFMediaType_FileTransfer, L"{72178C26-E45B-11D5-BC2A-00B0D0F3F4AB}"},
      {MFVideoFormat_YUY2, L"{32595559-0000-0010-8000-00AA00389B71}"},
      {MFVideoFormat_MJPG, L"{47504A4D-0000-0010-8000-00AA00389B71}"},
      {MFVideoFormat_v210, L"{30313276-0000-0010-8000-00AA00389B71}"},
      {MFVideoFormat_RGB24, L"{00000014-0000-0010-8000-00AA00389B71}"},
      {MFVideoFormat_RGB32, L"{00000016-0000-0010-8000-00AA00389B71}"},
      {MFAudioFormat_AAC, L"{00001610-0000-0010-8000-00AA00389B71}"},
      {IID_IMFAttributes, L"{2CD2D921-C447-44A7-A13C-4ADABFC247E3}"},
      {IID_IMFMediaType, L"{44AE0FA8-EA31-4109-8D2E-4CAE4997C555}"},
  };
  // Each constant must print as its braced text.
  for (const Case& c : cases) EXPECT_EQ(RegistryForm(c.guid), c.text);
}

TEST(MediaTypeTest, ItemsKeepTheOrderTheyWereFirstSetIn) {
  auto type = NewMediaType();
  ASSERT_EQ(type->SetUINT32(kKeyA, 1), S_OK);
  ASSERT_EQ(type->SetUINT32(kKeyB, 2), S_OK);
  ASSERT_EQ(type->SetUINT32(kKeyC, 3), S_OK);
  ASSERT_EQ(type->SetUINT32(kKeyA, 10), S_OK);  // set again: keeps its place
  // Deleting the middle item closes the gap, so kKeyC moves to index 1.
  ASSERT_EQ(type->DeleteItem(kKeyB), S_OK);

  UINT32 count = 0;
  ASSERT_EQ(type->GetCount(&count), S_OK);
  ASSERT_EQ(count, 2u);
  GUID key;
  PROPVARIANT value;
  PropVariantInit(&value);
  // Index 0 is kKeyA with its replaced value 10, stored as VT_UI4.
  ASSERT_EQ(type->GetItemByIndex(0, &key, &value), S_OK);
  EXPECT_EQ(key, kKeyA);
  EXPECT_EQ(value.vt, VT_UI4);
  EXPECT_EQ(value.ulVal, 10u);
  // A null PROPVARIANT fetches only the key.
  ASSERT_EQ(type->GetItemByIndex(1, &key, nullptr), S_OK);
  EXPECT_EQ(key, kKeyC);
  // Index 2 is past the two items left.
  EXPECT_EQ(type->GetItemByIndex(2, &key, nullptr), E_INVALIDARG);
  EXPECT_EQ(type->DeleteItem(kKeyB), S_OK);  // already gone
}

TEST(MediaTypeTest, TypedGettersReportMissingAndMistypedItems) {
  auto type = NewMediaType();
  ASSERT_EQ(type->SetUINT64(kKeyA, 0x123456789ull), S_OK);
  UINT32 u32 = 7;
  UINT64 u64 = 0;
  GUID guid;
  MF_ATTRIBUTE_TYPE itemType;
  // A UINT64 item read as UINT32 is refused, and the output keeps its 7.
  EXPECT_EQ(type->GetUINT32(kKeyA, &u32), MF_E_INVALIDTYPE);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(type->GetUINT64(kKeyB, &u64), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(type->GetItemType(kKeyB, &itemType), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(type->GetGUID(kKeyA, &guid), MF_E_INVALIDTYPE);
  ASSERT_EQ(type->GetUINT64(kKeyA, &u64), S_OK);
  EXPECT_EQ(u64, 0x123456789ull);
  ASSERT_EQ(type->GetItemType(kKeyA, &itemType), S_OK);
  EXPECT_EQ(itemType, MF_ATTRIBUTE_UINT64);

  PROPVARIANT odd;
  PropVariantInit(&odd);
  odd.vt = VT_I4;
  // VT_I4 is not an attribute type, so SetItem refuses it and stores nothing under kKeyB.
  EXPECT_EQ(type->SetItem(kKeyB, odd), MF_E_INVALIDTYPE);
  EXPECT_EQ(type->GetItem(kKeyB, nullptr), MF_E_ATTRIBUTENOTFOUND);
}

TEST(MediaTypeTest, StringNeedsRoomForItsTerminator) {
  auto type = NewMediaType();
  ASSERT_EQ(type->SetString(kKeyA, L"abcd"), S_OK);
  UINT32 length = 0;
  // The length excludes the terminator.
  ASSERT_EQ(type->GetStringLength(kKeyA, &length), S_OK);
  EXPECT_EQ(length, 4u);

  wchar_t buffer[8];
  std::wmemset(buffer, L'#', 8);
  // Four wchar_t leave no room for the terminator, so the call is refused and the buffer is left
  // untouched. Five fit.
  EXPECT_EQ(type->GetString(kKeyA, buffer, 4, &length), kShortBuffer);
  EXPECT_EQ(buffer[0], L'#');
  length = 0;
  ASSERT_EQ(type->GetString(kKeyA, buffer, 5, &length), S_OK);
  EXPECT_STREQ(buffer, L"abcd");
  EXPECT_EQ(length, 4u);

  LPWSTR allocated = nullptr;
  ASSERT_EQ(type->GetAllocatedString(kKeyA, &allocated, &length), S_OK);
  EXPECT_STREQ(allocated, L"abcd");
  // The allocated string is the caller's to free with CoTaskMemFree.
  CoTaskMemFree(allocated);
}

TEST(MediaTypeTest, BlobIsCopiedInAndOut) {
  auto type = NewMediaType();
  UINT8 data[3] = {1, 2, 3};
  ASSERT_EQ(type->SetBlob(kKeyA, data, 3), S_OK);
  data[0] = 99;  // the store holds its own copy

  UINT32 size = 0;
  ASSERT_EQ(type->GetBlobSize(kKeyA, &size), S_OK);
  EXPECT_EQ(size, 3u);
  UINT8 out[3] = {};
  // A two-byte buffer for a three-byte blob is refused.
  EXPECT_EQ(type->GetBlob(kKeyA, out, 2, &size), kShortBuffer);
  ASSERT_EQ(type->GetBlob(kKeyA, out, 3, &size), S_OK);
  EXPECT_EQ(std::vector<UINT8>(out, out + 3), (std::vector<UINT8>{1, 2, 3}));

  // A value read by index is a copy the caller frees.
  GUID key;
  PROPVARIANT value;
  PropVariantInit(&value);
  ASSERT_EQ(type->GetItemByIndex(0, &key, &value), S_OK);
  ASSERT_EQ(value.vt, VT_VECTOR | VT_UI1);
  ASSERT_EQ(value.caub.cElems, 3u);
  // Writing into the copy and then clearing it frees the copy's memory and leaves the store's byte
  // at 2.
  value.caub.pElems[1] = 42;
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  ASSERT_EQ(type->GetBlob(kKeyA, out, 3, &size), S_OK);
  EXPECT_EQ(out[1], 2);
}

TEST(MediaTypeTest, PackedSizeAndRatioPutTheFirstValueHigh) {
  auto type = NewMediaType();
  // Size and ratio pack into one UINT64 with the first value in the high 32 bits: 1920 << 32 |
  // 1080.
  ASSERT_EQ(MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, 1920, 1080), S_OK);
  ASSERT_EQ(MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, 30000, 1001), S_OK);
  UINT64 packed = 0;
  ASSERT_EQ(type->GetUINT64(MF_MT_FRAME_SIZE, &packed), S_OK);
  EXPECT_EQ(packed, (1920ull << 32) | 1080u);

  UINT32 numerator = 0, denominator = 0, width = 0, height = 0;
  ASSERT_EQ(MFGetAttributeRatio(type.get(), MF_MT_FRAME_RATE, &numerator, &denominator), S_OK);
  EXPECT_EQ(numerator, 30000u);
  EXPECT_EQ(denominator, 1001u);
  ASSERT_EQ(MFGetAttributeSize(type.get(), MF_MT_FRAME_SIZE, &width, &height), S_OK);
  EXPECT_EQ(width, 1920u);
  EXPECT_EQ(height, 1080u);
  // The pixel aspect ratio was never set.
  EXPECT_EQ(MFGetAttributeSize(type.get(), MF_MT_PIXEL_ASPECT_RATIO, &width, &height), MF_E_ATTRIBUTENOTFOUND);
  // MFGetAttributeUINT32 returns its default, 7, for a missing item.
  EXPECT_EQ(MFGetAttributeUINT32(type.get(), MF_MT_INTERLACE_MODE, 7), 7u);
}

TEST(MediaTypeTest, StoredInterfaceIsReferencedWhileHeld) {
  Counted object;
  {
    auto type = NewMediaType();
    // The store takes its own reference, so the count goes from 1 to 2.
    ASSERT_EQ(type->SetUnknown(kKeyA, &object), S_OK);
    EXPECT_EQ(object.refs, 2u);
    IUnknown* out = nullptr;
    // GetUnknown adds a reference for the caller, which the Release below gives back.
    ASSERT_EQ(type->GetUnknown(kKeyA, IID_IUnknown, reinterpret_cast<void**>(&out)), S_OK);
    EXPECT_EQ(out, &object);
    out->Release();
    ASSERT_EQ(type->SetUINT32(kKeyA, 1), S_OK);  // replaced: reference dropped
    EXPECT_EQ(object.refs, 1u);
    // Once stored again under kKeyB, the reference lasts as long as the store.
    ASSERT_EQ(type->SetUnknown(kKeyB, &object), S_OK);
  }
  EXPECT_EQ(object.refs, 1u);  // released with the store
}

TEST(MediaTypeTest, OnlyMediaTypesAnswerForIMFMediaType) {
  IMFAttributes* attributes = nullptr;
  // An attribute store with an initial size hint of 4.
  ASSERT_EQ(MFCreateAttributes(&attributes, 4), S_OK);
  ComPtr<IMFAttributes> holder(attributes);
  void* out = nullptr;
  // A bare attribute store refuses IMFMediaType and sets the output to null.
  EXPECT_EQ(attributes->QueryInterface(IID_IMFMediaType, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  auto type = NewMediaType();
  // A media type answers with its own pointer. Each successful query adds a reference, which is
  // released at once.
  ASSERT_EQ(type->QueryInterface(IID_IMFMediaType, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(type.get()));
  static_cast<IUnknown*>(out)->Release();
  ASSERT_EQ(type->QueryInterface(IID_IMFAttributes, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
}

TEST(MediaTypeTest, CompareFollowsTheMatchType) {
  // small holds {A = 1} and large holds {A = 1, B = "x"}.
  auto small = NewMediaType();
  auto large = NewMediaType();
  small->SetUINT32(kKeyA, 1);
  large->SetUINT32(kKeyA, 1);
  large->SetString(kKeyB, L"x");
  struct Case {
    MF_ATTRIBUTES_MATCH_TYPE match;
    BOOL expected;
  } cases[] = {
      {MF_ATTRIBUTES_MATCH_OUR_ITEMS, TRUE},  {MF_ATTRIBUTES_MATCH_THEIR_ITEMS, FALSE},
      {MF_ATTRIBUTES_MATCH_ALL_ITEMS, FALSE}, {MF_ATTRIBUTES_MATCH_INTERSECTION, TRUE},
      {MF_ATTRIBUTES_MATCH_SMALLER, TRUE},
  };
  // OUR_ITEMS looks for small's items in large: true. THEIR_ITEMS looks for large's B in small:
  // false. ALL_ITEMS needs both: false. INTERSECTION compares only the shared A: true. SMALLER
  // checks the store with fewer items, small, against the other: true.
  for (const Case& c : cases) {
    BOOL result = -1;
    ASSERT_EQ(small->Compare(large.get(), c.match, &result), S_OK);
    EXPECT_EQ(result, c.expected) << c.match;
  }
  // Now the shared key differs, so even the intersection fails.
  large->SetUINT32(kKeyA, 2);
  BOOL result = TRUE;
  ASSERT_EQ(small->Compare(large.get(), MF_ATTRIBUTES_MATCH_INTERSECTION, &result), S_OK);
  EXPECT_EQ(result, FALSE);
}

TEST(MediaTypeTest, IsEqualTellsWhatDiffers) {
  auto a = NewMediaType();
  auto b = NewMediaType();
  DWORD flags = 0;
  // Neither type has a major type yet, so the comparison cannot start.
  EXPECT_EQ(a->IsEqual(b.get(), &flags), E_INVALIDARG);  // no major types

  for (auto* type : {a.get(), b.get()}) {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_YUY2);
    MFSetAttributeSize(type, MF_MT_FRAME_SIZE, 640, 480);
  }
  MFSetAttributeRatio(a.get(), MF_MT_FRAME_RATE_RANGE_MAX, 60, 1);  // not part of the format data
  EXPECT_EQ(a->IsEqual(b.get(), &flags), S_OK);
  // 0xF is all four EQUAL flags: major types, format types, format data and format user data.
  EXPECT_EQ(flags, 0xFu);

  // A different subtype clears the format-types and format-data flags, while major types and user
  // data still match.
  b->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  EXPECT_EQ(a->IsEqual(b.get(), &flags), S_FALSE);
  EXPECT_EQ(flags, MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA);
}

TEST(MediaTypeTest, CopyAllItemsReplacesTheDestination) {
  auto source = NewMediaType();
  auto destination = NewMediaType();
  source->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  MFSetAttributeSize(source.get(), MF_MT_FRAME_SIZE, 320, 240);
  destination->SetUINT32(kKeyA, 5);
  // Copying replaces the destination's contents. Its kKeyA is gone, so ALL_ITEMS matches, and the
  // source's order carries over with the frame size at index 1.
  ASSERT_EQ(source->CopyAllItems(destination.get()), S_OK);
  BOOL same = FALSE;
  ASSERT_EQ(source->Compare(destination.get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same), S_OK);
  EXPECT_TRUE(same);
  GUID key;
  ASSERT_EQ(destination->GetItemByIndex(1, &key, nullptr), S_OK);
  EXPECT_EQ(key, MF_MT_FRAME_SIZE);
}

TEST(MediaTypeTest, WritersOnSeveralThreadsLoseNothing) {
  auto type = NewMediaType();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        GUID key = kKeyA;
        // Data1 = t × 200 + i gives each of the 800 writes its own key, so the count reaches 800
        // only if no insert is lost. The GetCount reads interleave with the writes.
        key.Data1 = static_cast<uint32_t>(t * kPerThread + i);
        type->SetUINT32(key, static_cast<UINT32>(i));
        UINT32 count = 0;
        type->GetCount(&count);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  UINT32 count = 0;
  ASSERT_EQ(type->GetCount(&count), S_OK);
  EXPECT_EQ(count, static_cast<UINT32>(kThreads * kPerThread));
}

TEST(PropVariantTest, CopyDuplicatesOwnedMemory) {
  GUID guid = MFVideoFormat_MJPG;
  PROPVARIANT source;
  PropVariantInit(&source);
  source.vt = VT_CLSID;
  // A VT_CLSID variant holds a pointer to a GUID.
  source.puuid = &guid;
  PROPVARIANT copy;
  PropVariantInit(&copy);
  ASSERT_EQ(PropVariantCopy(&copy, &source), S_OK);
  // The copy points to its own GUID, and clearing the copy frees it and sets the pointer to null.
  EXPECT_NE(copy.puuid, &guid);
  EXPECT_EQ(*copy.puuid, MFVideoFormat_MJPG);
  EXPECT_EQ(PropVariantClear(&copy), S_OK);
  EXPECT_EQ(copy.puuid, nullptr);
}

}  // namespace
