// Sensor registers behind the image processor's advanced-I2C engine, and the
// sensor unique id from the boot-data header or the sensor's fuse registers.
#include "core/isp/kx_ap1302.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/camera/camera_isp_bus.h"
#include "core/camera/kx_kyvero_camera.h"
#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/isp/ap1302_bus.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "simulated_camera_fixture.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/extension_unit.h"
#include "simulator/image_processor.h"
#include "simulator/image_sensor.h"
#include "simulator/sensor_module_eeprom.h"
#include "support/log_capture.h"
#include "support/sensor_write_fault.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraKind;
using Writes = std::vector<std::pair<uint32_t, uint16_t>>;

// Extension-unit selector that the fault tests stall; the fifty-reads test counts the get requests
// made on it as processor register reads.
constexpr uint32_t kRegisterSelector = 5;

// Each test starts from a reset simulated system with debug logging on and the SDK sleep replaced
// by a recorder, so waits cost no time and their lengths can be compared; TearDown restores both
// and resets again.
class KxAP1302Test : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    level_ = SdkLogger()->level();
    SdkLogger()->set_level(spdlog::level::debug);  // the debug lines are part of the behaviour
    // The replacement only records each requested duration in sleeps_; previousSleep_ keeps the
    // old function for TearDown.
    previousSleep_ = SetSdkSleepFunction([this](std::chrono::milliseconds ms) { sleeps_.push_back(ms); });
  }
  void TearDown() override {
    SetSdkSleepFunction(previousSleep_);
    SdkLogger()->set_level(level_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  static kysim::CameraConfig Config(CameraKind kind = CameraKind::ZTI) { return kysim::CameraConfig::Default(kind); }

  // Plugs a camera into the simulator, turns off stream pacing, opens the camera at the newest
  // index, then clears the processor's write log so tests see only writes made after Open.
  template <typename Camera = KxZTICamera>
  std::shared_ptr<Camera> Open(const kysim::CameraConfig& config) {
    auto& system = kysim::SimulatedSystem::Instance();
    device_ = system.PlugCamera(config);
    device_->Stream().SetPacing(false);
    // The camera just plugged is expected to be the last one in Cameras(), at size() - 1.
    auto camera = kytest::MakeCamera<Camera>(static_cast<int>(system.Cameras().size()) - 1);
    EXPECT_EQ(0, camera->Open());
    Isp().ClearWrites();
    return camera;
  }

  kysim::ImageProcessor& Isp() { return *device_->Isp(); }

  // Only two-byte writes are kept as register words; they are joined high byte first, so data
  // {0x03, 0x6C} becomes 0x036C.
  Writes IspWrites() {
    Writes writes;
    for (const auto& write : Isp().Writes()) {
      if (write.data.size() == 2) writes.emplace_back(write.reg, static_cast<uint16_t>((write.data[0] << 8) | write.data[1]));
    }
    return writes;
  }

  // Uppercase hex, two digits a byte, 32 characters for 16 bytes, in the form GetSensorUniqueID
  // returns.
  static std::string Hex(const std::array<uint8_t, 16>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
      text += digits[b >> 4];
      text += digits[b & 0xF];
    }
    return text;
  }

  std::shared_ptr<kysim::CameraDevice> device_;
  std::vector<std::chrono::milliseconds> sleeps_;
  SdkSleepFunction previousSleep_;
  spdlog::level::level_enum level_ = spdlog::level::info;
};

// ---- sensor register read and write ---------------------------------------------

