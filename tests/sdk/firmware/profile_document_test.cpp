// Profile documents against the schema: what passes, what fails and the four
// lines that say why; and the key and format-name tables.
#include "firmware/profile_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/logging/sdk_logger.h"
#include "firmware/profile_keys.h"
#include "profile_test_data.h"
#include "support/log_capture.h"

namespace {

using Edit = std::function<void(rapidjson::Document&)>;

// Parses the profile_valid.json fixture, applies one edit and writes the result back as compact
// JSON text, so each case differs from the valid document by exactly that edit.
std::string Edited(const Edit& edit) {
  rapidjson::Document document;
  document.Parse(kytest::ReadDataFile("profile_valid.json").c_str());
  edit(document);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

// An empty object name edits the root. Any other name is indexed on the root directly, so it must
// name a member that holds an object. Removing a key that is absent leaves the document as it was.
Edit Remove(std::string object, std::string key) {
  return [object, key](rapidjson::Document& d) {
    (object.empty() ? static_cast<rapidjson::Value&>(d) : d[object.c_str()]).RemoveMember(key.c_str());
  };
}

// The old member is removed first because AddMember appends without looking for an existing name,
// which would leave two members with one name. The key is copied into the document's allocator,
// and make is given the document so texts can be copied there too.
Edit Set(std::string object, std::string key, std::function<rapidjson::Value(rapidjson::Document&)> make) {
  return [object, key, make](rapidjson::Document& d) {
    rapidjson::Value& target = object.empty() ? static_cast<rapidjson::Value&>(d) : d[object.c_str()];
    target.RemoveMember(key.c_str());
    target.AddMember(rapidjson::Value(key.c_str(), d.GetAllocator()), make(d), d.GetAllocator());
  };
}

// This always builds a double, so Number(1) and Number(1.0) are both written with a fraction part.
rapidjson::Value Number(double v) { return rapidjson::Value(v); }

// These are the keys each level of the valid fixture must hold. Hue is not among the UVC keys, and
// the table test accepts it as a number, a text or an object.
const std::vector<std::string> kTopRequired = {"CameraProfile", "ControlMode",  "GenerateDate", "ISPProfiles",
                                               "ProductName",   "ProfileName",  "UVCProfiles",  "ProfileVersion"};
const std::vector<std::string> kCameraRequired = {"Framerate", "Height", "PixelFormat", "Width"};
const std::vector<std::string> kUvcKeys = {"WhiteBalanceMode", "WhiteBalanceTemperature", "Brightness", "Contrast",
                                           "ExposureMode", "ExposureTime", "ExposureGain", "Gamma", "Saturation",
                                           "Sharpness", "Pan", "Tilt", "Zoom", "BacklightCompensation"};
const std::vector<std::string> kIspKeys = {
    "ExposureGain", "ExposureMode", "ExposureTime", "ExposureMinTime", "ExposureMaxTime", "WhiteBalanceMode",
    "WhiteBalanceTemperature", "BacklightCompensation", "Brightness", "JpegQual", "Contrast", "Denoise",
    "SpecialEffectMode", "FlipMode", "FlickMode", "Gamma", "Saturation", "Sharpness", "Zoom", "Pan", "Tilt"};

// For each key at each level, the document without that key must be refused and a 'required'
// keyword line must be logged. The level and key are streamed into the failure messages to name
// the key that failed.
TEST(ProfileDocumentTest, EveryRequiredKeyAtEveryLevelIsNeeded) {
  struct Level {
    std::string object;
    const std::vector<std::string>* keys;
  };
  for (const Level& level : {Level{"", &kTopRequired}, Level{"CameraProfile", &kCameraRequired},
                             Level{"UVCProfiles", &kUvcKeys}, Level{"ISPProfiles", &kIspKeys}}) {
    for (const std::string& key : *level.keys) {
      // A fresh capture is made for each key, so a line logged for an earlier key cannot satisfy
      // this check.
      kytest::LogCapture capture({SdkLogger()});
      EXPECT_EQ(nullptr, ValidateProfileDocument(Edited(Remove(level.object, key)))) << level.object << "/" << key;
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "Invalid keyword: required")) << level.object << "/" << key;
    }
  }
  // Optional ones may go.
  EXPECT_NE(nullptr, ValidateProfileDocument(Edited(Remove("CameraProfile", "Throughput"))));
  EXPECT_NE(nullptr, ValidateProfileDocument(Edited(Remove("", "SerialNumber"))));
}

