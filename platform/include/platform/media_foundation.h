// Media Foundation: attribute values, attributes, media types, media sources, source readers.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/com.h"

#if defined(_WIN32)
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfobjects.h>
#include <mfreadwrite.h>
#else

#include <cstring>

// ---------------------------------------------------------------------------
// Attribute values (PROPVARIANT), the subset of types Media Foundation stores.

using VARTYPE = uint16_t;

// vt holds one of these tags. VT_VECTOR is a bit ORed onto an element type, so a byte array is
// VT_VECTOR | VT_UI1 = 0x1000 | 17 = 0x1011.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_CLSID = 72,
  VT_VECTOR = 0x1000,
};


// A counted byte array (VT_VECTOR | VT_UI1).
struct CAUB {
  // cElems counts the bytes that pElems points to. A value with 0 elements can still be cleared.
  ULONG cElems;
  UCHAR* pElems;
};

// vt selects which union member holds the value, and no other member may be read. The pointer
// members (puuid, pszVal, pwszVal, punkVal, caub.pElems) belong to the value and are released by
// PropVariantClear.
struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LARGE_INTEGER hVal;
    ULARGE_INTEGER uhVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    // A VT_CLSID value holds a pointer to a GUID rather than the GUID itself, so even a GUID
    // attribute owns memory that PropVariantClear must free.
    CLSID* puuid;
    LPSTR pszVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
    CAUB caub;
  };
};
using REFPROPVARIANT = const PROPVARIANT&;

// Zeroing every byte makes vt equal to VT_EMPTY (0) and every pointer null. A later
// PropVariantClear then frees nothing, which is why each value must be initialised before its
// first use.
inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }
// Frees what the value owns (task memory, interface reference) and empties it.
HRESULT PropVariantClear(PROPVARIANT* value);
// A deep copy: strings, GUIDs and byte arrays are duplicated, interfaces AddRef'ed.
HRESULT PropVariantCopy(PROPVARIANT* destination, const PROPVARIANT* source);

// ---------------------------------------------------------------------------
// Attribute stores.

constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36BDu);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);

// Each attribute type equals the VARTYPE its item is stored under. A GetItemType result can
// therefore be compared directly with a PROPVARIANT's vt; for example, MF_ATTRIBUTE_BLOB is
// 0x1011.
enum MF_ATTRIBUTE_TYPE {
  MF_ATTRIBUTE_UINT32 = VT_UI4,
  MF_ATTRIBUTE_UINT64 = VT_UI8,
  MF_ATTRIBUTE_DOUBLE = VT_R8,
  MF_ATTRIBUTE_GUID = VT_CLSID,
  MF_ATTRIBUTE_STRING = VT_LPWSTR,
  MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
  MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};

// These values tell Compare which store's items must be found, with equal values, in the other
// store: ours, theirs, both, only the keys they share, or those of the store with fewer items.
enum MF_ATTRIBUTES_MATCH_TYPE {
  MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
  MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
  MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
  MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
  MF_ATTRIBUTES_MATCH_SMALLER = 4,
};

// Items are kept in the order they were first set; GetItemByIndex walks that order.
struct IMFAttributes : IUnknown {
  // A missing key and an item stored under another type fail with MF_E_ATTRIBUTENOTFOUND and
  // MF_E_INVALIDTYPE respectively. This holds for GetItem and for each typed getter.
  virtual HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType,
                                            BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) = 0;
  // The length reported here excludes the terminator, so GetString needs one more. For "abc" the
  // length is 3 and the bufferSize must be at least 4.
  virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) = 0;
  // bufferSize counts the terminator; a short buffer gives HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
  virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR buffer, UINT32 bufferSize, UINT32* length) = 0;
  // The string is returned in task memory that the caller frees with CoTaskMemFree. length does
  // not count the terminator.
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) = 0;
  // The blob comes back in task memory and is freed by the caller with CoTaskMemFree, just like
  // GetAllocatedString.
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
  // Setting a key that already exists replaces its value and, by the order rule above, keeps its
  // place. Only a key set for the first time goes to the end of the order.
  virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockStore() = 0;
  // GetItemByIndex accepts indexes 0 to count-1. The count can change between the two calls if
  // another thread sets or deletes items.
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) = 0;
  // value may be null when only the key is wanted.
  virtual HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) = 0;
};
extern const IID IID_IMFAttributes;