TEST_F(KxAP1302Test, ReadRunsOneTransactionAndReturnsTheSensorWord) {
  auto camera = Open(Config());
  device_->Sensor()->SetRegister(0x3012, 0xBEEF);
  // Capture starts after Open so only lines from this read are searched.
  kytest::LogCapture capture({SdkLogger()});

  uint16_t value = 0;
  // A read logs the processor's chip id check first, then the bus check and the status check on
  // 0x60AC, around the seven writes below.
  ASSERT_EQ(0, camera->AP1302SensorRegisterRead(0x6C, 0x3012, value));
  EXPECT_EQ(0xBEEF, value);
  // The order is compared exactly; the sequence ends with the write to 0x60AC, the register the
  // read then polls for status.
  EXPECT_EQ((Writes{{0x60A8, 0x0000},
                    {0x60AA, 0x0002},
                    {0x60A0, 0x036C},
                    {0x60A2, 0x3012},
                    {0x60A4, 0x0000},
                    {0x60A6, 0x60A4},
                    {0x60AC, 0x6032}}),
            IspWrites());
  EXPECT_TRUE(capture.Contains(spdlog::level::debug,
                               "ZTI Camera: AP1302SensorRegisterRead Sen_SID:0x6c, Sen_AddrReg:0x3012"));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "ZTI Camera: AP1302SensorRegisterRead ISP IS WORKING! ISP_ID:0x265"));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug,
                               "ZTI Camera: AP1302SensorRegisterRead I2C BUS 1 Check Addr:0x60ac, Data:0x0"));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug,
                               "ZTI Camera: AP1302SensorRegisterRead Check Status Addr:0x60ac, Data:0x0"));
}

TEST_F(KxAP1302Test, WriteRunsOneTransactionThatTheSensorReceives) {
  auto camera = Open(Config());
  kytest::LogCapture capture({SdkLogger()});
  // The write's sequence uses the same seven registers as the read's but carries the data word and
  // places the sensor id and register in other slots; the sensor must log exactly one write.
  ASSERT_EQ(0, camera->AP1302SensorRegisterWrite(0x6C, 0x301A, 0x10DC));
  EXPECT_EQ((Writes{{0x60A8, 0x0000},
                    {0x60AA, 0x0002},
                    {0x60A0, 0x0000},
                    {0x60A2, 0x10DC},
                    {0x60A4, 0xF36C},
                    {0x60A6, 0x301A},
                    {0x60AC, 0x0301}}),
            IspWrites());
  auto sensorWrites = device_->Sensor()->Writes();
  ASSERT_EQ(1u, sensorWrites.size());
  EXPECT_EQ(std::make_pair(uint16_t{0x301A}, uint16_t{0x10DC}), sensorWrites[0]);
  EXPECT_TRUE(capture.Contains(spdlog::level::debug,
                               "ZTI Camera: AP1302SensorRegisterWrite AdvWriteSensorRegister Success. "
                               "Sensor Reg=0x301a, Data=0x10dc"));
  // The write does not ask for the processor's chip id.
  EXPECT_TRUE(Isp().WrittenValues(0x0000).empty());
}

// Each case sits on one side of a poll limit; busyBefore -1 keeps the bus busy on every read.
struct PollCase {
  const char* name;
  bool write;
  int busyBefore;  // status reads busy before the transaction is started
  int latency;     // status reads the transaction keeps the engine busy
  const char* failure;  // null: succeeds
};

TEST_F(KxAP1302Test, PollsWaitForTheEngineUpToTheirLimit) {
  // The limits differ by direction: a read survives 20 busy status reads and fails at 21, a write
  // survives 19 and fails at 20, both for the bus check before starting and for the engine check
  // after.
  const PollCase cases[] = {
      {"read, bus busy 20", false, 20, 0, nullptr},
      {"read, bus busy 21", false, 21, 0, "AP1302SensorRegisterRead I2C BUS 1 Check Fail!"},
      {"read, engine busy 20", false, 0, 20, nullptr},
      {"read, engine busy 21", false, 0, 21, "AP1302SensorRegisterRead Check Status Fail!"},
      {"read, bus busy for ever", false, -1, 0, "AP1302SensorRegisterRead I2C BUS 1 Check Fail!"},
      {"write, bus busy 19", true, 19, 0, nullptr},
      {"write, bus busy 20", true, 20, 0, "AP1302SensorRegisterWrite I2C BUS 1 Check Fail!"},
      {"write, engine busy 19", true, 0, 19, nullptr},
      {"write, engine busy 20", true, 0, 20, "AP1302SensorRegisterWrite Check Status Fail!"},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case so busy counts, sensor registers and the write log of one case do not carry
    // into the next.
    kysim::SimulatedSystem::Instance().Reset();
    auto camera = Open(Config());
    device_->Sensor()->SetRegister(0x3012, 0x0A0B);
    Isp().SetAdvancedI2cBusy(c.busyBefore);
    Isp().SetAdvancedI2cLatency(c.latency);
    kytest::LogCapture capture({SdkLogger()});
    // 0x5555 is a sentinel: a write never touches value, and a failed read must leave it as it
    // was.
    uint16_t value = 0x5555;
    const int result = c.write ? camera->AP1302SensorRegisterWrite(0x6C, 0x3012, 0x0C0D)
                               : camera->AP1302SensorRegisterRead(0x6C, 0x3012, value);
    if (c.failure == nullptr) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(c.write ? 0x5555 : 0x0A0B, value);
      EXPECT_EQ(c.write ? 0x0C0D : 0x0A0B, device_->Sensor()->Register(0x3012));
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(0x5555, value);
      EXPECT_TRUE(capture.Contains(spdlog::level::err, std::string("ZTI Camera: ") + c.failure));
      // On failure the sensor register keeps its old word, so a failed write never reached the
      // sensor.
      EXPECT_EQ(0x0A0B, device_->Sensor()->Register(0x3012));
      // A bus that never frees up gets no transaction.
      if (c.busyBefore != 0) {
        EXPECT_TRUE(IspWrites().empty());
      }
    }
  }
}

