/*
 * Turns Media Foundation media types into text and reads a capture format back out of that text.
 * GetMediaFoundationGuidName looks GUIDs up in a fixed table of header names.
 * GetMediaTypeDescriptions walks a type's attributes and writes each one as name=value through
 * GuidText and ValueText. ParseKyFormatInfo reads that same text back through AttributeValue,
 * Between, ParseNumber and To16Bits, so the value shapes ValueText writes, such as "W:640 H: 480"
 * and "30/1", are exactly the ones the parser expects. Every parse failure is thrown as
 * std::invalid_argument or std::out_of_range with a ParseKyFormatInfo message.
 */
#include "core/media/media_type_description.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "core/logging/sdk_logger.h"

namespace {

// One table entry: the GUID's address and its name as a wide string literal; both have static
// storage, so the entry owns nothing.
struct GuidName {
  const GUID* guid;
  LPCWSTR name;
};

// Stringizes the argument, so each entry's name is exactly the identifier written in the list; the
// L"" prefix makes the joined literal wide.
#define KX_GUID_NAME(guid) {&guid, L"" #guid}

// Compared one after another, in this order.
const GuidName kGuidNames[] = {
    // Media-type attributes.
    KX_GUID_NAME(MF_MT_MAJOR_TYPE),
    KX_GUID_NAME(MF_MT_SUBTYPE),
    KX_GUID_NAME(MF_MT_ALL_SAMPLES_INDEPENDENT),
    KX_GUID_NAME(MF_MT_FIXED_SIZE_SAMPLES),
    KX_GUID_NAME(MF_MT_COMPRESSED),
    KX_GUID_NAME(MF_MT_SAMPLE_SIZE),
    KX_GUID_NAME(MF_MT_WRAPPED_TYPE),
    KX_GUID_NAME(MF_MT_AUDIO_NUM_CHANNELS),
    KX_GUID_NAME(MF_MT_AUDIO_SAMPLES_PER_SECOND),
    KX_GUID_NAME(MF_MT_AUDIO_FLOAT_SAMPLES_PER_SECOND),
    KX_GUID_NAME(MF_MT_AUDIO_AVG_BYTES_PER_SECOND),
    KX_GUID_NAME(MF_MT_AUDIO_BLOCK_ALIGNMENT),
    KX_GUID_NAME(MF_MT_AUDIO_BITS_PER_SAMPLE),
    KX_GUID_NAME(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE),
    KX_GUID_NAME(MF_MT_AUDIO_SAMPLES_PER_BLOCK),
    KX_GUID_NAME(MF_MT_AUDIO_CHANNEL_MASK),
    KX_GUID_NAME(MF_MT_AUDIO_FOLDDOWN_MATRIX),
    KX_GUID_NAME(MF_MT_AUDIO_WMADRC_PEAKREF),
    KX_GUID_NAME(MF_MT_AUDIO_WMADRC_PEAKTARGET),
    KX_GUID_NAME(MF_MT_AUDIO_WMADRC_AVGREF),
    KX_GUID_NAME(MF_MT_AUDIO_WMADRC_AVGTARGET),
    KX_GUID_NAME(MF_MT_AUDIO_PREFER_WAVEFORMATEX),
    KX_GUID_NAME(MF_MT_AAC_PAYLOAD_TYPE),
    KX_GUID_NAME(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION),
    KX_GUID_NAME(MF_MT_FRAME_SIZE),
    KX_GUID_NAME(MF_MT_FRAME_RATE),
    KX_GUID_NAME(MF_MT_FRAME_RATE_RANGE_MAX),
    KX_GUID_NAME(MF_MT_FRAME_RATE_RANGE_MIN),
    KX_GUID_NAME(MF_MT_PIXEL_ASPECT_RATIO),
    KX_GUID_NAME(MF_MT_DRM_FLAGS),
    KX_GUID_NAME(MF_MT_PAD_CONTROL_FLAGS),
    KX_GUID_NAME(MF_MT_SOURCE_CONTENT_HINT),
    KX_GUID_NAME(MF_MT_VIDEO_CHROMA_SITING),
    KX_GUID_NAME(MF_MT_INTERLACE_MODE),
    KX_GUID_NAME(MF_MT_TRANSFER_FUNCTION),
    KX_GUID_NAME(MF_MT_VIDEO_PRIMARIES),
    KX_GUID_NAME(MF_MT_CUSTOM_VIDEO_PRIMARIES),
    KX_GUID_NAME(MF_MT_YUV_MATRIX),
    KX_GUID_NAME(MF_MT_VIDEO_LIGHTING),
    KX_GUID_NAME(MF_MT_VIDEO_NOMINAL_RANGE),
    KX_GUID_NAME(MF_MT_GEOMETRIC_APERTURE),
    KX_GUID_NAME(MF_MT_MINIMUM_DISPLAY_APERTURE),
    KX_GUID_NAME(MF_MT_PAN_SCAN_APERTURE),
    KX_GUID_NAME(MF_MT_PAN_SCAN_ENABLED),
    KX_GUID_NAME(MF_MT_AVG_BITRATE),
    KX_GUID_NAME(MF_MT_AVG_BIT_ERROR_RATE),
    KX_GUID_NAME(MF_MT_MAX_KEYFRAME_SPACING),
    KX_GUID_NAME(MF_MT_DEFAULT_STRIDE),
    KX_GUID_NAME(MF_MT_PALETTE),
    KX_GUID_NAME(MF_MT_USER_DATA),
    KX_GUID_NAME(MF_MT_AM_FORMAT_TYPE),
    KX_GUID_NAME(MF_MT_MPEG_START_TIME_CODE),
    KX_GUID_NAME(MF_MT_MPEG2_PROFILE),
    KX_GUID_NAME(MF_MT_MPEG2_LEVEL),
    KX_GUID_NAME(MF_MT_MPEG2_FLAGS),
    KX_GUID_NAME(MF_MT_MPEG_SEQUENCE_HEADER),
    KX_GUID_NAME(MF_MT_DV_AAUX_SRC_PACK_0),
    KX_GUID_NAME(MF_MT_DV_AAUX_CTRL_PACK_0),
    KX_GUID_NAME(MF_MT_DV_AAUX_SRC_PACK_1),
    KX_GUID_NAME(MF_MT_DV_AAUX_CTRL_PACK_1),
    KX_GUID_NAME(MF_MT_DV_VAUX_SRC_PACK),
    KX_GUID_NAME(MF_MT_DV_VAUX_CTRL_PACK),
    KX_GUID_NAME(MF_MT_ARBITRARY_HEADER),
    KX_GUID_NAME(MF_MT_ARBITRARY_FORMAT),
    KX_GUID_NAME(MF_MT_IMAGE_LOSS_TOLERANT),
    KX_GUID_NAME(MF_MT_MPEG4_SAMPLE_DESCRIPTION),
    KX_GUID_NAME(MF_MT_MPEG4_CURRENT_SAMPLE_ENTRY),
    KX_GUID_NAME(MF_MT_ORIGINAL_4CC),
    KX_GUID_NAME(MF_MT_ORIGINAL_WAVE_FORMAT_TAG),

    // Major types.
    KX_GUID_NAME(MFMediaType_Audio),
    KX_GUID_NAME(MFMediaType_Video),
    KX_GUID_NAME(MFMediaType_Protected),
    KX_GUID_NAME(MFMediaType_SAMI),
    KX_GUID_NAME(MFMediaType_Script),
    KX_GUID_NAME(MFMediaType_Image),
    KX_GUID_NAME(MFMediaType_HTML),
    KX_GUID_NAME(MFMediaType_Binary),
    KX_GUID_NAME(MFMediaType_FileTransfer),

    // Video subtypes.
    KX_GUID_NAME(MFVideoFormat_AI44),
    KX_GUID_NAME(MFVideoFormat_ARGB32),
    KX_GUID_NAME(MFVideoFormat_AYUV),
    KX_GUID_NAME(MFVideoFormat_DV25),
    KX_GUID_NAME(MFVideoFormat_DV50),
    KX_GUID_NAME(MFVideoFormat_DVH1),
    KX_GUID_NAME(MFVideoFormat_DVSD),
    KX_GUID_NAME(MFVideoFormat_DVSL),
    KX_GUID_NAME(MFVideoFormat_H264),
    KX_GUID_NAME(MFVideoFormat_I420),
    KX_GUID_NAME(MFVideoFormat_IYUV),
    KX_GUID_NAME(MFVideoFormat_M4S2),
    KX_GUID_NAME(MFVideoFormat_MJPG),
    KX_GUID_NAME(MFVideoFormat_MP43),
    KX_GUID_NAME(MFVideoFormat_MP4S),
    KX_GUID_NAME(MFVideoFormat_MP4V),
    KX_GUID_NAME(MFVideoFormat_MPG1),
    KX_GUID_NAME(MFVideoFormat_MSS1),
    KX_GUID_NAME(MFVideoFormat_MSS2),
    KX_GUID_NAME(MFVideoFormat_NV11),
    KX_GUID_NAME(MFVideoFormat_NV12),
    KX_GUID_NAME(MFVideoFormat_P010),
    KX_GUID_NAME(MFVideoFormat_P016),
    KX_GUID_NAME(MFVideoFormat_P210),
    KX_GUID_NAME(MFVideoFormat_P216),
    KX_GUID_NAME(MFVideoFormat_RGB24),
    KX_GUID_NAME(MFVideoFormat_RGB32),
    KX_GUID_NAME(MFVideoFormat_RGB555),
    KX_GUID_NAME(MFVideoFormat_RGB565),
    KX_GUID_NAME(MFVideoFormat_RGB8),
    KX_GUID_NAME(MFVideoFormat_UYVY),
    KX_GUID_NAME(MFVideoFormat_v210),
    KX_GUID_NAME(MFVideoFormat_v410),
    KX_GUID_NAME(MFVideoFormat_WMV1),
    KX_GUID_NAME(MFVideoFormat_WMV2),
    KX_GUID_NAME(MFVideoFormat_WMV3),
    KX_GUID_NAME(MFVideoFormat_WVC1),
    KX_GUID_NAME(MFVideoFormat_Y210),
    KX_GUID_NAME(MFVideoFormat_Y216),
    KX_GUID_NAME(MFVideoFormat_Y410),
    KX_GUID_NAME(MFVideoFormat_Y416),
    KX_GUID_NAME(MFVideoFormat_Y41P),
    KX_GUID_NAME(MFVideoFormat_Y41T),
    KX_GUID_NAME(MFVideoFormat_YUY2),
    KX_GUID_NAME(MFVideoFormat_YV12),
    KX_GUID_NAME(MFVideoFormat_YVYU),

    // Audio subtypes.
    KX_GUID_NAME(MFAudioFormat_PCM),
    KX_GUID_NAME(MFAudioFormat_Float),
    KX_GUID_NAME(MFAudioFormat_DTS),
    KX_GUID_NAME(MFAudioFormat_Dolby_AC3_SPDIF),
    KX_GUID_NAME(MFAudioFormat_DRM),
    KX_GUID_NAME(MFAudioFormat_WMAudioV8),
    KX_GUID_NAME(MFAudioFormat_WMAudioV9),
    KX_GUID_NAME(MFAudioFormat_WMAudio_Lossless),
    KX_GUID_NAME(MFAudioFormat_WMASPDIF),
    KX_GUID_NAME(MFAudioFormat_MSP1),
    KX_GUID_NAME(MFAudioFormat_MP3),
    KX_GUID_NAME(MFAudioFormat_MPEG),
    KX_GUID_NAME(MFAudioFormat_AAC),
    KX_GUID_NAME(MFAudioFormat_ADTS),
};

#undef KX_GUID_NAME

// Fails the build when an entry is added or removed without this count changing with it.
static_assert(std::size(kGuidNames) == 138);

// Strings longer than this, terminator included, are not written out.
constexpr UINT32 kMaxStringValue = 200;

// 39 WCHARs hold the 38-character braced form plus its terminator; StringFromGUID2 returns 0 when
// the buffer is too small, which becomes an empty string.
std::wstring RegistryForm(REFGUID guid) {
  WCHAR text[39] = {};
  return StringFromGUID2(guid, text, static_cast<int>(std::size(text))) > 0 ? std::wstring(text) : std::wstring();
}

// Known GUIDs print by name and others in registry form, so an unlisted subtype still shows in the
// description; ParseKyFormatInfo then maps it to KX_IMAGE_FORMAT_NONE.
std::wstring GuidText(REFGUID guid) {
  LPCWSTR name = GetMediaFoundationGuidName(guid);
  return name != nullptr ? std::wstring(name) : RegistryForm(guid);
}

// The value of one attribute as the description writes it; empty when it cannot be read.
std::wstring ValueText(IMFMediaType* mediaType, REFGUID key) {
  // The item's type decides how the value is read; a key that cannot be read or an unknown type
  // gives an empty value instead of failing the whole description.
  MF_ATTRIBUTE_TYPE type;
  if (FAILED(mediaType->GetItemType(key, &type))) return {};
  switch (type) {
    case MF_ATTRIBUTE_UINT32: {
      UINT32 value = 0;
      return SUCCEEDED(mediaType->GetUINT32(key, &value)) ? std::to_wstring(value) : std::wstring();
    }
    case MF_ATTRIBUTE_UINT64: {
      UINT64 value = 0;
      if (FAILED(mediaType->GetUINT64(key, &value))) return {};
      // Pairs are packed with the first number in the high 32 bits: a 640×480 frame size reads
      // high 640 and low 480 and is written "W:640 H: 480", the shape ParseKyFormatInfo splits on
      // "W:", " H" and "H:".
      UINT32 high = 0, low = 0;
      Unpack2UINT32AsUINT64(value, &high, &low);
      if (key == MF_MT_FRAME_SIZE) return L"W:" + std::to_wstring(high) + L" H: " + std::to_wstring(low);
      if (key == MF_MT_FRAME_RATE) return std::to_wstring(high) + L"/" + std::to_wstring(low);
      if (key == MF_MT_PIXEL_ASPECT_RATIO) return std::to_wstring(high) + L":" + std::to_wstring(low);
      // Any other 64-bit attribute is written as one unsplit number.
      return std::to_wstring(value);
    }
    case MF_ATTRIBUTE_DOUBLE: {
      double value = 0;
      return SUCCEEDED(mediaType->GetDouble(key, &value)) ? std::to_wstring(value) : std::wstring();  // "%f"
    }
    case MF_ATTRIBUTE_GUID: {
      GUID value;
      return SUCCEEDED(mediaType->GetGUID(key, &value)) ? GuidText(value) : std::wstring();
    }
    case MF_ATTRIBUTE_STRING: {
      // The buffer holds 199 characters plus the terminator; a longer string is reported as <Too
      // Long> instead of being cut.
      WCHAR value[kMaxStringValue] = {};
      HRESULT hr = mediaType->GetString(key, value, kMaxStringValue, nullptr);
      if (SUCCEEDED(hr)) return value;
      if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) return L"<Too Long>";
      return {};
    }
    // Blob and interface values are not read out; a placeholder only marks that the attribute is
    // there.
    case MF_ATTRIBUTE_BLOB:
      return L"<BLOB>";
    case MF_ATTRIBUTE_IUNKNOWN:
      return L"<UNK>";
    default:
      return {};
  }
}

