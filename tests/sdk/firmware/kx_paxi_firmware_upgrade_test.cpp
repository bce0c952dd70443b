// The ZTI sensor module's boot-data download over the simulated camera: the
// pages as the EEPROM received them, the progress, the completed header and
// the refusals that must come before the first write.
#include "firmware/kx_paxi_firmware_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/control/extension_unit_command.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/paxi_eeprom.h"
#include "header_fixtures.h"
#include "sdk/core/simulated_camera_fixture.h"
#include "simulator/extension_unit.h"
#include "simulator/firmware_images.h"
#include "simulator/sensor_module_eeprom.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using fixtures::Bytes;

// One tunnel write as the camera sent it.
struct TunnelWrite {
  uint8_t address;
  uint16_t reg;
  uint16_t length;
  bool operator==(const TunnelWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TunnelWrite& w) {
  return out << "{0x" << std::hex << int(w.address) << ", 0x" << w.reg << ", " << std::dec << w.length << "}";
}

class KxPAXIFirmwareUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    previousSleep_ = SetSdkSleepFunction([this](std::chrono::milliseconds d) { sleeps_.push_back(d); });
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    device_->Stream().SetPacing(false);
    camera_ = kytest::MakeCamera<KxZTICamera>(0);
    ASSERT_EQ(0, camera_->Open());
    device_->Extension()->ClearRequests();
  }
  void TearDown() override {
    camera_.reset();
    SetSdkSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  std::string WriteFile(const Bytes& bytes) { return dir_.Write("bootdata.bin", fixtures::AsText(bytes)).string(); }

  int Upgrade(const Bytes& bytes) {
    return camera_->UpgradeSensorFW(WriteFile(bytes), [this](int p) { progress_.push_back(p); });
  }

  std::vector<TunnelWrite> Writes() const {
    std::vector<TunnelWrite> writes;
    for (const auto& r : device_->Extension()->Requests()) {
      if (!r.set || r.selector != XU_I2C_TUNNEL || (r.data[0] & 1) != 0) continue;
      writes.push_back({static_cast<uint8_t>(r.data[0] >> 1), static_cast<uint16_t>(r.data[2] << 8 | r.data[3]),
                        static_cast<uint16_t>(r.data[4] << 8 | r.data[5])});
    }
    return writes;
  }

  Bytes Eeprom(uint32_t offset, size_t length) const { return device_->ModuleEeprom()->Dump(offset, length); }

  kytest::TempDir dir_;
  SdkSleepFunction previousSleep_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<KxZTICamera> camera_;
  std::vector<int> progress_;
};

// A version-2 image, which is written as it is; shorter than its header
// below 144 bytes.
Bytes PlainImage(size_t size) {
  if (size >= sizeof(KxHeaderV2)) return fixtures::ImageV2(size);
  Bytes bytes = fixtures::Filler(size, 0x11);
  bytes[0] = 2;
  return bytes;
}

