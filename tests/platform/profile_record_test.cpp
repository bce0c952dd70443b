// The camera-held profile record as the simulated controller keeps it
// (selector 7), and the module EEPROM's devices as real EEPROMs behave.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "simulator/boot_data_header_bytes.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"

namespace {

using kysim::CameraKind;

// Reads 16 bits little-endian at the given offset. at() throws if either byte lies past the end.
uint16_t Stored(const std::vector<uint8_t>& record, size_t at) {
  return static_cast<uint16_t>(record.at(at) | (record.at(at + 1) << 8));
}

// The checksum is the byte sum of offsets 0 to 77, cut to 16 bits, and the record keeps it at
// 78–79. Bytes summing to 70000 would store 70000 − 65536 = 4464.
uint16_t Sum(const std::vector<uint8_t>& record) {
  return static_cast<uint16_t>(std::accumulate(record.begin(), record.begin() + 78, 0u));
}

class ProfileRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }
};

TEST_F(ProfileRecordTest, EepromDevicesWrapReadsAndRollWritesInsideAPage) {
  kysim::EepromDevice device;
  // The bytes at 0xFFFE–0xFFFF and 0x0000–0x0001 let one four-byte read from 0xFFFE show the
  // address wrapping to 0.
  device.Load(0xFFFE, {0xA1, 0xA2});
  device.Load(0x0000, {0xB1, 0xB2});
  std::vector<uint8_t> read(4);
  ASSERT_TRUE(device.Read(0xFFFE, 2, read.data(), read.size()));
  EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xA2, 0xB1, 0xB2}), read);

  const uint8_t bytes[] = {1, 2, 3, 4};
  // Writing four bytes at 0x017E puts 1 and 2 at the page's end and rolls 3 and 4 to 0x0100, while
  // 0x0180 in the next page stays erased at 0xFF.
  ASSERT_TRUE(device.Write(0x017E, 2, bytes, sizeof bytes));  // the page is 0x0100-0x017F
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), device.Dump(0x017E, 2));
  EXPECT_EQ((std::vector<uint8_t>{3, 4}), device.Dump(0x0100, 2));
  EXPECT_EQ(0xFF, device.Byte(0x0180));
}

TEST_F(ProfileRecordTest, SaveComposesTheRecordFromTheModulesRegisters) {
  auto zts = kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::ZTS);
  zts->ModuleMcu()->SetWord(0x3144, 0x8800);  // contrast 3.5 with the module's offset
  uint8_t save = 2;
  // Value 2 at selector 7 saves: record[0] holds 2, and the 84-byte record is written into the
  // module at 0x4100.
  ASSERT_EQ(S_OK, zts->Extension()->Set(7, &save, 1));
  auto record = zts->Extension()->ProfileRecord();
  ASSERT_EQ(84u, record.size());
  EXPECT_EQ(2, record[0]);
  EXPECT_EQ(0x8800, Stored(record, 35));
  EXPECT_EQ(1920, Stored(record, 3));
  EXPECT_EQ(0x1000, Stored(record, 33));  // brightness 0 keeps its offset
  EXPECT_EQ(Sum(record), Stored(record, 78));
  EXPECT_EQ(record, zts->ModuleMcu()->Dump(0x4100, 84));

  uint8_t enable = 1;
  // Value 1 rewrites the first byte and the checksum, and keeps the saved contrast.
  ASSERT_EQ(S_OK, zts->Extension()->Set(7, &enable, 1));
  record = zts->Extension()->ProfileRecord();
  EXPECT_EQ(1, record[0]);
  EXPECT_EQ(0x8800, Stored(record, 35));
  EXPECT_EQ(Sum(record), Stored(record, 78));
}

TEST_F(ProfileRecordTest, PaxiRecordBehindTheContentAcrossTheHalves) {
  kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTI);
  kysim::HeaderV3Fields fields;
  fields.contentOffset = 0x0080;
  fields.contentLength = 0xFF50;  // record at 0xFFD0, 48 bytes below 64 KiB
  config.bootDataHeader = kysim::HeaderV3Bytes(fields);
  auto zti = kysim::SimulatedSystem::Instance().PlugCamera(config);
  // 0xFFD0 + 84 = 0x10024, so 48 bytes lie below 64 KiB and 36 above. Both the factory record and
  // the save must cross that boundary.
  const auto factory = zti->ModuleEeprom()->Dump(0xFFD0, 84);
  EXPECT_EQ(0, factory[0]);
  EXPECT_EQ(Sum(factory), Stored(factory, 78));

  zti->Isp()->SetWord(0x7002, 0x3800);  // contrast 3.5, signed
  uint8_t save = 2;
  ASSERT_EQ(S_OK, zti->Extension()->Set(7, &save, 1));
  const auto record = zti->ModuleEeprom()->Dump(0xFFD0, 84);
  EXPECT_EQ(2, record[0]);
  EXPECT_EQ(0x3800, Stored(record, 35));
  EXPECT_EQ(Sum(record), Stored(record, 78));
  // The bytes stored in the EEPROM must match the record the extension reports.
  EXPECT_EQ(record, zti->Extension()->ProfileRecord());
  // Nothing wrapped to the start of either device.
  EXPECT_EQ(3, zti->ModuleEeprom()->Dump(0, 1)[0]);

  // An erased header leaves no place for a record.
  kysim::CameraConfig erased = kysim::CameraConfig::Default(CameraKind::ZTI);
  // With an empty header, Set answers kRequestStalled and no record exists.
  erased.bootDataHeader = std::vector<uint8_t>{};
  auto blank = kysim::SimulatedSystem::Instance().PlugCamera(erased);
  EXPECT_EQ(kysim::kRequestStalled, blank->Extension()->Set(7, &save, 1));
  EXPECT_TRUE(blank->Extension()->ProfileRecord().empty());
}

}  // namespace