// Each case edits the valid fixture once. A non-null result from ValidateProfileDocument counts as
// acceptance.
TEST(ProfileDocumentTest, SchemaTableOverEditsOfTheDocument) {
  struct Case {
    const char* what;
    Edit edit;
    bool valid;
  };
  // Returns a value maker for a fixed text; the text is copied into the document's allocator when
  // the maker runs.
  auto text = [](const char* s) { return [s](rapidjson::Document& d) { return rapidjson::Value(s, d.GetAllocator()); }; };
  auto object = [](rapidjson::Document&) { return rapidjson::Value(rapidjson::kObjectType); };
  // 5000000000 passes the schema as an integer, although ProfileInt below refuses the same number
  // as too large for an int.
  const Case cases[] = {
      {"the document itself", [](rapidjson::Document&) {}, true},
      {"width as text", Set("CameraProfile", "Width", text("1920")), false},
      {"control mode as number", Set("", "ControlMode", [](rapidjson::Document&) { return Number(1); }), false},
      {"ISP profiles as text", Set("", "ISPProfiles", text("none")), false},
      // Draft 04: an integer has no fraction part, "1.0" included.
      {"1.0 as an integer", Set("ISPProfiles", "Contrast", [](rapidjson::Document&) { return Number(1.0); }), false},
      {"1.5 as an integer", Set("ISPProfiles", "Contrast", [](rapidjson::Document&) { return Number(1.5); }), false},
      {"5000000000 as an integer",
       Set("ISPProfiles", "ExposureTime", [](rapidjson::Document&) { return rapidjson::Value(int64_t{5000000000}); }),
       true},
      {"an extra key at the top", Set("", "Comment", text("kept")), true},
      {"an extra key in the format", Set("CameraProfile", "Codec", object), true},
      {"an extra key in the controls", Set("UVCProfiles", "Focus", text("far")), true},
      {"Hue as a number", Set("UVCProfiles", "Hue", [](rapidjson::Document&) { return Number(3); }), true},
      {"Hue as text", Set("UVCProfiles", "Hue", text("red")), true},
      {"Hue as an object", Set("UVCProfiles", "Hue", object), true},
      {"any control mode text", Set("", "ControlMode", text("whatever")), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, ValidateProfileDocument(Edited(c.edit)) != nullptr) << c.what;
}

// A refusal logs exactly five error lines in this order: a heading, the schema pointer, the
// keyword, the document pointer, and a JSON object joining both pointers under the keyword. Text
// that is not JSON is reported at the root pointer # with keyword type.
TEST(ProfileDocumentTest, RefusalNamesKeywordAndBothPointers) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Edited(Set("CameraProfile", "Width", [](rapidjson::Document& d) { return rapidjson::Value("x", d.GetAllocator()); })),
       {"Validation of schema failed, here is why: ", "Invalid schema: #/properties/CameraProfile/properties/Width",
        "Invalid keyword: type", "Invalid document: #/CameraProfile/Width",
        "Error at: {\"type\":{\"instanceRef\":\"#/CameraProfile/Width\",\"schemaRef\":\"#/properties/CameraProfile/"
        "properties/Width\"}}"}},
      {"this is not JSON",
       {"Validation of schema failed, here is why: ", "Invalid schema: #", "Invalid keyword: type",
        "Invalid document: #", "Error at: {\"type\":{\"instanceRef\":\"#\",\"schemaRef\":\"#\"}}"}},
  };
  for (const Case& c : cases) {
    kytest::LogCapture capture({SdkLogger()});
    EXPECT_EQ(nullptr, ValidateProfileDocument(c.text));
    std::vector<std::string> errors;
    for (const auto& entry : capture.Entries()) {
      if (entry.level == spdlog::level::err) errors.push_back(entry.text);
    }
    EXPECT_EQ(c.lines, errors);
  }
}

