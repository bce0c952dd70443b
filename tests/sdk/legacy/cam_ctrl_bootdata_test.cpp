// The older control objects' boot data, firmware and camera-held profile
// record over the simulated sensor modules: page transfers and their faults,
// the dump file, record places, the boot-strap loader and its refusals.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "firmware/bsl_packet.h"
#include "legacy/paxi_cam_ctrl.h"
#include "legacy/paxs_cam_ctrl.h"
#include "legacy_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/image_processor.h"
#include "simulator/image_sensor.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"
#include "support/sensor_files_of_each_kind.h"
#include "support/sensor_write_fault.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kysim::CameraKind;

// Requests with this selector are the ones TunnelWrites treats as tunnel transfers.
constexpr uint32_t kTunnelSelector = 6;

// Byte i is seed + 7*i, cut to 8 bits, so it wraps modulo 256; seed 0x11 gives 0x11, 0x18, 0x1F
// and so on.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A version-2 image: no header completion after the pages. From 144 bytes on
// its header names the content up to its end; below, it is cut inside it.
Bytes ImageV2(size_t size) {
  Bytes bytes = Pattern(size, 0x11);
  bytes[0] = 2;
  // Images shorter than the header keep only the version byte 2 over the pattern, which lets tests
  // feed cut headers.
  if (size >= kysim::kHeaderV2Size) {
    kysim::HeaderV2Fields fields;
    fields.contentOffset = kysim::kHeaderV2Size;
    // For a 300-byte image this is 300 - 144 = 156, so the named content ends exactly at the
    // file's end.
    fields.contentLength = static_cast<uint32_t>(size - kysim::kHeaderV2Size);
    const Bytes header = kysim::HeaderV2Bytes(fields);
    std::copy(header.begin(), header.end(), bytes.begin());
  }
  return bytes;
}

// An 80-byte record with a right checksum.
KyOSPProfileRecord Record(uint8_t seed) {
  // Bytes 0 to 77 are seed+i, and bytes 78 and 79 hold their sum as a little-endian 16-bit value;
  // for seed 1 the sum 1+…+78 = 3081 = 0x0C09 gives 0x09 then 0x0C. The first byte equals the
  // seed.
  KyOSPProfileRecord record{};
  for (size_t i = 0; i < 78; ++i) record.data[i] = static_cast<uint8_t>(seed + i);
  const unsigned sum = std::accumulate(record.data, record.data + 78, 0u);
  record.data[78] = static_cast<uint8_t>(sum);
  record.data[79] = static_cast<uint8_t>(sum >> 8);
  return record;
}

// This copies all 80 bytes of the record so they can be compared with EEPROM and flash dumps.
Bytes AsBytes(const KyOSPProfileRecord& record) { return Bytes(record.data, record.data + 80); }

class CamCtrlBootdataTest : public kytest::LegacyTest {
 protected:
  // A ZTI camera whose version-3 header puts the profile record at `place`.
  std::shared_ptr<kysim::CameraDevice> PlugZti(uint32_t place, uint8_t version = 3) {
    // Any other version gets a default version-2 header, which has no record place.
    auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
    if (version == 3) {
      kysim::HeaderV3Fields fields;
      // The record place is split as contentOffset + contentLength, with the offset capped at
      // 0x8000 to fit its 16 bits. 0x10010 becomes offset 0x8000 and length 0x8010, and 0x80
      // becomes offset 0x80 and length 0.
      fields.contentOffset = static_cast<uint16_t>(std::min<uint32_t>(place, 0x8000));
      fields.contentLength = place - fields.contentOffset;
      // The header carries id bytes 0xC0 to 0xCF, so tests can tell a header id apart from the
      // sensor's own id.
      for (size_t i = 0; i < 16; ++i) fields.sensorFuseId[i] = static_cast<uint8_t>(0xC0 + i);
      config.bootDataHeader = kysim::HeaderV3Bytes(fields);
    } else {
      config.bootDataHeader = kysim::HeaderV2Bytes(kysim::HeaderV2Fields{});
    }
    return Plug(config);
  }

  std::unique_ptr<PaxiCamCtrl> Paxi() { return MakeControl<PaxiCamCtrl>(0, 1); }
  std::unique_ptr<PaxsCamCtrl> Paxs() { return MakeControl<PaxsCamCtrl>(0, 1); }

  // The tunnel writes (slave, register, length) a device received.
  struct Write {
    uint8_t slave;
    uint16_t reg;
    uint16_t length;
    bool operator==(const Write&) const = default;
  };
  // Each tunnel write is decoded from its request bytes: the slave is data[0] shifted right by one
  // (0xA8 gives 0x54), the register is big-endian in data[2..3], and the length is big-endian in
  // data[4..5].
  static std::vector<Write> TunnelWrites(kysim::CameraDevice& device) {
    std::vector<Write> writes;
    for (const auto& r : Requests(device)) {
      // Get requests, other selectors and requests whose first byte has its low bit set are
      // skipped, so reads are not counted.
      if (!r.set || r.selector != kTunnelSelector || (r.data[0] & 1) != 0) continue;
      writes.push_back({static_cast<uint8_t>(r.data[0] >> 1), static_cast<uint16_t>(r.data[2] << 8 | r.data[3]),
                        static_cast<uint16_t>(r.data[4] << 8 | r.data[5])});
    }
    return writes;
  }

  kytest::TempDir dir_;
};

