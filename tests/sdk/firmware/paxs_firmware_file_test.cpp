#include "firmware/paxs_firmware_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "header_fixtures.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;
using Status = PaxsFirmwareFile::Status;

TEST(PaxsFirmwareFileTest, BinInfoIsLittleEndianInFileOrder) {
  const uint8_t version[4] = {24, 7, 1, 0};
  Bytes block = fixtures::BinInfoBytes(version, 0x11223344, 0x00000120, 0x00008000, 0xA1B2C3D4);
  auto info = PaxsFirmwareFile::ParseBinInfo(block);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(Bytes(info->BinVersion, info->BinVersion + 4), Bytes({24, 7, 1, 0}));
  EXPECT_EQ(info->ControlAddr, 0x11223344u);
  EXPECT_EQ(info->ControlLen, 0x120u);
  EXPECT_EQ(info->BootdataAddr, 0x8000u);
  EXPECT_EQ(info->BootdataLen, 0xA1B2C3D4u);
  EXPECT_FALSE(PaxsFirmwareFile::ParseBinInfo(std::span(block).first(19)).has_value());
}

TEST(PaxsFirmwareFileTest, ImagesMustLieInsideTheFile) {
  const Bytes control = fixtures::Filler(300, 1);
  const Bytes bootdata = fixtures::Concat({fixtures::ToBytes(fixtures::SampleV3()), fixtures::Filler(200, 2)});
  const Bytes good = fixtures::PaxsFile(control, bootdata);
  auto withLengths = [&](uint32_t controlLen, uint32_t bootdataLen) {
    Bytes file = good;
    fixtures::PutLe32(file, 8, controlLen);
    fixtures::PutLe32(file, 16, bootdataLen);
    return file;
  };

  struct Case {
    const char* name;
    Bytes content;
    Status status;
  } cases[] = {
      {"exact", good, Status::Ok},
      {"trailing bytes ignored", fixtures::Concat({good, Bytes(7, 0xEE)}), Status::Ok},
      // The clean erases the module: a file must bring back a control image
      // and boot data that holds its header at least.
      {"empty images", fixtures::PaxsFile({}, {}), Status::NoControlImage},
      {"no control image", fixtures::PaxsFile({}, bootdata), Status::NoControlImage},
      {"boot data shorter than a header", fixtures::PaxsFile(control, Bytes(bootdata.begin(), bootdata.begin() + 124)),
       Status::BootdataShorterThanHeader},
      {"no boot data", fixtures::PaxsFile(control, {}), Status::BootdataShorterThanHeader},
      {"boot data of just a header", fixtures::PaxsFile(control, Bytes(bootdata.begin(), bootdata.begin() + 125)),
       Status::Ok},
      {"empty", {}, Status::NoBinInfo},
      {"19 bytes", Bytes(19, 0), Status::NoBinInfo},
      {"control one byte past the end", withLengths(static_cast<uint32_t>(good.size() - 19), 0),
       Status::ControlImageOutsideFile},
      {"boot data one byte short", Bytes(good.begin(), good.end() - 1), Status::BootdataImageOutsideFile},
      // 20 + 0xFFFFFFF0 + 0x20 wraps round to 0x24 in 32 bits.
      {"lengths that wrap in 32 bits", withLengths(0xFFFFFFF0, 0x20), Status::ControlImageOutsideFile},
      {"boot data length that wraps", withLengths(300, 0xFFFFFFFF), Status::BootdataImageOutsideFile},
  };
  for (const auto& c : cases) {
    PaxsFirmwareFile file;
    EXPECT_EQ(file.Parse(c.content), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    if (c.status != Status::Ok) {
      EXPECT_TRUE(file.ControlImage().empty()) << c.name;
      EXPECT_TRUE(file.BootdataImage().empty()) << c.name;
    }
  }

  PaxsFirmwareFile file;
  ASSERT_EQ(file.Parse(good), Status::Ok);
  EXPECT_EQ(file.ControlPosition(), 20u);
  EXPECT_EQ(file.BootdataPosition(), 320u);
  EXPECT_EQ(Bytes(file.ControlImage().begin(), file.ControlImage().end()), control);
  EXPECT_EQ(Bytes(file.BootdataImage().begin(), file.BootdataImage().end()), bootdata);
  auto header = file.BootdataHeader();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(fixtures::ToBytes(*header), fixtures::ToBytes(fixtures::SampleV3()));
}

TEST(PaxsFirmwareFileTest, EveryCutOfAFileIsRefusedUntilBothImagesAreWhole) {
  // What a fuzzer would find first: a cut anywhere must never yield images
  // reaching past the bytes that are there.
  const Bytes good = fixtures::PaxsFile(fixtures::Filler(40, 3), fixtures::ToBytes(fixtures::SampleV3()));
  for (std::size_t size = 0; size <= good.size(); ++size) {
    PaxsFirmwareFile file;
    Status status = file.Parse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(status == Status::Ok, size == good.size()) << size;
  }
}

TEST(PaxsFirmwareFileTest, BootdataHeaderNeedsAWholeVersion3Header) {
  const Bytes v3 = fixtures::ToBytes(fixtures::SampleV3());
  struct Case {
    const char* name;
    Bytes bootdata;
    Status status;
    bool present;
  } cases[] = {
      {"V3 header", v3, Status::Ok, true},
      {"124 bytes of it", Bytes(v3.begin(), v3.end() - 1), Status::BootdataShorterThanHeader, false},
      {"V2 header", fixtures::ToBytes(fixtures::SampleV2()), Status::Ok, false},
      {"no boot data", {}, Status::BootdataShorterThanHeader, false},
  };
  for (const auto& c : cases) {
    PaxsFirmwareFile file;
    // Boot data followed by more bytes of the file: the header must come from
    // the image alone.
    Bytes content = fixtures::Concat({fixtures::PaxsFile(fixtures::Filler(8, 4), c.bootdata), v3});
    ASSERT_EQ(file.Parse(content), c.status) << c.name;
    EXPECT_EQ(file.BootdataHeader().has_value(), c.present) << c.name;
  }
}

TEST(PaxsFirmwareFileTest, LoadReadsTheFileByItsWindowsPath) {
  kytest::TempDir dir;
  const Bytes content = fixtures::PaxsFile(fixtures::Filler(64, 5), fixtures::ToBytes(fixtures::SampleV3()));
  auto real = dir.Write("fw/paxs.bin", fixtures::AsText(content));
  std::string windowsPath = real.string();
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');

  PaxsFirmwareFile file;
  EXPECT_EQ(file.Load(windowsPath), Status::Ok);
  EXPECT_EQ(Bytes(file.Content().begin(), file.Content().end()), content);
  EXPECT_EQ(file.Load((dir / "absent.bin").string()), Status::CannotOpen);
  EXPECT_FALSE(file.IsValid());
}

}  // namespace