// initialSize is only a starting capacity. The store still accepts more items than that.
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);

// Two 32-bit values packed into one UINT64 attribute: frame size (width high, height low)
// and ratios such as the frame rate (numerator high, denominator low).
inline UINT64 Pack2UINT32AsUINT64(UINT32 high, UINT32 low) { return (static_cast<UINT64>(high) << 32) | low; }
// The cast to UINT64 before the shift in Pack2UINT32AsUINT64 is needed, because shifting a 32-bit
// value by 32 is undefined. For example, 1920x1080 packs to 0x0000078000000438 and unpacks back to
// 1920 (high) and 1080 (low).
inline void Unpack2UINT32AsUINT64(UINT64 packed, UINT32* high, UINT32* low) {
  *high = static_cast<UINT32>(packed >> 32);
  *low = static_cast<UINT32>(packed);
}
// On failure high and low are left untouched, so they keep whatever the caller put in them.
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes* attributes, REFGUID key, UINT32* high, UINT32* low) {
  UINT64 packed = 0;
  HRESULT hr = attributes->GetUINT64(key, &packed);
  if (SUCCEEDED(hr)) Unpack2UINT32AsUINT64(packed, high, low);
  return hr;
}
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes* attributes, REFGUID key, UINT32 high, UINT32 low) {
  return attributes->SetUINT64(key, Pack2UINT32AsUINT64(high, low));
}
// A frame size uses the same packing as a ratio: width is the high half and height the low half.
inline HRESULT MFGetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32* width, UINT32* height) {
  return MFGetAttribute2UINT32asUINT64(attributes, key, width, height);
}
inline HRESULT MFSetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32 width, UINT32 height) {
  return MFSetAttribute2UINT32asUINT64(attributes, key, width, height);
}
// A rate of 29.97 frames per second is stored as the numerator 30000 in the high half and the
// denominator 1001 in the low half.
inline HRESULT MFGetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32* numerator, UINT32* denominator) {
  return MFGetAttribute2UINT32asUINT64(attributes, key, numerator, denominator);
}
inline HRESULT MFSetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32 numerator, UINT32 denominator) {
  return MFSetAttribute2UINT32asUINT64(attributes, key, numerator, denominator);
}
// value is reset after a failure because a failed getter may have written to it. The default is
// then the only possible result.
inline UINT32 MFGetAttributeUINT32(IMFAttributes* attributes, REFGUID key, UINT32 defaultValue) {
  UINT32 value = defaultValue;
  if (FAILED(attributes->GetUINT32(key, &value))) value = defaultValue;
  return value;
}
inline UINT64 MFGetAttributeUINT64(IMFAttributes* attributes, REFGUID key, UINT64 defaultValue) {
  UINT64 value = defaultValue;
  if (FAILED(attributes->GetUINT64(key, &value))) value = defaultValue;
  return value;
}

// ---------------------------------------------------------------------------
// Media types.

constexpr DWORD MF_MEDIATYPE_EQUAL_MAJOR_TYPES = 0x1;
// IsEqual ORs in one bit for each aspect that matches. For example, the same major type and
// subtype but a different frame size gives 0x1 | 0x2 = 0x3 and S_FALSE.
constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_TYPES = 0x2;
constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_DATA = 0x4;
constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8;

// A media type is an attribute store whose format lives in MF_MT_* items. GetMajorType reads the
// MF_MT_MAJOR_TYPE item.
struct IMFMediaType : IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) = 0;
  // S_OK when all four MF_MEDIATYPE_EQUAL_* flags hold, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* other, DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRepresentation(GUID representation, LPVOID* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID representation, LPVOID data) = 0;
};
extern const IID IID_IMFMediaType;