// A version-3 image: the header, then the content it names up to the end.
Bytes V3Image(KxHeaderV3 header, size_t size = 600) {
  header.ContentLength = static_cast<uint32_t>(size - header.ContentOffset);
  Bytes bytes = fixtures::ToBytes(header);
  Bytes content = fixtures::Filler(size - bytes.size(), 0x40);
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

TEST_F(KxPAXIFirmwareUpgradeTest, PagesAndProgressFollowTheFileSize) {
  struct Case {
    size_t size;
    std::vector<TunnelWrite> first;  // the first writes, in order
    size_t writes;
    std::vector<int> progress;  // the last reports
  } cases[] = {
      {300, {{0x54, 0, 128}, {0x54, 128, 128}, {0x54, 256, 44}}, 3, {33, 66, 100}},
      {256, {{0x54, 0, 128}, {0x54, 128, 128}}, 2, {49, 99}},
      // The smallest file there is: a version-2 header alone.
      {144, {{0x54, 0, 128}, {0x54, 128, 16}}, 2, {49, 100}},
      {0x10080, {{0x54, 0, 128}}, 513, {98, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    device_->ModuleEeprom()->Erase();
    device_->Extension()->ClearRequests();
    progress_.clear();
    const Bytes image = PlainImage(c.size);
    ASSERT_EQ(0, Upgrade(image));
    auto writes = Writes();
    ASSERT_EQ(c.writes, writes.size());
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(c.first[i], writes[i]) << i;
    EXPECT_EQ(Eeprom(0, c.size), image);
    ASSERT_GE(progress_.size(), c.progress.size());
    EXPECT_EQ(c.progress, std::vector<int>(progress_.end() - static_cast<long>(c.progress.size()), progress_.end()));
    if (c.size == 0x10080) {
      // The page at 0x10000 goes to the upper half's first register.
      EXPECT_EQ((TunnelWrite{0x55, 0x0000, 128}), writes[512]);
      EXPECT_EQ((TunnelWrite{0x54, 0xFF80, 128}), writes[511]);
    }
  }
}

// The module keeps its sensor's own id whatever the file carries: a file
// sealed with another module's id (a read-back of another camera) must not
// hand that id on, nor the build's sample its zeros.
TEST_F(KxPAXIFirmwareUpgradeTest, VersionThreeHeaderGetsTheSensorsOwnFuseIdAndFreshChecksums) {
  const std::array<uint8_t, 16> own = device_->Config().sensorUniqueId;
  struct Case {
    const char* name;
    uint16_t fileFixChecksum;  // 0xFFFF: unsealed, as the build's sample
    std::array<uint8_t, 16> fileFuseId;
  } cases[] = {
      {"unsealed, zero id", 0xFFFF, {}},
      {"sealed with another module's id", 0x1234,
       {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}},
      {"sealed with zeros", 0x0FE3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KxHeaderV3 header = fixtures::SampleV3();
    std::copy(c.fileFuseId.begin(), c.fileFuseId.end(), header.SensorFuseID);
    header.FixChecksum = c.fileFixChecksum;
    header.TotalChecksum = 0x0BAD;
    sleeps_.clear();
    ASSERT_EQ(0, Upgrade(V3Image(header)));
    auto stored = ParseKxHeaderV3(Eeprom(0, kKxHeaderV3Size));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), stored->SensorFuseID)) << SensorFuseIdText(*stored);
    std::string id;
    ASSERT_EQ(0, camera_->GetSensorUniqueID(id));
    EXPECT_EQ(SensorFuseIdText(*stored), id);
    // Packed fields are copied out before the comparison binds a reference.
    const uint16_t fix = stored->FixChecksum;
    const uint16_t total = stored->TotalChecksum;
    EXPECT_EQ(ComputeFixChecksum(*stored), fix);
    EXPECT_EQ(ComputeTotalChecksum(*stored), total);
    EXPECT_NE(std::find(sleeps_.begin(), sleeps_.end(), std::chrono::milliseconds(1000)), sleeps_.end());
  }
}

// After the 600-byte image's five page transfers come the eight id groups, then
// the fix checksum and the total checksum. Each case refuses one of them.
TEST_F(KxPAXIFirmwareUpgradeTest, HeaderCompletionFailuresAndTheirLines) {
  constexpr int kPages = 5;
  struct Case {
    const char* name;
    int failAt;  // write transfer from the start; 0 none
    int result;
    int idWarnings;
    bool fixLine;
    bool totalLine;
  } cases[] = {
      {"all written", 0, 0, 0, true, true},
      {"first id group", kPages + 1, 0, 1, true, true},
      {"last id group", kPages + 8, 0, 1, true, true},
      {"fix checksum", kPages + 9, -1, 0, false, false},
      {"total checksum", kPages + 10, -1, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device_->ModuleEeprom()->Erase();
    device_->ModuleEeprom()->FailWriteAtPage(c.failAt);
    KxHeaderV3 header = fixtures::SampleV3();
    header.FixChecksum = 0xFFFF;  // the sensor is asked for its id
    const std::string path = WriteFile(V3Image(header));
    int warnings = 0;
    {
      kytest::LogCapture capture({SdkLogger()});
      const auto previous = SdkLogger()->level();
      SdkLogger()->set_level(spdlog::level::debug);
      EXPECT_EQ(c.result, camera_->UpgradeSensorFW(path, nullptr));
      SdkLogger()->set_level(previous);
      const std::string where = "[KxPAXIFirmwareUpgrade::UpgradeSensorFW][";
      for (const auto& line : capture.Lines()) {
        if (line.find("] Write Unique Sensor ID Fail!") != std::string::npos) {
          ++warnings;
          EXPECT_EQ(0u, line.find(where)) << line;
        }
      }
      EXPECT_EQ(c.fixLine, capture.Contains(spdlog::level::debug, where) &&
                               capture.Contains(spdlog::level::debug, "] Fixed Checksum: 0x"));
      EXPECT_EQ(c.totalLine, capture.Contains(spdlog::level::debug, "] Total Checksum: 0x"));
      EXPECT_EQ(c.result == 0, capture.Contains(spdlog::level::info, where) &&
                                   capture.Contains(spdlog::level::info, "] DownloadBootdata Completed."));
    }
    EXPECT_EQ(c.idWarnings, warnings);
  }
}

// A malformed group is not written and counts as one not written.
TEST(PaxiFuseIdTextTest, EachGroupNotWrittenIsCounted) {
  struct Bus final : ModuleBus {
    int Read(uint8_t, uint16_t, uint16_t, uint8_t*) override { return -1; }
    int Write(uint8_t, uint16_t reg, uint16_t, const uint8_t*) override {
      written.push_back(reg);
      return refuse.count(reg) ? -1 : 0;
    }
    std::vector<uint16_t> written;
    std::set<uint16_t> refuse;
  };
  struct Case {
    std::string text;
    std::set<uint16_t> refuse;
    int missed;
    size_t writes;
  } cases[] = {
      {"00112233445566778899AABBCCDDEEFF", {}, 0, 8},
      {"00112233445566778899AABBCCDDEEFF", {5, 19}, 2, 8},
      {"0011zz33445566778899AABBCCDDEEFF", {}, 1, 7},
      {"0011zz33445566778899AABBCCDD", {9}, 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bus bus;
    bus.refuse = c.refuse;
    EXPECT_EQ(c.missed, WriteFuseIdText(bus, 0x54, c.text.data(), c.text.size()));
    EXPECT_EQ(c.writes, bus.written.size());
  }
}

TEST_F(KxPAXIFirmwareUpgradeTest, ChecksumsAreStoredLittleEndian) {
  KxHeaderV3 header = fixtures::SampleV3();
  ASSERT_EQ(0, Upgrade(V3Image(header)));
  auto stored = ParseKxHeaderV3(Eeprom(0, kKxHeaderV3Size));
  ASSERT_TRUE(stored);
  const Bytes bytes = Eeprom(0, kKxHeaderV3Size);
  uint32_t sum = 0;
  for (size_t i = 0; i < 101; ++i) sum += bytes[i];
  EXPECT_EQ(sum % 65535, static_cast<uint32_t>(bytes[101] | bytes[102] << 8));
  const uint16_t total = stored->TotalChecksum;
  EXPECT_EQ(total, static_cast<uint16_t>(bytes[123] | bytes[124] << 8));
}

TEST_F(KxPAXIFirmwareUpgradeTest, VersionTwoImageIsLeftAsWritten) {
  Bytes image = fixtures::ToBytes(fixtures::SampleV2EndingAt(400));
  image.resize(400, 0x5A);
  ASSERT_EQ(0, Upgrade(image));
  EXPECT_EQ(image, Eeprom(0, image.size()));
  EXPECT_EQ(4u, Writes().size());  // the pages only
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(KxPAXIFirmwareUpgradeTest, RefusedWriteStopsTheDownload) {
  for (int page : {1, 2, 3}) {
    SCOPED_TRACE(page);
    device_->Extension()->ClearRequests();
    progress_.clear();
    device_->ModuleEeprom()->FailWriteAtPage(page);
    EXPECT_EQ(-1, Upgrade(PlainImage(300)));
    EXPECT_EQ(static_cast<size_t>(page), Writes().size());  // nothing after the refused page
    EXPECT_EQ(static_cast<size_t>(page - 1), progress_.size());
  }
  // A clean and a new download recover the module.
  ASSERT_EQ(0, camera_->CleanSensorFW());
  const Bytes image = PlainImage(300);
  EXPECT_EQ(0, Upgrade(image));
  EXPECT_EQ(image, Eeprom(0, image.size()));
}

TEST_F(KxPAXIFirmwareUpgradeTest, BadFilesAreRefusedBeforeTheFirstWrite) {
  kytest::LogCapture capture({SdkLogger()});
  const Bytes whole = V3Image(fixtures::SampleV3(), 4096);
  const std::string cut = dir_.Write("cut.bin", fixtures::AsText(Bytes(whole.begin(), whole.begin() + 2000))).string();
  const std::string shortHeader =
      dir_.Write("short.bin", fixtures::AsText(Bytes(whole.begin(), whole.begin() + 124))).string();
  const std::string shortV2 = dir_.Write("short2.bin", fixtures::AsText(PlainImage(100))).string();
  const std::vector<uint8_t> ztsBytes = kysim::ZtsSensorFile({25, 4, 1, 0}, kysim::HeaderV3Fields{}, 0x300, 0x500);
  const std::string zts = dir_.Write("zts.bin", fixtures::AsText(ztsBytes)).string();
  KxHeaderV2 pastEnd = fixtures::SampleV2();
  pastEnd.ContentOffset = 0x100;
  pastEnd.ContentLength = 0xFE00;
  Bytes v2PastEnd = fixtures::ToBytes(pastEnd);
  v2PastEnd.resize(0x400, 0x5A);
  const std::string v2Cut = dir_.Write("v2cut.bin", fixtures::AsText(v2PastEnd)).string();
  KxHeaderV3 inside = fixtures::SampleV3();
  inside.ContentOffset = 0;
  const std::string v3Inside = dir_.Write("v3inside.bin", fixtures::AsText(V3Image(inside, 0x400))).string();
  // A PAXS file of module version 2.x cut by one byte, whose control image
  // holds zeros where a version-2 header keeps its content length.
  Bytes paxs2 = kysim::ZtsSensorFile({2, 4, 1, 0}, kysim::HeaderV3Fields{}, 0x300, 0x500);
  std::fill_n(paxs2.begin() + 138, 4, uint8_t{0});
  paxs2.pop_back();
  const std::string paxs2Cut = dir_.Write("paxs2.bin", fixtures::AsText(paxs2)).string();
  struct Case {
    const char* name;
    std::string path;
    std::string line;
  } cases[] = {
      {"missing", (dir_ / "missing.bin").string(), "Failed to open firmware file"},
      {"empty", WriteFile({}), "Firmware file is empty"},
      {"larger than the EEPROM", dir_.Write("big.bin", std::string(0x20001, '\x02')).string(), "does not fit"},
      // A version-3 file that cannot hold what its header says is cut short.
      {"version 3, cut inside its content", cut, cut + " ends before the end of the content its header names"},
      {"version 3, shorter than its header", shortHeader, shortHeader + " is shorter than its 125-byte header"},
      // Shorter than a page: no header of either version fits.
      {"version 2, shorter than its header", shortV2, shortV2 + " is shorter than its 144-byte header"},
      {"another family's file", zts, zts + " does not begin with a boot-data header of version 2 or 3"},
      {"version 2, content past the file's end", v2Cut,
       v2Cut + " ends before the end of the content its header names"},
      // The camera-held profile record behind the content would land on the header.
      {"version 3, content inside its header", v3Inside, v3Inside + " names content that begins inside its own header"},
      {"another family's file of version 2.x, cut", paxs2Cut,
       paxs2Cut + " is a PAXS sensor firmware file, not a boot-data image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Clear();
    EXPECT_EQ(-1, camera_->UpgradeSensorFW(c.path, [this](int p) { progress_.push_back(p); }));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, c.line));
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(progress_.empty());
  }
  // Exactly the EEPROM's size is accepted.
  EXPECT_EQ(0, camera_->UpgradeSensorFW(WriteFile(PlainImage(0x20000)), nullptr));
}

TEST_F(KxPAXIFirmwareUpgradeTest, EmptyProgressFunctionMeansNoReports) {
  const Bytes image = V3Image(fixtures::SampleV3(), 300);
  EXPECT_EQ(0, camera_->UpgradeSensorFW(WriteFile(image), std::function<void(int)>()));
  EXPECT_EQ(Bytes(image.begin() + 125, image.end()), Eeprom(125, image.size() - 125));
}

TEST_F(KxPAXIFirmwareUpgradeTest, CleanErasesBothHalvesInOrder) {
  device_->ModuleEeprom()->Load(0, PlainImage(0x20000));
  ASSERT_EQ(0, camera_->CleanSensorFW());
  auto writes = Writes();
  ASSERT_EQ(1024u, writes.size());
  EXPECT_EQ((TunnelWrite{0x54, 0x0000, 128}), writes[0]);
  EXPECT_EQ((TunnelWrite{0x54, 0xFF80, 128}), writes[511]);
  EXPECT_EQ((TunnelWrite{0x55, 0x0000, 128}), writes[512]);
  EXPECT_EQ((TunnelWrite{0x55, 0xFF80, 128}), writes[1023]);
  EXPECT_EQ(Bytes(0x20000, 0xFF), Eeprom(0, 0x20000));

  device_->Extension()->ClearRequests();
  device_->ModuleEeprom()->FailWriteAtPage(600);
  EXPECT_EQ(-1, camera_->CleanSensorFW());
  EXPECT_EQ(600u, Writes().size());
}

}  // namespace
