/*
 * Tests PaxsFirmwareFile on files built by the fixtures: a 20-byte bin-info block, then a control
 * image, then boot data. ParseBinInfo reads the block on its own. Parse checks that both images
 * lie inside the content, and that the boot data opens with a whole version-3 header whose named
 * content lies inside the boot data image. Load reads a file from disk and then parses it. Cases
 * mostly differ from a good file by a cut, an appended tail or a length word patched in place, and
 * after each refusal the images must come back empty.
 */
#include "firmware/paxs_firmware_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "header_fixtures.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;
using Status = PaxsFirmwareFile::Status;

// The block is four version bytes followed by four 32-bit little-endian words: control address and
// length, then boot data address and length. Twenty bytes in all, so the 19-byte prefix checked at
// the end is one byte short and must give no value.
TEST(PaxsFirmwareFileTest, BinInfoIsLittleEndianInFileOrder) {
  const uint8_t version[4] = {24, 7, 1, 0};
  // Each word has four different bytes, so a read in the wrong byte order or from the wrong offset
  // shows up as a wrong value rather than passing by chance.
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
  // Boot data is a 125-byte version-3 header whose content ends at 325, followed by 200 filler
  // bytes, so the image is exactly 325 bytes long and the header's content fills it.
  const Bytes bootdata = fixtures::Concat({fixtures::ToBytes(fixtures::SampleV3EndingAt(325)), fixtures::Filler(200, 2)});
  const Bytes justAHeader = fixtures::ToBytes(fixtures::SampleV3WithoutContent());
  const Bytes good = fixtures::PaxsFile(control, bootdata);
  // Offsets 8 and 16 are the ControlLen and BootdataLen words of the bin-info block. The copy
  // keeps its bytes and addresses and only claims other lengths, so each check on sizes can be
  // reached on its own.
  auto withLengths = [&](uint32_t controlLen, uint32_t bootdataLen) {
    Bytes file = good;
    fixtures::PutLe32(file, 8, controlLen);
    fixtures::PutLe32(file, 16, bootdataLen);
    return file;
  };

  // Worked sizes: good is 20 + 300 + 325 = 645 bytes. For "control one byte past the end",
  // ControlLen is 645 - 19 = 626, so the control image would end at 20 + 626 = 646, one byte
  // beyond the content.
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
      {"boot data of just a header", fixtures::PaxsFile(control, justAHeader), Status::Ok},
      {"empty", {}, Status::NoBinInfo},
      {"19 bytes", Bytes(19, 0), Status::NoBinInfo},
      {"control one byte past the end", withLengths(static_cast<uint32_t>(good.size() - 19), 0),
       Status::ControlImageOutsideFile},
      {"boot data one byte short", Bytes(good.begin(), good.end() - 1), Status::BootdataImageOutsideFile},
      // 20 + 0xFFFFFFF0 + 0x20 wraps round to 0x24 in 32 bits.
      {"lengths that wrap in 32 bits", withLengths(0xFFFFFFF0, 0x20), Status::ControlImageOutsideFile},
      {"boot data length that wraps", withLengths(300, 0xFFFFFFFF), Status::BootdataImageOutsideFile},
  };
  // A fresh object for each case, so no state from an earlier Parse can hide a failure.
  for (const auto& c : cases) {
    PaxsFirmwareFile file;
    EXPECT_EQ(file.Parse(c.content), c.status) << c.name;
    // IsValid must agree with the status Parse returned, and a refused file hands out no partial
    // images.
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
    if (c.status != Status::Ok) {
      EXPECT_TRUE(file.ControlImage().empty()) << c.name;
      EXPECT_TRUE(file.BootdataImage().empty()) << c.name;
    }
  }

  PaxsFirmwareFile file;
  ASSERT_EQ(file.Parse(good), Status::Ok);
  // Control begins right after the 20-byte block, and boot data right after control: 20 + 300 =
  // 320.
  EXPECT_EQ(file.ControlPosition(), 20u);
  EXPECT_EQ(file.BootdataPosition(), 320u);
  EXPECT_EQ(Bytes(file.ControlImage().begin(), file.ControlImage().end()), control);
  EXPECT_EQ(Bytes(file.BootdataImage().begin(), file.BootdataImage().end()), bootdata);
  auto header = file.BootdataHeader();
  ASSERT_TRUE(header.has_value());
  // The header comes from the start of the boot data image and matches the bytes the fixture
  // built, field for field.
  EXPECT_EQ(fixtures::ToBytes(*header), fixtures::ToBytes(fixtures::SampleV3EndingAt(325)));
}

TEST(PaxsFirmwareFileTest, EveryCutOfAFileIsRefusedUntilBothImagesAreWhole) {
  // What a fuzzer would find first: a cut anywhere must never yield images
  // reaching past the bytes that are there.
  const Bytes good = fixtures::PaxsFile(fixtures::Filler(40, 3), fixtures::ToBytes(fixtures::SampleV3WithoutContent()));
  // Every prefix from empty up to the whole file is tried. Each shorter cut either loses bin-info
  // bytes or leaves one of the images past the end of what is there.
  for (std::size_t size = 0; size <= good.size(); ++size) {
    PaxsFirmwareFile file;
    // A new buffer is built for each size, so the parser never sees bytes beyond the cut.
    Status status = file.Parse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_EQ(status == Status::Ok, size == good.size()) << size;
  }
}

