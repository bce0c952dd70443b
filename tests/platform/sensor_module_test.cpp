// The simulated sensor modules behind the I2C tunnel: the ZTI module EEPROM
// with its boot-data header, the ZTS module microcontroller with its
// firmware information, control window, header and boot-strap loader mode,
// and the header bytes the simulator builds.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

#include "extension_unit_host.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"

namespace {

using kysim::CameraKind;
using namespace std::chrono_literals;

// Reads the 16-bit value stored low byte first at `at` and `at + 1`, the order the header layouts
// use for their multi-byte fields; bytes {0x00, 0x01} at 1 give 0x0100. The caller must keep `at +
// 1` inside the vector.
uint16_t LittleEndian16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

class SensorModuleTest : public ::testing::Test {
 protected:
  // The simulated system is one process-wide instance, so it is reset on both sides of every test;
  // otherwise cameras plugged by one test would still be on the bus in the next.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Each call plugs one more camera and re-points host_ at that camera's extension unit; emplace
  // replaces the earlier host, so after a second Plug, Read and host_ reach only the newest
  // camera.
  void Plug(const kysim::CameraConfig& config) {
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(config);
    host_.emplace(camera_->Extension());
  }
  void Plug(CameraKind kind) { Plug(kysim::CameraConfig::Default(kind)); }

  // Reads `length` bytes from `reg` at bus `address`, with `width` bytes of register address (2
  // unless given). A failed read is reported with the register in hex, but the test goes on with
  // whatever bytes came back, possibly fewer than asked.
  std::vector<uint8_t> Read(uint8_t address, uint32_t reg, size_t length, int width = 2) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(S_OK, host_->I2cRead(address, width, reg, length, &bytes)) << std::hex << reg;
    return bytes;
  }

  std::shared_ptr<kysim::CameraDevice> camera_;
  std::optional<kytest::ExtensionUnitHost> host_;
};

// ---- Boot-data headers on the module

TEST_F(SensorModuleTest, FactoryHeaderIsVersionThreeWithTheSensorsFuseIdAndValidChecksums) {
  struct Case {
    CameraKind kind;
    uint8_t address;
    uint16_t reg;
    const char* product;
  };
  // The ZTI header sits in the EEPROM at 0x54 from offset 0, and the ZTS header sits in the
  // microcontroller at 0x48 from register 0x4000; both factory headers are the 125-byte version 3
  // layout pinned down in HeaderV3BytesFollowThePackedLayout.
  for (Case c : {Case{CameraKind::ZTI, 0x54, 0x0000, "ZTI Camera Module"},
                 Case{CameraKind::ZTS, 0x48, 0x4000, "ZTS Camera Module"}}) {
    Plug(c.kind);
    auto header = Read(c.address, c.reg, 125);
    EXPECT_EQ(3, header[0]);
    const auto& id = camera_->Config().sensorUniqueId;
    // The sixteen fuse-id bytes at 5..20 must be the configured sensor unique id, byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.end()),
              std::vector<uint8_t>(header.begin() + 5, header.begin() + 21));
    EXPECT_STREQ(c.product, reinterpret_cast<const char*>(header.data() + 21));
    // The fixed checksum at 101 covers bytes 0..100, and the total checksum at 123 covers bytes
    // 0..122, so it includes the stored fixed checksum.
    EXPECT_EQ(kysim::HeaderChecksum(header.data(), 101), LittleEndian16(header, 101));
    // The factory fixed checksum must differ from 0xFFFF, which is also what erased memory reads
    // as.
    EXPECT_NE(0xFFFF, LittleEndian16(header, 101));
    EXPECT_EQ(kysim::HeaderChecksum(header.data(), 123), LittleEndian16(header, 123));
  }
}

TEST_F(SensorModuleTest, ChosenHeaderBytesAreStoredUnchangedAndAnEmptyHeaderLeavesTheMemoryErased) {
  kysim::HeaderV2Fields v2;
  v2.productName = "Chosen";
  // A 144-byte version 2 header. The loop shows that chosen bytes are stored as given, not
  // rewritten into the factory version 3 form.
  const std::vector<uint8_t> chosen = kysim::HeaderV2Bytes(v2);
  struct Case {
    CameraKind kind;
    uint8_t address;
    uint16_t reg;
  };
  for (Case c : {Case{CameraKind::ZTI, 0x54, 0x0000}, Case{CameraKind::ZTS, 0x48, 0x4000}}) {
    auto config = kysim::CameraConfig::Default(c.kind);
    config.bootDataHeader = chosen;
    Plug(config);
    EXPECT_EQ(chosen, Read(c.address, c.reg, chosen.size()));

    // An empty bootDataHeader writes nothing at all, so the first 144 bytes read back as 0xFF, the
    // erased value Erase also leaves.
    config.bootDataHeader = std::vector<uint8_t>{};
    Plug(config);
    EXPECT_EQ(std::vector<uint8_t>(144, 0xFF), Read(c.address, c.reg, 144));
  }
}

