/*
 * Checks how a Media Foundation media type is turned into text and how that text is read back into
 * a KxFormat. GetMediaFoundationGuidName names known GUIDs. GetMediaTypeDescriptions walks a
 * type's attributes in their stored order and writes a major-type prefix followed by "name=value,
 * " pairs. ParseKyFormatInfo takes that text, pulls out the subtype, frame size and frame rate,
 * and throws on malformed parts. The tests build types with MFCreateMediaType, describe them, and
 * compare the resulting strings, parsed fields, exception types and trace lines, and they also pin
 * down the KxFormat layout.
 */
#include "core/media/media_type_description.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/logging/sdk_logger.h"
#include "sdk/sdk_console_capture.h"

namespace {

// Deleter that lets unique_ptr give back the single COM reference MFCreateMediaType hands out. A
// null pointer is skipped so that an empty MediaTypePtr can be destroyed.
struct Releaser {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
using MediaTypePtr = std::unique_ptr<IMFMediaType, Releaser>;

// EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT. If creation
// fails, the failure is recorded and an empty pointer is returned.
MediaTypePtr NewMediaType() {
  IMFMediaType* type = nullptr;
  EXPECT_EQ(MFCreateMediaType(&type), S_OK);
  return MediaTypePtr(type);
}

// A native camera format in the order a camera driver lists its attributes.
MediaTypePtr VideoType(REFGUID subtype, UINT32 width, UINT32 height, UINT32 numerator, UINT32 denominator) {
  MediaTypePtr type = NewMediaType();
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  // MFSetAttributeSize packs width into the high 32 bits and height into the low 32 bits of one
  // UINT64. The description unpacks it as "W:width H: height".
  MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, width, height);
  MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, numerator, denominator);
  return type;
}

// A GUID that no name table holds. It is used below as a value, as an attribute key and as a major
// type, to show the brace-formatted fallback.
const GUID kUnknownGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(MediaFoundationGuidNameTest, NamesEachFamilyAndNothingElse) {
  struct Case {
    const GUID& guid;
    const wchar_t* name;
  } cases[] = {
      {MF_MT_MAJOR_TYPE, L"MF_MT_MAJOR_TYPE"},
      {MF_MT_FRAME_RATE, L"MF_MT_FRAME_RATE"},
      {MF_MT_FRAME_RATE_RANGE_MAX, L"MF_MT_FRAME_RATE_RANGE_MAX"},
      {MF_MT_FRAME_RATE_RANGE_MIN, L"MF_MT_FRAME_RATE_RANGE_MIN"},
      {MF_MT_ORIGINAL_WAVE_FORMAT_TAG, L"MF_MT_ORIGINAL_WAVE_FORMAT_TAG"},
      {MFMediaType_Audio, L"MFMediaType_Audio"},
      {MFMediaType_FileTransfer, L"MFMediaType_FileTransfer"},
      {MFVideoFormat_AI44, L"MFVideoFormat_AI44"},
      {MFVideoFormat_v210, L"MFVideoFormat_v210"},
      {MFVideoFormat_RGB24, L"MFVideoFormat_RGB24"},
      {MFVideoFormat_YVYU, L"MFVideoFormat_YVYU"},
      {MFAudioFormat_PCM, L"MFAudioFormat_PCM"},
      {MFAudioFormat_Dolby_AC3_SPDIF, L"MFAudioFormat_Dolby_AC3_SPDIF"},
      {MFAudioFormat_ADTS, L"MFAudioFormat_ADTS"},
  };
  // For each known GUID the exact name string must come back. A null name stops that case before
  // EXPECT_STREQ would dereference it.
  for (const Case& c : cases) {
    LPCWSTR name = GetMediaFoundationGuidName(c.guid);
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_STREQ(name, c.name);
  }
  // Only GUIDs from the named families get a name. A made-up GUID, GUID_NULL and an interface ID
  // all give nullptr.
  EXPECT_EQ(GetMediaFoundationGuidName(kUnknownGuid), nullptr);
  EXPECT_EQ(GetMediaFoundationGuidName(GUID_NULL), nullptr);
  EXPECT_EQ(GetMediaFoundationGuidName(IID_IMFMediaType), nullptr);
}

