// Sensor configuration files to JSON: the reader's bounds, the series from the
// products lists, each field class's decoding, whole documents against
// fixture files, and the file handling of the exported function.
#include "firmware/sensor_config_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/sdk_logger.h"
#include "firmware/sensor_binary_config.h"
#include "kyvero_sdk.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Path of a sensor-config fixture, under the sensor_config folder of the test data directory.
std::string Fixture(const std::string& name) { return std::string(KYVERO_TEST_DATA_DIR) + "/sensor_config/" + name; }

struct Record {
  uint16_t address;
  uint8_t high;
  uint8_t low;
};

// Builds a file the way the reader takes it: the encoded header for name, then four bytes per
// record, with the address low byte first, followed by the value's high and low bytes. For
// example, {0x7000, 0x56, 0x78} reads back as register 0x7000 = 0x5678.
Bytes ConfigFile(const std::string& name, const std::vector<Record>& records) {
  Bytes bytes = SensorBinaryConfig::EncodeHeader(name);
  for (const Record& r : records) {
    bytes.insert(bytes.end(), {static_cast<uint8_t>(r.address & 0xFF), static_cast<uint8_t>(r.address >> 8), r.high,
                               r.low});
  }
  return bytes;
}

// The decoded document, parsed back with UTF-8 validation.
rapidjson::Document Decoded(const Bytes& file, const std::string& series) {
  const std::string json = SensorConfigDecoder(SensorBinaryConfig::Parse(file)).Decode(series);
  rapidjson::Document document;
  // The encoding-validation flag turns any byte sequence that is not UTF-8 into a parse error, and
  // the erased-text test relies on that.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  EXPECT_FALSE(document.HasParseError()) << rapidjson::GetParseError_En(document.GetParseError()) << "\n" << json;
  return document;
}

// Returns d[section][name], or a shared null value when the root or section is not an object or
// the name is absent. A lookup in a bad document then fails at the caller's type check rather than
// inside rapidjson.
const rapidjson::Value& Member(const rapidjson::Document& d, const char* section, const char* name) {
  static const rapidjson::Value missing;
  if (!d.IsObject() || !d.HasMember(section) || !d[section].IsObject() || !d[section].HasMember(name)) return missing;
  return d[section][name];
}

// The name field is 20 bytes but keeps at most 19 name bytes and a zero, so the 30-character name
// is cut to 19. The version text fills bytes 20 to 28, and six zero bytes close the 35-byte
// header.
TEST(SensorBinaryConfigTest, HeaderCutsTheNameAndCarriesTheToolVersion) {
  const Bytes header = SensorBinaryConfig::EncodeHeader(std::string(30, 'N'));
  ASSERT_EQ(35u, header.size());
  EXPECT_EQ(Bytes(19, 'N'), Bytes(header.begin(), header.begin() + 19));
  EXPECT_EQ(0, header[19]);
  EXPECT_EQ("25.06.0.1", std::string(header.begin() + 20, header.begin() + 29));
  EXPECT_EQ(Bytes(6, 0), Bytes(header.begin() + 29, header.end()));

  // A header alone parses back to its name and version with no registers.
  const SensorBinaryConfig read = SensorBinaryConfig::Parse(header);
  EXPECT_EQ(std::string(19, 'N'), read.DeviceName());
  EXPECT_EQ("25.06.0.1", read.Version());
  EXPECT_TRUE(read.Registers().empty());
}