// The ZTI EEPROM answers at two bus addresses. Offsets 0..0xFFFF are at 0x54, and offsets from
// 0x10000 are at 0x55, with the register being the offset minus 0x10000.
TEST_F(SensorModuleTest, EepromOffsetsFromSixtyFourKiBAnswerAtTheUpperAddress) {
  Plug(CameraKind::ZTI);
  auto eeprom = camera_->ModuleEeprom();
  ASSERT_NE(nullptr, eeprom);
  // The two bytes straddle the boundary: 0xA1 lands at offset 0xFFFF (0x54, register 0xFFFF) and
  // 0xB2 at 0x10000 (0x55, register 0).
  eeprom->Load(0xFFFF, {0xA1, 0xB2});
  EXPECT_EQ(std::vector<uint8_t>{0xA1}, Read(0x54, 0xFFFF, 1));
  EXPECT_EQ(std::vector<uint8_t>{0xB2}, Read(0x55, 0x0000, 1));

  // A host write at 0x55 register 0x0010 lands at EEPROM offset 0x10000 + 0x10 = 0x10010.
  ASSERT_EQ(S_OK, host_->I2cWrite(0x55, 2, 0x0010, {0x01, 0x02, 0x03}));
  EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x03}), eeprom->Dump(0x10010, 3));

  eeprom->Erase();
  EXPECT_EQ(std::vector<uint8_t>(4, 0xFF), Read(0x54, 0x0000, 4));
}

TEST_F(SensorModuleTest, HeaderV3BytesFollowThePackedLayout) {
  kysim::HeaderV3Fields fields;
  fields.contentOffset = 0x0100;
  fields.colourCode = 'M';
  fields.packageCode = 'T';
  // Byte i is 0x11 × i, so the first is 0x00 and the last (i = 15) is 0xFF; bytes 5 and 20 check
  // both ends.
  for (uint8_t i = 0; i < 16; ++i) fields.sensorFuseId[i] = static_cast<uint8_t>(0x11 * i);
  // The name field holds 64 bytes (21..84), so 70 characters are cut to 64 and no terminator fits.
  fields.productName = std::string(70, 'P');  // longer than its 64 bytes
  fields.lensId = "LENS-7";
  fields.firmwareVersion = {2, 5};
  fields.vendorFirmwareVersion = 0x0A0B;
  fields.customNumber = 0x0C0D;
  fields.buildDate = {25, 6, 30, 23, 59, 58};
  fields.mipiDataRate = 0x0304;
  // Stored low byte first at 117..120: 0x0001FF00 becomes 00 FF 01 00.
  fields.contentLength = 0x0001FF00;
  fields.contentChecksum = 0xBEEF;
  auto bytes = kysim::HeaderV3Bytes(fields);

  ASSERT_EQ(125u, bytes.size());
  EXPECT_EQ(3, bytes[0]);
  EXPECT_EQ(0x0100, LittleEndian16(bytes, 1));
  EXPECT_EQ('M', bytes[3]);
  EXPECT_EQ('T', bytes[4]);
  EXPECT_EQ(0x00, bytes[5]);
  EXPECT_EQ(0xFF, bytes[20]);
  EXPECT_EQ('P', bytes[84]);  // cut without a closing zero
  EXPECT_EQ("LENS-7", std::string(reinterpret_cast<const char*>(bytes.data() + 85)));
  EXPECT_EQ(0, bytes[100]);
  EXPECT_EQ(2, bytes[103]);
  EXPECT_EQ(5, bytes[104]);
  EXPECT_EQ(0x0A0B, LittleEndian16(bytes, 105));
  EXPECT_EQ(0x0C0D, LittleEndian16(bytes, 107));
  EXPECT_EQ((std::vector<uint8_t>{25, 6, 30, 23, 59, 58}),
            std::vector<uint8_t>(bytes.begin() + 109, bytes.begin() + 115));
  EXPECT_EQ(0x0304, LittleEndian16(bytes, 115));
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0xFF, 0x01, 0x00}),
            std::vector<uint8_t>(bytes.begin() + 117, bytes.begin() + 121));
  EXPECT_EQ(0xBEEF, LittleEndian16(bytes, 121));
  // The total checksum covers the stored fixed checksum.
  uint32_t fixed = std::accumulate(bytes.begin(), bytes.begin() + 101, 0u);
  EXPECT_EQ(fixed % 65535, LittleEndian16(bytes, 101));
  EXPECT_EQ(std::accumulate(bytes.begin(), bytes.begin() + 123, 0u) % 65535, LittleEndian16(bytes, 123));

  // Explicit fixChecksum and totalChecksum values replace the computed ones and are stored as
  // given, even 0xFFFF.
  fields.fixChecksum = 0xFFFF;
  fields.totalChecksum = 0x1234;
  bytes = kysim::HeaderV3Bytes(fields);
  EXPECT_EQ(0xFFFF, LittleEndian16(bytes, 101));
  EXPECT_EQ(0x1234, LittleEndian16(bytes, 123));
}

