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
    // Led by a version-2 header that names the content up to the image's end.
    const Bytes image = fixtures::ImageV2(c.size);
    EXPECT_EQ(file.Parse(image), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    EXPECT_EQ(file.Content().size(), c.status == Status::Ok ? c.size : 0u) << c.name;
  }
}

TEST(PaxiBootdataFileTest, HeaderComesFromTheStartOfTheImage) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2EndingAt(144 + 1000));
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
      {"V2 header alone", fixtures::ToBytes(fixtures::SampleV2EndingAt(144)), 2, true, false},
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
      // The camera-held profile record follows the content: it would be written over the header.
      {"content at the file's start", image(0, 0x400, 0x400), Status::ContentInsideHeader},
      {"content at the header's last byte", image(124, 0x400, 0x600), Status::ContentInsideHeader},
      {"nothing at the header's last byte", image(124, 0, 0x400), Status::ContentInsideHeader},
      {"124 bytes of a header", Bytes(sample.begin(), sample.begin() + 124), Status::ShorterThanHeader},
      {"version byte 3 alone", Bytes{3}, Status::ShorterThanHeader},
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

// A version-2 header names its content as a version-3 one does: an image
// that does not hold it past the header is cut or no image at all.
TEST(PaxiBootdataFileTest, VersionTwoImageHoldsItsHeaderAndTheContentItNames) {
  const auto image = [](uint16_t offset, uint32_t length, std::size_t size) {
    KxHeaderV2 header = fixtures::SampleV2();
    header.ContentOffset = offset;
    header.ContentLength = length;
    Bytes bytes = fixtures::ToBytes(header);
    bytes.resize(size, 0x3C);
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes content;
    Status status;
  } cases[] = {
      {"content ends at the file's end", image(0x100, 0x300, 0x400), Status::Ok},
      {"bytes after the content", image(0x100, 0x300, 0x800), Status::Ok},
      {"no content", image(144, 0, 144), Status::Ok},
      {"content up to 0xFF00 with 0x400 bytes there", image(0x100, 0xFE00, 0x400), Status::ContentOutsideFile},
      {"one byte of content missing", image(0x100, 0x300, 0x3FF), Status::ContentOutsideFile},
      {"the sample's content in a shorter file", fixtures::ToBytes(fixtures::SampleV2()), Status::ContentOutsideFile},
      {"a sum that wraps in 32 bits", image(0xFFFF, 0xFFFFFFFF, 0x10000), Status::ContentOutsideFile},
      {"content at the file's start", image(0, 0x400, 0x400), Status::ContentInsideHeader},
      {"content at the header's last byte", image(143, 0x100, 0x400), Status::ContentInsideHeader},
      {"short image of version 2", Bytes(100, 0x02), Status::ShorterThanHeaderV2},
  };
  for (const auto& c : cases) {
    PaxiBootdataFile file;
    EXPECT_EQ(file.Parse(c.content), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    EXPECT_EQ(file.Content().size(), c.status == Status::Ok ? c.content.size() : 0u) << c.name;
  }
}

// The module boots from offset 0: an image that does not begin with a whole
// header it reads (another family's file, a USB-controller image, anything
// else) would be written and reported as a success.
// A whole PAXS file whose version is major.0.1.0. Read as a version-3 or a
// version-2 header its content offset is 0x100 and its content length (file
// bytes 117 to 120 or 138 to 141, in the control image) 0, so it is whole as
// such a header too, and stays so when cut.
Bytes PaxsFileOfVersion(uint8_t major) {
  Bytes control = fixtures::Filler(0x200, 7);
  std::fill_n(control.begin() + (117 - 20), 4, uint8_t{0});
  std::fill_n(control.begin() + (138 - 20), 4, uint8_t{0});
  const Bytes bootdata = fixtures::ToBytes(fixtures::SampleV3WithoutContent());
  const uint8_t version[4] = {major, 0, 1, 0};
  return fixtures::Concat({fixtures::BinInfoBytes(version, 0x00000000, static_cast<uint32_t>(control.size()),
                                                  0x00008000, static_cast<uint32_t>(bootdata.size())),
                           control, bootdata});
}

Bytes Cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)); }

TEST(PaxiBootdataFileTest, ImageMustBeginWithAHeaderTheModuleReads) {
  const Bytes v2 = fixtures::ToBytes(fixtures::SampleV2EndingAt(144));
  const Bytes paxs2 = PaxsFileOfVersion(2);
  const Bytes paxs3 = PaxsFileOfVersion(3);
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
      // Cut, it is still that file: the version-3 header of its boot data, or the lengths of its block.
      {"PAXS file of version 2.x cut by one byte", Cut(paxs2, paxs2.size() - 1), Status::PaxsFile},
      {"PAXS file of version 2.x cut in half", Cut(paxs2, paxs2.size() / 2), Status::PaxsFile},
      {"PAXS file of version 3.x cut by one byte", Cut(paxs3, paxs3.size() - 1), Status::PaxsFile},
      {"PAXS file of version 3.x cut in half", Cut(paxs3, paxs3.size() / 2), Status::PaxsFile},
      // Whose boot data would not begin with a header: no file of that family, and not cut.
      {"block naming boot data where no header is", [&] {
         Bytes bytes = paxs2;
         bytes[20 + 0x200] = 2;
         return bytes;
       }(), Status::Ok},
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