TEST(SensorBinaryConfigTest, ReaderKeepsWithinTheBytesItHas) {
  // Registers are keyed by address, so three records give two registers and the later 0x7000
  // record replaces the earlier one. The three trailing bytes, short of a four-byte record, are
  // dropped.
  Bytes file = ConfigFile("Cam", {{0x7000, 0x12, 0x34}, {0x0002, 0xAB, 0xCD}, {0x7000, 0x56, 0x78}});
  file.insert(file.end(), {0x10, 0x20, 0x30});  // a trailing piece shorter than a record
  const SensorBinaryConfig read = SensorBinaryConfig::Parse(file);
  EXPECT_EQ("Cam", read.DeviceName());
  ASSERT_EQ(2u, read.Registers().size());
  EXPECT_EQ(0x5678, read.Register(0x7000)) << "a later record replaces an earlier one";
  EXPECT_EQ(0xABCD, read.Register(0x0002));
  EXPECT_EQ(0, read.Register(0x2010)) << "no record counts as 0";

  // A name filling its whole field without a zero, and files cut inside the header.
  Bytes full(20, 'Z');
  // Twenty name bytes with no zero fill the whole name field, and the version is whatever bytes
  // remain after it.
  full.insert(full.end(), {'1', '.', '2'});
  SensorBinaryConfig cut = SensorBinaryConfig::Parse(full);
  EXPECT_EQ(std::string(20, 'Z'), cut.DeviceName());
  EXPECT_EQ("1.2", cut.Version());
  EXPECT_TRUE(cut.Registers().empty());
  // Files shorter than the name field keep what they have, down to an empty file giving an empty
  // name.
  EXPECT_EQ("ZZZ", SensorBinaryConfig::Parse(Bytes{'Z', 'Z', 'Z'}).DeviceName());
  EXPECT_EQ("", SensorBinaryConfig::Parse(Bytes{}).DeviceName());
}

// Grouping gathers the fields of every section of a series under their register address, keeping
// section order where two fields share one address.
TEST(SensorBinaryConfigTest, GroupingListsEveryFieldAtItsAddressInSectionOrder) {
  const std::vector<SensorConfigSection> sections = SensorConfigSectionsOfSeries("ZTI");
  const SensorConfigGrouping grouping = GroupFieldsByAddress(sections);
  size_t fields = 0;
  for (const auto& entry : grouping) fields += entry.second.size();
  EXPECT_EQ(5u + 22u + 16u, fields);
  // The header's version byte and content offset share byte 0.
  ASSERT_EQ(2u, grouping.at(0).size());
  EXPECT_EQ("ContentOffset", grouping.at(0)[0].name);
  EXPECT_EQ("HeaderVersion", grouping.at(0)[1].name);
  EXPECT_EQ("ISPHeader", grouping.at(0)[0].section);
  EXPECT_EQ("ISPProfiles", grouping.at(0x7000)[0].section);
  EXPECT_EQ("CameraProfile", grouping.at(0x2000)[0].section);

  // Series are looked up by exact name: PAXS has four sections, and an unknown or empty name has
  // none.
  EXPECT_EQ(4u, SensorConfigSectionsOfSeries("PAXS").size());
  EXPECT_TRUE(SensorConfigSectionsOfSeries("Other").empty());
  EXPECT_TRUE(SensorConfigSectionsOfSeries("").empty());
}

// Each section's products list is searched for a value contained in the device name. A section
// with no products key is not considered, so the Other section's vendor value is never matched.
TEST(ProductOfDeviceNameTest, SectionWhoseProductsOccurInTheName) {
  ConfigMap config;
  config["ZTI"]["products"] = {"ZTI", "Shared"};
  config["ZTS"]["products"] = {"ZTS", "Shared"};
  config["PAXS"]["products"] = {"PX-9"};
  config["Other"]["vendor"] = {"ZTI"};  // not a products list
  EXPECT_EQ("ZTI", ProductOfDeviceName("ZTI Camera", config));
  EXPECT_EQ("ZTS", ProductOfDeviceName("Cam ZTS 2", config));
  EXPECT_EQ("PAXS", ProductOfDeviceName("PX-9 module", config));
  // Shared appears under both ZTI and ZTS, and the expectation pins ZTI as the answer.
  EXPECT_EQ("ZTI", ProductOfDeviceName("Shared name", config)) << "the series discovery gives";
  EXPECT_EQ("", ProductOfDeviceName("USB Camera", config));
  EXPECT_EQ("", ProductOfDeviceName("zti camera", config)) << "case-sensitive";

  // An empty product value is contained in every name, so PAXS now takes names that no other
  // section matches. ZTS still wins for a name containing ZTS, so ZTS is checked before PAXS's
  // empty value.
  config["PAXS"]["products"].push_back("");
  EXPECT_EQ("PAXS", ProductOfDeviceName("USB Camera", config)) << "an empty value matches every name";
  EXPECT_EQ("ZTS", ProductOfDeviceName("ZTS", config));
}