TEST(MediaTypeDescriptionTest, NamesEveryAttributeInTheTypesOrder) {
  // 1920 × 1080 at 30/1. The attributes are then added in a fixed order that the expected text
  // must follow.
  MediaTypePtr type = VideoType(MFVideoFormat_YUY2, 1920, 1080, 30, 1);
  MFSetAttributeRatio(type.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
  type->SetUINT32(MF_MT_INTERLACE_MODE, 2);
  type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  // 4147200 is 1920 × 1080 × 2. It is stored and printed as a plain UINT32 with no special
  // formatting.
  type->SetUINT32(MF_MT_SAMPLE_SIZE, 4147200);

  // Frame rate prints as "30/1" and pixel aspect as "1:1". Every pair, the last included, ends
  // with ", ".
  EXPECT_EQ(GetMediaTypeDescriptions(type.get()),
            L"MFMediaType_Video: MF_MT_MAJOR_TYPE=MFMediaType_Video, MF_MT_SUBTYPE=MFVideoFormat_YUY2, "
            L"MF_MT_FRAME_SIZE=W:1920 H: 1080, MF_MT_FRAME_RATE=30/1, MF_MT_PIXEL_ASPECT_RATIO=1:1, "
            L"MF_MT_INTERLACE_MODE=2, MF_MT_ALL_SAMPLES_INDEPENDENT=1, MF_MT_SAMPLE_SIZE=4147200, ");
}

TEST(MediaTypeDescriptionTest, WritesEachValueKind) {
  // 199 characters are printed in full and 200 become "<Too Long>", so the length cut lies between
  // these two sizes.
  const std::wstring fits(199, L's');
  const std::wstring tooLong(200, L'l');
  const UINT8 blob[] = {1, 2, 3};
  const GUID keyFits = {0xA0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  const GUID keyTooLong = {0xA0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

  struct Case {
    const char* what;
    std::function<void(IMFMediaType*)> set;
    std::wstring expected;
  } cases[] = {
      {"64-bit value of another attribute",
       [](IMFMediaType* t) { MFSetAttributeRatio(t, MF_MT_FRAME_RATE_RANGE_MAX, 30, 1); },
       L"MF_MT_FRAME_RATE_RANGE_MAX=128849018881, "},
      {"double", [](IMFMediaType* t) { t->SetDouble(MF_MT_AVG_BIT_ERROR_RATE, 2.5); },
       L"MF_MT_AVG_BIT_ERROR_RATE=2.500000, "},
      {"GUID value without a name", [](IMFMediaType* t) { t->SetGUID(MF_MT_AM_FORMAT_TYPE, kUnknownGuid); },
       L"MF_MT_AM_FORMAT_TYPE={01234567-89AB-CDEF-0123-456789ABCDEF}, "},
      {"key without a name", [](IMFMediaType* t) { t->SetUINT32(kUnknownGuid, 5); },
       L"{01234567-89AB-CDEF-0123-456789ABCDEF}=5, "},
      {"string of 199 characters", [&](IMFMediaType* t) { t->SetString(keyFits, fits.c_str()); },
       L"{A0000001-0000-0000-0000-000000000001}=" + fits + L", "},
      {"string of 200 characters", [&](IMFMediaType* t) { t->SetString(keyTooLong, tooLong.c_str()); },
       L"{A0000002-0000-0000-0000-000000000002}=<Too Long>, "},
      {"byte array", [&](IMFMediaType* t) { t->SetBlob(MF_MT_USER_DATA, blob, sizeof(blob)); },
       L"MF_MT_USER_DATA=<BLOB>, "},
      {"interface", [](IMFMediaType* t) { t->SetUnknown(MF_MT_WRAPPED_TYPE, t); }, L"MF_MT_WRAPPED_TYPE=<UNK>, "},
  };
  for (const Case& c : cases) {
    MediaTypePtr type = NewMediaType();
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // Each case starts from a type holding only the major type, so the expected text is that
    // prefix plus the single pair the case adds.
    c.set(type.get());
    // The text is taken before DeleteItem, so the interface case still sees MF_MT_WRAPPED_TYPE.
    std::wstring text = GetMediaTypeDescriptions(type.get());
    // A type that holds itself must let go before it can be freed.
    type->DeleteItem(MF_MT_WRAPPED_TYPE);
    EXPECT_EQ(text, L"MFMediaType_Video: MF_MT_MAJOR_TYPE=MFMediaType_Video, " + c.expected) << c.what;
  }
}

TEST(MediaTypeDescriptionTest, MajorTypeWithoutNameIsOther) {
  MediaTypePtr unknown = NewMediaType();
  // A major type without a name makes the prefix "Other", while the attribute itself still prints
  // the GUID in braces.
  unknown->SetGUID(MF_MT_MAJOR_TYPE, kUnknownGuid);
  EXPECT_EQ(GetMediaTypeDescriptions(unknown.get()),
            L"Other: MF_MT_MAJOR_TYPE={01234567-89AB-CDEF-0123-456789ABCDEF}, ");

  MediaTypePtr none = NewMediaType();
  // With no major type at all the prefix is also "Other", and a null type gives "<NULL>" with no
  // prefix.
  EXPECT_EQ(GetMediaTypeDescriptions(none.get()), L"Other: ");
  EXPECT_EQ(GetMediaTypeDescriptions(nullptr), L"<NULL>");
}

TEST(ParseKyFormatInfoTest, ReadsTheCaptureFormatOfADescribedType) {
  struct Case {
    const char* what;
    std::function<MediaTypePtr()> make;
    uint16_t width, height, framerate;
    KX_IMAGE_FORMAT format;
  } cases[] = {
      {"YUY2", [] { return VideoType(MFVideoFormat_YUY2, 1920, 1080, 30, 1); }, 1920, 1080, 30, KX_IMAGE_FORMAT_YUY2},
      {"MJPG at an NTSC rate", [] { return VideoType(MFVideoFormat_MJPG, 1280, 720, 30000, 1001); }, 1280, 720, 29,
       KX_IMAGE_FORMAT_MJPG},
      {"UYVY", [] { return VideoType(MFVideoFormat_UYVY, 640, 480, 60, 1); }, 640, 480, 60, KX_IMAGE_FORMAT_UYVY},
      {"NV12", [] { return VideoType(MFVideoFormat_NV12, 3840, 2160, 15, 2); }, 3840, 2160, 7, KX_IMAGE_FORMAT_NV12},
      {"RGB24 has no image format", [] { return VideoType(MFVideoFormat_RGB24, 320, 240, 5, 1); }, 320, 240, 5,
       KX_IMAGE_FORMAT_NONE},
      {"denominator 0", [] { return VideoType(MFVideoFormat_YUY2, 640, 480, 30, 0); }, 640, 480, 0,
       KX_IMAGE_FORMAT_YUY2},
      {"frame-rate range listed before the frame rate",
       [] {
         // Range attributes come before MF_MT_FRAME_RATE here. The parser must pick the exact
         // frame-rate pair, 25, and not the range maximum, 60.
         MediaTypePtr type = NewMediaType();
         type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
         MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE_RANGE_MAX, 60, 1);
         MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE_RANGE_MIN, 5, 1);
         type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_MJPG);
         MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, 25, 1);
         MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, 800, 600);
         return type;
       },
       800, 600, 25, KX_IMAGE_FORMAT_MJPG},
  };
  for (const Case& c : cases) {
    MediaTypePtr type = c.make();
    KxFormat format = ParseKyFormatInfo(GetMediaTypeDescriptions(type.get()));
    // The description carries no index, so the parsed record always has index 0.
    EXPECT_EQ(format.index, 0) << c.what;
    EXPECT_EQ(format.width, c.width) << c.what;
    EXPECT_EQ(format.height, c.height) << c.what;
    EXPECT_EQ(format.framerate, c.framerate) << c.what;
    EXPECT_EQ(format.format, c.format) << c.what;
  }
}