TEST_F(KxAP1302Test, ReadStopsWhenTheProcessorDoesNotAnswer) {
  auto camera = Open(Config());
  // The processor stops answering on the register selector, so the chip id check that opens a read
  // fails before any transaction write is sent.
  device_->Extension()->AddFault({false, kRegisterSelector, kysim::kRequestStalled, -1});
  kytest::LogCapture capture({SdkLogger()});
  uint16_t value = 7;
  EXPECT_EQ(-1, camera->AP1302SensorRegisterRead(0x6C, 0x3000, value));
  EXPECT_EQ(7, value);
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "ZTI Camera: AP1302SensorRegisterRead Check ISP ID Fail!"));
  EXPECT_TRUE(IspWrites().empty());
}

TEST_F(KxAP1302Test, AFailedTransactionWriteEndsTheTransaction) {
  auto camera = Open(Config());
  // With this fault both directions fail, value keeps 7 and the sensor sees no write: a
  // transaction write that does not go through ends the whole call.
  device_->Extension()->AddFault({true, kRegisterSelector, kysim::kRequestStalled, -1});
  uint16_t value = 7;
  EXPECT_EQ(-1, camera->AP1302SensorRegisterRead(0x6C, 0x3000, value));
  EXPECT_EQ(7, value);
  EXPECT_EQ(-1, camera->AP1302SensorRegisterWrite(0x6C, 0x3000, 1));
  EXPECT_TRUE(device_->Sensor()->Writes().empty());
}

// ---- sensor unique id ------------------------------------------------------------------

constexpr std::array<uint8_t, 16> kCountingId = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// The read-out for a header about to be sealed asks the sensor all the same.
TEST_F(KxAP1302Test, UniqueIdComesFromAV3HeaderWithoutAskingTheSensorUnlessForSealing) {
  // Both series read the id from a valid version 3 header without touching the processor: no
  // processor writes, no fuse read-out and no sleeps.
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    SCOPED_TRACE(kind == CameraKind::ZTI ? "ZTI" : "ZTS");
    kysim::SimulatedSystem::Instance().Reset();
    sleeps_.clear();
    kysim::CameraConfig config = Config(kind);
    kysim::HeaderV3Fields fields;
    fields.sensorFuseId = kCountingId;
    // 0x1234 counts as a set header checksum, unlike the erased 0xFFFF of the next test.
    fields.fixChecksum = 0x1234;
    config.bootDataHeader = kysim::HeaderV3Bytes(fields);
    std::shared_ptr<KxKyveroCamera> camera;
    if (kind == CameraKind::ZTI) {
      camera = Open<KxZTICamera>(config);
    } else {
      camera = Open<KxZTSCamera>(config);
    }
    kytest::LogCapture capture({SdkLogger()});
    std::string id;
    ASSERT_EQ(0, camera->GetSensorUniqueID(id));
    EXPECT_EQ("00112233445566778899AABBCCDDEEFF", id);
    EXPECT_TRUE(capture.Contains(spdlog::level::debug, ": GetSensorUniqueID Check Header V3 SUCCESS!"));
    EXPECT_TRUE(capture.Contains(spdlog::level::debug,
                                 ": GetSensorUniqueID Get Header V3 Fuse ID: 00112233445566778899AABBCCDDEEFF"));
    EXPECT_TRUE(IspWrites().empty());
    EXPECT_FALSE(device_->Sensor()->FuseIdReadOut());
    EXPECT_TRUE(sleeps_.empty());

    capture.Clear();
    // GetSensorUniqueIDFromSensor skips the header: built over a CameraIspBus wrapping the open
    // camera, it runs the fuse read-out and returns the sensor's own id, not the header's.
    CameraIspBus bus(*camera);
    ASSERT_EQ(0, KxAP1302(bus).GetSensorUniqueIDFromSensor(id));
    EXPECT_EQ(Hex(config.sensorUniqueId), id);
    EXPECT_TRUE(device_->Sensor()->FuseIdReadOut());
    EXPECT_FALSE(capture.Contains(spdlog::level::debug, "Check Header V3 SUCCESS!"));
    EXPECT_TRUE(capture.Contains(spdlog::level::debug, config.friendlyName +
                                                           ": GetSensorUniqueID GetUniqueSensorID Success! Sensor UID = " +
                                                           id));
  }
}