// Each case writes one 16-bit word at a field's address and checks the integer decoded for the
// series. For ZTI, 0x1000 gives 10 and 0xF000 gives -10, so a set top bit makes the value
// negative. For ZTS, Brightness 0x1000 gives 0 because of the stored offset, and Contrast runs
// from 0x5000 for 0 to 0xA000 for 50.
TEST(SensorConfigDecoderTest, FixedPointFieldsOfBothSeries) {
  struct Case {
    const char* series;
    uint16_t address;
    uint16_t word;
    const char* name;
    int expected;
  } cases[] = {
      {"ZTI", 0x7000, 0x1000, "Brightness", 10},  // no offset on the image processor's own register
      {"ZTI", 0x7000, 0xF000, "Brightness", -10},
      {"ZTI", 0x7002, 0x2333, "Contrast", 22},    // 2.19995 stays on its tenth
      {"ZTI", 0x700A, 0x2333, "Gamma", 22},
      {"ZTI", 0x7006, 0x0000, "Saturation", 0},
      {"ZTI", 0x700C, 0x1800, "Denoise", 15},
      {"ZTI", 0x7010, 0xE000, "Sharpness", -20},
      {"ZTI", 0x501A, 0xFF00, "BacklightCompensation", -10},
      {"ZTI", 0x501A, 0x0180, "BacklightCompensation", 15},
      {"ZTI", 0x1010, 0x0180, "Zoom", 15},
      {"ZTI", 0x118C, 0x0A40, "Pan", 102},
      {"ZTS", 0x313E, 0x1000, "Brightness", 0},  // value plus 1
      {"ZTS", 0x313E, 0x0000, "Brightness", -10},
      {"ZTS", 0x313E, 0x2000, "Brightness", 10},
      {"ZTS", 0x3144, 0x5000, "Contrast", 0},
      {"ZTS", 0x3144, 0x8000, "Contrast", 30},   // from 3.0 up the stored word has its top bit set
      {"ZTS", 0x3144, 0x8800, "Contrast", 35},
      {"ZTS", 0x3144, 0xA000, "Contrast", 50},
      {"ZTS", 0x3156, 0x6000, "Denoise", 40},
      {"ZTS", 0x315C, 0x9000, "Sharpness", 70},
      {"ZTS", 0x314A, 0x1000, "Saturation", 10},
      {"ZTS", 0x3130, 0x0F00, "BacklightCompensation", 0},
      {"ZTS", 0x3130, 0x0000, "BacklightCompensation", -150},
      {"ZTS", 0x3130, 0x1E00, "BacklightCompensation", 150},
      {"ZTS", 0x3168, 0x0200, "Zoom", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.series << " " << c.name << " 0x" << std::hex << c.word);
    // The word is split into the record's high and low bytes, the same order in which Register
    // reads it back.
    const auto d = Decoded(ConfigFile("Cam", {{c.address, static_cast<uint8_t>(c.word >> 8),
                                               static_cast<uint8_t>(c.word & 0xFF)}}),
                           c.series);
    const rapidjson::Value& value = Member(d, "ISPProfiles", c.name);
    ASSERT_TRUE(value.IsInt());
    EXPECT_EQ(c.expected, value.GetInt());
  }
}

