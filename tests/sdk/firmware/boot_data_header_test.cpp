#include "firmware/boot_data_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>

#include "header_fixtures.h"

namespace {

using fixtures::Bytes;

// Bytes 0, 1, 2, ...: every field then reads the value its offset and width
// give in little-endian order, so a field moved by one byte shows at once.
template <typename Header>
Header CountingRecord() {
  Bytes bytes(sizeof(Header));
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  Header header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

uint64_t CountingValue(std::size_t offset, std::size_t width) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(offset + i) << (8 * i);
  return value;
}

// One field of a header record with its byte offset and width.
struct HeaderField {
  const char* name;
  std::size_t offset;
  std::size_t width;
  uint64_t value;
};

TEST(BootDataHeaderTest, V3FieldsSitAtTheirOffsets) {
  const KxHeaderV3 h = CountingRecord<KxHeaderV3>();
  const HeaderField fields[] = {
      {"HeaderVersion", 0, 1, h.HeaderVersion},
      {"ContentOffset", 1, 2, h.ContentOffset},
      {"SensorType colour", 3, 1, static_cast<uint8_t>(h.SensorType[0])},
      {"SensorType package", 4, 1, static_cast<uint8_t>(h.SensorType[1])},
      {"SensorFuseID first", 5, 1, h.SensorFuseID[0]},
      {"SensorFuseID last", 20, 1, h.SensorFuseID[15]},
      {"ProductName first", 21, 1, static_cast<uint8_t>(h.ProductName[0])},
      {"ProductName last", 84, 1, static_cast<uint8_t>(h.ProductName[63])},
      {"LensID first", 85, 1, static_cast<uint8_t>(h.LensID[0])},
      {"LensID last", 100, 1, static_cast<uint8_t>(h.LensID[15])},
      {"FixChecksum", 101, 2, h.FixChecksum},
      {"QLFWVersion major", 103, 1, h.QLFWVersion[0]},
      {"QLFWVersion minor", 104, 1, h.QLFWVersion[1]},
      {"VendorFWVersion", 105, 2, h.VendorFWVersion},
      {"CustomNumber", 107, 2, h.CustomNumber},
      {"BuildDate year", 109, 1, h.BuildDate[0]},
      {"BuildDate second", 114, 1, h.BuildDate[5]},
      {"MIPIDataRate", 115, 2, h.MIPIDataRate},
      {"ContentLength", 117, 4, h.ContentLength},
      {"ContentChecksum", 121, 2, h.ContentChecksum},
      {"TotalChecksum", 123, 2, h.TotalChecksum},
  };
  for (const auto& f : fields) EXPECT_EQ(f.value, CountingValue(f.offset, f.width)) << f.name;
}

TEST(BootDataHeaderTest, V2FieldsSitAtTheirOffsets) {
  const KxHeaderV2 h = CountingRecord<KxHeaderV2>();
  const HeaderField fields[] = {
      {"HeaderVersion", 0, 1, h.HeaderVersion},
      {"ContentOffset", 1, 2, h.ContentOffset},
      {"ProductName first", 3, 1, static_cast<uint8_t>(h.ProductName[0])},
      {"ProductName last", 66, 1, static_cast<uint8_t>(h.ProductName[63])},
      {"ProductVersion", 67, 1, h.ProductVersion},
      {"HeadInfo first", 68, 1, static_cast<uint8_t>(h.HeadInfo[0])},
      {"HeadInfo last", 131, 1, static_cast<uint8_t>(h.HeadInfo[63])},
      {"LensVersion", 132, 1, h.LensVersion},
      {"ContentVersion", 133, 1, h.ContentVersion},
      {"ContentChecksum", 134, 4, h.ContentChecksum},
      {"ContentLength", 138, 4, h.ContentLength},
      {"PllBootdataLength", 142, 2, h.PllBootdataLength},
  };
  for (const auto& f : fields) EXPECT_EQ(f.value, CountingValue(f.offset, f.width)) << f.name;
}

TEST(BootDataHeaderTest, TextStopsAtZeroOrAtTheFieldEnd) {
  KxHeaderV3 h{};
  std::memset(&h, 0xFF, sizeof(h));  // erased module: no zero byte anywhere
  EXPECT_EQ(HeaderText(h.ProductName), std::string(64, '\xFF'));
  EXPECT_EQ(HeaderText(h.LensID), std::string(16, '\xFF'));

  // A full field without zero must not run on into the next one.
  std::memset(h.ProductName, 'P', sizeof(h.ProductName));
  std::memcpy(h.LensID, "L1\0garbage", 10);
  EXPECT_EQ(HeaderText(h.ProductName), std::string(64, 'P'));
  EXPECT_EQ(HeaderText(h.LensID), "L1");

  KxHeaderV2 v2{};
  std::memset(v2.HeadInfo, 'H', sizeof(v2.HeadInfo));
  v2.LensVersion = 'X';
  EXPECT_EQ(HeaderText(v2.HeadInfo), std::string(64, 'H'));
  EXPECT_EQ(HeaderText(v2.ProductName), "");
}

TEST(BootDataHeaderTest, FuseIdIsUpperCaseHexFirstByteFirst) {
  KxHeaderV3 h{};
  const uint8_t id[16] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x99, 0xFF, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  std::memcpy(h.SensorFuseID, id, sizeof(id));
  EXPECT_EQ(SensorFuseIdText(h), "0001ABCDEF1099FF0FF0123456789ABC");
}

// Bytes of 0xFF and one remainder byte that add up to the sum.
Bytes BytesSumming(uint32_t sum) {
  Bytes bytes(sum / 255, 0xFF);
  if (sum % 255) bytes.push_back(static_cast<uint8_t>(sum % 255));
  return bytes;
}

TEST(BootDataHeaderTest, ChecksumsAreModulo65535) {
  struct Case {
    uint32_t sum;
    uint16_t expected;
  } cases[] = {{0, 0}, {70000, 4465}, {65534, 65534}, {65535, 0}, {65536, 1}, {131070, 0}};
  for (const auto& c : cases) EXPECT_EQ(BootdataChecksum(BytesSumming(c.sum)), c.expected) << c.sum;

  // The header's two checksums cover bytes 0-100 and 0-122 of the record.
  KxHeaderV3 h{};
  h.HeaderVersion = 3;
  h.LensID[15] = 7;            // byte 100: in both sums
  h.QLFWVersion[0] = 11;       // byte 103: only in the total
  h.ContentChecksum = 0x0101;  // bytes 121, 122: only in the total
  h.TotalChecksum = 0xFFFF;    // bytes 123, 124: in neither
  h.FixChecksum = 0x0200;      // bytes 101, 102: only in the total
  EXPECT_EQ(ComputeFixChecksum(h), 3 + 7);
  EXPECT_EQ(ComputeTotalChecksum(h), 3 + 7 + 2 + 11 + 1 + 1);
}

// The shared sample states its sums as numbers (its users outside the SDK
// cannot compute them): they must be the ones the SDK computes.
TEST(BootDataHeaderTest, SharedV3SampleCarriesItsOwnChecksums) {
  const KxHeaderV3 h = fixtures::SampleV3();
  const uint16_t fix = h.FixChecksum;  // packed fields: compared as copies
  const uint16_t total = h.TotalChecksum;
  EXPECT_EQ(ComputeFixChecksum(h), fix);
  EXPECT_EQ(ComputeTotalChecksum(h), total);
}

TEST(BootDataHeaderTest, ParsingChecksLengthAndVersion) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2());
  const Bytes v3 = fixtures::ToBytes(fixtures::SampleV3());

  EXPECT_TRUE(ParseKxHeaderV2(v2).has_value());
  EXPECT_TRUE(ParseKxHeaderV3(v3).has_value());
  EXPECT_TRUE(ParseKxHeaderV3(fixtures::Concat({v3, Bytes(10, 1)})).has_value());
  EXPECT_FALSE(ParseKxHeaderV2(std::span(v2).first(143)).has_value());
  EXPECT_FALSE(ParseKxHeaderV3(std::span(v3).first(124)).has_value());
  EXPECT_FALSE(ParseKxHeaderV3(v2).has_value());  // long enough, wrong version
  EXPECT_FALSE(ParseKxHeaderV2(Bytes{}).has_value());

  auto parsed = ParseKxHeaderV3(v3);
  EXPECT_EQ(fixtures::ToBytes(*parsed), v3);
  EXPECT_EQ(BootdataHeaderVersion(v3), 3);
  EXPECT_EQ(BootdataHeaderVersion(Bytes{}), std::nullopt);
}

}  // namespace