TEST_F(KxAP1302Test, ErasedHeaderChecksumSendsTheReadToTheSensorFuses) {
  kysim::CameraConfig config = Config();
  // Sensor at 0x6C with chip id 0x2557, whose fuse registers run from 0x34C0 to 0x34CE.
  config.sensorI2cId = 0x6C;
  config.sensorChipId = 0x2557;
  kysim::HeaderV3Fields fields;
  fields.sensorFuseId = kCountingId;  // not the sensor's
  fields.fixChecksum = 0xFFFF;
  config.bootDataHeader = kysim::HeaderV3Bytes(fields);
  auto camera = Open(config);
  kytest::LogCapture capture({SdkLogger()});

  std::string id;
  ASSERT_EQ(0, camera->GetSensorUniqueID(id));
  EXPECT_EQ(Hex(config.sensorUniqueId), id);
  EXPECT_TRUE(capture.Contains(spdlog::level::warn,
                               "ZTI Camera: GetSensorUniqueID Check Header V3 Fix Checksum Fail: 0xffff"));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "ZTI Camera: GetSensorUniqueID Continue to read UID from sensor..."));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "ZTI Camera: GetSensorUniqueID Get USB FW Ver: 24.07.03.00"));
  EXPECT_TRUE(capture.Contains(spdlog::level::debug, "ZTI Camera: GetSensorUniqueID GetUniqueSensorID Success! Sensor UID = " + id));

  // 0x20 first (nobody there), then 0x6C; the fuse read-out started and its registers read from 0x34C0 up.
  const std::vector<uint16_t> readIds = Isp().WrittenValues(0x60A0);
  ASSERT_GE(readIds.size(), 2u);
  EXPECT_EQ(0x0320, readIds[0]);
  EXPECT_EQ(0x036C, readIds[1]);
  const auto sensorWrites = device_->Sensor()->Writes();
  // Exactly two sensor writes, the ones that start the fuse read-out, with 0x304C before 0x304A.
  ASSERT_EQ(2u, sensorWrites.size());
  EXPECT_EQ(std::make_pair(uint16_t{0x304C}, uint16_t{0x0100}), sensorWrites[0]);
  EXPECT_EQ(std::make_pair(uint16_t{0x304A}, uint16_t{0x0210}), sensorWrites[1]);
  std::vector<uint16_t> readRegisters = Isp().WrittenValues(0x60A2);
  ASSERT_GE(readRegisters.size(), 8u);
  // Only the last eight values are compared, because earlier transactions also write 0x60A2.
  EXPECT_EQ((std::vector<uint16_t>{0x34C0, 0x34C2, 0x34C4, 0x34C6, 0x34C8, 0x34CA, 0x34CC, 0x34CE}),
            std::vector<uint16_t>(readRegisters.end() - 8, readRegisters.end()));
  // Two 500 ms waits, both taken by the recorder so the test does not sleep.
  EXPECT_EQ((std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500), std::chrono::milliseconds(500)}),
            sleeps_);
}