// Each case writes its records and checks one member of one section. Text cases compare the
// string, and the others compare the number read as int64. ZTI ExposureTime joins two registers,
// 0x500C as the high word and 0x500E as the low: 0x0001 and 0x86A0 make 0x186A0, which is 100000.
TEST(SensorConfigDecoderTest, CodesPixelFormatsAndRawValues) {
  struct Case {
    const char* series;
    const char* section;
    const char* name;
    std::vector<Record> records;
    int64_t number;  // or, for a text:
    const char* text;
  } cases[] = {
      {"ZTI", "ISPProfiles", "ExposureMode", {{0x5002, 0x00, 0x09}}, 2, nullptr},
      {"ZTI", "ISPProfiles", "ExposureMode", {{0x5002, 0xF0, 0x05}}, 5, nullptr},  // not in the list: unchanged
      {"ZTS", "ISPProfiles", "ExposureMode", {{0x3116, 0x00, 0x0C}}, 1, nullptr},
      {"ZTI", "ISPProfiles", "WhiteBalanceMode", {{0x5100, 0x00, 0x0F}}, 1, nullptr},
      {"ZTS", "ISPProfiles", "SpecialEffectMode", {{0x3164, 0x00, 0x07}}, 3, nullptr},
      {"ZTI", "ISPProfiles", "FlickMode", {{0x5440, 0x3C, 0x01}}, 2, nullptr},
      // The ZTS control writes its flicker code as the whole register.
      {"ZTS", "ISPProfiles", "FlickMode", {{0x317C, 0x00, 0x00}}, 0, nullptr},
      {"ZTS", "ISPProfiles", "FlickMode", {{0x317C, 0x32, 0x01}}, 1, nullptr},
      {"ZTS", "ISPProfiles", "FlickMode", {{0x317C, 0x3C, 0x01}}, 2, nullptr},
      {"ZTS", "ISPProfiles", "FlickMode", {{0x317C, 0x00, 0x0E}}, 3, nullptr},
      {"ZTI", "ISPProfiles", "FlipMode", {{0x100C, 0xFF, 0xFB}}, 3, nullptr},
      {"ZTI", "ISPProfiles", "ExposureTime", {{0x500C, 0x00, 0x01}, {0x500E, 0x86, 0xA0}}, 100000, nullptr},
      {"ZTI", "CameraProfile", "Throughput", {{0x6132, 0xFF, 0xFF}}, 1023, nullptr},
      {"ZTI", "CameraProfile", "Framerate", {{0x2020, 0x1E, 0x00}}, 30, nullptr},
      {"ZTS", "CameraProfile", "Framerate", {{0x310A, 0x01, 0x3C}}, 60, nullptr},
      {"ZTI", "CameraProfile", "PixelFormat", {{0x2012, 0x00, 0x50}}, 0, "UYVY"},
      {"ZTS", "CameraProfile", "PixelFormat", {{0x3104, 0x00, 0x01}}, 0, "MJPG"},
      {"ZTS", "CameraProfile", "PixelFormat", {{0x3104, 0x00, 0x02}}, 0, "NONE"},
      {"ZTS", "CameraInfo", "Month", {{0x3000, 0x19, 0x06}}, 6, nullptr},
      {"ZTS", "CameraInfo", "Sensor_Chip_ID", {{0x3008, 0x25, 0x57}}, 0x2557, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.series << " " << c.name);
    const auto d = Decoded(ConfigFile("Cam", c.records), c.series);
    const rapidjson::Value& value = Member(d, c.section, c.name);
    if (c.text != nullptr) {
      ASSERT_TRUE(value.IsString());
      EXPECT_STREQ(c.text, value.GetString());
    } else {
      // IsNumber rather than IsInt, so a value stored as unsigned or 64-bit still passes.
      ASSERT_TRUE(value.IsNumber());
      EXPECT_EQ(c.number, value.GetInt64());
    }
  }
}