TEST_F(SensorModuleTest, HeaderChecksumIsTakenModulo65535) {
  struct Case {
    uint32_t sum;
    uint16_t checksum;
  };
  // Each case builds bytes summing to c.sum: c.sum / 255 bytes of 255, plus the remainder. For
  // 70000 that is 274 × 255 + 130, and 70000 mod 65535 = 4465. The 65535 → 0 and 65536 → 1 cases
  // show the modulus is 65535, not 65536.
  for (Case c : {Case{65534, 65534}, Case{65535, 0}, Case{65536, 1}, Case{70000, 4465}}) {
    std::vector<uint8_t> bytes(c.sum / 255, 255);
    bytes.push_back(static_cast<uint8_t>(c.sum % 255));
    EXPECT_EQ(c.checksum, kysim::HeaderChecksum(bytes.data(), bytes.size())) << c.sum;
  }
}

TEST_F(SensorModuleTest, HeaderV2BytesFollowThePackedLayout) {
  kysim::HeaderV2Fields fields;
  fields.contentOffset = 0x0200;
  fields.productName = "Product";
  fields.productVersion = 7;
  fields.headInfo = "Head";
  fields.lensVersion = 8;
  fields.contentVersion = 9;
  fields.contentChecksum = 0x01020304;
  fields.contentLength = 0x0A0B0C0D;
  fields.pllBootdataLength = 0x0E0F;
  auto bytes = kysim::HeaderV2Bytes(fields);
  ASSERT_EQ(144u, bytes.size());
  EXPECT_EQ(2, bytes[0]);
  EXPECT_EQ(0x0200, LittleEndian16(bytes, 1));
  // Product name at 3..66 (64 bytes), version at 67, head info at 68..131 (64 bytes), lens and
  // content versions at 132 and 133.
  EXPECT_EQ("Product", std::string(reinterpret_cast<const char*>(bytes.data() + 3)));
  EXPECT_EQ(7, bytes[67]);
  EXPECT_EQ("Head", std::string(reinterpret_cast<const char*>(bytes.data() + 68)));
  EXPECT_EQ(8, bytes[132]);
  EXPECT_EQ(9, bytes[133]);
  // Content checksum (134..137), content length (138..141) and the PLL boot-data length
  // (142..143), each low byte first, end the 144 bytes.
  EXPECT_EQ((std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x0F, 0x0E}),
            std::vector<uint8_t>(bytes.begin() + 134, bytes.end()));
}

// ---- ZTS module microcontroller

TEST_F(SensorModuleTest, FirmwareInformationIsReadOnly) {
  auto config = kysim::CameraConfig::Default(CameraKind::ZTS);
  config.moduleFirmwareVersion = {24, 7, 1, 0};
  config.sensorChipId = 0x0F56;
  Plug(config);
  // Firmware version at 0x3000 is returned as configured. The chip id at 0x3008 comes high byte
  // first, as 2-byte registers are read throughout.
  EXPECT_EQ((std::vector<uint8_t>{24, 7, 1, 0}), Read(0x48, 0x3000, 4));
  EXPECT_EQ((std::vector<uint8_t>{0x0F, 0x56}), Read(0x48, 0x3008, 2));

  // The write reports S_OK yet changes nothing. Only the simulator's SetFirmwareVersion can change
  // these bytes.
  ASSERT_EQ(S_OK, host_->I2cWrite(0x48, 2, 0x3000, {1, 2, 3, 4}));
  EXPECT_EQ((std::vector<uint8_t>{24, 7, 1, 0}), Read(0x48, 0x3000, 4));
  camera_->ModuleMcu()->SetFirmwareVersion({25, 3, 1, 2});
  EXPECT_EQ((std::vector<uint8_t>{25, 3, 1, 2}), Read(0x48, 0x3000, 4));
}