// invalid_argument is thrown for missing or malformed parts, and out_of_range for numbers that do
// not fit their field.
TEST(ParseKyFormatInfoTest, MalformedTextThrows) {
  const std::wstring size = L"MF_MT_FRAME_SIZE=W:640 H: 480, ";
  const std::wstring rate = L"MF_MT_FRAME_RATE=30/1, ";
  const std::wstring subtype = L"MF_MT_SUBTYPE=MFVideoFormat_YUY2, ";
  const std::wstring head = L"MFMediaType_Video: ";
  struct Case {
    const char* what;
    std::wstring text;
    bool outOfRange;
  } cases[] = {
      {"no frame rate", head + subtype + size, false},
      {"only a frame-rate range", head + subtype + size + L"MF_MT_FRAME_RATE_RANGE_MAX=128849018881, ", false},
      {"no frame size", head + subtype + rate, false},
      {"no subtype", head + size + rate, false},
      {"frame size not packed", head + subtype + L"MF_MT_FRAME_SIZE=2748779069920, " + rate, false},
      {"width not a number", head + subtype + L"MF_MT_FRAME_SIZE=W:abc H: 480, " + rate, false},
      {"height empty", head + subtype + L"MF_MT_FRAME_SIZE=W:640 H: , " + rate, false},
      {"rate without slash", head + subtype + size + L"MF_MT_FRAME_RATE=30, ", false},
      {"negative rate", head + subtype + size + L"MF_MT_FRAME_RATE=-30/1, ", false},
      {"width beyond 16 bits", head + subtype + L"MF_MT_FRAME_SIZE=W:70000 H: 480, " + rate, true},
      {"rate beyond 32 bits", head + subtype + size + L"MF_MT_FRAME_RATE=4294967296/1, ", true},
  };
  for (const Case& c : cases) {
    if (c.outOfRange) {
      EXPECT_THROW(ParseKyFormatInfo(c.text), std::out_of_range) << c.what;
    } else {
      EXPECT_THROW(ParseKyFormatInfo(c.text), std::invalid_argument) << c.what;
    }
  }
}