TEST_F(KxAP1302Test, FuseWordsComeLastRegisterFirst) {
  // Per case the attached sensor and the fuse base the simulator must give it; chip id 0x1234 also
  // gets 0x3800.
  struct ChipCase {
    uint8_t sensorId;
    uint16_t chipId;
    uint16_t fuseBase;
  };
  const ChipCase cases[] = {{0x20, 0x0F56, 0x34C0}, {0x6E, 0x0A56, 0x3800}, {0x20, 0x1234, 0x3800}};
  const std::array<uint16_t, 8> words = {0x0001, 0x0203, 0x0405, 0x0607, 0x0809, 0x0A0B, 0x0C0D, 0xFEDC};
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(c.chipId);
    kysim::SimulatedSystem::Instance().Reset();
    kysim::CameraConfig config = Config();
    config.sensorI2cId = 0;  // attached below with chosen fuse words
    config.bootDataHeader = std::vector<uint8_t>{};  // erased: no header version 3
    auto camera = Open(config);
    // The sensor is attached after Open so its fuse words can be chosen; the camera finds it by
    // probing when the id is read.
    auto sensor = Isp().AttachSensor(c.sensorId, c.chipId, words);
    ASSERT_EQ(c.fuseBase, sensor->FuseBase());
    std::string id;
    ASSERT_EQ(0, camera->GetSensorUniqueID(id));
    // The id lists the eight fuse words from the last register to the first, four hex digits each:
    // words[7], 0xFEDC, leads and words[0], 0x0001, ends the string.
    EXPECT_EQ("FEDC0C0D0A0B0809060704050203" "0001", id);
  }
}

TEST_F(KxAP1302Test, BothSeriesReachTheSensorThroughTheirOwnRegisterAccess) {
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    SCOPED_TRACE(kind == CameraKind::ZTI ? "ZTI" : "ZTS");
    kysim::SimulatedSystem::Instance().Reset();
    kysim::CameraConfig config = Config(kind);
    config.bootDataHeader = std::vector<uint8_t>{};  // erased
    std::shared_ptr<KxKyveroCamera> camera;
    if (kind == CameraKind::ZTI) {
      camera = Open<KxZTICamera>(config);
    } else {
      camera = Open<KxZTSCamera>(config);
    }
    // A write then a read of the same register proves each series' own register access carries the
    // transaction both ways.
    ASSERT_EQ(0, camera->AP1302SensorRegisterWrite(config.sensorI2cId, 0x3040, 0xC001));
    EXPECT_EQ(0xC001, device_->Sensor()->Register(0x3040));
    uint16_t value = 0;
    ASSERT_EQ(0, camera->AP1302SensorRegisterRead(config.sensorI2cId, 0x3040, value));
    EXPECT_EQ(0xC001, value);

    std::string id;
    ASSERT_EQ(0, camera->GetSensorUniqueID(id));
    EXPECT_EQ(Hex(config.sensorUniqueId), id);
  }
}

TEST_F(KxAP1302Test, NoSensorGivesNoId) {
  struct SensorCase {
    const char* name;
    uint8_t sensorId;
    uint16_t chipId;
  };
  // No sensor at all, a sensor that answers with chip id 0, and a known chip at an id that is
  // never probed; each must fail with the id untouched.
  const SensorCase cases[] = {{"none", 0, 0}, {"chip id 0", 0x6C, 0x0000}, {"another id", 0x10, 0x2557}};
  for (const SensorCase& c : cases) {
    SCOPED_TRACE(c.name);
    kysim::SimulatedSystem::Instance().Reset();
    kysim::CameraConfig config = Config();
    config.sensorI2cId = c.sensorId;
    config.sensorChipId = c.chipId;
    config.bootDataHeader = std::vector<uint8_t>{};
    auto camera = Open(config);
    kytest::LogCapture capture({SdkLogger()});
    std::string id = "unchanged";
    EXPECT_EQ(-1, camera->GetSensorUniqueID(id));
    EXPECT_EQ("unchanged", id);
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "ZTI Camera: GetSensorUniqueID Check Sensor SID Fail!"));
    // The same three ids are probed in every case, 0x20, 0x6C, then 0x6E, after which the read
    // gives up.
    EXPECT_EQ((std::vector<uint16_t>{0x0320, 0x036C, 0x036E}), Isp().WrittenValues(0x60A0));
  }
}