// The 126 bytes are written as 63 registers, with byte o as the high byte and o+1 as the low byte
// of register base+o. A field that starts on an odd byte, such as the content offset at bytes 1
// and 2, therefore spans two registers.
TEST(SensorConfigDecoderTest, HeaderFieldsFromTheirBytes) {
  // Header bytes 0 to 125 of a ZTI module at byte offsets; the ZTS window has them at 0x4000.
  std::vector<uint8_t> header(126, 0);
  header[0] = 3;
  header[1] = 0x80;  // content offset, little-endian
  header[2] = 0x01;
  for (int i = 0; i < 16; ++i) header[5 + i] = static_cast<uint8_t>(0xA0 + i);
  const std::string product = "ZTI-CAM";
  std::copy(product.begin(), product.end(), header.begin() + 21);
  header[85] = 'L';
  header[101] = 0x71;  // fix checksum
  header[102] = 0x11;
  header[103] = 4;  // QL firmware 4.12
  header[104] = 12;
  header[105] = 0x34;  // vendor firmware version 0x1234
  header[106] = 0x12;
  // Six date bytes at offset 109, expected below as two-digit fields yy-mm-dd hh:mm:ss.
  const uint8_t date[] = {25, 6, 1, 13, 45, 7};
  std::copy(std::begin(date), std::end(date), header.begin() + 109);
  header[117] = 0x00;  // content length 0x0001F000
  header[118] = 0xF0;
  header[119] = 0x01;
  header[120] = 0x00;
  header[121] = 0xEF;  // content checksum 0xBEEF
  header[122] = 0xBE;
  header[124] = 0x5A;

  // The same bytes, at address 0 for ZTI and at 0x4000 for ZTS, must decode alike except for
  // ProfileCheck.
  for (uint16_t base : {0x0000, 0x4000}) {
    SCOPED_TRACE(base);
    std::vector<Record> records;
    for (size_t o = 0; o < header.size(); o += 2)
      records.push_back({static_cast<uint16_t>(base + o), header[o], header[o + 1]});
    const auto d = Decoded(ConfigFile("Cam", records), base == 0 ? "ZTI" : "ZTS");
    EXPECT_EQ(3u, Member(d, "ISPHeader", "HeaderVersion").GetUint());
    EXPECT_EQ(0x0180u, Member(d, "ISPHeader", "ContentOffset").GetUint());
    // The 16 fuse bytes at offsets 5 to 20 come out as lowercase hex, two digits each.
    EXPECT_STREQ("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", Member(d, "ISPHeader", "SensorFuseID").GetString());
    EXPECT_STREQ("ZTI-CAM", Member(d, "ISPHeader", "ProductName").GetString());
    EXPECT_STREQ("L", Member(d, "ISPHeader", "LensID").GetString());
    // Two-byte fields are little-endian: 0x71 and 0x11 at 101 give 0x1171, and 0xEF and 0xBE give
    // 0xbeef. Both are written as lowercase hex texts with a 0x prefix.
    EXPECT_STREQ("0x1171", Member(d, "ISPHeader", "FixChecksum").GetString());
    EXPECT_STREQ("4.12", Member(d, "ISPHeader", "QLFWVersion").GetString());
    EXPECT_EQ(0x1234u, Member(d, "ISPHeader", "VendorFWVersion").GetUint());
    EXPECT_STREQ("25-06-01 13:45:07", Member(d, "ISPHeader", "BuildDate").GetString());
    EXPECT_EQ(0x0001F000u, Member(d, "ISPHeader", "ContentLength").GetUint());
    EXPECT_STREQ("0xbeef", Member(d, "ISPHeader", "ContentChecksum").GetString());
    // The ZTS window keeps its profile flag in the camera-held profile record instead.
    EXPECT_STREQ(base == 0 ? "0x5a" : "0x00", Member(d, "ISPHeader", "ProfileCheck").GetString());
  }
}

