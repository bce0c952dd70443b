// The older profile document: reading it with its kind and range checks, the
// camera-held record as such a document and back.
// gcc 12 warns falsely on the map inside nlohmann-json's objects; set before
// any header so that it holds where the map's code is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
#include "legacy/older_profile_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace {

using json = nlohmann::json;

// A complete document that every test starts from, with each case changing one field. Values such
// as Contrast -0.5 and Zoom_CTY 0.25 are chosen so the checks below can trace them.
json Document() {
  return json::parse(R"({
    "ProfileName": "Office", "GenerateDate": "2025-03-01", "ProductName": "ZTI-CAM",
    "SerialNumber": "SN1", "UID": "U1", "ControlMode": "ISP",
    "CameraProfile": {"Width": 1920, "Height": 1080, "Framerate": 30, "PixelFormat": "MJPG"},
    "UVCProfiles": {"Exposure": -6, "Gain": 3, "Exp_Auto": true, "WB_Auto": false, "Temperature": 4600,
                    "Brightness": 10, "Backlight_Compensation": 1, "Contrast": 5, "Saturation": 64, "Gamma": 120,
                    "Sharpness": 4, "Zoom": 100, "Pan": 0, "Tilt": 0},
    "ISPProfiles": {"AE_EXP_TIME": 20000, "AE_EXP_GAIN": 2, "AE_EXP_MODE": 12, "AWB_MODE": true, "AWB_TEMP": 5200,
                    "Brightness": 0.25, "Backlight_Compensation": 1.5, "Contrast": -0.5, "Saturation": 1.25,
                    "Gamma": 2.2, "Denoise": 0.5, "Sharpness": 1.0, "Flip_Mode": 2, "Effect_Mode": 3,
                    "ZoomTarget": 2.0, "Zoom_CTX": 0.5, "Zoom_CTY": 0.25, "Flick_Mode": 1, "Jpeg_Qual": 90,
                    "Fixed_FPS": false}})");
}

TEST(OlderProfileDocumentTest, AWholeDocumentLoadsEveryField) {
  ProfileSetting p;
  std::string error;
  // The document is dumped back to text because the reader takes a string.
  ASSERT_TRUE(ReadProfileSetting(Document().dump(), p, error)) << error;
  EXPECT_EQ("Office", p.profileName);
  EXPECT_EQ("SN1", p.serialNumber);
  EXPECT_EQ(1920, p.width);
  // The pixel format "MJPG" loads as code 4.
  EXPECT_EQ(4, p.imageFormat);
  EXPECT_EQ(-6, p.uvcExposure);
  EXPECT_TRUE(p.uvcExposureAuto);
  EXPECT_EQ(20000, p.ispExposureTime);
  // AWB_MODE true loads as auto white balance.
  EXPECT_TRUE(p.ispWhiteBalanceAuto);
  EXPECT_DOUBLE_EQ(-0.5, p.ispContrast);
  EXPECT_DOUBLE_EQ(0.25, p.ispZoomCenterY);
  EXPECT_EQ(90, p.ispJpegQuality);
  EXPECT_FALSE(p.ispFixedFps);
}