// The fuse registers hold the id only once both writes have started the
// read-out: a failed one ends the read before any fuse register is asked for.
// The upgrade then keeps the id its file brought, as after any failed id read.
TEST_F(KxAP1302Test, AFailedFuseReadOutStartGivesNoIdAndTheUpgradeKeepsTheFilesId) {
  // An id unlike both kCountingId and the sensor's, so the EEPROM check can tell whose id was
  // kept.
  constexpr std::array<uint8_t, 16> kFilesId = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  kytest::TempDir dir;
  // Each fault fails one of the two read-out start writes, to 0x304C or 0x304A, in one of the
  // listed ways.
  for (const kytest::FuseReadOutStartFault& c : kytest::kFuseReadOutStartFaults) {
    SCOPED_TRACE(fmt::format("0x{:04x}, {}", c.reg, kytest::SensorWriteFaultName(c.fault)));
    kysim::SimulatedSystem::Instance().Reset();
    sleeps_.clear();
    kysim::CameraConfig config = Config();
    config.sensorI2cId = 0x6C;
    config.sensorChipId = 0x2557;  // fuse registers 0x34C0 to 0x34CE
    kysim::HeaderV3Fields fields;
    fields.sensorFuseId = kCountingId;
    fields.fixChecksum = 0xFFFF;  // no id in the header: the sensor is asked
    config.bootDataHeader = kysim::HeaderV3Bytes(fields);
    auto camera = Open(config);
    kytest::FailSensorWrite(*device_, c.reg, c.fault);
    kytest::LogCapture capture({SdkLogger()});

    std::string id = "unchanged";
    EXPECT_EQ(-1, camera->GetSensorUniqueID(id));
    EXPECT_EQ("unchanged", id);
    EXPECT_TRUE(capture.Contains(spdlog::level::err,
                                 fmt::format("ZTI Camera: GetSensorUniqueID AdvWriteSensorRegister Fail! "
                                             "Sensor Reg=0x{:x}, Data=0x{:x}",
                                             c.reg, c.value)));
    EXPECT_FALSE(capture.Contains(spdlog::level::debug, "GetUniqueSensorID Success!"));
    for (uint16_t asked : Isp().WrittenValues(0x60A2)) {
      EXPECT_FALSE(asked >= 0x34C0 && asked <= 0x34CE) << "fuse register 0x" << std::hex << asked << " read";
    }
    const auto sensorWrites = device_->Sensor()->Writes();
    EXPECT_EQ(c.reg == 0x304A ? 1u : 0u, sensorWrites.size()) << "the second write only after the first";
    EXPECT_FALSE(device_->Sensor()->FuseIdReadOut());
    // The first 500 ms wait comes before the start writes and still happens; the second, which
    // waits for the read-out, does not.
    EXPECT_EQ(std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)}, sleeps_)
        << "no wait for a read-out never started";

    // The same failure inside an upgrade whose file carries no id of its own either.
    device_->Extension()->SetRequestHook(nullptr);
    Isp().SetAdvancedI2cBusy(0);
    kytest::FailSensorWrite(*device_, c.reg, c.fault);
    kysim::HeaderV3Fields fileFields;
    fileFields.sensorFuseId = kFilesId;
    fileFields.fixChecksum = 0xFFFF;
    // The upgrade file is a version 3 header with its own id and an erased checksum, padded to 300
    // bytes of 0x5A.
    std::vector<uint8_t> image = kysim::HeaderV3Bytes(fileFields);
    image.resize(300, 0x5A);
    const std::string path = dir.Write("bootdata.bin", std::string(image.begin(), image.end())).string();
    capture.Clear();
    // The upgrade still returns 0: a failed id read only logs a warning and leaves the file's id
    // in place.
    EXPECT_EQ(0, camera->UpgradeSensorFW(path, [](int) {}));
    EXPECT_TRUE(capture.Contains(spdlog::level::warn, "] Get Unique Sensor ID Fail!"));
    EXPECT_FALSE(capture.Contains(spdlog::level::info, "] Get Unique Sensor ID: "));
    const std::vector<uint8_t> header = device_->ModuleEeprom()->Dump(0, 125);
    EXPECT_TRUE(std::equal(kFilesId.begin(), kFilesId.end(), header.begin() + 5)) << "the file's id kept";
    // The header checksum covers bytes 0 to 100 and is stored low byte first at 101 and 102, with
    // the file's id at bytes 5 to 20.
    EXPECT_EQ(kysim::HeaderChecksum(header.data(), 101), header[101] | header[102] << 8);
  }
}

