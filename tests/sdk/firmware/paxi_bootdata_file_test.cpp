#include "firmware/paxi_bootdata_file.h"

#include <gtest/gtest.h>

#include <algorithm>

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
      {"one page and a bit", 300, Status::Ok},
      {"whole EEPROM", 0x20000, Status::Ok},
      // A further page would be written at register 0 of the second half.
      {"one byte more", 0x20001, Status::LargerThanEeprom},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    // Led by a version-2 header, which names no content to check.
    Bytes image(c.size, 0x5A);
    image[0] = 2;
    EXPECT_EQ(file.Parse(image), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    EXPECT_EQ(file.Content().size(), c.status == Status::Ok ? c.size : 0u) << c.name;
  }
}

TEST(PaxiBootdataFileTest, HeaderComesFromTheStartOfTheImage) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2());
  const Bytes v3 = fixtures::ToBytes(fixtures::SampleV3EndingAt(1125));
  struct Case {
    const char* name;
    Bytes content;
    std::optional<uint8_t> version;
    bool hasV2;
    bool hasV3;
  } cases[] = {
      {"V3 image", fixtures::Concat({v3, fixtures::Filler(1000, 1)}), 3, false, true},
      {"V2 image", fixtures::Concat({v2, fixtures::Filler(1000, 1)}), 2, true, false},
      {"V2 header alone", v2, 2, true, false},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    ASSERT_EQ(file.Parse(c.content), Status::Ok) << c.name;
    EXPECT_EQ(file.HeaderVersion(), c.version) << c.name;
    EXPECT_EQ(file.HeaderV2().has_value(), c.hasV2) << c.name;
    EXPECT_EQ(file.HeaderV3().has_value(), c.hasV3) << c.name;
  }
}

// Written as it is, a cut version-3 image would leave the module half
// written; what follows the content (a read-back's profile record and the
// rest of the EEPROM) is no part of it and may be there.
TEST(PaxiBootdataFileTest, VersionThreeImageHoldsItsHeaderAndTheContentItNames) {
  const auto image = [](uint16_t offset, uint32_t length, std::size_t size) {
    KxHeaderV3 header = fixtures::SampleV3();
    header.ContentOffset = offset;
    header.ContentLength = length;
    Bytes bytes = fixtures::ToBytes(header);
    bytes.resize(size, 0x3C);
    return bytes;
  };
  const Bytes sample = fixtures::ToBytes(fixtures::SampleV3());
  struct Case {
    const char* name;
    Bytes content;
    Status status;
  } cases[] = {
      {"content ends at the file's end", image(0x80, 0x1000, 0x1080), Status::Ok},
      {"bytes after the content", image(0x80, 0x1000, 0x2000), Status::Ok},
      {"no content", image(125, 0, 125), Status::Ok},
      {"one byte of content missing", image(0x80, 0x1000, 0x107F), Status::ContentOutsideFile},
      {"cut inside the content", image(0x80, 0x1000, 2000), Status::ContentOutsideFile},
      {"the sample's content end in a shorter file", fixtures::Concat({sample, fixtures::Filler(1000, 1)}),
       Status::ContentOutsideFile},
      // 0xFFFF + 0xFFFFFFFF wraps round to 0xFFFE in 32 bits.
      {"a sum that wraps in 32 bits", image(0xFFFF, 0xFFFFFFFF, 0x10000), Status::ContentOutsideFile},
      {"offset alone past the end", image(0x8000, 0, 0x7FFF), Status::ContentOutsideFile},
      {"124 bytes of a header", Bytes(sample.begin(), sample.begin() + 124), Status::ShorterThanHeader},
      {"version byte 3 alone", Bytes{3}, Status::ShorterThanHeader},
      // Only a version-3 header names its content: a version-2 image is not held to it.
      {"version 2 image shorter than its content", fixtures::ToBytes(fixtures::SampleV2()), Status::Ok},
      {"short image of version 2", Bytes(100, 0x02), Status::ShorterThanHeaderV2},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    EXPECT_EQ(file.Parse(c.content), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    EXPECT_EQ(file.Content().size(), c.status == Status::Ok ? c.content.size() : 0u) << c.name;
  }
  // Every file of 1 to 124 bytes that begins with 3.
  for (std::size_t size = 1; size < sizeof(KxHeaderV3); ++size) {
    Bytes bytes = fixtures::Filler(size, 9);
    bytes[0] = 3;
    PaxiBootdataFile file;
    EXPECT_EQ(file.Parse(bytes), Status::ShorterThanHeader) << size;
  }
}

// The module boots from offset 0: an image that does not begin with a whole
// header it reads (another family's file, a USB-controller image, anything
// else) would be written and reported as a success.
// A whole PAXS file whose version begins with `major`. Read as a version-3
// header its content offset is 0 and its content length (file bytes 117 to
// 120, in the control image) 0, so it is whole as such a header too.
Bytes PaxsFileOfVersion(uint8_t major) {
  Bytes control = fixtures::Filler(0x200, 7);
  std::fill_n(control.begin() + (117 - 20), 4, uint8_t{0});
  const Bytes bootdata = fixtures::ToBytes(fixtures::SampleV3WithoutContent());
  const uint8_t version[4] = {major, 0, 0, 0};
  return fixtures::Concat({fixtures::BinInfoBytes(version, 0x00000000, static_cast<uint32_t>(control.size()),
                                                  0x00008000, static_cast<uint32_t>(bootdata.size())),
                           control, bootdata});
}

TEST(PaxiBootdataFileTest, ImageMustBeginWithAHeaderTheModuleReads) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2());
  struct Case {
    const char* name;
    Bytes content;
    Status status;
  } cases[] = {
      {"empty", {}, Status::Empty},
      {"version 2 header alone", v2, Status::Ok},
      {"version 2 header cut by one byte", Bytes(v2.begin(), v2.end() - 1), Status::ShorterThanHeaderV2},
      {"version byte 2 alone", Bytes{2}, Status::ShorterThanHeaderV2},
      // A PAXS file begins with its BinInfo version; a USB-controller image with "CY".
      {"PAXS file", fixtures::Concat({Bytes{25, 4, 1, 0}, fixtures::Filler(0x1000, 3)}), Status::NoHeader},
      {"USB-controller image", fixtures::Concat({Bytes{'C', 'Y', 0x1C, 0xB0}, fixtures::Filler(0x1000, 5)}),
       Status::NoHeader},
      // A whole PAXS file whose version bytes begin as a header would.
      {"PAXS file of version 2.x", PaxsFileOfVersion(2), Status::PaxsFile},
      {"PAXS file of version 3.x", PaxsFileOfVersion(3), Status::PaxsFile},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    EXPECT_EQ(file.Parse(c.content), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
  }
  // Every version byte but 2 and 3, in front of a page of anything.
  for (int version = 0; version < 256; ++version) {
    if (version == 2 || version == 3) continue;
    Bytes bytes = fixtures::Filler(0x400, 9);
    bytes[0] = static_cast<uint8_t>(version);
    PaxiBootdataFile file;
    EXPECT_EQ(file.Parse(bytes), Status::NoHeader) << version;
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
