// The camera-held record as a profile document, per module family: the
// conversions at their edges, member order, and that the text loads.
#include "firmware/osp_profile_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "firmware/osp_profile_record.h"
#include "firmware/profile_document.h"
#include "profile_test_data.h"

namespace {

using Record = OSPProfileRecord;

// Stores v little-endian: 0x1234 puts 0x34 at at and 0x12 at at + 1.
void Put16(Record& r, size_t at, uint16_t v) {
  r.Data()[at] = static_cast<uint8_t>(v);
  r.Data()[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A parse error fails the test, but the document is still returned, so the calling test goes on.
rapidjson::Document Export(const Record& r, OSPProfileFamily family, bool yuy2 = false) {
  rapidjson::Document d;
  d.Parse(OSPProfileJson(r, family, yuy2).c_str());
  EXPECT_FALSE(d.HasParseError());
  return d;
}

TEST(OSPProfileRecordTest, ReadsAreLittleEndianAndStayInside) {
  Record r = kytest::RecordFile("osp_record_edges.bin");
  EXPECT_EQ(1920, r.U16(Record::kWidth));
  EXPECT_EQ(4000000000u, r.U32(Record::kExposureMaxTime));
  EXPECT_TRUE(r.ChecksumMatches());
  // The record ends at byte 83: a read that would reach past it returns 0 instead of reading
  // outside.
  EXPECT_EQ(0, r.U16(83));  // would reach past byte 83
  EXPECT_EQ(0u, r.U32(81));
  EXPECT_EQ(0, r.U8(84));
  // An offset of SIZE_MAX, where offset plus width wraps round, also returns 0.
  EXPECT_EQ(0, r.U16(SIZE_MAX));
  // Flipping a single bit of one byte is enough to break the checksum.
  r.Data()[5] ^= 1;
  EXPECT_FALSE(r.ChecksumMatches());
}

TEST(OSPProfileJsonTest, ZeroRecordGivesThePartsEdgeValues) {
  Record zeros = kytest::RecordFile("osp_record_zeros.bin");
  auto paxs = Export(zeros, OSPProfileFamily::PAXS);
  EXPECT_STREQ("NONE", paxs["CameraProfile"]["PixelFormat"].GetString());
  const auto& uvc = paxs["UVCProfiles"];
  EXPECT_EQ(-647999, uvc["Pan"].GetInt());  // -180 x 3600 + 0.5, cut toward zero
  EXPECT_EQ(-647999, uvc["Tilt"].GetInt());
  // UVC values at their low edge are offsets in their own right, not zeros.
  EXPECT_EQ(16, uvc["Brightness"].GetInt());
  EXPECT_EQ(5, uvc["Contrast"].GetInt());
  EXPECT_EQ(240, uvc["BacklightCompensation"].GetInt());
  EXPECT_EQ(-3, uvc["Gamma"].GetInt());
  const auto& isp = paxs["ISPProfiles"];
  // The PAXS ISP values sit below PAXI's by a fixed amount per field: the zero record's -10, -50
  // and -150 against PAXI's 0 are offsets of 1.0, 5.0 and 15.0 in tenths.
  EXPECT_EQ(-10, isp["Brightness"].GetInt());
  EXPECT_EQ(-50, isp["Contrast"].GetInt());
  EXPECT_EQ(-20, isp["Denoise"].GetInt());
  EXPECT_EQ(-20, isp["Sharpness"].GetInt());
  EXPECT_EQ(-150, isp["BacklightCompensation"].GetInt());

  auto paxi = Export(zeros, OSPProfileFamily::PAXI);
  for (const char* key : {"Brightness", "Contrast", "Denoise", "Sharpness", "BacklightCompensation"}) {
    EXPECT_EQ(0, paxi["ISPProfiles"][key].GetInt()) << key;
  }
}

TEST(OSPProfileJsonTest, FieldTableOverBothFamilies) {
  struct Case {
    const char* what;
    std::function<void(Record&)> set;
    const char* object;
    const char* key;
    int paxs;
    int paxi;
  };
  // The names give the decoded values: for contrast 0xECCD, PAXS -6.19995 rounds to -6.20 and cuts
  // to -62 tenths, and PAXI, 5.0 higher at -1.19995, gives -12; backlight 0x0DB3 differs by 15.0
  // (-1.3008 against 13.6992).
  const Case cases[] = {
      {"pan at the centre (UVC)", [](Record& r) { Put16(r, Record::kPan, 0x0080); }, "UVCProfiles", "Pan", 0, 0},
      {"pan at the centre (ISP)", [](Record& r) { Put16(r, Record::kPan, 0x0080); }, "ISPProfiles", "Pan", 5, 5},
      {"AUTO_GAIN code (UVC)", [](Record& r) { r.Data()[Record::kExposureMode] = 9; }, "UVCProfiles", "ExposureMode",
       0, 0},
      {"AUTO_GAIN code (ISP)", [](Record& r) { r.Data()[Record::kExposureMode] = 9; }, "ISPProfiles", "ExposureMode",
       2, 2},
      {"automatic exposure (UVC)", [](Record& r) { r.Data()[Record::kExposureMode] = 12; }, "UVCProfiles",
       "ExposureMode", 1, 1},
      {"unknown flicker code", [](Record& r) { Put16(r, Record::kFlickMode, 0x1234); }, "ISPProfiles", "FlickMode", 0,
       0},
      {"flicker 0x000E", [](Record& r) { Put16(r, Record::kFlickMode, 0x000E); }, "ISPProfiles", "FlickMode", 3, 3},
      {"brightness 0x1000", [](Record& r) { Put16(r, Record::kBrightness, 0x1000); }, "ISPProfiles", "Brightness", 0,
       10},
      {"negative PAXI contrast", [](Record& r) { Put16(r, Record::kContrast, 0xF800); }, "ISPProfiles", "Contrast",
       -55, -5},
      // Rounded to hundredths before the cut: a value written through a
      // control and held a little below it keeps its tenth.
      {"0.3999 is 0.4", [](Record& r) { Put16(r, Record::kGamma, 0x0666); }, "ISPProfiles", "Gamma", 4, 4},
      {"2.2 held as 2.19995", [](Record& r) { Put16(r, Record::kGamma, 0x2333); }, "ISPProfiles", "Gamma", 22, 22},
      {"contrast 0xECCD: -6.19995, -1.19995", [](Record& r) { Put16(r, Record::kContrast, 0xECCD); },
       "ISPProfiles", "Contrast", -62, -12},
      {"contrast 0x3CCC: -1.2002, 3.7998", [](Record& r) { Put16(r, Record::kContrast, 0x3CCC); }, "ISPProfiles",
       "Contrast", -12, 38},
      {"8.8 zoom 2.2969", [](Record& r) { Put16(r, Record::kZoom, 0x024C); }, "ISPProfiles", "Zoom", 23, 23},
      {"8.8 tilt 0.6992", [](Record& r) { Put16(r, Record::kTilt, 0x00B3); }, "ISPProfiles", "Tilt", 7, 7},
      {"backlight 0x0DB3: -1.3008, 13.6992", [](Record& r) { Put16(r, Record::kBacklightCompensation, 0x0DB3); },
       "ISPProfiles", "BacklightCompensation", -13, 137},
      {"cut toward zero after the rounding", [](Record& r) { Put16(r, Record::kSaturation, 0x0FD7); }, "ISPProfiles",
       "Saturation", 9, 9},
      {"special effect in the low bits", [](Record& r) { r.Data()[Record::kSpecialEffect] = 0xF7; }, "ISPProfiles",
       "SpecialEffectMode", 3, 3},
      {"flip in the low two bits", [](Record& r) { r.Data()[Record::kFlipMode] = 0x07; }, "ISPProfiles", "FlipMode",
       3, 3},
      {"white balance manual", [](Record& r) { r.Data()[Record::kWhiteBalanceMode] = 7; }, "UVCProfiles",
       "WhiteBalanceMode", 0, 0},
      {"UVC brightness above 16", [](Record& r) { Put16(r, Record::kBrightness, 0xF000); }, "UVCProfiles",
       "Brightness", 0, 0},
      {"UVC saturation high byte", [](Record& r) { Put16(r, Record::kSaturation, 0x4C12); }, "UVCProfiles",
       "Saturation", 0x4C, 0x4C},
  };
  // Every case runs against a fresh record under both families, and its named member is compared
  // as an integer.
  for (const Case& c : cases) {
    Record r;
    c.set(r);
    EXPECT_EQ(c.paxs, Export(r, OSPProfileFamily::PAXS)[c.object][c.key].GetInt()) << c.what;
    EXPECT_EQ(c.paxi, Export(r, OSPProfileFamily::PAXI)[c.object][c.key].GetInt()) << c.what;
  }
}

TEST(OSPProfileJsonTest, PixelFormatCodes) {
  Record r;
  // Code 80 exports as UYVY unless the yuy2 flag asks for YUY2; the zero record gives NONE.
  r.Data()[Record::kPixelFormat] = 80;
  EXPECT_STREQ("UYVY", Export(r, OSPProfileFamily::PAXS)["CameraProfile"]["PixelFormat"].GetString());
  EXPECT_STREQ("YUY2", Export(r, OSPProfileFamily::PAXS, true)["CameraProfile"]["PixelFormat"].GetString());
  r.Data()[Record::kPixelFormat] = 1;
  EXPECT_STREQ("MJPG", Export(r, OSPProfileFamily::PAXI)["CameraProfile"]["PixelFormat"].GetString());
}

TEST(OSPProfileJsonTest, ExactCompactTextInMemberOrder) {
  const Record r = kytest::RecordFile("osp_record_edges.bin");
  // The whole compact text, members in their order, must match the stored file byte for byte.
  EXPECT_EQ(kytest::ReadDataFile("osp_record_edges_paxs.json"), OSPProfileJson(r, OSPProfileFamily::PAXS, false));
  // PAXI puts its family's members in its own order.
  const std::string paxi = OSPProfileJson(r, OSPProfileFamily::PAXI, false);
  // The PAXI order is checked through one run of members, so any reordering or change of value
  // fails.
  EXPECT_NE(std::string::npos,
            paxi.find(R"("WhiteBalanceTemperature":6500,"BacklightCompensation":155,"Brightness":10,"Contrast":-75,)"
                      R"("Saturation":15,"Gamma":22,"Denoise":10,"Sharpness":30,"FlipMode":2,)"))
      << paxi;
}

// Both families must yield a loadable profile document for both records, the edge values and the
// all-zero one alike.
TEST(OSPProfileJsonTest, EveryExportLoadsAsAProfileDocument) {
  for (const char* file : {"osp_record_edges.bin", "osp_record_zeros.bin"}) {
    const Record r = kytest::RecordFile(file);
    for (auto family : {OSPProfileFamily::PAXS, OSPProfileFamily::PAXI}) {
      EXPECT_NE(nullptr, ValidateProfileDocument(OSPProfileJson(r, family, false))) << file;
    }
  }
}

}  // namespace