TEST_F(KxAP1302Test, ASleepingProcessorIsWokenFirst) {
  // Zero and three reads before the processor wakes, or -1 for one that never wakes.
  for (int wakeReads : {0, 3, -1}) {
    SCOPED_TRACE(wakeReads);
    kysim::SimulatedSystem::Instance().Reset();
    sleeps_.clear();
    kysim::CameraConfig config = Config();
    config.bootDataHeader = std::vector<uint8_t>{};
    auto camera = Open(config);
    Isp().SetStandby(true);
    Isp().SetWakeReads(wakeReads);
    kytest::LogCapture capture({SdkLogger()});
    std::string id;
    // A processor that stays asleep is tried anyway; this one still runs its engine.
    ASSERT_EQ(0, camera->GetSensorUniqueID(id));
    EXPECT_EQ(Hex(config.sensorUniqueId), id);
    // Exactly one wake write, 0x0380 to 0x601A, in all three cases.
    EXPECT_EQ((std::vector<uint16_t>{0x0380}), Isp().WrittenValues(0x601A));
    if (wakeReads >= 0) {
      EXPECT_TRUE(capture.Contains(spdlog::level::info, "ZTI Camera: GetSensorUniqueID Wake Sensor Up Success!"));
    } else {
      EXPECT_TRUE(capture.Contains(spdlog::level::err, "ZTI Camera: GetSensorUniqueID Wake Sensor Up Fail!"));
      // Ten state reads 5 ms apart, then the two waits of the read-out.
      std::vector<std::chrono::milliseconds> expected(10, std::chrono::milliseconds(5));
      expected.push_back(std::chrono::milliseconds(500));
      expected.push_back(std::chrono::milliseconds(500));
      EXPECT_EQ(expected, sleeps_);
    }
  }
}

TEST_F(KxAP1302Test, AProcessorThatNeverAnswersIsGivenFiftyReads) {
  kysim::CameraConfig config = Config();
  config.bootDataHeader = std::vector<uint8_t>{};
  auto camera = Open(config);
  // Requests made during Open are cleared so only those of this call are counted.
  device_->Extension()->ClearRequests();
  device_->Extension()->AddFault({false, kRegisterSelector, kysim::kRequestStalled, -1});
  kytest::LogCapture capture({SdkLogger()});
  std::string id = "unchanged";
  EXPECT_EQ(-1, camera->GetSensorUniqueID(id));
  EXPECT_EQ("unchanged", id);
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "ZTI Camera: GetSensorUniqueID Check ISP ID Fail!"));
  // Fifty chip id reads with a 10 ms wait between each pair, hence 49 waits and none after the
  // last.
  EXPECT_EQ(std::vector<std::chrono::milliseconds>(49, std::chrono::milliseconds(10)), sleeps_);
  int registerReads = 0;
  for (const auto& request : device_->Extension()->Requests()) {
    if (!request.set && request.selector == kRegisterSelector) ++registerReads;
  }
  EXPECT_EQ(50, registerReads);
}

// ---- the transaction over a bare bus -------------------------------------------------