TEST(PaxsFirmwareFileTest, BootdataHeaderNeedsAWholeVersion3Header) {
  const Bytes v3 = fixtures::ToBytes(fixtures::SampleV3WithoutContent());
  struct Case {
    const char* name;
    Bytes bootdata;
    Status status;
    bool present;
  } cases[] = {
      {"V3 header", v3, Status::Ok, true},
      {"124 bytes of it", Bytes(v3.begin(), v3.end() - 1), Status::BootdataShorterThanHeader, false},
      // The module would boot from whatever stands there.
      {"V2 header", fixtures::ToBytes(fixtures::SampleV2()), Status::BootdataWithoutHeader, false},
      {"no boot data", {}, Status::BootdataShorterThanHeader, false},
  };
  // A whole v3 header is appended after the file. If the parser read past the end of a 124-byte
  // boot data image, it would find a complete header there, so this case fails only when the
  // header is taken from the image alone.
  for (const auto& c : cases) {
    PaxsFirmwareFile file;
    // Boot data followed by more bytes of the file: the header must come from
    // the image alone.
    Bytes content = fixtures::Concat({fixtures::PaxsFile(fixtures::Filler(8, 4), c.bootdata), v3});
    // ASSERT stops at the first wrong status, because BootdataHeader after an unexpected Parse
    // result tells nothing.
    ASSERT_EQ(file.Parse(content), c.status) << c.name;
    EXPECT_EQ(file.BootdataHeader().has_value(), c.present) << c.name;
  }
}

// The boot data is written, verified and reported as whole: under a version-3
// header it must hold the content that header names. Other bytes after the
// image (the rest of the file) do not count for it.
TEST(PaxsFirmwareFileTest, VersionThreeBootdataHoldsTheContentItsHeaderNames) {
  const Bytes control = fixtures::Filler(16, 6);
  // The header's bytes are padded with 0x5A up to the requested image size. A size below the
  // header length truncates it instead, as in "cut to its header".
  const auto image = [](const auto& header, std::size_t size) {
    Bytes bytes = fixtures::ToBytes(header);
    bytes.resize(size, 0x5A);
    return bytes;
  };
  KxHeaderV3 wrapping = fixtures::SampleV3();
  // ContentOffset + ContentLength comes to 0xFFFFFFFF + 0x11 = 0x1'0000'0010, which in 32 bits is
  // 0x10. A sum taken in 32 bits would place that content well inside a 0x200-byte image.
  wrapping.ContentLength = 0xFFFFFFFFu - wrapping.ContentOffset + 0x11;  // ends at 0x10 in 32 bits
  KxHeaderV3 offsetOnly = fixtures::SampleV3WithoutContent();
  offsetOnly.ContentOffset = 0x400;  // no content, placed past the image
  Bytes notAHeader = image(fixtures::SampleV3(), 0x200);
  // The first header byte carries the version, so 4 in place of 3 makes the bytes no version-3
  // header.
  notAHeader[0] = 4;
  struct Case {
    const char* name;
    Bytes bootdata;
    Bytes after;  // more of the file behind the boot data
    Status status;
  } cases[] = {
      {"exactly its content", image(fixtures::SampleV3EndingAt(0x1000), 0x1000), {}, Status::Ok},
      {"longer than its content", image(fixtures::SampleV3EndingAt(0x1000), 0x1400), {}, Status::Ok},
      {"just a header naming no content", fixtures::ToBytes(fixtures::SampleV3WithoutContent()), {}, Status::Ok},
      {"cut to its header", image(fixtures::SampleV3EndingAt(0x1000), 125), {}, Status::BootdataContentOutsideImage},
      {"cut inside its content", image(fixtures::SampleV3EndingAt(0x1000), 0x400), {},
       Status::BootdataContentOutsideImage},
      {"one byte short", image(fixtures::SampleV3EndingAt(0x1000), 0xFFF), {}, Status::BootdataContentOutsideImage},
      {"the rest of its content after the image", image(fixtures::SampleV3EndingAt(0x1000), 0x400),
       Bytes(0xC00, 0x5A), Status::BootdataContentOutsideImage},
      {"content wrapping in 32 bits", image(wrapping, 0x200), {}, Status::BootdataContentOutsideImage},
      {"an empty content past the image", image(offsetOnly, 0x200), {}, Status::BootdataContentOutsideImage},
      // Boot data without a version-3 header is no boot data the module reads.
      {"version 2 header", image(fixtures::SampleV2(), 0x200), {}, Status::BootdataWithoutHeader},
      {"version byte 4", notAHeader, {}, Status::BootdataWithoutHeader},
  };
  for (const auto& c : cases) {
    PaxsFirmwareFile file;
    // Each boot data goes behind a 16-byte control image, and `after` is appended past the whole
    // file. Bytes there must not count toward the content the header names.
    EXPECT_EQ(file.Parse(fixtures::Concat({fixtures::PaxsFile(control, c.bootdata), c.after})), c.status) << c.name;
    EXPECT_EQ(file.IsValid(), c.status == Status::Ok) << c.name;
  }
}

TEST(PaxsFirmwareFileTest, LoadReadsTheFileByItsWindowsPath) {
  kytest::TempDir dir;
  const Bytes content =
      fixtures::PaxsFile(fixtures::Filler(64, 5), fixtures::ToBytes(fixtures::SampleV3WithoutContent()));
  // The file is written with forward slashes from the temporary directory.
  auto real = dir.Write("fw/paxs.bin", fixtures::AsText(content));
  std::string windowsPath = real.string();
  // Every separator is turned into a backslash, so Load has to accept a path written the Windows
  // way.
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');

  PaxsFirmwareFile file;
  EXPECT_EQ(file.Load(windowsPath), Status::Ok);
  // Content holds the file's bytes unchanged after a successful Load.
  EXPECT_EQ(Bytes(file.Content().begin(), file.Content().end()), content);
  EXPECT_EQ(file.Load((dir / "absent.bin").string()), Status::CannotOpen);
  // After a failed Load on an object that held a valid file, the object no longer reports itself
  // valid.
  EXPECT_FALSE(file.IsValid());
}

}  // namespace