HRESULT MFCreateMediaType(IMFMediaType** mediaType);

// Attribute keys of media types.
extern const GUID MF_MT_MAJOR_TYPE, MF_MT_SUBTYPE, MF_MT_ALL_SAMPLES_INDEPENDENT, MF_MT_FIXED_SIZE_SAMPLES,
    MF_MT_COMPRESSED, MF_MT_SAMPLE_SIZE, MF_MT_WRAPPED_TYPE, MF_MT_AUDIO_NUM_CHANNELS, MF_MT_AUDIO_SAMPLES_PER_SECOND,
    MF_MT_AUDIO_FLOAT_SAMPLES_PER_SECOND, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, MF_MT_AUDIO_BLOCK_ALIGNMENT,
    MF_MT_AUDIO_BITS_PER_SAMPLE, MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, MF_MT_AUDIO_SAMPLES_PER_BLOCK,
    MF_MT_AUDIO_CHANNEL_MASK, MF_MT_AUDIO_FOLDDOWN_MATRIX, MF_MT_AUDIO_WMADRC_PEAKREF, MF_MT_AUDIO_WMADRC_PEAKTARGET,
    MF_MT_AUDIO_WMADRC_AVGREF, MF_MT_AUDIO_WMADRC_AVGTARGET, MF_MT_AUDIO_PREFER_WAVEFORMATEX, MF_MT_AAC_PAYLOAD_TYPE,
    MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, MF_MT_FRAME_SIZE, MF_MT_FRAME_RATE, MF_MT_FRAME_RATE_RANGE_MAX,
    MF_MT_FRAME_RATE_RANGE_MIN, MF_MT_PIXEL_ASPECT_RATIO, MF_MT_DRM_FLAGS, MF_MT_PAD_CONTROL_FLAGS,
    MF_MT_SOURCE_CONTENT_HINT, MF_MT_VIDEO_CHROMA_SITING, MF_MT_INTERLACE_MODE, MF_MT_TRANSFER_FUNCTION,
    MF_MT_VIDEO_PRIMARIES, MF_MT_CUSTOM_VIDEO_PRIMARIES, MF_MT_YUV_MATRIX, MF_MT_VIDEO_LIGHTING,
    MF_MT_VIDEO_NOMINAL_RANGE, MF_MT_GEOMETRIC_APERTURE, MF_MT_MINIMUM_DISPLAY_APERTURE, MF_MT_PAN_SCAN_APERTURE,
    MF_MT_PAN_SCAN_ENABLED, MF_MT_AVG_BITRATE, MF_MT_AVG_BIT_ERROR_RATE, MF_MT_MAX_KEYFRAME_SPACING,
    MF_MT_DEFAULT_STRIDE, MF_MT_PALETTE, MF_MT_USER_DATA, MF_MT_AM_FORMAT_TYPE, MF_MT_MPEG_START_TIME_CODE,
    MF_MT_MPEG2_PROFILE, MF_MT_MPEG2_LEVEL, MF_MT_MPEG2_FLAGS, MF_MT_MPEG_SEQUENCE_HEADER, MF_MT_DV_AAUX_SRC_PACK_0,
    MF_MT_DV_AAUX_CTRL_PACK_0, MF_MT_DV_AAUX_SRC_PACK_1, MF_MT_DV_AAUX_CTRL_PACK_1, MF_MT_DV_VAUX_SRC_PACK,
    MF_MT_DV_VAUX_CTRL_PACK, MF_MT_ARBITRARY_HEADER, MF_MT_ARBITRARY_FORMAT, MF_MT_IMAGE_LOSS_TOLERANT,
    MF_MT_MPEG4_SAMPLE_DESCRIPTION, MF_MT_MPEG4_CURRENT_SAMPLE_ENTRY, MF_MT_ORIGINAL_4CC,
    MF_MT_ORIGINAL_WAVE_FORMAT_TAG;