TEST_F(SensorModuleTest, ControlWindowKeepsWhatTheHostWroteAndRecordsIt) {
  Plug(CameraKind::ZTS);
  auto mcu = camera_->ModuleMcu();
  EXPECT_EQ(0x1000, host_->I2cWord(0x48, 2, 0x313E));  // brightness 0 with its offset of 1
  ASSERT_EQ(S_OK, host_->I2cWriteWord(0x48, 2, 0x313E, 0x1800));
  // One 4-byte write starting at 0x3118 covers 0x3118 and 0x311A, two bytes each taken high byte
  // first, so 0x311A receives 0x8235.
  ASSERT_EQ(S_OK, host_->I2cWrite(0x48, 2, 0x3118, {0x00, 0x00, 0x82, 0x35}));
  EXPECT_EQ(0x1800, mcu->Word(0x313E));
  EXPECT_EQ(0x1800, host_->I2cWord(0x48, 2, 0x313E));
  EXPECT_EQ(std::vector<uint16_t>{0x8235}, mcu->WrittenValues(0x311A));
  // The log holds one entry per host transfer, keyed by its first register: the 0x313E word write,
  // then the 4-byte write at 0x3118.
  ASSERT_EQ(2u, mcu->Writes().size());
  EXPECT_EQ(0x3118u, mcu->Writes()[1].reg);
  // The processor behind the module saw none of it.
  EXPECT_TRUE(camera_->Isp()->Writes().empty());
}

TEST_F(SensorModuleTest, ModuleStandbyIsTheStateRegistersHighByte) {
  Plug(CameraKind::ZTS);
  auto mcu = camera_->ModuleMcu();
  // The state register reads 0x0100 while the module is awake; standby clears the high byte to 0.
  EXPECT_EQ(0x0100, host_->I2cWord(0x48, 2, 0x3176));
  EXPECT_FALSE(mcu->Standby());
  mcu->SetStandby(true);
  EXPECT_EQ(0x00, Read(0x48, 0x3176, 2)[0]);
  EXPECT_TRUE(mcu->Standby());
  // The processor's standby is its own.
  EXPECT_FALSE(camera_->Isp()->Standby());
}

TEST_F(SensorModuleTest, ModuleCountersAdvanceWithFramesAndResetThroughTheirBits) {
  Plug(CameraKind::ZTS);
  auto mcu = camera_->ModuleMcu();
  // 25 frames of 40 ms each give one second of stream time.
  for (int i = 0; i < 25; ++i) camera_->FrameDelivered(40ms);
  // The ten bytes from 0x3186 are the counters as the module exposes them. Extension selector 8
  // gives the frame count 25 in its first four bytes, high byte first, and 0x03E8 = 1000 in its
  // last four, matching the one second in milliseconds.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 25, 0}), Read(0x48, 0x3186, 10));
  uint8_t info[8] = {};
  ASSERT_EQ(S_OK, camera_->Extension()->Get(8, info, 8));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 25, 0, 0, 0x03, 0xE8}), std::vector<uint8_t>(info, info + 8));

  // Read-only to the host.
  ASSERT_EQ(S_OK, host_->I2cWrite(0x48, 2, 0x3186, std::vector<uint8_t>(10, 0)));
  // The counters are read-only: the frame count is still 25 after the zero write.
  EXPECT_EQ(25, mcu->FrameCount());

  // Setting 0x02 in the high byte resets the frame count but not the timestamp. The register then
  // reads back 0x0005 with its high byte cleared, while the write log keeps the whole 0x0205.
  ASSERT_EQ(S_OK, host_->I2cWrite(0x48, 2, 0x3184, {0x02, 0x05}));
  EXPECT_EQ(0, mcu->FrameCount());
  EXPECT_EQ(1.0, mcu->TimestampSeconds());
  EXPECT_EQ(0x0005, host_->I2cWord(0x48, 2, 0x3184));
  EXPECT_EQ(std::vector<uint16_t>{0x0205}, mcu->WrittenValues(0x3184));

  mcu->AdvanceFrames(3, 1s);
  // Setting 0x01 in the high byte resets the timestamp but keeps the three frames advanced since
  // the last reset.
  ASSERT_EQ(S_OK, host_->I2cWrite(0x48, 2, 0x3184, {0x01, 0x05}));
  EXPECT_EQ(0.0, mcu->TimestampSeconds());
  EXPECT_EQ(3, mcu->FrameCount());
}