// With every header byte 0xFF and a device name in eight-bit bytes, the JSON must still be valid
// UTF-8. Each byte of 0x80 or above becomes its two-byte UTF-8 form, so 0xE9 becomes C3 A9 and
// 0xFF becomes C3 BF.
TEST(SensorConfigDecoderTest, ErasedAndEightBitTextsStillMakeUtf8Json) {
  std::vector<Record> records;
  for (uint16_t o = 0; o < 126; o += 2) records.push_back({o, 0xFF, 0xFF});
  const std::string name = "Cam\xE9ra \xFF";
  const auto d = Decoded(ConfigFile(name, records), "ZTI");
  EXPECT_STREQ("Cam\xC3\xA9ra \xC3\xBF", d["ProductName"].GetString());
  const std::string erased = Member(d, "ISPHeader", "ProductName").GetString();
  EXPECT_EQ(128u, erased.size()) << "64 bytes 0xFF, each as two UTF-8 bytes";
  EXPECT_EQ("\xC3\xBF\xC3\xBF", erased.substr(0, 4));
  // Numeric renderings of 0xFF are not affected: the fuse id is all ff, and each date byte prints
  // as 255.
  EXPECT_STREQ("ffffffffffffffffffffffffffffffff", Member(d, "ISPHeader", "SensorFuseID").GetString());
  EXPECT_STREQ("255-255-255 255:255:255", Member(d, "ISPHeader", "BuildDate").GetString());
}

TEST(SensorConfigDecoderTest, UnknownSeriesGivesOnlyTheFixedMembers) {
  // With an empty series only the fixed members are written, in this order. The value at 0x7000
  // has no field to land in, and no ISP section appears.
  const auto d = Decoded(ConfigFile("USB Camera", {{0x7000, 0x10, 0x00}}), "");
  std::vector<std::string> members;
  // Member iterators: windows.h turns GetObject into a macro.
  for (auto m = d.MemberBegin(); m != d.MemberEnd(); ++m) members.push_back(m->name.GetString());
  EXPECT_EQ((std::vector<std::string>{"UVCProfiles", "ProfileName", "ProductName", "GenerateDate", "ControlMode",
                                      "ProfileVersion"}),
            members);
  std::vector<std::string> uvc;
  const rapidjson::Value& profiles = d["UVCProfiles"];
  for (auto m = profiles.MemberBegin(); m != profiles.MemberEnd(); ++m) {
    uvc.push_back(m->name.GetString());
    // Every UVC control is written as 0 here.
    EXPECT_EQ(0, m->value.GetInt());
  }
  EXPECT_EQ((std::vector<std::string>{"ExposureTime", "ExposureGain", "ExposureMode", "WhiteBalanceMode",
                                      "WhiteBalanceTemperature", "Brightness", "Contrast", "Hue", "Gamma",
                                      "Saturation", "Sharpness", "Zoom", "Pan", "Tilt", "BacklightCompensation"}),
            uvc);
  // ProfileName is the fixed text SensorConfig, and ProductName is the device name from the file
  // header.
  EXPECT_STREQ("SensorConfig", d["ProfileName"].GetString());
  EXPECT_STREQ("USB Camera", d["ProductName"].GetString());
  EXPECT_STREQ("", d["ProfileVersion"].GetString());
  EXPECT_STREQ("ISP", d["ControlMode"].GetString());
}

TEST(SensorConfigDecoderTest, MipiFrequencyIsARootMember) {
  // Word 0x0190 at 0x6034 gives 400, written at the root. ISPProfiles keeps its 21 members without
  // it.
  const auto d = Decoded(ConfigFile("Cam", {{0x6034, 0x01, 0x90}}), "ZTI");
  ASSERT_TRUE(d.HasMember("MIPIFreq"));
  EXPECT_EQ(400, d["MIPIFreq"].GetInt());
  EXPECT_FALSE(d["ISPProfiles"].HasMember("MIPIFreq"));
  EXPECT_EQ(21u, d["ISPProfiles"].MemberCount());
}

