/*
 * Checks the register field tables and the helpers that read them: lookup by name in the
 * streaming, ISP, bootdata header and firmware info maps for the ZTI and ZTS variants, counting
 * the 16-bit words a field touches, and pulling a number or bytes out of a run of words. Every
 * table is reached through a MapOf callable taking a variant, so one loop can walk any map in both
 * variants. A field is {address, msb, bits}: reading starts at bit msb of the first word and runs
 * down through the following words, and earlier bits land higher in the result. Cases are
 * table-driven, and SCOPED_TRACE names the failing row.
 */
#include "core/isp/register_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Googletest prints a mismatched RegisterField through this overload, giving the address in hex
// instead of raw object bytes.
void PrintTo(const RegisterField& field, std::ostream* os) {
  *os << "{0x" << std::hex << field.address << std::dec << ", msb " << int{field.msb} << ", bits " << field.bits << "}";
}

namespace {

using MapOf = std::function<const RegisterFieldMap&(RegisterMapVariant)>;
const MapOf kStreaming = StreamingRegisterMap;
const MapOf kIsp = IspRegisterMap;
const MapOf kHeader = BootdataHeaderFieldMap;
// FirmwareInfoRegisterMap has one table for both variants, so the lambda drops the variant to fit
// MapOf.
const MapOf kFirmwareInfo = [](RegisterMapVariant) -> const RegisterFieldMap& { return FirmwareInfoRegisterMap(); };

constexpr auto ZTI = RegisterMapVariant::ZTI;
constexpr auto ZTS = RegisterMapVariant::ZTS;

// Anything other than ZTI is labelled ZTS, which is enough for the two variants used here.
std::string Describe(RegisterMapVariant variant) { return variant == ZTI ? "ZTI" : "ZTS"; }

struct LookupCase {
  const char* mapName;
  MapOf map;
  RegisterMapVariant variant;
  std::string field;
  RegisterField expected;
};

TEST(RegisterMapTest, LooksUpFieldsInBothVariants) {
  const LookupCase cases[] = {
      {"firmware info", kFirmwareInfo, ZTI, "Month", {0x3000, 7, 8}},
      {"firmware info", kFirmwareInfo, ZTS, "Sensor_Custom_ID", {0x300A, 15, 16}},
      {"streaming", kStreaming, ZTI, "Throughput", {0x6132, 15, 10}},
      {"streaming", kStreaming, ZTS, "Throughput", {0x3108, 15, 16}},
      {"streaming", kStreaming, ZTI, "Framerate", {0x2020, 15, 8}},
      {"streaming", kStreaming, ZTS, "Framerate", {0x310A, 7, 8}},
      {"isp", kIsp, ZTI, "ExposureTime", {0x500C, 15, 32}},
      {"isp", kIsp, ZTS, "ExposureTime", {0x3118, 15, 32}},
      {"isp", kIsp, ZTI, "ExposureGain", {0x5006, 15, 8}},
      {"isp", kIsp, ZTS, "ExposureGain", {0x3124, 7, 8}},
      {"isp", kIsp, ZTI, "FlipMode", {0x100C, 2, 3}},
      {"isp", kIsp, ZTS, "FlickMode", {0x317C, 15, 16}},
      {"isp", kIsp, ZTI, "MIPIFreq", {0x6034, 15, 16}},
      {"isp", kIsp, ZTS, "MIPIFreq", {0x317E, 15, 16}},
      {"header", kHeader, ZTI, "ProductName", {20, 7, 512}},
      {"header", kHeader, ZTS, "ProductName", {0x4014, 7, 512}},
      {"header", kHeader, ZTI, "ProfileCheck", {124, 7, 8}},
      {"header", kHeader, ZTS, "ProfileCheck", {0x4100, 15, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mapName) + " " + Describe(c.variant) + " " + c.field);
    const RegisterField* field = FindRegisterField(c.map(c.variant), c.field);
    // An ASSERT inside the loop ends the whole test, so the cases after a missing field are not
    // checked.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(*field, c.expected);
  }
}

TEST(RegisterMapTest, UnknownNamesAreNotFound) {
  // Lookup is exact: a case change or a trailing space misses, and so does the empty name.
  for (const std::string name : {"", "throughput", "Throughput ", "Hue", "Year"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindRegisterField(StreamingRegisterMap(ZTI), name), nullptr);
    EXPECT_EQ(FindRegisterField(IspRegisterMap(ZTS), name), nullptr);
  }
}

// Both variants describe the same fields; only where they sit differs.
TEST(RegisterMapTest, VariantsHaveTheSameFieldsAndSizes) {
  const struct {
    const char* mapName;
    MapOf map;
    std::size_t size;
  } maps[] = {{"streaming", kStreaming, 5}, {"isp", kIsp, 22}, {"header", kHeader, 16}};
  for (const auto& m : maps) {
    SCOPED_TRACE(m.mapName);
    ASSERT_EQ(m.map(ZTI).size(), m.size);
    ASSERT_EQ(m.map(ZTS).size(), m.size);
    // Only ZTI names are looked up in ZTS; the equal sizes checked above cover the other
    // direction.
    for (const auto& [name, field] : m.map(ZTI)) EXPECT_NE(FindRegisterField(m.map(ZTS), name), nullptr) << name;
  }
  // The firmware info map has no variants, so only its size is pinned.
  EXPECT_EQ(FirmwareInfoRegisterMap().size(), 9u);
}

// Register fields are 16-bit aligned, and ZTS ones lie inside the module's window.
TEST(RegisterMapTest, RegisterAddressesAreEvenAndZtsFieldsStayInTheWindow) {
  for (const MapOf& map : {kStreaming, kIsp, kHeader, kFirmwareInfo}) {
    for (auto variant : {ZTI, ZTS}) {
      for (const auto& [name, field] : map(variant)) {
        SCOPED_TRACE(Describe(variant) + " " + name);
        // Addresses step in whole 16-bit words, and msb names a bit inside one word, so it cannot
        // exceed 15.
        EXPECT_EQ(field.address % 2, 0);
        EXPECT_LE(field.msb, 15);
      }
    }
  }
  for (const MapOf& map : {kStreaming, kIsp}) {
    for (const auto& [name, field] : map(ZTS)) {
      // Each further word is 2 address units on, so ZTS ExposureTime {0x3118, 15, 32} spans 2
      // words and ends at 0x311A. Header and firmware info fields are left out because they sit
      // outside this window.
      const uint32_t last = field.address + 2 * (RegisterFieldWordCount(field) - 1);
      EXPECT_GE(field.address, 0x3100) << name;
      EXPECT_LE(last, 0x318Eu) << name;
    }
  }
}

// The first word gives msb + 1 bits and the rest take whole words, rounded up. For {0, 7, 512}, 8
// bits come from word one and 504 remain, needing 32 more words, 33 in all. Zero bits or an msb
// past 15 count as 0 words.
TEST(RegisterFieldWordCountTest, CountsEveryWordTheFieldTouches) {
  const struct {
    RegisterField field;
    uint32_t words;
  } cases[] = {
      {{0, 15, 8}, 1},   {{0, 7, 8}, 1},     {{0, 15, 16}, 1},   {{0, 0, 1}, 1},     {{0, 3, 4}, 1},
      {{0, 15, 10}, 1},  {{0, 0, 2}, 2},     {{0, 15, 17}, 2},   {{0, 15, 32}, 2},   {{0, 15, 33}, 3},
      {{0, 7, 16}, 2},   {{0, 7, 32}, 3},    {{0, 7, 128}, 9},   {{0, 7, 512}, 33},  {{0, 15, 512}, 32},
      {{0, 15, 0}, 0},   {{0, 16, 8}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "msb " << int{c.field.msb} << " bits " << c.field.bits);
    EXPECT_EQ(RegisterFieldWordCount(c.field), c.words);
  }
}

// In the five-word case, bit 0 of 0xFFFF becomes the top bit. Three zero words add 48 bits, and
// bits 15 to 1 of 0xFFFE add 15 ones. That gives 1 + 48 + 15 = 64 bits, read as
// 0x8000000000007FFF.
TEST(ExtractRegisterFieldTest, ExtractsWithinAndAcrossWords) {
  const struct {
    const char* what;
    RegisterField field;
    std::vector<uint16_t> words;
    uint64_t expected;
  } cases[] = {
      {"throughput: bits 15 to 6", {0x6132, 15, 10}, {0xFFC0}, 0x3FF},
      {"throughput: lowest kept bit", {0x6132, 15, 10}, {0x0040}, 1},
      {"throughput: bits below 6 dropped", {0x6132, 15, 10}, {0x003F}, 0},
      {"high byte", {0, 15, 8}, {0x12AB}, 0x12},
      {"low byte", {0, 7, 8}, {0x12AB}, 0xAB},
      {"low nibble", {0, 3, 4}, {0x029C}, 0xC},
      {"three low bits", {0, 2, 3}, {0xFFFD}, 5},
      {"seven low bits", {0, 6, 7}, {0x80FF}, 0x7F},
      {"top bit alone", {0, 15, 1}, {0x8000}, 1},
      {"bottom bit alone", {0, 0, 1}, {0xFFFE}, 0},
      {"whole word", {0, 15, 16}, {0xFFFF}, 0xFFFF},
      {"two registers, first high", {0, 15, 32}, {0x0001, 0x86A0}, 100000},
      {"two registers, all ones", {0, 15, 32}, {0xFFFF, 0xFFFF}, 0xFFFFFFFF},
      {"bottom bit of one word and top of the next", {0, 0, 2}, {0x0001, 0x8000}, 3},
      {"16 bits from the second byte", {0, 7, 16}, {0xAA12, 0x34BB}, 0x1234},
      {"32 bits from the second byte", {0, 7, 32}, {0xAA11, 0x2233, 0x44BB}, 0x11223344},
      {"64 bits, whole words", {0, 15, 64}, {0x0123, 0x4567, 0x89AB, 0xCDEF}, 0x0123456789ABCDEF},
      {"64 bits over five words", {0, 0, 64}, {0xFFFF, 0x0000, 0x0000, 0x0000, 0xFFFE}, 0x8000000000007FFF},
      {"surplus words ignored", {0, 15, 8}, {0x7F00, 0xFFFF}, 0x7F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtractRegisterField(c.field, c.words), c.expected);
  }
}

// The result is nullopt when there are no bits, msb is past 15, there are more than 64 bits, or
// there are fewer words than RegisterFieldWordCount asks for.
TEST(ExtractRegisterFieldTest, RefusesWhatItCannotExtract) {
  const struct {
    const char* what;
    RegisterField field;
    std::vector<uint16_t> words;
  } cases[] = {
      {"no bits", {0, 15, 0}, {0x1234}},
      {"msb beyond the word", {0, 16, 8}, {0x1234, 0x5678}},
      {"wider than 64 bits", {0, 15, 80}, std::vector<uint16_t>(5, 0xFFFF)},
      {"no words", {0, 15, 8}, {}},
      {"second word missing", {0, 15, 32}, {0x1234}},
      {"last partial word missing", {0, 7, 16}, {0x1234}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtractRegisterField(c.field, c.words), std::nullopt);
  }
}

TEST(ExtractRegisterFieldTest, RefusesBytesOfUnalignedOrShortFields) {
  const std::vector<uint16_t> words(40, 0x4142);
  // Each rejected field is either not on a byte boundary, has no bits, or (640 bits from the low
  // byte) needs 41 words where only 40 are given.
  for (const RegisterField field : {RegisterField{0, 3, 8}, RegisterField{0, 15, 12}, RegisterField{0, 7, 0},
                                    RegisterField{0, 7, 640}}) {
    SCOPED_TRACE(testing::Message() << "msb " << int{field.msb} << " bits " << field.bits);
    EXPECT_EQ(ExtractRegisterFieldBytes(field, words), std::nullopt);
  }
  const std::vector<uint16_t> one = {0x4142};
  // Bytes come out high half first, so 0x4142 yields 0x41 then 0x42.
  EXPECT_EQ(ExtractRegisterFieldBytes({0, 15, 16}, one), (std::vector<uint8_t>{0x41, 0x42}));
  // A 16-bit field starting at the low byte spans two words, and only one is given.
  EXPECT_EQ(ExtractRegisterFieldBytes({0, 7, 16}, one), std::nullopt);
}

// The header is read as 16-bit words, header byte o in the high half of word o.
// Every field must cover exactly the header bytes that the header layout gives it.
TEST(BootdataHeaderFieldMapTest, FieldsCoverTheirHeaderBytesInBothVariants) {
  std::vector<uint8_t> header(0x102);
  // Because 7 is odd, the byte values differ across any 256 positions, so a field misplaced by one
  // byte reads different data.
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint16_t> words(header.size() / 2);
  for (std::size_t k = 0; k < words.size(); ++k)
    words[k] = static_cast<uint16_t>(header[2 * k] << 8 | header[2 * k + 1]);

  const struct {
    const char* name;
    std::size_t firstByte;
    std::size_t count;
  } layout[] = {
      {"HeaderVersion", 0, 1},      {"ContentOffset", 1, 2},      {"SensorType", 3, 2},
      {"SensorFuseID", 5, 16},      {"ProductName", 21, 64},      {"LensID", 85, 16},
      {"FixChecksum", 101, 2},      {"QLFWVersion", 103, 2},      {"VendorFWVersion", 105, 2},
      {"CustomNumber", 107, 2},     {"BuildDate", 109, 4},        {"MIPIDataRate", 115, 2},
      {"ContentLength", 117, 4},    {"ContentChecksum", 121, 2},  {"TotalChecksum", 123, 2},
      {"ProfileCheck", 125, 1},
  };
  for (auto variant : {ZTI, ZTS}) {
    // ZTS header addresses are offset by 0x4000, and ZTI ones start at 0. ProductName at 20 or
    // 0x4014 is word 10, and msb 7 selects its low half, which is header byte 21.
    const uint16_t base = variant == ZTI ? 0 : 0x4000;
    for (const auto& f : layout) {
      SCOPED_TRACE(Describe(variant) + " " + f.name);
      const RegisterField* field = FindRegisterField(BootdataHeaderFieldMap(variant), f.name);
      ASSERT_NE(field, nullptr);
      std::size_t firstByte = f.firstByte;
      if (variant == ZTS && std::string(f.name) == "ProfileCheck") {
        // On ZTS cameras the flag is byte 0 of the profile record at 0x4100.
        EXPECT_EQ(*field, (RegisterField{0x4100, 15, 8}));
        // Word 0x80 with msb 15 is header byte 0x100, which is why the header holds 0x102 bytes.
        firstByte = 0x100;
      }
      const std::size_t word = (field->address - base) / 2;
      // Extraction reads from the start of the span it is given, so the caller cuts the span at
      // the field's word, and the span must hold every word the field touches.
      ASSERT_LE(word + RegisterFieldWordCount(*field), words.size());
      const auto bytes = ExtractRegisterFieldBytes(*field, std::span(words).subspan(word));
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(*bytes, std::vector<uint8_t>(header.begin() + static_cast<std::ptrdiff_t>(firstByte),
                                             header.begin() + static_cast<std::ptrdiff_t>(firstByte + f.count)));
    }
  }
}

// A header field read as a number takes its bytes high first, as the words are sent.
TEST(BootdataHeaderFieldMapTest, NumericFieldsReadAcrossWordBoundaries) {
  // Header bytes 0..5: version 3, then 0x01 0x02 (content offset), 0x03 0x04 (sensor type), 0x05.
  const std::vector<uint16_t> words = {0x0301, 0x0203, 0x0405};
  const auto& map = BootdataHeaderFieldMap(ZTI);
  EXPECT_EQ(ExtractRegisterField(*FindRegisterField(map, "HeaderVersion"), words), 3u);
  // ContentOffset takes the low half of word 0 and the high half of word 1, giving 0x01 then 0x02.
  EXPECT_EQ(ExtractRegisterField(*FindRegisterField(map, "ContentOffset"), words), 0x0102u);
  // SensorType begins in word 1, so the span is cut there; the field's address is not used by the
  // extraction.
  EXPECT_EQ(ExtractRegisterField(*FindRegisterField(map, "SensorType"), std::span(words).subspan(1)), 0x0304u);
  // SensorFuseID is 16 bytes, which is 128 bits, too wide for a 64-bit number.
  EXPECT_EQ(ExtractRegisterField(*FindRegisterField(map, "SensorFuseID"), words), std::nullopt);
}

TEST(IspRegisterMapTest, ExtractsExposureAndFlickerFields) {
  const struct {
    RegisterMapVariant variant;
    std::string name;
    std::vector<uint16_t> words;
    uint64_t expected;
  } cases[] = {
      {ZTI, "ExposureGain", {0x0820}, 0x08},
      {ZTS, "ExposureGain", {0x0820}, 0x20},
      {ZTI, "ExposureMode", {0x0299}, 0x9},
      {ZTS, "ExposureMode", {0x0009}, 0x9},
      {ZTI, "ExposureTime", {0x0000, 0x8235}, 33333},
      {ZTS, "ExposureMaxTime", {0x0001, 0x046A}, 66666},
      {ZTS, "FlickMode", {0x3C01}, 0x3C01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.variant) + " " + c.name);
    const RegisterField* field = FindRegisterField(IspRegisterMap(c.variant), c.name);
    ASSERT_NE(field, nullptr);
    // ExposureGain in ZTI takes the high byte of 0x0820, giving 0x08, while ZTS takes the low
    // byte, giving 0x20. ExposureTime joins two words, so 0x0000 then 0x8235 gives 33333.
    EXPECT_EQ(ExtractRegisterField(*field, c.words), c.expected);
  }
}

}  // namespace