TEST_F(SensorModuleTest, OnlyTheF000WindowAnswersWithFourByteRegisters) {
  Plug(CameraKind::ZTS);
  // A 4-byte register 0xF000xxxx passes through to image processor register xxxx, so 0xF0007000
  // writes Isp register 0x7000 and leaves the microcontroller's 0x7000 alone.
  EXPECT_EQ(S_OK, host_->I2cWriteWord(0x48, 4, 0xF0007000u, 0x0800));
  EXPECT_EQ(0x0800, camera_->Isp()->Word(0x7000));
  EXPECT_EQ(0x0000, camera_->ModuleMcu()->Word(0x7000));
  // Outside that window (a low address, the next page 0xF001, another top byte), 4-byte writes
  // stall, and I2cWord yields 0xDEAD for the failed read.
  for (uint32_t reg : {0x00003100u, 0xF0010000u, 0xE0007000u}) {
    EXPECT_EQ(kysim::kRequestStalled, host_->I2cWriteWord(0x48, 4, reg, 1)) << std::hex << reg;
    EXPECT_EQ(0xDEAD, host_->I2cWord(0x48, 4, reg)) << std::hex << reg;
  }
  // The processor behind the module can fail on its own.
  camera_->ModuleMcu()->ModuleBus().FailTransfers(0x3D, -1);
  EXPECT_EQ(0xDEAD, host_->I2cWord(0x48, 4, 0xF0007000u));
  EXPECT_EQ(0x1000, host_->I2cWord(0x48, 2, 0x313E));
}

TEST_F(SensorModuleTest, BootStrapLoaderModeSilencesTheApplicationUntilSwitchedBack) {
  Plug(CameraKind::ZTS);
  auto mcu = camera_->ModuleMcu();
  // Mode 1 is the boot-strap loader. Every register tried, at both widths, stalls on read and
  // write, and no write reaches the log.
  ASSERT_EQ(S_OK, host_->SetModuleMode(1));
  EXPECT_EQ(kysim::ModuleMode::BootStrapLoader, mcu->Mode());
  for (auto [width, reg] :
       {std::pair{2, 0x3000u}, std::pair{2, 0x3116u}, std::pair{2, 0x4000u}, std::pair{4, 0xF0000000u}}) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(kysim::kRequestStalled, host_->I2cRead(0x48, width, reg, 2, &bytes)) << std::hex << reg;
    EXPECT_EQ(kysim::kRequestStalled, host_->I2cWriteWord(0x48, width, reg, 0x0009)) << std::hex << reg;
  }
  EXPECT_TRUE(mcu->Writes().empty());

  // Back in mode 0, firmware information, the 0x3116 register and the header read as before,
  // untouched by the loader period.
  ASSERT_EQ(S_OK, host_->SetModuleMode(0));
  EXPECT_EQ(kysim::ModuleMode::Application, mcu->Mode());
  EXPECT_EQ((std::vector<uint8_t>{25, 3, 1, 0}), Read(0x48, 0x3000, 4));
  EXPECT_EQ(0x000C, host_->I2cWord(0x48, 2, 0x3116));
  EXPECT_EQ(3, Read(0x48, 0x4000, 1)[0]);
}

TEST_F(SensorModuleTest, SelectorTwelveLeavesAZtiCamerasDevicesAlone) {
  Plug(CameraKind::ZTI);
  // A ZTI camera has no microcontroller; the mode request is accepted, and the EEPROM and image
  // processor register 0 answer as before.
  ASSERT_EQ(S_OK, host_->SetModuleMode(1));
  EXPECT_EQ(nullptr, camera_->ModuleMcu());
  EXPECT_EQ(3, Read(0x54, 0x0000, 1)[0]);
  EXPECT_EQ(0x0265, host_->Register(0x0000));
}

TEST_F(SensorModuleTest, BusyModuleRefusesTransfersForTheChosenCount) {
  Plug(CameraKind::ZTS);
  // The next two transfers to 0x48 are refused: the read yields 0xDEAD and the write stalls. The
  // third and fourth transfers succeed again.
  camera_->I2c().FailTransfers(0x48, 2);
  EXPECT_EQ(0xDEAD, host_->I2cWord(0x48, 2, 0x3000));
  EXPECT_EQ(kysim::kRequestStalled, host_->I2cWriteWord(0x48, 2, 0x3116, 0x0000));
  // 0x1903 is the default firmware version's first two bytes, 25 and 3, high byte first.
  EXPECT_EQ(0x1903, host_->I2cWord(0x48, 2, 0x3000));
  // The refused write never landed, so 0x3116 still holds 0x000C.
  EXPECT_EQ(0x000C, host_->I2cWord(0x48, 2, 0x3116));
}

}  // namespace