TEST_F(CamCtrlBootdataTest, PaxiImageGoesOutInWholePagesAndOneRemainder) {
  struct Case {
    size_t size;
    std::vector<Write> lastWrites;
  };
  // 256 bytes is two whole pages; 300 bytes ends with a 44-byte remainder (300 - 256). 0x10000+130
  // moves to slave 0x55, restarting the register at 0, and ends with 2 bytes.
  const Case cases[] = {
      {256, {{0x54, 0, 128}, {0x54, 128, 128}}},
      {300, {{0x54, 128, 128}, {0x54, 256, 44}}},
      {0x10000 + 130, {{0x55, 0, 128}, {0x55, 128, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    kysim::SimulatedSystem::Instance().Reset();
    // A version-2 header on the module and a version-2 image mean no header-completion writes
    // follow the pages, so only page transfers are counted.
    auto device = PlugZti(0x80, 2);
    auto control = Paxi();
    const Bytes image = ImageV2(c.size);
    const auto path = dir_.Write("image.bin", std::string(image.begin(), image.end()));
    // Earlier requests are cleared so that only this download's transfers are decoded.
    device->Extension()->ClearRequests();
    ASSERT_EQ(0, control->DownloadBootdata(path.c_str()));
    const auto writes = TunnelWrites(*device);
    // The write count is ceil(size/128). For 0x10000+130 that is (65666+127)/128 = 514: 512 pages
    // below 64 KiB, one more whole page and the 2-byte remainder.
    ASSERT_EQ((c.size + 127) / 128, writes.size());
    EXPECT_EQ(c.lastWrites, std::vector<Write>(writes.end() - 2, writes.end()));
    // The EEPROM then holds the image byte for byte, across the switch between slaves.
    EXPECT_EQ(image, device->ModuleEeprom()->Dump(0, image.size()));
  }
}

TEST_F(CamCtrlBootdataTest, PaxiPageFaultsStopAtTheFirstFailedTransfer) {
  const Bytes image = ImageV2(1000);  // 8 pages
  const auto good = dir_.Write("good.bin", std::string(image.begin(), image.end()));
  const auto empty = dir_.Write("empty.bin", "");
  // This is 0x20001 bytes, one more than the 131072-byte EEPROM.
  const Bytes big(0x20001, 0x5A);
  const auto oversize = dir_.Write("big.bin", std::string(big.begin(), big.end()));
  struct Case {
    const char* name;
    std::string path;
    int failWrite;  // 0 none
    int writesMade;
  };
  // The page writes made include the refused one: failing page 3 counts 3 attempts. Files refused
  // before any transfer make none.
  const Case cases[] = {
      {"third page refused", good.string(), 3, 3},
      {"last page refused", good.string(), 8, 8},
      {"unopenable file", (dir_ / "missing.bin").string(), 0, 0},
      {"empty file", empty.string(), 0, 0},
      {"larger than the EEPROM", oversize.string(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = PlugZti(0x80, 2);
    auto control = Paxi();
    auto eeprom = device->ModuleEeprom();
    const Bytes before = eeprom->Dump(0, 0x400);
    const int writes = eeprom->PageWrites();
    eeprom->FailWriteAtPage(c.failWrite);
    EXPECT_EQ(-1, control->DownloadBootdata(c.path.c_str()));
    EXPECT_EQ(c.writesMade, eeprom->PageWrites() - writes);
    // Only when no page was tried must the start of the EEPROM be unchanged; a refusal part-way
    // leaves the earlier pages written.
    if (c.failWrite == 0) {
      EXPECT_EQ(before, eeprom->Dump(0, 0x400));
    }
  }
  // The missing file's error line names its path.
  EXPECT_TRUE(LoggedLine("Open Bootdata File Fail! binfile path=" + (dir_ / "missing.bin").string()));
}

// A file either family cannot use is refused before anything reaches the
// module, with one error line in the download's own name.
TEST_F(CamCtrlBootdataTest, DownloadRefusesAnUnusableFileWithOneLineAndNoTransfer) {
  const std::string missing = (dir_ / "missing.bin").string();
  const Bytes big(0x20001, 0x5A);
  const std::string oversize = dir_.Write("big.bin", std::string(big.begin(), big.end())).string();
  // Sparse: its size is refused before a byte is read.
  const std::string huge = dir_.Write("huge.bin", "").string();
  // The file is sparse and resized to 16 MiB + 1, one byte over the 16777216-byte limit in the
  // expected line.
  std::filesystem::resize_file(huge, (16u << 20) + 1);
  const std::string empty = dir_.Write("empty.bin", "").string();
  // 30 bytes of 0x01 are a PAXS info block followed by lengths the file cannot hold.
  const std::string shortFile = dir_.Write("short.bin", std::string(30, '\x01')).string();
  // PAXS files whose images would leave the erased module empty: BinInfo
  // (control, boot data) lengths, the header where the boot data would start.
  const auto paxsFile = [this](const char* name, uint32_t control, uint32_t bootdata) {
    // The layout is a 20-byte info block of five 32-bit values, with the control length third,
    // 0x10000 fourth and the boot-data length fifth. Then come the control image and the boot-data
    // image.
    Bytes file(20, 0);
    const uint32_t fields[5] = {0x04030201, 0x0, control, 0x10000, bootdata};
    std::memcpy(file.data(), fields, sizeof fields);
    const Bytes controlImage = Pattern(control, 0x21);
    file.insert(file.end(), controlImage.begin(), controlImage.end());
    Bytes bootImage = kysim::HeaderV3Bytes(kysim::HeaderV3Fields{});
    // The boot image is never cut below the header's size, so a stated length of 124 names less
    // than the header the file actually holds.
    bootImage.resize(std::max<size_t>(bootdata, bootImage.size()), 0x43);
    file.insert(file.end(), bootImage.begin(), bootImage.end());
    return dir_.Write(name, std::string(file.begin(), file.end())).string();
  };
  const std::string noImages = paxsFile("paxs00.bin", 0, 0);
  const std::string noControl = paxsFile("paxs0n.bin", 0, 0x200);
  const std::string shortBootdata = paxsFile("paxsn124.bin", 300, 124);
  // PAXI version-3 images: cut inside the content the header names, shorter than a header.
  kysim::HeaderV3Fields content;
  // The header names content up to 4096 bytes, but the file is cut to 2000.
  content.contentOffset = 125;
  content.contentLength = 4096 - 125;
  Bytes cutImage = kysim::HeaderV3Bytes(content);
  cutImage.resize(2000, 0x33);
  const std::string cut = dir_.Write("cut.bin", std::string(cutImage.begin(), cutImage.end())).string();
  // These are the first 124 bytes of the cut image, one byte short of the 125-byte header.
  const std::string shortHeader =
      dir_.Write("header124.bin", std::string(cutImage.begin(), cutImage.begin() + 124)).string();
  // This file holds only the version byte, 3.
  const std::string versionByte = dir_.Write("three.bin", "\x03").string();
  // Another family's file and a version-2 header cut short, for PAXI; boot
  // data that does not begin with a header, for PAXS.
  const Bytes ztsBytes = kysim::ZtsSensorFile({25, 4, 1, 0}, kysim::HeaderV3Fields{}, 0x300, 0x500);
  const std::string ztsFile = dir_.Write("zts.bin", std::string(ztsBytes.begin(), ztsBytes.end())).string();
  // At 143 bytes, one short of 144, ImageV2 writes no header, only version byte 2.
  const Bytes v2Bytes = ImageV2(143);
  const std::string v2Short = dir_.Write("v2short.bin", std::string(v2Bytes.begin(), v2Bytes.end())).string();
  Bytes headerless = ztsBytes;
  // Offset 20 + 0x300 is the first boot-data byte, after the info block and the 0x300-byte control
  // image; overwriting it takes away the version-3 header start.
  headerless[20 + 0x300] = 0x5A;
  const std::string noHeader = dir_.Write("noheader.bin", std::string(headerless.begin(), headerless.end())).string();
  // PAXI images whose header names content past the file's end (version 2)
  // or inside the header (version 3), and a PAXS file of module version 2.x
  // cut by one byte whose control image holds zeros where a version-2 header
  // keeps its content length.
  kysim::HeaderV2Fields pastEnd;
  // The content ends at 0x100 + 0xFE00 = 0x10000, far past the 0x400-byte file.
  pastEnd.contentOffset = 0x100;
  pastEnd.contentLength = 0xFE00;
  Bytes pastEndImage = kysim::HeaderV2Bytes(pastEnd);
  pastEndImage.resize(0x400, 0x5C);
  const std::string v2PastEnd =
      dir_.Write("v2pastend.bin", std::string(pastEndImage.begin(), pastEndImage.end())).string();
  kysim::HeaderV3Fields inside;
  // The content starts at 0x10, inside the 125-byte header.
  inside.contentOffset = 0x10;
  inside.contentLength = 0x20;
  Bytes insideImage = kysim::HeaderV3Bytes(inside);
  insideImage.resize(0x400, 0x5C);
  const std::string v3Inside = dir_.Write("v3inside.bin", std::string(insideImage.begin(), insideImage.end())).string();
  Bytes paxs2 = kysim::ZtsSensorFile({2, 4, 1, 0}, kysim::HeaderV3Fields{}, 0x300, 0x500);
  // Offset 138 lies 118 bytes into the control image. pop_back then leaves the file one byte short
  // of its stated lengths, so PAXI sees a PAXS file and PAXS sees a short file.
  std::fill_n(paxs2.begin() + 138, 4, uint8_t{0});
  paxs2.pop_back();
  const std::string paxs2Cut = dir_.Write("paxs2cut.bin", std::string(paxs2.begin(), paxs2.end())).string();
  struct Case {
    bool paxs;
    const char* path;
    std::string line;
  };
  // Null, missing and directory paths are checked for both families; every case expects exactly
  // one error line and no transfer.
  const Case cases[] = {
      {false, v2PastEnd.c_str(), "Bootdata file " + v2PastEnd + " ends before the end of the content its header names"},
      {false, v3Inside.c_str(), "Bootdata file " + v3Inside + " names content that begins inside its own header"},
      {false, paxs2Cut.c_str(), "Bootdata file " + paxs2Cut + " is a PAXS sensor firmware file, not a boot-data image"},
      {true, paxs2Cut.c_str(), "Firmware file is shorter than its info block and image lengths"},
      {false, nullptr, "Open Bootdata File Fail! binfile path=(null)"},
      {true, nullptr, "Open Bootdata File Fail! binfile path=(null)"},
      {false, missing.c_str(), "Open Bootdata File Fail! binfile path=" + missing},
      {true, missing.c_str(), "Open Bootdata File Fail! binfile path=" + missing},
      {false, dir_.Path().c_str(), "Open Bootdata File Fail! binfile path=" + dir_.Str()},
      {true, dir_.Path().c_str(), "Open Bootdata File Fail! binfile path=" + dir_.Str()},
      {false, oversize.c_str(), "Bootdata file does not fit the EEPROM of 131072 bytes"},
      {true, huge.c_str(), "Firmware file is larger than 16777216 bytes"},
      {false, empty.c_str(), "Bootdata file is empty"},
      {true, shortFile.c_str(), "Firmware file is shorter than its info block and image lengths"},
      {true, empty.c_str(), "Firmware file is shorter than its info block and image lengths"},
      {true, noImages.c_str(), "Firmware file " + noImages + " has no control image"},
      {true, noControl.c_str(), "Firmware file " + noControl + " has no control image"},
      {true, shortBootdata.c_str(),
       "Firmware file " + shortBootdata + " has a boot-data image shorter than its 125-byte header"},
      {false, cut.c_str(), "Bootdata file " + cut + " ends before the end of the content its header names"},
      {false, shortHeader.c_str(), "Bootdata file " + shortHeader + " is shorter than its 125-byte header"},
      {false, versionByte.c_str(), "Bootdata file " + versionByte + " is shorter than its 125-byte header"},
      {false, ztsFile.c_str(),
       "Bootdata file " + ztsFile + " does not begin with a boot-data header of version 2 or 3"},
      {false, v2Short.c_str(), "Bootdata file " + v2Short + " is shorter than its 144-byte header"},
      {true, noHeader.c_str(),
       "Firmware file " + noHeader + " has a boot-data image that does not begin with a version-3 header"},
  };
  for (const Case& c : cases) {
    const std::string function = c.paxs ? "PaxsCamCtrl::DownloadBootdata" : "PaxiCamCtrl::DownloadBootdata";
    SCOPED_TRACE(function + " " + (c.path == nullptr ? "(null)" : c.path));
    // PAXS runs on a ZTS camera, and PAXI runs on a ZTI camera with a version-2 header.
    auto device = c.paxs ? Plug(CameraKind::ZTS) : PlugZti(0x80, 2);
    std::unique_ptr<CamCtrl> control;
    if (c.paxs) {
      control = Paxs();
    } else {
      control = Paxi();
    }
    device->Extension()->ClearRequests();
    EXPECT_EQ(-1, control->DownloadBootdata(c.path));
    // A refusal must come before any tunnel write reaches the module.
    EXPECT_TRUE(TunnelWrites(*device).empty());
    Logged();
    // The single error line carries the download's own function name as a bracketed prefix.
    EXPECT_EQ(std::vector<std::string>{"[" + function + "] " + c.line},
              capture_->LinesWithoutLineNumbers(spdlog::level::err));
    // Restarting the fixture between cases lets each case's error lines be checked on their own,
    // on a fresh device.
    TearDown();
    SetUp();
  }
}

// The older download takes each family's own file only: any other kind is
// refused before a transfer, with the module as it was, even after the clear.
TEST_F(CamCtrlBootdataTest, DownloadTakesOnlyFilesOfItsModulesKind) {
  int written = 0;
  for (const kytest::SensorFileOfAKind& file : kytest::SensorFilesOfEachKind()) {
    // A numbered name gives each file kind its own path.
    const std::string path =
        dir_.Write("file" + std::to_string(written++) + ".bin", std::string(file.bytes.begin(), file.bytes.end()))
            .string();
    for (const bool paxs : {false, true}) {
      SCOPED_TRACE(file.name + (paxs ? " on PAXS" : " on PAXI"));
      // Restarting per file and family keeps each check on a freshly plugged module.
      TearDown();
      SetUp();
      auto device = paxs ? Plug(CameraKind::ZTS) : PlugZti(0x80);
      std::unique_ptr<CamCtrl> control;
      if (paxs) {
        control = Paxs();
      } else {
        control = Paxi();
      }
      // For PAXS the whole MCU flash is compared, and for PAXI the whole EEPROM.
      const auto contents = [&] {
        return paxs ? device->ModuleMcu()->Flash(0, kysim::kModuleFlashSize)
                    : device->ModuleEeprom()->Dump(0, kysim::kModuleEepromSize);
      };
      const bool takes = paxs ? file.ztsTakes : file.ztiTakes;
      // A file the family cannot take must change nothing in the module and make no tunnel write.
      if (!takes) {
        const Bytes before = contents();
        device->Extension()->ClearRequests();
        EXPECT_EQ(-1, control->DownloadBootdata(path.c_str()));
        EXPECT_TRUE(TunnelWrites(*device).empty());
        EXPECT_EQ(before, contents());
      }
      // The clear is a call of its own; the download still refuses what it cannot use.
      ASSERT_EQ(0, control->ClearISPBootdata());
      const Bytes cleared = contents();
      // After the clear, a usable file must change the erased contents, and an unusable one must
      // leave them as erased.
      EXPECT_EQ(takes ? 0 : -1, control->DownloadBootdata(path.c_str()));
      if (takes) {
        EXPECT_NE(cleared, contents());
      } else {
        EXPECT_EQ(cleared, contents());
      }
    }
  }
}

TEST_F(CamCtrlBootdataTest, PaxiClearErasesEveryPageAndStopsAtARefusal) {
  auto device = PlugZti(0x80);
  auto control = Paxi();
  auto eeprom = device->ModuleEeprom();
  int writes = eeprom->PageWrites();
  ASSERT_EQ(0, control->ClearISPBootdata());
  // 1024 page writes of 128 bytes cover all 0x20000 bytes with 0xFF.
  EXPECT_EQ(1024, eeprom->PageWrites() - writes);
  EXPECT_EQ(Bytes(0x20000, 0xFF), eeprom->Dump(0, 0x20000));

  // The pattern sits in page 32 (0x1000/128), so a clear that stops at its fifth page write never
  // reaches it.
  eeprom->Load(0x1000, Pattern(16, 1));
  writes = eeprom->PageWrites();
  eeprom->FailWriteAtPage(5);
  EXPECT_EQ(-1, control->ClearISPBootdata());
  EXPECT_EQ(5, eeprom->PageWrites() - writes);
  EXPECT_EQ(Pattern(16, 1), eeprom->Dump(0x1000, 16));
}

// The id comes from the sensor, not from the header just written: an image
// sealed with another module's id (or with zeros) must not hand it on.
TEST_F(CamCtrlBootdataTest, PaxiVersionThreeImageGetsTheSensorsIdAndChecksumsUnlessTheHeaderReadFails) {
  for (const bool failHeaderRead : {false, true}) {
    SCOPED_TRACE(failHeaderRead);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = PlugZti(0x80);
    auto control = Paxi();
    kysim::HeaderV3Fields fields;
    // The image carries id 0xA0 to 0xAF and stale checksums, so any of them surviving in the
    // header shows the download kept them.
    for (size_t i = 0; i < 16; ++i) fields.sensorFuseId[i] = static_cast<uint8_t>(0xA0 + i);
    fields.fixChecksum = 0x1111;  // sealed, as a read-back of another camera is
    fields.totalChecksum = 0x2222;
    Bytes image = kysim::HeaderV3Bytes(fields);
    const Bytes tail = Pattern(200, 3);
    image.insert(image.end(), tail.begin(), tail.end());
    const auto path = dir_.Write("v3.bin", std::string(image.begin(), image.end()));
    // Reads: the version, then the header for the checksums; the id comes from the sensor.
    if (failHeaderRead) device->ModuleEeprom()->FailReadAt(2);
    const int result = control->DownloadBootdata(path.c_str());
    const Bytes header = device->ModuleEeprom()->Dump(0, 125);
    if (failHeaderRead) {
      EXPECT_EQ(-1, result);
      // The checksums are little-endian at bytes 101–102 and 123–124; a failed header read must
      // leave them as the image wrote them.
      EXPECT_EQ(0x1111, header[101] | header[102] << 8);
      EXPECT_EQ(0x2222, header[123] | header[124] << 8);
      continue;
    }
    ASSERT_EQ(0, result);
    const std::array<uint8_t, 16> own = device->Config().sensorUniqueId;
    // Header bytes 5 to 20 must hold the sensor's id, not the image's.
    EXPECT_EQ(Bytes(own.begin(), own.end()), Bytes(header.begin() + 5, header.begin() + 21));
    char id[64] = {};
    ASSERT_EQ(0, control->GetUniqueSensorID(id));
    std::string expected;
    // The expected text is the 16 id bytes as 32 uppercase hex digits.
    for (uint8_t byte : own) expected += fmt::format("{:02X}", byte);
    EXPECT_EQ(expected, id);
    // The first checksum covers bytes 0–100; the second covers bytes 0–122, so it includes the
    // first checksum.
    const uint16_t fix = kysim::HeaderChecksum(header.data(), 101);
    EXPECT_EQ(fix, header[101] | header[102] << 8);
    EXPECT_EQ(kysim::HeaderChecksum(header.data(), 123), header[123] | header[124] << 8);
  }
}

// Checksums over a header whose id is half written would seal a wrong header:
// a refused id write ends the download before any checksum is written.
TEST_F(CamCtrlBootdataTest, PaxiRefusedIdWriteFailsWithoutChecksums) {
  auto device = PlugZti(0x80);
  auto control = Paxi();
  kysim::HeaderV3Fields fields;
  fields.fixChecksum = 0x1111;
  fields.totalChecksum = 0x2222;
  Bytes image = kysim::HeaderV3Bytes(fields);
  const Bytes tail = Pattern(200, 3);
  image.insert(image.end(), tail.begin(), tail.end());
  const auto path = dir_.Write("v3.bin", std::string(image.begin(), image.end()));
  // Three page transfers for 325 bytes, then one per id group: the fourth group's is refused.
  device->ModuleEeprom()->FailWriteAtPage(3 + 4);
  EXPECT_EQ(-1, control->DownloadBootdata(path.c_str()));
  const Bytes header = device->ModuleEeprom()->Dump(0, 125);
  // With the id write refused, both checksum fields keep the image's values.
  EXPECT_EQ(0x1111, header[101] | header[102] << 8);
  EXPECT_EQ(0x2222, header[123] | header[124] << 8);
  const auto lines = Logged();
  EXPECT_TRUE(Has(lines, "] Write Unique Sensor ID Fail!"));
  EXPECT_FALSE(Has(lines, "Fixed Checksum"));
  EXPECT_FALSE(Has(lines, "DownloadBootdata Completed."));
}

// An id read whose fuse read-out was never started would be sealed into the
// header: a failed start fails the id read before any fuse register is read,
// and the download then leaves the header as the image wrote it.
TEST_F(CamCtrlBootdataTest, PaxiFailedFuseReadOutStartLeavesTheHeaderAlone) {
  for (const kytest::FuseReadOutStartFault& c : kytest::kFuseReadOutStartFaults) {
    for (const bool download : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.reg << ", " << kytest::SensorWriteFaultName(c.fault)
                                      << (download ? ", download" : ", id read"));
      kysim::SimulatedSystem::Instance().Reset();
      // A new logger and log capture are set up for each case, because the loop resets the
      // simulated system itself.
      KyLogger::Create();
      KyLogger::Instance()->SetLevel(0);
      capture_ = std::make_unique<kytest::LogCapture>(
          std::vector<std::shared_ptr<spdlog::logger>>{KyLogger::Instance()->Logger()});
      auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
      config.sensorI2cId = 0x6C;
      config.sensorChipId = 0x2557;  // fuse registers 0x34C0 to 0x34CE
      kysim::HeaderV3Fields fields;
      fields.fixChecksum = 0xFFFF;  // no id in the header: the sensor is asked
      config.bootDataHeader = kysim::HeaderV3Bytes(fields);
      auto device = Plug(config);
      auto control = Paxi();
      // The fault hits the write of this case's sensor register, so the fuse read-out never
      // starts.
      kytest::FailSensorWrite(*device, c.reg, c.fault);

      Bytes image;
      if (download) {
        kysim::HeaderV3Fields imageFields;
        for (size_t i = 0; i < 16; ++i) imageFields.sensorFuseId[i] = static_cast<uint8_t>(0xB0 + i);
        imageFields.fixChecksum = 0xFFFF;
        imageFields.totalChecksum = 0x2222;
        image = kysim::HeaderV3Bytes(imageFields);
        const Bytes tail = Pattern(200, 3);
        image.insert(image.end(), tail.begin(), tail.end());
        const auto path = dir_.Write("v3.bin", std::string(image.begin(), image.end()));
        EXPECT_EQ(-1, control->DownloadBootdata(path.c_str()));
        // The header must match the image's first 125 bytes, keeping its 0xB0 id, 0xFFFF and
        // 0x2222.
        EXPECT_EQ(Bytes(image.begin(), image.begin() + 125), device->ModuleEeprom()->Dump(0, 125))
            << "no id and no checksums written";
      } else {
        // A failed id read must leave the caller's buffer as it was.
        char text[64] = "untouched";
        EXPECT_EQ(-1, control->GetUniqueSensorID(text));
        EXPECT_STREQ("untouched", text);
      }
      // The values written to ISP register 0x60A2 are the sensor registers asked for, and none may
      // fall in the fuse range.
      for (uint16_t asked : device->Isp()->WrittenValues(0x60A2)) {
        EXPECT_FALSE(asked >= 0x34C0 && asked <= 0x34CE) << "fuse register 0x" << std::hex << asked << " read";
      }
      EXPECT_FALSE(device->Sensor()->FuseIdReadOut());
      const auto lines = Logged();
      char failure[96];
      // The expected line names the faulted register and value in 4-digit lowercase hex.
      std::snprintf(failure, sizeof failure, "] AdvWriteSensorRegister Fail! Sensor Reg=0x%04x, Data=0x%04x", c.reg,
                    c.value);
      EXPECT_TRUE(Has(lines, failure)) << failure;
      EXPECT_FALSE(Has(lines, "GetUniqueSensorID Success!"));
      // Only the download logs the failure to get the id.
      EXPECT_EQ(download, Has(lines, "] Get Unique Sensor ID Fail!"));
      EXPECT_FALSE(Has(lines, "Fixed Checksum"));
    }
  }
}

TEST_F(CamCtrlBootdataTest, PaxiDumpWritesTheWholeEepromOrFails) {
  auto device = PlugZti(0x80);
  auto control = Paxi();
  // The 64 bytes from 0xFFF0 cross 0x10000, so the dump must join both halves.
  device->ModuleEeprom()->Load(0xFFF0, Pattern(64, 9));
  // The dump goes to bootdata.bin in the current folder, which is switched to the temporary folder
  // for this test.
  kytest::ScopedCurrentDir cwd(dir_.Path());
  ASSERT_EQ(0, control->DumpBootdata());
  const std::string dump = kytest::ReadFile(dir_ / "bootdata.bin");
  // The dump holds the whole 131072-byte (0x20000) EEPROM.
  ASSERT_EQ(131072u, dump.size());
  EXPECT_EQ(Pattern(64, 9), Bytes(dump.begin() + 0xFFF0, dump.begin() + 0x10030));

  // A read failing part-way must fail the whole dump.
  device->ModuleEeprom()->FailReadAt(600);
  EXPECT_EQ(-1, control->DumpBootdata());
}

TEST_F(CamCtrlBootdataTest, PaxiDumpIntoAnUnwritableFolderFails) {
  // Mounting a read-only tmpfs needs root, so the test is skipped without it.
  if (geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
  const auto folder = dir_ / "ro";
  std::filesystem::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) GTEST_SKIP() << "mount not permitted";
  PlugZti(0x80);
  auto control = Paxi();
  int result = 0;
  {
    kytest::ScopedCurrentDir cwd(folder);
    result = control->DumpBootdata();
  }
  umount(folder.c_str());
  EXPECT_EQ(-1, result);
}

TEST_F(CamCtrlBootdataTest, PaxiRecordIsReadAndWrittenAtItsPlaceAcrossPagesAndHalves) {
  // 0x8000 and 0x8040 lie inside one half; 0xFFE0 crosses 0x10000; 0x10010 lies wholly in the
  // upper half.
  for (const uint32_t place : {0x8000u, 0x8040u, 0xFFE0u, 0x10010u}) {
    SCOPED_TRACE(place);
    kysim::SimulatedSystem::Instance().Reset();
    auto device = PlugZti(place);
    auto control = Paxi();
    auto eeprom = device->ModuleEeprom();
    eeprom->Load(place, AsBytes(Record(1)));
    std::array<uint8_t, 80> read{};
    ASSERT_EQ(0, control->GetOSPProfile(read.data()));
    EXPECT_EQ(AsBytes(Record(1)), Bytes(read.begin(), read.end()));
    // The check gives 1 here, the first byte of Record(1); Record(2) and Record(7) give 2 and 7
    // elsewhere.
    EXPECT_EQ(1, control->CheckOSPProfile());

    ASSERT_EQ(0, control->SetOSPProfile(Record(40)));
    EXPECT_EQ(AsBytes(Record(40)), eeprom->Dump(place, 80));
  }
  // The first place reads from 0x54 at 0x8000, the last from 0x55 at 0x0010.
  kysim::SimulatedSystem::Instance().Reset();
  auto device = PlugZti(0x10010);
  auto control = Paxi();
  device->Extension()->ClearRequests();
  ASSERT_EQ(0, control->SetOSPProfile(Record(2)));
  const auto writes = TunnelWrites(*device);
  ASSERT_EQ(1u, writes.size());
  // Place 0x10010 is one write of 80 bytes to slave 0x55 at register 0x10010 - 0x10000 = 0x0010.
  EXPECT_EQ(Write({0x55, 0x0010, 80}), writes[0]);
}

TEST_F(CamCtrlBootdataTest, PaxiRecordWriteIsSplitAtPageEnds) {
  auto device = PlugZti(0x8040 + 0x30);  // 80 bytes from 0x8070 cross 0x8080
  auto control = Paxi();
  device->Extension()->ClearRequests();
  ASSERT_EQ(0, control->SetOSPProfile(Record(5)));
  // From 0x8070 there are 16 bytes to the page end at 0x8080, and the other 64 follow in a second
  // write.
  EXPECT_EQ((std::vector<Write>{{0x54, 0x8070, 16}, {0x54, 0x8080, 64}}), TunnelWrites(*device));

  kysim::SimulatedSystem::Instance().Reset();
  device = PlugZti(0xFFE0);
  control = Paxi();
  device->Extension()->ClearRequests();
  ASSERT_EQ(0, control->SetOSPProfile(Record(5)));
  // From 0xFFE0 there are 32 bytes to 0x10000, and the other 48 go to slave 0x55 starting at
  // register 0.
  EXPECT_EQ((std::vector<Write>{{0x54, 0xFFE0, 32}, {0x55, 0x0000, 48}}), TunnelWrites(*device));
}

TEST_F(CamCtrlBootdataTest, PaxiRecordPastTheEepromIsRefusedWithoutATransfer) {
  auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
  kysim::HeaderV3Fields fields;
  // 0xFFFF + 0x20000 places the record past the end of the 0x20000-byte EEPROM.
  fields.contentOffset = 0xFFFF;
  fields.contentLength = 0x20000;
  config.bootDataHeader = kysim::HeaderV3Bytes(fields);
  auto device = Plug(config);
  auto control = Paxi();
  const int writes = device->ModuleEeprom()->PageWrites();
  std::array<uint8_t, 80> read{};
  EXPECT_EQ(-1, control->GetOSPProfile(read.data()));
  EXPECT_EQ(-1, control->SetOSPProfile(Record(1)));
  EXPECT_EQ(-1, control->CheckOSPProfile());
  EXPECT_EQ(writes, device->ModuleEeprom()->PageWrites());
}

// A header that places the record inside itself would have the record
// written over it: no record is read or written there.
TEST_F(CamCtrlBootdataTest, PaxiRecordPlacedInsideTheHeaderIsRefusedWithoutATransfer) {
  // 0x00, 0x30 and 0x7C lie inside the 125-byte header; 0x7D is the first byte after it.
  for (const uint32_t place : {0x00u, 0x30u, 0x7Cu, 0x7Du}) {
    SCOPED_TRACE(place);
    TearDown();
    SetUp();
    auto device = PlugZti(place);
    // The header as a file brought it, not as the module's own factory record covered it.
    kysim::HeaderV3Fields fields;
    fields.contentOffset = static_cast<uint16_t>(place);
    // The module's header is replaced with one whose contentOffset is the place under test.
    device->ModuleEeprom()->Load(0, kysim::HeaderV3Bytes(fields));
    auto control = Paxi();
    const bool inside = place < 125;
    const Bytes header = device->ModuleEeprom()->Dump(0, 125);
    const int writes = device->ModuleEeprom()->PageWrites();
    std::array<uint8_t, 80> read;
    read.fill(0xAB);
    EXPECT_EQ(inside ? -1 : 0, control->SetOSPProfile(Record(7)));
    EXPECT_EQ(inside ? -1 : 0, control->GetOSPProfile(read.data()));
    // Outside the header the check gives 7, the first byte of Record(7).
    EXPECT_EQ(inside ? -1 : 7, control->CheckOSPProfile());
    if (inside) {
      EXPECT_EQ(header, device->ModuleEeprom()->Dump(0, 125));
      EXPECT_EQ(writes, device->ModuleEeprom()->PageWrites());
      EXPECT_EQ(std::vector<uint8_t>(80, 0xAB), Bytes(read.begin(), read.end()));
      const auto lines = Logged();
      EXPECT_TRUE(Has(lines, fmt::format("Profile record place 0x{:04x} lies inside the boot-data header", place)));
      EXPECT_FALSE(Has(lines, "Get bootdata header fail"));
    } else {
      EXPECT_EQ(AsBytes(Record(7)), Bytes(read.begin(), read.end()));
      EXPECT_EQ(AsBytes(Record(7)), device->ModuleEeprom()->Dump(place, 80));
    }
  }
}

TEST_F(CamCtrlBootdataTest, PaxiChecksumMismatchWarnsOnReadAndIsRefusedOnWrite) {
  auto device = PlugZti(0x8000);
  auto control = Paxi();
  KyOSPProfileRecord changed = Record(3);
  // Flipping a bit in byte 0 leaves the stored checksum wrong: reading still returns the record
  // with a warning, but writing it is refused with no page write.
  changed.data[0] ^= 1;
  device->ModuleEeprom()->Load(0x8000, AsBytes(changed));
  std::array<uint8_t, 80> read{};
  EXPECT_EQ(0, control->GetOSPProfile(read.data()));
  EXPECT_EQ(AsBytes(changed), Bytes(read.begin(), read.end()));
  const int writes = device->ModuleEeprom()->PageWrites();
  EXPECT_EQ(-1, control->SetOSPProfile(changed));
  EXPECT_EQ(writes, device->ModuleEeprom()->PageWrites());
  const auto lines = Logged();
  EXPECT_TRUE(Has(lines, "Profile checksum mismatch, ["));
  EXPECT_TRUE(Has(lines, "profile checksum mismatch, ["));
}

TEST_F(CamCtrlBootdataTest, ProfileOperationsWithoutAVersionThreeHeaderDoNothing) {
  auto device = PlugZti(0x80, 2);
  auto control = Paxi();
  std::array<uint8_t, 80> read;
  read.fill(0xAB);
  const int writes = device->ModuleEeprom()->PageWrites();
  // Without a version-3 header, all three operations return 0, leave the buffer alone and write
  // nothing.
  EXPECT_EQ(0, control->GetOSPProfile(read.data()));
  EXPECT_EQ(0, control->SetOSPProfile(Record(1)));
  EXPECT_EQ(0, control->CheckOSPProfile());
  EXPECT_EQ(std::vector<uint8_t>(80, 0xAB), Bytes(read.begin(), read.end()));
  EXPECT_EQ(writes, device->ModuleEeprom()->PageWrites());
  EXPECT_TRUE(LoggedLine("ISP profile only support header v3 or higher."));
}

TEST_F(CamCtrlBootdataTest, PaxiRecordWriteAfterAFailedHeaderReadWritesNothing) {
  auto device = PlugZti(0x8000);
  auto control = Paxi();
  const int writes = device->ModuleEeprom()->PageWrites();
  device->ModuleEeprom()->FailReadAt(2);  // the version reads, the header does not
  EXPECT_EQ(-1, control->SetOSPProfile(Record(1)));
  EXPECT_EQ(writes, device->ModuleEeprom()->PageWrites());
  EXPECT_TRUE(LoggedLine("Get bootdata header fail"));
}

TEST_F(CamCtrlBootdataTest, FamilyWithoutTheOperationAnswersMinusOne) {
  PlugZti(0x80);
  auto paxi = Paxi();
  char text[16] = "untouched";
  // PAXI has no PAXS firmware version, and PAXS has no dump or profile write; each answers -1
  // instead.
  EXPECT_EQ(-1, paxi->GetPAXSFirmwareVersion(text));
  kysim::SimulatedSystem::Instance().Reset();
  Plug(CameraKind::ZTS);
  auto paxs = Paxs();
  EXPECT_EQ(-1, paxs->DumpBootdata());
  EXPECT_EQ(-1, paxs->SetOSPProfile(Record(1)));
  // The PAXI call left the text buffer untouched.
  EXPECT_STREQ("untouched", text);
}

TEST_F(CamCtrlBootdataTest, PaxsFirmwareVersionOrMinusOneWithTheTextUntouched) {
  auto device = Plug(CameraKind::ZTS);
  auto control = Paxs();
  char text[16] = {};
  ASSERT_EQ(0, control->GetPAXSFirmwareVersion(text));
  EXPECT_STREQ("25.03.01.00", text);
  std::strcpy(text, "untouched");
  // Transfers to 0x48 fail, and the version text must stay as it was.
  device->I2c().FailTransfers(0x48, -1);
  EXPECT_EQ(-1, control->GetPAXSFirmwareVersion(text));
  EXPECT_STREQ("untouched", text);
}

TEST_F(CamCtrlBootdataTest, PaxsRecordIsReadAt0x4100) {
  auto device = Plug(CameraKind::ZTS);
  auto control = Paxs();
  // On PAXS the record is read from MCU flash at 0x4100.
  device->ModuleMcu()->Load(0x4100, AsBytes(Record(2)));
  std::array<uint8_t, 80> read{};
  ASSERT_EQ(0, control->GetOSPProfile(read.data()));
  EXPECT_EQ(AsBytes(Record(2)), Bytes(read.begin(), read.end()));
  EXPECT_EQ(2, control->CheckOSPProfile());
}

// ZTS firmware through the boot-strap loader.
class PaxsLoaderTest : public CamCtrlBootdataTest {
 protected:
  // Every loader test starts with a plugged ZTS camera, its MCU and a PAXS control.
  void SetUp() override {
    CamCtrlBootdataTest::SetUp();
    device_ = Plug(CameraKind::ZTS);
    mcu_ = device_->ModuleMcu();
    control_ = Paxs();
  }

  // Control image of `control` bytes at 0x0, boot data of `bootdata` bytes at 0x10000.
  std::string File(size_t control, size_t bootdata) {
    Bytes file(20, 0);
    const uint32_t fields[5] = {0x04030201, 0x0, static_cast<uint32_t>(control), 0x10000,
                                static_cast<uint32_t>(bootdata)};
    std::memcpy(file.data(), fields, sizeof fields);
    Bytes controlImage = Pattern(control, 0x21);
    Bytes bootImage = kysim::HeaderV3Bytes(kysim::HeaderV3Fields{});
    // The boot image is the version-3 header followed by a pattern that fills it out to `bootdata`
    // bytes.
    const Bytes rest = Pattern(bootdata - bootImage.size(), 0x43);
    bootImage.insert(bootImage.end(), rest.begin(), rest.end());
    file.insert(file.end(), controlImage.begin(), controlImage.end());
    file.insert(file.end(), bootImage.begin(), bootImage.end());
    return dir_.Write("paxs.bin", std::string(file.begin(), file.end())).string();
  }

  // Packets are selected by the command byte at index 3, and packets of 3 bytes or fewer are
  // skipped.
  std::vector<Bytes> Packets(uint8_t command) const {
    std::vector<Bytes> out;
    for (const auto& p : mcu_->BslPackets())
      if (p.size() > 3 && p[3] == command) out.push_back(p);
    return out;
  }

  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<kysim::SensorModuleMcu> mcu_;
  std::unique_ptr<PaxsCamCtrl> control_;
};

TEST_F(PaxsLoaderTest, CleanAndDownloadProgramAndVerifyBothImages) {
  const std::string path = File(300, 0x18000);
  ASSERT_EQ(0, control_->ClearISPBootdata());
  ASSERT_EQ(0, control_->DownloadBootdata(path.c_str()));
  EXPECT_EQ(Pattern(300, 0x21), mcu_->Flash(0, 300));
  EXPECT_EQ(kysim::ModuleMode::Application, mcu_->Mode());

  // The control image twice, the boot data in blocks of 0x10000.
  const auto verifies = Packets(kBslStandaloneVerification);
  ASSERT_EQ(4u, verifies.size());
  const auto range = [](const Bytes& p) {
    // A verification packet holds its start address and length as two 32-bit values from byte 4.
    uint32_t v[2];
    std::memcpy(v, p.data() + 4, 8);
    return std::pair<uint32_t, uint32_t>(v[0], v[1]);
  };
  EXPECT_EQ(std::make_pair(0u, 300u), range(verifies[0]));
  EXPECT_EQ(std::make_pair(0u, 300u), range(verifies[1]));
  // The 0x18000 boot-data bytes from 0x10000 are verified as 0x10000 bytes, then 0x8000 bytes from
  // 0x20000.
  EXPECT_EQ(std::make_pair(0x10000u, 0x10000u), range(verifies[2]));
  EXPECT_EQ(std::make_pair(0x20000u, 0x8000u), range(verifies[3]));
  // The 0x18000 boot-data bytes take 768 packets of 128; the 3 extra are the 300-byte control
  // image in 128, 128 and 44 bytes.
  EXPECT_EQ(3u, Packets(kBslProgramData).size() - 0x18000 / 128);
  EXPECT_EQ((std::vector<long long>{10, 1000, 10, 300}), sleeps_);
}

TEST_F(PaxsLoaderTest, RefusalsAtEachCommandFailWithTheirLines) {
  // Counted from the fault: the clean's unlock 1 and erase 2; the download's
  // three control-image packets 1 to 3, its verifications 4 and 5.
  struct Case {
    const char* name;
    std::function<void(kysim::SensorModuleMcu&)> fault;
    bool clean;  // the fault hits the clean, else the download
    const char* line;
  };
  const Case cases[] = {
      {"unlock not acknowledged", [](auto& m) { m.NackBslPacket(1); }, true, "Unlock Flash Fail: status = 0x55!"},
      {"unlock refused", [](auto& m) { m.FailBslCommand(1, kysim::kBslStatusPasswordError); }, true, "Unlock Error"},
      {"erase not acknowledged", [](auto& m) { m.NackBslPacket(2, 0x51); }, true,
       "Mass Erase Flash Fail: status = 0x51!"},
      {"erase refused", [](auto& m) { m.FailBslCommand(2, kysim::kBslStatusLocked); }, true, "Mass Erase Error"},
      {"program not acknowledged", [](auto& m) { m.NackBslPacket(2); }, false, "Program Flash Fail: status = 0x55!"},
      {"program refused", [](auto& m) { m.FailBslCommand(3, kysim::kBslStatusInvalidRange); }, false,
       "Program Error: address = 0x0000012c"},
      {"first verify reply of another kind", [](auto& m) { m.FailBslCommand(4, kysim::kBslStatusUnknownCommand); }, false,
       "Verification Error"},
      {"second verify not acknowledged", [](auto& m) { m.NackBslPacket(5); }, false,
       "Verification Flash Fail: status = 0x55!"},
      {"flash byte wrong", [](auto& m) { m.CorruptFlashByte(0x10); }, false, "Verification Fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    SetUp();
    // Here the file has a 300-byte control image and 0x200 bytes of boot data.
    const std::string path = File(300, 0x200);
    if (c.clean) {
      // Clean faults are armed before the clean, and download faults after a clean that succeeds,
      // so packet counts start where the case comment says.
      c.fault(*mcu_);
      EXPECT_EQ(-1, control_->ClearISPBootdata());
    } else {
      ASSERT_EQ(0, control_->ClearISPBootdata());
      c.fault(*mcu_);
      EXPECT_EQ(-1, control_->DownloadBootdata(path.c_str()));
    }
    const auto lines = Logged();
    EXPECT_TRUE(Has(lines, c.line));
    // A corrupted flash byte also logs both CRCs that were compared.
    if (std::string(c.name) == "flash byte wrong") {
      EXPECT_TRUE(Has(lines, "bin CRC: 0x"));
      EXPECT_TRUE(Has(lines, "memory CRC: 0x"));
    }
    // Each case is torn down, and the closing SetUp leaves the fixture set up for the framework's
    // own TearDown.
    TearDown();
  }
  SetUp();
}

TEST_F(PaxsLoaderTest, ShortFileIsRefusedBeforeAnyPacket) {
  ASSERT_EQ(0, control_->ClearISPBootdata());
  // Packets are cleared after the clean, so any packet seen afterwards would come from the refused
  // downloads.
  mcu_->ClearBslPackets();
  const auto path = dir_.Write("short.bin", std::string(30, '\x01'));
  EXPECT_EQ(-1, control_->DownloadBootdata(path.c_str()));
  EXPECT_EQ(-1, control_->DownloadBootdata((dir_ / "missing.bin").c_str()));
  EXPECT_TRUE(mcu_->BslPackets().empty());
}

}  // namespace