// The same two-pass conversion as ToUtf8, but over a view; it puts wide text into exception and
// trace messages.
std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// The text after "<name>=" up to the next ',' or the end. The name must start an
// item, so that a longer name ending in it is not taken for it.
std::wstring_view AttributeValue(std::wstring_view description, std::wstring_view name) {
  std::wstring key(name);
  key += L'=';
  // Each hit must follow a blank. Items are joined with ", " and the first one follows "<major>:
  // ", so a real item always starts after a space or at position 0.
  for (size_t at = description.find(key); at != std::wstring_view::npos; at = description.find(key, at + 1)) {
    if (at != 0 && description[at - 1] != L' ') continue;
    std::wstring_view value = description.substr(at + key.size());
    // Every item ends with ", ", so the value stops at the comma, for the last item too.
    return value.substr(0, value.find(L','));
  }
  // A name that appears nowhere, or only inside another name, throws instead of giving an empty
  // value.
  throw std::invalid_argument("ParseKyFormatInfo: no " + Utf8(name) + " in the media type description");
}

// A decimal number after optional leading blanks, nothing else.
uint32_t ParseNumber(std::wstring_view text, const char* what) {
  size_t begin = text.find_first_not_of(L' ');
  if (begin == std::wstring_view::npos) throw std::invalid_argument(std::string("ParseKyFormatInfo: no ") + what);
  // Accumulated in 64 bits and checked after every digit, so the value never passes UINT32_MAX ×
  // 10 before the check trips; "4294967296" throws on its last digit.
  uint64_t value = 0;
  for (wchar_t c : text.substr(begin)) {
    // Any non-digit after the leading blanks throws, trailing blanks and a newline included, so
    // callers cut such tails first.
    if (c < L'0' || c > L'9') {
      throw std::invalid_argument(std::string("ParseKyFormatInfo: ") + what + " is not a number: " + Utf8(text));
    }
    value = value * 10 + static_cast<uint64_t>(c - L'0');
    if (value > UINT32_MAX) throw std::out_of_range(std::string("ParseKyFormatInfo: ") + what + " too large");
  }
  return static_cast<uint32_t>(value);
}

