#include "firmware/paxi_bootdata_file.h"

#include <gtest/gtest.h>

#include "header_fixtures.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;
using Status = PaxiBootdataFile::Status;

TEST(PaxiBootdataFileTest, OffsetsMapOntoTheTwoEepromHalves) {
  struct Case {
    uint32_t offset;
    std::optional<PaxiEepromLocation> location;
  } cases[] = {
      {0x00000, PaxiEepromLocation{0x54, 0x0000}}, {0x0FFFF, PaxiEepromLocation{0x54, 0xFFFF}},
      {0x10000, PaxiEepromLocation{0x55, 0x0000}}, {0x10080, PaxiEepromLocation{0x55, 0x0080}},
      {0x1FFFF, PaxiEepromLocation{0x55, 0xFFFF}}, {0x20000, std::nullopt},
      {0xFFFFFFFF, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PaxiBootdataFile::Locate(c.offset), c.location) << std::hex << c.offset;
}

TEST(PaxiBootdataFileTest, ImageMustFitTheEeprom) {
  struct Case {
    const char* name;
    std::size_t size;
    Status status;
  } cases[] = {
      {"empty", 0, Status::Ok},
      {"one page and a bit", 300, Status::Ok},
      {"whole EEPROM", 0x20000, Status::Ok},
      // A further page would be written at register 0 of the second half.
      {"one byte more", 0x20001, Status::LargerThanEeprom},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    EXPECT_EQ(file.Parse(Bytes(c.size, 0x5A)), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    EXPECT_EQ(file.Content().size(), c.status == Status::Ok ? c.size : 0u) << c.name;
  }
}

TEST(PaxiBootdataFileTest, HeaderComesFromTheStartOfTheImage) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2());
  const Bytes v3 = fixtures::ToBytes(fixtures::SampleV3());
  struct Case {
    const char* name;
    Bytes content;
    std::optional<uint8_t> version;
    bool hasV2;
    bool hasV3;
  } cases[] = {
      {"V3 image", fixtures::Concat({v3, fixtures::Filler(1000, 1)}), 3, false, true},
      {"V2 image", fixtures::Concat({v2, fixtures::Filler(1000, 1)}), 2, true, false},
      {"V3 header cut short", Bytes(v3.begin(), v3.end() - 1), 3, false, false},
      {"empty", {}, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    ASSERT_EQ(file.Parse(c.content), Status::Ok) << c.name;
    EXPECT_EQ(file.HeaderVersion(), c.version) << c.name;
    EXPECT_EQ(file.HeaderV2().has_value(), c.hasV2) << c.name;
    EXPECT_EQ(file.HeaderV3().has_value(), c.hasV3) << c.name;
  }
}

TEST(PaxiBootdataFileTest, LoadReadsTheWholeFile) {
  kytest::TempDir dir;
  const Bytes content = fixtures::Concat({fixtures::ToBytes(fixtures::SampleV3()), fixtures::Filler(0x10080, 7)});
  auto path = dir.Write("bootdata.bin", fixtures::AsText(content));
  PaxiBootdataFile file;
  ASSERT_EQ(file.Load(path.string()), Status::Ok);
  EXPECT_EQ(Bytes(file.Content().begin(), file.Content().end()), content);
  EXPECT_EQ(file.Load((dir / "absent.bin").string()), Status::CannotOpen);
  EXPECT_FALSE(file.IsValid());
}

}  // namespace