// Major types.
extern const GUID MFMediaType_Audio, MFMediaType_Video, MFMediaType_Protected, MFMediaType_SAMI, MFMediaType_Script,
    MFMediaType_Image, MFMediaType_HTML, MFMediaType_Binary, MFMediaType_FileTransfer;

// Video subtypes.
extern const GUID MFVideoFormat_AI44, MFVideoFormat_ARGB32, MFVideoFormat_AYUV, MFVideoFormat_DV25, MFVideoFormat_DV50,
    MFVideoFormat_DVH1, MFVideoFormat_DVSD, MFVideoFormat_DVSL, MFVideoFormat_H264, MFVideoFormat_I420,
    MFVideoFormat_IYUV, MFVideoFormat_M4S2, MFVideoFormat_MJPG, MFVideoFormat_MP43, MFVideoFormat_MP4S,
    MFVideoFormat_MP4V, MFVideoFormat_MPG1, MFVideoFormat_MSS1, MFVideoFormat_MSS2, MFVideoFormat_NV11,
    MFVideoFormat_NV12, MFVideoFormat_P010, MFVideoFormat_P016, MFVideoFormat_P210, MFVideoFormat_P216,
    MFVideoFormat_RGB24, MFVideoFormat_RGB32, MFVideoFormat_RGB555, MFVideoFormat_RGB565, MFVideoFormat_RGB8,
    MFVideoFormat_UYVY, MFVideoFormat_v210, MFVideoFormat_v410, MFVideoFormat_WMV1, MFVideoFormat_WMV2,
    MFVideoFormat_WMV3, MFVideoFormat_WVC1, MFVideoFormat_Y210, MFVideoFormat_Y216, MFVideoFormat_Y410,
    MFVideoFormat_Y416, MFVideoFormat_Y41P, MFVideoFormat_Y41T, MFVideoFormat_YUY2, MFVideoFormat_YV12,
    MFVideoFormat_YVYU;

// Audio subtypes.
extern const GUID MFAudioFormat_PCM, MFAudioFormat_Float, MFAudioFormat_DTS, MFAudioFormat_Dolby_AC3_SPDIF,
    MFAudioFormat_DRM, MFAudioFormat_WMAudioV8, MFAudioFormat_WMAudioV9, MFAudioFormat_WMAudio_Lossless,
    MFAudioFormat_WMASPDIF, MFAudioFormat_MSP1, MFAudioFormat_MP3, MFAudioFormat_MPEG, MFAudioFormat_AAC,
    MFAudioFormat_ADTS;

// ---------------------------------------------------------------------------
// Media sources.

// The camera's media source; the stand-in declares the members the system calls.
struct IMFMediaSource : IUnknown {
  // After Shutdown the source's calls fail with MF_E_SHUTDOWN. A source reader created over it
  // calls Shutdown on release unless MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN says
  // otherwise.
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};
extern const IID IID_IMFMediaSource;

// Device sources: enumeration and activation.
struct IMFActivate : IMFAttributes {
  // ActivateObject creates the device's object, for example with IID_IMFMediaSource.
  // ShutdownObject shuts that object down, and DetachObject drops the activation's hold on it
  // without shutting it down.
  virtual HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShutdownObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachObject() = 0;
};
extern const IID IID_IMFActivate;

// Setting SOURCE_TYPE to SOURCE_TYPE_VIDCAP_GUID in the attributes passed to MFEnumDeviceSources
// limits the list to video capture devices. FRIENDLY_NAME and VIDCAP_SYMBOLIC_LINK are string
// items read from each returned IMFActivate.
extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID,
    MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK;

// Lists the plugged video-capture devices; the array and each object are the caller's to release.
HRESULT MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** sources, UINT32* count);

// ---------------------------------------------------------------------------
// Platform start-up. The stand-in needs neither call but counts them.