// The record keeps 16 bits; a larger value would come out as a different, wrong one.
uint16_t To16Bits(uint32_t value, const char* what) {
  // A width of 70000, for example, would be stored as 4464, so it throws instead.
  if (value > UINT16_MAX) {
    throw std::out_of_range(std::string("ParseKyFormatInfo: ") + what + " " + std::to_string(value) +
                            " does not fit the format record");
  }
  return static_cast<uint16_t>(value);
}

std::wstring_view Between(std::wstring_view text, std::wstring_view after, std::wstring_view before, const char* what) {
  size_t begin = text.find(after);
  if (begin == std::wstring_view::npos) throw std::invalid_argument(std::string("ParseKyFormatInfo: no ") + what);
  begin += after.size();
  // An empty before takes the rest of the text; otherwise the end is searched for only after the
  // start marker.
  size_t end = before.empty() ? text.size() : text.find(before, begin);
  if (end == std::wstring_view::npos) throw std::invalid_argument(std::string("ParseKyFormatInfo: no end of ") + what);
  return text.substr(begin, end - begin);
}

}  // namespace

// Linear search in table order; the first equal GUID wins, and an unknown GUID gives null.
LPCWSTR GetMediaFoundationGuidName(REFGUID guid) {
  for (const GuidName& entry : kGuidNames) {
    if (IsEqualGUID(*entry.guid, guid)) return entry.name;
  }
  return nullptr;
}