TEST(OlderProfileDocumentTest, FailuresNameTheKeyAndLeaveThePreviousProfileWhole) {
  // error is a piece of the message, matched with find. Cases that do not load must leave the
  // previous profile as it was.
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    bool loads;
    const char* error;  // part of the error text
  };
  // A missing SerialNumber and UID, or pixel format BGRA, still load. Missing keys, wrong JSON
  // kinds and integers outside int fail, with the JSON pointer of the field in the error.
  // 5000000000 is above int's 2147483647, and -3000000000.0 is below its -2147483648.
  const Case cases[] = {
      {"no SerialNumber or UID", [](json& d) { d.erase("SerialNumber"), d.erase("UID"); }, true, ""},
      {"BGRA", [](json& d) { d["CameraProfile"]["PixelFormat"] = "BGRA"; }, true, ""},
      {"no Fixed_FPS", [](json& d) { d["ISPProfiles"].erase("Fixed_FPS"); }, false,
       "(/ISPProfiles) key 'Fixed_FPS' not found"},
      {"string for int", [](json& d) { d["CameraProfile"]["Width"] = "1920"; }, false,
       "(/CameraProfile/Width) type must be number, but is string"},
      {"bool for int", [](json& d) { d["ISPProfiles"]["AE_EXP_TIME"] = true; }, false,
       "(/ISPProfiles/AE_EXP_TIME) type must be number, but is boolean"},
      {"number for bool", [](json& d) { d["UVCProfiles"]["WB_Auto"] = 1; }, false,
       "(/UVCProfiles/WB_Auto) type must be boolean, but is number"},
      {"beyond int", [](json& d) { d["ISPProfiles"]["AE_EXP_TIME"] = 5000000000; }, false,
       "(/ISPProfiles/AE_EXP_TIME) number 5000000000 does not fit int"},
      {"below int", [](json& d) { d["UVCProfiles"]["Pan"] = -3000000000.0; }, false, "does not fit int"},
      {"block not an object", [](json& d) { d["UVCProfiles"] = json::array(); }, false,
       "(/UVCProfiles) type must be object, but is array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = Document();
    c.change(document);
    // A profile with fields set by hand and copied into p, so a failed read can be shown to leave
    // every one of them.
    ProfileSetting previous;
    previous.profileName = "previous";
    previous.width = 640;
    ProfileSetting p = previous;
    std::string error;
    EXPECT_EQ(c.loads, ReadProfileSetting(document.dump(), p, error));
    if (c.loads) {
      // A load writes the document's width 1920 over the previous 640.
      EXPECT_EQ(1920, p.width);
      continue;
    }
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    EXPECT_EQ("previous", p.profileName);
    EXPECT_EQ(640, p.width);
    // ispExposureTime stays 0 as in previous rather than taking the document's 20000, so a failed
    // read writes no field at all.
    EXPECT_EQ(0, p.ispExposureTime);
  }
  ProfileSetting p;
  std::string error;
  // Truncated text fails in the JSON parser itself, and the error carries the parser's parse_error
  // text.
  EXPECT_FALSE(ReadProfileSetting("{\"ProfileName\": ", p, error));
  EXPECT_NE(std::string::npos, error.find("parse_error")) << error;
}

// Puts each 16-bit word little-endian, low byte first, at its byte offset in an otherwise default
// record.
OSPProfileRecord RecordWith(std::initializer_list<std::pair<size_t, uint16_t>> words) {
  OSPProfileRecord record;
  for (const auto& [at, word] : words) {
    record.Data()[at] = static_cast<uint8_t>(word);
    record.Data()[at + 1] = static_cast<uint8_t>(word >> 8);
  }
  return record;
}