// ProfileInt gives a value only for a number that fits an int. 5000000000 is too large, 1.0 is a
// double and "5" is text, while -2147483648, the smallest int, passes.
TEST(ProfileDocumentTest, TypedReadsRefuseWhatIsNotAnInt) {
  rapidjson::Document d;
  d.Parse(R"({"a":5,"b":5000000000,"c":1.0,"d":"5","e":-2147483648})");
  EXPECT_EQ(5, ProfileInt(d["a"]));
  EXPECT_FALSE(ProfileInt(d["b"]).has_value());
  EXPECT_FALSE(ProfileInt(d["c"]).has_value());
  EXPECT_FALSE(ProfileInt(d["d"]).has_value());
  EXPECT_EQ(-2147483648, ProfileInt(d["e"]));

  // Each field has its own rule: a width given as text stays empty, a missing height reads as 0,
  // and a pixel format that is not text gives an empty string.
  d.Parse(R"({"Width":"1920","PixelFormat":7})");
  ProfileFormat format = ReadProfileFormat(d);
  EXPECT_FALSE(format.width.has_value());
  EXPECT_EQ(0, format.height);  // missing counts 0
  EXPECT_EQ("", format.pixelFormat);
}

// Matching is exact. A difference in case, a trailing space, or a key that only the UVC table
// holds all give the not-found value.
TEST(ProfileKeysTest, KeysMapExactlyToTheirIds) {
  for (size_t i = 0; i < kIspKeys.size(); ++i) EXPECT_NE(kIspProfileKeyNotFound, IspProfileKeyToId(kIspKeys[i]));
  EXPECT_EQ(0, IspProfileKeyToId("Brightness"));
  EXPECT_EQ(20, IspProfileKeyToId("JpegQual"));
  EXPECT_EQ(15, IspProfileKeyToId("FlipMode"));
  EXPECT_EQ(kIspProfileKeyNotFound, IspProfileKeyToId("brightness"));
  EXPECT_EQ(kIspProfileKeyNotFound, IspProfileKeyToId("Brightness "));
  EXPECT_EQ(kIspProfileKeyNotFound, IspProfileKeyToId("Hue"));

  // UVC ids are numbered apart from the ISP ones; Denoise and ExposureMode have no UVC id.
  EXPECT_EQ(2, UvcProfileKeyToId("Hue"));
  EXPECT_EQ(7, UvcProfileKeyToId("WhiteBalanceTemperature"));
  EXPECT_EQ(14, UvcProfileKeyToId("ExposureTime"));
  EXPECT_EQ(13, UvcProfileKeyToId("Zoom"));
  EXPECT_EQ(kUvcProfileKeyNotFound, UvcProfileKeyToId("Denoise"));
  EXPECT_EQ(kUvcProfileKeyNotFound, UvcProfileKeyToId("ExposureMode"));
}

// Codes 0 to 10 map through the table below, giving UYVY at 0, 2 and 10. A code outside the table,
// such as -1, also gives UYVY.
TEST(ProfileKeysTest, FormatNamesWithUyvyForEverythingElse) {
  const char* names[] = {"UYVY", "YUY2", "UYVY", "NV12", "MJPG", "BGRA", "BGRx", "BGR", "RGB16", "RGB", "UYVY"};
  for (int format = 0; format <= 10; ++format) EXPECT_EQ(names[format], ImageFormatName(format)) << format;
  EXPECT_EQ("UYVY", ImageFormatName(-1));
}

}  // namespace