TEST(ParseKyFormatInfoTest, LogsEachValueAtTrace) {
  // Level 0 lets trace lines through. It is set back to 2 after capture so later tests do not log
  // at trace.
  SetSdkLogLevel(0);
  kytest::CaptureSdkConsole();
  ParseKyFormatInfo(
      L"MFMediaType_Video: MF_MT_SUBTYPE=MFVideoFormat_NV12, MF_MT_FRAME_SIZE=W:640 H: 480, "
      L"MF_MT_FRAME_RATE=30000/1001, ");
  std::string out = testing::internal::GetCapturedStdout();
  SetSdkLogLevel(2);
  EXPECT_NE(out.find("[ParseKyFormatInfo]["), std::string::npos) << out;
  // Each parsed value is logged as its attribute name, a colon and the raw text, after the
  // "[ParseKyFormatInfo][" prefix.
  EXPECT_NE(out.find("] MF_MT_FRAME_SIZE: W:640 H: 480" + kytest::kCapturedLineEnd), std::string::npos) << out;
  EXPECT_NE(out.find("] MF_MT_FRAME_RATE: 30000/1001" + kytest::kCapturedLineEnd), std::string::npos) << out;
  EXPECT_NE(out.find("] MF_MT_SUBTYPE: MFVideoFormat_NV12" + kytest::kCapturedLineEnd), std::string::npos) << out;
}

TEST(KxFormatTest, IsTheTwelveByteInterfaceRecord) {
  // The record has a fixed 12-byte layout: width, height and framerate at 2-byte steps from offset
  // 2, and format at offset 8.
  EXPECT_EQ(sizeof(KxFormat), 12u);
  EXPECT_EQ(offsetof(KxFormat, index), 0u);
  EXPECT_EQ(offsetof(KxFormat, width), 2u);
  EXPECT_EQ(offsetof(KxFormat, height), 4u);
  EXPECT_EQ(offsetof(KxFormat, framerate), 6u);
  EXPECT_EQ(offsetof(KxFormat, format), 8u);
  KxFormat format;
  // Default construction must zero every numeric field and set format to KX_IMAGE_FORMAT_NONE.
  EXPECT_EQ(format.width | format.height | format.framerate | format.index, 0);
  EXPECT_EQ(format.format, KX_IMAGE_FORMAT_NONE);
}

}  // namespace