constexpr ULONG MF_SDK_VERSION = 0x0002;
constexpr ULONG MF_API_VERSION = 0x0070;
// MF_VERSION is (0x2 << 16) | 0x70 = 0x20070, the value that MFStartup checks.
constexpr ULONG MF_VERSION = (MF_SDK_VERSION << 16) | MF_API_VERSION;
constexpr DWORD MFSTARTUP_NOSOCKET = 0x1;
// The lite start is the full start without the socket setup, so the two names share one value.
constexpr DWORD MFSTARTUP_LITE = MFSTARTUP_NOSOCKET;
constexpr DWORD MFSTARTUP_FULL = 0;

// Each successful MFStartup is matched by one MFShutdown. Until MFStartup has been called, readers
// fail with MF_E_PLATFORM_NOT_INITIALIZED.
HRESULT MFStartup(ULONG version, DWORD flags = MFSTARTUP_FULL);
HRESULT MFShutdown();

// Results of sources and readers.
constexpr HRESULT MF_E_PLATFORM_NOT_INITIALIZED = static_cast<HRESULT>(0xC00D36B0u);
constexpr HRESULT MF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D36B1u);
constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5u);
constexpr HRESULT MF_E_NO_MORE_TYPES = static_cast<HRESULT>(0xC00D36B9u);
constexpr HRESULT MF_E_UNSUPPORTED_SERVICE = static_cast<HRESULT>(0xC00D36BAu);
constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = static_cast<HRESULT>(0xC00D36C8u);
constexpr HRESULT MF_E_NO_SAMPLE_DURATION = static_cast<HRESULT>(0xC00D36C9u);
constexpr HRESULT MF_E_HW_MFT_FAILED_START_STREAMING = static_cast<HRESULT>(0xC00D3704u);
// An object returns MF_E_SHUTDOWN for calls made after its Shutdown.
constexpr HRESULT MF_E_SHUTDOWN = static_cast<HRESULT>(0xC00D3E85u);
constexpr HRESULT MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED = static_cast<HRESULT>(0xC00D3EA2u);

// ---------------------------------------------------------------------------
// Buffers and samples.

struct IMFMediaBuffer : IUnknown {
  // Lock gives the data pointer, the capacity in maxLength and the valid byte count in
  // currentLength. The pointer is valid only until the matching Unlock, and every Lock needs one.
  virtual HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* currentLength) = 0;
  // The current length cannot exceed GetMaxLength. It marks how many bytes after the start hold
  // data.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD currentLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* maxLength) = 0;
};
extern const IID IID_IMFMediaBuffer;

// maxLength is the capacity, and the new buffer starts with a current length of 0.
HRESULT MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer);

// Sample times and durations count 100-nanosecond units, so one frame at 30 frames per second
// lasts 333333. A sample may hold several buffers: GetTotalLength adds up their lengths, and
// ConvertToContiguousBuffer returns them as a single buffer.
struct IMFSample : IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllBuffers() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* totalLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* buffer) = 0;
};
extern const IID IID_IMFSample;

HRESULT MFCreateSample(IMFSample** sample);

// ---------------------------------------------------------------------------
// Source readers.

// Events are only passed through; the stand-in never raises one.
struct IMFMediaEvent;