// The document is written in text mode: its lines end in CR LF on Windows
// and in LF alone here. The fixtures hold LF alone.
#if defined(_WIN32)
constexpr std::string_view kTextLineEnd = "\r\n";
#else
constexpr std::string_view kTextLineEnd = "\n";
#endif

// Turns each LF of a fixture text into this platform's text-mode line end, so the comparison stays
// byte for byte on every platform.
std::string InTextMode(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') {
      out += kTextLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

// Each test gets a fresh output folder and a config folder whose KxConfig.conf lists each series
// as its own product. KYVEROSDK_CONFIG_PATH points at that folder while the fixture lives.
class SensorConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { configDir_.Write("KxConfig.conf", "[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n"); }

  kytest::TempDir dir_;
  kytest::TempDir configDir_;
  // Declared after configDir_ because members are built in declaration order; the folder and its
  // path must exist before the variable is set.
  kytest::ScopedEnv configPath_{"KYVEROSDK_CONFIG_PATH", configDir_.Str().c_str()};
};

// Each fixture file against the JSON it must give, byte for byte.
TEST_F(SensorConfigFileTest, FixturesDecodeToTheirDocuments) {
  // Each fixture .bin must decode to its .json with result 0. The fixture's LF line ends are
  // adapted before the comparison.
  for (const char* name : {"zti_edges", "zts_edges", "unknown_series", "zti_header_only"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir_ / (std::string(name) + ".json");
    ASSERT_EQ(0, KxDecodeSensorConfig(Fixture(std::string(name) + ".bin"), out.string()));
    EXPECT_EQ(InTextMode(kytest::ReadFile(Fixture(std::string(name) + ".json"))), kytest::ReadFile(out));
  }
}

// A missing input gives -1 and leaves an existing output as it was. An output inside a folder that
// does not exist also gives -1, with its own error line.
TEST_F(SensorConfigFileTest, AWrongInputLeavesAnExistingOutputAlone) {
  kytest::LogCapture capture({SdkLogger()});
  const fs::path out = dir_.Write("kept.json", "{\"kept\": true}");
  EXPECT_EQ(-1, KxDecodeSensorConfig((dir_ / "missing.bin").string(), out.string()));
  EXPECT_EQ("{\"kept\": true}", kytest::ReadFile(out));
  EXPECT_TRUE(capture.Contains(
      spdlog::level::err, "Fail to read the sensor binary config file. Please ensure the config path is correct."));

  // Clear drops the first call's lines, so the second check sees only its own.
  capture.Clear();
  EXPECT_EQ(-1, KxDecodeSensorConfig(Fixture("zti_edges.bin"), (dir_ / "no" / "such.json").string()));
  EXPECT_TRUE(capture.Contains(spdlog::level::err,
                               "Fail to write the json file. Please ensure the json file path is correct."));
}

// The input is read whole and checked before the output is opened: nothing
// a failed call touches loses data, and every line names the interface call.
TEST_F(SensorConfigFileTest, InputsThatCannotBeReadWholeLeaveTheOutputAlone) {
  // A sparse file one byte over kSensorConfigFileLimit, a folder, and the endless /dev/zero must
  // each fail the read. The output written just before each call must survive unchanged.
  const fs::path sparse = dir_.Write("sparse.bin", "");
  // resize_file grows the empty file to one byte past the limit without writing any content.
  fs::resize_file(sparse, kSensorConfigFileLimit + 1);
  const fs::path folder = dir_ / "folder.bin";
  fs::create_directories(folder);
  for (const fs::path& input : {folder, fs::path("/dev/zero"), sparse}) {
    SCOPED_TRACE(input.string());
    kytest::LogCapture capture({SdkLogger()});
    const fs::path out = dir_.Write("kept.json", "{\"kept\": true}");
    EXPECT_EQ(-1, KxDecodeSensorConfig(input.string(), out.string()));
    EXPECT_EQ("{\"kept\": true}", kytest::ReadFile(out));
    // The logged line must carry the call's name in brackets ahead of the read-failure message.
    EXPECT_TRUE(capture.Contains(spdlog::level::err,
                                 "[KxDecodeSensorConfig][") &&
                capture.Contains(spdlog::level::err, "] Fail to read the sensor binary config file. Please ensure "
                                                     "the config path is correct."));
  }
}

// One file given as both input and output is refused as a write failure, and the input keeps its
// bytes. This also holds when the output spells the same file through a dot folder.
TEST_F(SensorConfigFileTest, OnePathForInputAndOutputIsRefusedAndTheInputKept) {
  const std::string original = kytest::ReadFile(Fixture("zti_edges.bin"));
  const fs::path both = dir_.Write("both.bin", original);
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, KxDecodeSensorConfig(both.string(), both.string()));
  EXPECT_EQ(original, kytest::ReadFile(both));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "[KxDecodeSensorConfig][") &&
              capture.Contains(spdlog::level::err,
                               "] Fail to write the json file. Please ensure the json file path is correct."));
  // The same file under another spelling of its path.
  EXPECT_EQ(-1, KxDecodeSensorConfig(both.string(), (dir_ / "." / "both.bin").string()));
  EXPECT_EQ(original, kytest::ReadFile(both));
}