std::wstring GetMediaTypeDescriptions(IMFMediaType* mediaType) {
  if (mediaType == nullptr) return L"<NULL>";

  // GetMajorType's result is not checked; majorType starts as GUID_NULL, and a GUID the table does
  // not name shows as "Other".
  GUID majorType = GUID_NULL;
  mediaType->GetMajorType(&majorType);
  LPCWSTR majorName = GetMediaFoundationGuidName(majorType);
  std::wstring text = majorName != nullptr ? majorName : L"Other";
  text += L": ";

  UINT32 count = 0;
  // When the count cannot be read, only the major-type prefix is returned.
  if (FAILED(mediaType->GetCount(&count))) return text;
  for (UINT32 i = 0; i < count; ++i) {
    GUID key;
    // Only the key is fetched here, because ValueText reads the value again by key; a failed index
    // stops the walk and keeps the items already written.
    if (FAILED(mediaType->GetItemByIndex(i, &key, nullptr))) break;
    text += GuidText(key);
    text += L'=';
    text += ValueText(mediaType, key);
    text += L", ";
  }
  return text;
}

KxFormat ParseKyFormatInfo(const std::wstring& description) {
  // Fields not set below, such as the media-type index, keep their KxFormat defaults.
  KxFormat format;

  std::wstring_view size = AttributeValue(description, L"MF_MT_FRAME_SIZE");
  KX_TRACE("MF_MT_FRAME_SIZE: {}", Utf8(size));
  // Traced through "W:640 H: 480": between "W:" and " H" lies "640"; after "H:" lies " 480", whose
  // leading blank ParseNumber skips.
  format.width = To16Bits(ParseNumber(Between(size, L"W:", L" H", "frame width"), "frame width"), "frame width");
  std::wstring_view height = Between(size, L"H:", {}, "frame height");
  // Anything from a newline on is cut, so ParseNumber sees only the digits.
  height = height.substr(0, height.find(L'\n'));
  format.height = To16Bits(ParseNumber(height, "frame height"), "frame height");

  std::wstring_view rate = AttributeValue(description, L"MF_MT_FRAME_RATE");
  KX_TRACE("MF_MT_FRAME_RATE: {}", Utf8(rate));
  size_t slash = rate.find(L'/');
  if (slash == std::wstring_view::npos) throw std::invalid_argument("ParseKyFormatInfo: frame rate without '/'");
  uint32_t numerator = ParseNumber(rate.substr(0, slash), "frame rate numerator");
  uint32_t denominator = ParseNumber(rate.substr(slash + 1), "frame rate denominator");
  // Integer division: "30/1" gives 30 and "30000/1001" gives 29; a zero denominator gives a rate
  // of 0 instead of dividing by zero.
  format.framerate = To16Bits(denominator == 0 ? 0 : numerator / denominator, "frame rate");

  std::wstring_view subtype = AttributeValue(description, L"MF_MT_SUBTYPE");
  KX_TRACE("MF_MT_SUBTYPE: {}", Utf8(subtype));
  // Compared with the names GuidText writes, so only these four table-named subtypes get an image
  // format.
  if (subtype == L"MFVideoFormat_YUY2") {
    format.format = KX_IMAGE_FORMAT_YUY2;
  } else if (subtype == L"MFVideoFormat_UYVY") {
    format.format = KX_IMAGE_FORMAT_UYVY;
  } else if (subtype == L"MFVideoFormat_NV12") {
    format.format = KX_IMAGE_FORMAT_NV12;
  } else if (subtype == L"MFVideoFormat_MJPG") {
    format.format = KX_IMAGE_FORMAT_MJPG;
  } else {
    format.format = KX_IMAGE_FORMAT_NONE;
  }
  return format;
}