struct IMFSourceReaderCallback : IUnknown {
  // streamFlags carries MF_SOURCE_READER_FLAG bits. sample can be null, for example with
  // STREAMTICK or ENDOFSTREAM, so it must be checked before use. A failing status also ends the
  // request.
  virtual HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD streamIndex, DWORD streamFlags,
                                                 LONGLONG timestamp, IMFSample* sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnFlush(DWORD streamIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnEvent(DWORD streamIndex, IMFMediaEvent* event) = 0;
};
extern const IID IID_IMFSourceReaderCallback;

// Some of these indexes share a value, and their meaning depends on the method that receives them.
// 0xFFFFFFFE means any stream to ReadSample but all streams to SetStreamSelection or Flush.
// 0xFFFFFFFF addresses the media source in GetServiceForStream and GetPresentationAttribute.
enum MF_SOURCE_READER_CONSTANTS : DWORD {
  MF_SOURCE_READER_INVALID_STREAM_INDEX = 0xFFFFFFFFu,
  MF_SOURCE_READER_ALL_STREAMS = 0xFFFFFFFEu,
  MF_SOURCE_READER_ANY_STREAM = 0xFFFFFFFEu,
  MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFDu,
  MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFCu,
  MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFFu,
};

// These bits can be combined in one streamFlags. For example, 0x2 | 0x20 = 0x22 reports both the
// end of the stream and a changed current type.
enum MF_SOURCE_READER_FLAG : DWORD {
  MF_SOURCE_READERF_ERROR = 0x1,
  MF_SOURCE_READERF_ENDOFSTREAM = 0x2,
  MF_SOURCE_READERF_NEWSTREAM = 0x4,
  MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED = 0x10,
  MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20,
  MF_SOURCE_READERF_STREAMTICK = 0x100,
  MF_SOURCE_READERF_ALLEFFECTSREMOVED = 0x200,
};

// ReadSample with DRAIN asks the reader to deliver what it still holds before continuing.
enum MF_SOURCE_READER_CONTROL_FLAG : DWORD {
  MF_SOURCE_READER_CONTROLF_DRAIN = 0x1,
};

// In asynchronous mode (a callback in MF_SOURCE_READER_ASYNC_CALLBACK) ReadSample
// returns at once, its out arguments must be null, and each request completes
// in OnReadSample on a work-queue thread; Flush cancels the requests still
// pending and completes in OnFlush.
struct IMFSourceReader : IUnknown {
  // Only selected streams produce samples, so the stream to be read must be selected first.
  virtual HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD streamIndex, BOOL* selected) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD streamIndex, BOOL selected) = 0;
  // The device's native formats are listed by counting mediaTypeIndex up from 0 until
  // MF_E_NO_MORE_TYPES is returned.
  virtual HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD streamIndex, DWORD mediaTypeIndex,
                                                       IMFMediaType** mediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD streamIndex, IMFMediaType** mediaType) = 0;
  // reserved is passed as null.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD streamIndex, DWORD* reserved,
                                                        IMFMediaType* mediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID timeFormat, REFPROPVARIANT position) = 0;
  // In synchronous mode every out argument is filled in, and sample may come back null when only
  // flags are reported.
  virtual HRESULT STDMETHODCALLTYPE ReadSample(DWORD streamIndex, DWORD controlFlags, DWORD* actualStreamIndex,
                                               DWORD* streamFlags, LONGLONG* timestamp, IMFSample** sample) = 0;
  // Flush discards samples not yet delivered for streamIndex, or for every stream with
  // MF_SOURCE_READER_ALL_STREAMS.
  virtual HRESULT STDMETHODCALLTYPE Flush(DWORD streamIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD streamIndex, REFGUID service, REFIID riid,
                                                        LPVOID* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD streamIndex, REFGUID attribute,
                                                             PROPVARIANT* value) = 0;
};
extern const IID IID_IMFSourceReader;

// Reader attributes: the asynchronous callback (IUnknown of an
// IMFSourceReaderCallback), and whether releasing the reader leaves the media
// source running (UINT32; by default the reader shuts the source down).
extern const GUID MF_SOURCE_READER_ASYNC_CALLBACK, MF_SOURCE_READER_DISCONNECT_MEDIASOURCE_ON_SHUTDOWN;

// Passing null attributes makes the reader synchronous. Giving MF_SOURCE_READER_ASYNC_CALLBACK in
// them makes it asynchronous, with the rules stated above IMFSourceReader.
HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* mediaSource, IMFAttributes* attributes,
                                            IMFSourceReader** sourceReader);

#endif  // _WIN32