// Windows path texts reach the file system as every other SDK path does.
TEST_F(SensorConfigFileTest, BackslashPathsAreFilesInTheirFolder) {
  // The input is copied into a folder named in, and both paths are then given with backslashes.
  // The output must land as out.json inside that folder and match the fixture.
  fs::create_directories(dir_ / "in");
  fs::copy_file(Fixture("zti_edges.bin"), dir_ / "in" / "cfg.bin");
  const std::string windowsDir = dir_.Str() + "\\in";
  ASSERT_EQ(0, KxDecodeSensorConfig(windowsDir + "\\cfg.bin", windowsDir + "\\out.json"));
  EXPECT_EQ(InTextMode(kytest::ReadFile(Fixture("zti_edges.json"))), kytest::ReadFile(dir_ / "in" / "out.json"));
}

// FullDisk provides a folder on a full file system, or the test is skipped with its reason. A
// decode into that folder must fail with -1 and log a write error.
TEST_F(SensorConfigFileTest, AFullDiskIsAWriteFailure) {
  kytest::FullDisk disk(dir_ / "full");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  kytest::LogCapture capture({SdkLogger()});
  const int result = KxDecodeSensorConfig(Fixture("zti_edges.bin"), (dir_ / "full" / "out.json").string());
  disk.Unmount();
  EXPECT_EQ(-1, result);
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Fail to write json file."));
}

// The disk fills while a document is written over an earlier one: the
// earlier one stays, whole, and nothing else is left.
TEST_F(SensorConfigFileTest, AFullDiskLeavesAnEarlierDocumentAsItWas) {
  const fs::path folder = dir_ / "full";
  kytest::FullDisk disk(folder);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  // The earlier document takes the disk's one block.
  fs::remove(folder / "filler");
  { std::ofstream(folder / "out.json") << "{\"kept\": true}"; }
  // The decode must fail and leave out.json with its old content, and no other file in the folder.
  const int result = KxDecodeSensorConfig(Fixture("zti_edges.bin"), (folder / "out.json").string());
  std::vector<fs::path> left;
  // Listing and reading happen before Unmount because the files live on the mounted disk.
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
  const std::string kept = kytest::ReadFile(folder / "out.json");
  disk.Unmount();
  EXPECT_EQ(-1, result);
  EXPECT_EQ(std::vector<fs::path>{folder / "out.json"}, left);
  EXPECT_EQ("{\"kept\": true}", kept);
}

}  // namespace