// Answers reads from a table (0 elsewhere: the engine idle), records the writes
// tried, fails the write of one index, and notes every access made while
// another thread could have taken the transaction lock.
class FakeAp1302Bus : public Ap1302Bus {
 public:
  // std::map::operator[] inserts 0 for an unset register, which reads as the engine idle.
  int ReadRegister(uint16_t reg, uint16_t& value) override {
    NoteAccess();
    value = registers[reg];
    return 0;
  }
  // The failing write is still recorded before -1 is returned, so a failing index n leaves n + 1
  // writes in the log.
  int WriteRegister(uint16_t reg, uint16_t value) override {
    NoteAccess();
    writes.push_back({reg, value});
    return static_cast<int>(writes.size()) - 1 == failingWrite ? -1 : 0;
  }
  // The helper never uses the tunnel.
  int TunnelRead(uint16_t, uint16_t, uint8_t*) override { return -1; }
  int TunnelWrite(uint16_t, uint8_t, const uint8_t*) override { return -1; }
  // The same mutex NoteAccess probes; KxAP1302 is expected to hold it across the whole
  // transaction.
  std::recursive_mutex& TransactionMutex() override { return mutex; }
  int GetHeaderVersion(uint8_t* /*version*/) override { return -1; }
  int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& /*header*/) override { return -1; }
  int GetUSBFirmwareVersion(std::string& /*version*/) override { return -1; }
  const std::string& DeviceName() const override { return name; }

  std::map<uint16_t, uint16_t> registers;
  Writes writes;
  int failingWrite = -1;
  int unlockedAccesses = 0;
  std::recursive_mutex mutex;
  std::string name = "Bench ISP";

 private:
  // std::recursive_mutex is owned per thread, so try_lock from a helper thread fails while the
  // caller holds it; get() waits for that answer, and a successful try_lock means this access ran
  // without the lock held.
  void NoteAccess() {
    const bool takenElsewhere = std::async(std::launch::async, [this] {
                                  if (!mutex.try_lock()) return false;
                                  mutex.unlock();
                                  return true;
                                }).get();
    // takenElsewhere is true when the helper did get the lock, that is, when the caller was not
    // holding it.
    if (takenElsewhere) ++unlockedAccesses;
  }
};

TEST(KxAP1302BusTest, TransactionsHoldTheLockThroughoutAndEndAtAFailedWrite) {
  struct Case {
    bool write;
    int failingWrite;  // -1: none fails
  };
  std::vector<Case> cases;
  for (bool write : {false, true}) {
    // Sixteen cases: each direction with no failing write and with each of the seven sequence
    // writes failing in turn.
    for (int failing = -1; failing < 7; ++failing) cases.push_back({write, failing});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.write ? "write" : "read") + ", failing write " + std::to_string(c.failingWrite));
    FakeAp1302Bus bus;
    // The chip id answers 0x0265 so the read's processor check passes, and the data register
    // answers 0xBEEF as the sensor word.
    bus.registers[ap1302::kChipIdRegister] = 0x0265;
    bus.registers[ap1302::kAdvI2cData] = 0xBEEF;
    bus.failingWrite = c.failingWrite;
    kytest::LogCapture capture({SdkLogger()});
    KxAP1302 ap1302(bus);
    uint16_t value = 0x5555;
    const int result = c.write ? ap1302.AP1302SensorRegisterWrite(0x6C, 0x3012, 0x0C0D)
                               : ap1302.AP1302SensorRegisterRead(0x6C, 0x3012, value);

    // No register access may happen outside the transaction lock, in any case, even one that stops
    // early.
    EXPECT_EQ(0, bus.unlockedAccesses);
    const auto sequence = c.write ? ap1302::SensorWriteSequence(0x6C, 0x3012, 0x0C0D)
                                  : ap1302::SensorReadSequence(0x6C, 0x3012);
    // Worked case: failingWrite 2 means writes 0, 1 and 2 were tried and recorded, so tried is 3;
    // with no failure the whole sequence is expected.
    const size_t tried = c.failingWrite < 0 ? sequence.size() : static_cast<size_t>(c.failingWrite) + 1;
    Writes expected;
    for (size_t i = 0; i < tried; ++i) expected.emplace_back(sequence[i].reg, sequence[i].value);
    // Nothing after a lost write: above all not the command that starts the engine.
    EXPECT_EQ(expected, bus.writes);
    if (c.failingWrite < 0) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(c.write ? 0x5555 : 0xBEEF, value);
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(0x5555, value);
      // The error names the device, the operation and the register of the write that failed, taken
      // from the same sequence.
      EXPECT_TRUE(capture.Contains(spdlog::level::err,
                                   fmt::format("Bench ISP: {} Write ISP Reg:0x{:x} Fail!",
                                               c.write ? "AP1302SensorRegisterWrite" : "AP1302SensorRegisterRead",
                                               sequence[static_cast<size_t>(c.failingWrite)].reg)));
    }
  }
}

}  // namespace