TEST(OlderProfileDocumentTest, RecordToDocumentConvertsBothControlSets) {
  using R = OSPProfileRecord;
  struct Case {
    const char* name;
    OSPProfileRecord record;
    OSPProfileFamily family;
    const char* block;
    const char* key;
    json value;
  };
  // PAXI brightness 0xF000 is -4096 / 4096 = -1.0 in the ISP block and 0 in the UVC block; 0x1000
  // gives 1.0 and 32. PAXS words carry offsets: 0x5800 / 4096 = 5.5, less 5, is contrast 0.5, and
  // 0x1080 / 256 = 16.5, less 15, is backlight 1.5. The pan word 0x0100 is both UVC Pan 180 × 3600
  // and ISP Zoom_CTX 1.0.
  const Case cases[] = {
      {"PAXI brightness -1.0, UVC", RecordWith({{R::kBrightness, 0xF000}}), OSPProfileFamily::PAXI, "UVCProfiles",
       "Brightness", 0},
      {"PAXI brightness -1.0, ISP", RecordWith({{R::kBrightness, 0xF000}}), OSPProfileFamily::PAXI, "ISPProfiles",
       "Brightness", -1.0},
      {"PAXI brightness 1.0, UVC", RecordWith({{R::kBrightness, 0x1000}}), OSPProfileFamily::PAXI, "UVCProfiles",
       "Brightness", 32},
      {"PAXI brightness 1.0, ISP", RecordWith({{R::kBrightness, 0x1000}}), OSPProfileFamily::PAXI, "ISPProfiles",
       "Brightness", 1.0},
      {"PAXS brightness holds value + 1", RecordWith({{R::kBrightness, 0x1000}}), OSPProfileFamily::PAXS,
       "ISPProfiles", "Brightness", 0.0},
      {"PAXS contrast holds value + 5", RecordWith({{R::kContrast, 0x5800}}), OSPProfileFamily::PAXS, "ISPProfiles",
       "Contrast", 0.5},
      {"PAXS backlight holds value + 15", RecordWith({{R::kBacklightCompensation, 0x1080}}), OSPProfileFamily::PAXS,
       "ISPProfiles", "Backlight_Compensation", 1.5},
      {"pan at the centre", RecordWith({{R::kPan, 0x0080}}), OSPProfileFamily::PAXI, "UVCProfiles", "Pan", 0},
      {"pan at 1.0", RecordWith({{R::kPan, 0x0100}}), OSPProfileFamily::PAXI, "UVCProfiles", "Pan", 180 * 3600},
      {"zoom centre x 1.0", RecordWith({{R::kPan, 0x0100}}), OSPProfileFamily::PAXI, "ISPProfiles", "Zoom_CTX", 1.0},
      {"exposure mode 12", RecordWith({{R::kExposureMode, 12}}), OSPProfileFamily::PAXI, "UVCProfiles", "Exp_Auto",
       true},
      {"white balance 7", RecordWith({{R::kWhiteBalanceMode, 7}}), OSPProfileFamily::PAXI, "UVCProfiles", "WB_Auto",
       false},
      {"pixel code 80", RecordWith({{R::kPixelFormat, 80}}), OSPProfileFamily::PAXS, "CameraProfile", "PixelFormat",
       "UYVY"},
      {"pixel code 2", RecordWith({{R::kPixelFormat, 2}}), OSPProfileFamily::PAXS, "CameraProfile", "PixelFormat",
       "NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case converts its whole record, then checks one value of the result.
    const std::string text = OlderProfileJson(c.record, c.family);
    const json document = json::parse(text);
    EXPECT_EQ(c.value, document[c.block][c.key]);
    // The profile name is the same whatever the record holds.
    EXPECT_EQ("OTPProfile", document["ProfileName"]);
    // Sorted keys, indent 2; and the older loader takes it.
    EXPECT_EQ(document.dump(2), text);
    ProfileSetting loaded;
    std::string error;
    // Loading the output shows the converted document carries every key the reader requires.
    EXPECT_TRUE(ReadProfileSetting(text, loaded, error)) << error;
  }
}

TEST(OlderProfileDocumentTest, DocumentToRecordRefusesValuesThatDoNotFit) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* error;
  };
  // Gamma 9.0 × 4096 = 36864 is past signed 4.12's 32767, and zoom 200 × 256 = 51200 is past
  // signed 8.8's 32767. Gain and temperature overflow u8 and u16.
  const Case cases[] = {
      {"gamma 9.0 beyond signed 4.12", [](json& d) { d["ISPProfiles"]["Gamma"] = 9.0; }, "(/ISPProfiles/Gamma)"},
      {"gain 257 beyond u8", [](json& d) { d["ISPProfiles"]["AE_EXP_GAIN"] = 257; }, "(/ISPProfiles/AE_EXP_GAIN)"},
      {"temperature 70000 beyond u16", [](json& d) { d["ISPProfiles"]["AWB_TEMP"] = 70000; }, "does not fit u16"},
      {"negative width", [](json& d) { d["CameraProfile"]["Width"] = -1; }, "(/CameraProfile/Width)"},
      {"zoom 200 beyond signed 8.8", [](json& d) { d["ISPProfiles"]["ZoomTarget"] = 200; }, "8.8"},
      {"bool for exposure", [](json& d) { d["ISPProfiles"]["AE_EXP_TIME"] = false; }, "type must be number"},
      {"no Fixed_FPS", [](json& d) { d["ISPProfiles"].erase("Fixed_FPS"); }, "key 'Fixed_FPS' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = Document();
    c.change(document);
    OSPProfileRecord record;
    std::string error;
    // Each changed document must be refused, with the case's text somewhere in the error.
    EXPECT_FALSE(OlderProfileRecordFromJson(document.dump(), 1, record, error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
  }

  using R = OSPProfileRecord;
  OSPProfileRecord record;
  std::string error;
  // The 2 passed here comes back in kProfileCheck.
  ASSERT_TRUE(OlderProfileRecordFromJson(Document().dump(), 2, record, error)) << error;
  EXPECT_EQ(2, record.U8(R::kProfileCheck));
  EXPECT_EQ(80, record.U16(R::kLength));
  EXPECT_EQ(1920, record.U16(R::kWidth));
  EXPECT_EQ(1, record.U8(R::kPixelFormat));
  EXPECT_EQ(20000u, record.U32(R::kExposureTime));
  // AWB_MODE true becomes white balance mode 15.
  EXPECT_EQ(15, record.U8(R::kWhiteBalanceMode));
  // Backlight 1.5 × 256 = 384 = 0x0180, and contrast -0.5 × 4096 = -2048 = 0xF800 in two's
  // complement.
  EXPECT_EQ(0x0180, record.U16(R::kBacklightCompensation));
  EXPECT_EQ(0xF800, record.U16(R::kContrast));
  EXPECT_EQ(0x2333, record.U16(R::kGamma));  // 2.2f × 4096 cut toward zero
  // Zoom_CTY 0.25 × 256 = 64 = 0x0040 lands at kTilt, just as Zoom_CTX shares kPan in the
  // conversion test.
  EXPECT_EQ(0x0040, record.U16(R::kTilt));
  // Fixed_FPS false is stored as 0.
  EXPECT_EQ(0, record.U8(R::kFixedFramerate));
}

}  // namespace
