// The simulated image processor behind a maker camera's extension unit: one
// register file on every path, its state register, frame counter and time
// stamp, and the advanced-I2C engine with the image sensor behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "extension_unit_host.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"

namespace {

using kysim::CameraKind;
using namespace std::chrono_literals;

// Each test gets a freshly reset simulated system with one default ZTI camera. TearDown resets it
// again, so no camera outlives its test in the shared instance.
class ImageProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    Plug(kysim::CameraConfig::Default(CameraKind::ZTI));
  }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Replaces the camera and everything derived from it. host_ is an optional so that emplace can
  // rebuild the host on the new camera's extension unit.
  void Plug(const kysim::CameraConfig& config) {
    camera_ = kysim::SimulatedSystem::Instance().PlugCamera(config);
    isp_ = camera_->Isp();
    host_.emplace(camera_->Extension());
  }

  // A sensor register read as the host runs it over selector 5: bus poll,
  // set-up, command, status poll, result.
  std::optional<uint16_t> SensorRead(uint8_t id, uint16_t reg, int polls = 21) {
    // Waits for the engine before loading it. A bus that never goes idle yields nullopt without
    // anything being written.
    if (!Idle(polls)) return std::nullopt;
    host_->WriteRegister(0x60A8, 0x0000);
    host_->WriteRegister(0x60AA, 0x0002);
    // The device id goes into the low byte under 0x0300.
    host_->WriteRegister(0x60A0, static_cast<uint16_t>(0x0300 | id));
    host_->WriteRegister(0x60A2, reg);
    host_->WriteRegister(0x60A4, 0x0000);
    // 0x60A6 is loaded with 0x60A4, the register the result is read from once the engine is idle
    // again.
    host_->WriteRegister(0x60A6, 0x60A4);
    host_->WriteRegister(0x60AC, 0x6032);
    // The result is read only after a second idle wait. Before the transaction completes, 0x60A4
    // still holds the zero written above.
    if (!Idle(polls)) return std::nullopt;
    return host_->Register(0x60A4);
  }

  // The same sequence for a write: the value goes into 0x60A2, 0xF300 with the id into 0x60A4, the
  // sensor register into 0x60A6, and the command is 0x0301. A true result means only that the
  // engine went idle. A nacked write still returns true and leaves 0x0008 in 0x60AC.
  bool SensorWrite(uint8_t id, uint16_t reg, uint16_t value, int polls = 20) {
    if (!Idle(polls)) return false;
    host_->WriteRegister(0x60A8, 0x0000);
    host_->WriteRegister(0x60AA, 0x0002);
    host_->WriteRegister(0x60A0, 0x0000);
    host_->WriteRegister(0x60A2, value);
    host_->WriteRegister(0x60A4, static_cast<uint16_t>(0xF300 | id));
    host_->WriteRegister(0x60A6, reg);
    host_->WriteRegister(0x60AC, 0x0301);
    return Idle(polls);
  }

  // Polls the status up to polls times and counts each read into statusReads_. Only the low three
  // bits mean busy, so the error bit 0x0008 still counts as idle: a failed transaction ends rather
  // than hangs.
  bool Idle(int polls) {
    for (int i = 0; i < polls; ++i) {
      ++statusReads_;
      if ((host_->Register(0x60AC) & 7) == 0) return true;
    }
    return false;
  }

  std::shared_ptr<kysim::CameraDevice> camera_;
  std::shared_ptr<kysim::ImageProcessor> isp_;
  std::optional<kytest::ExtensionUnitHost> host_;
  // The total number of status polls since a test last set it to zero.
  // EngineBusyTimesCountStatusReads compares it for each case.
  int statusReads_ = 0;
};

// ---- One register file

TEST_F(ImageProcessorTest, SelectorFiveAndTheTunnelReachTheSameRegisters) {
  // A value is written through selector 5 and read back through the I2C tunnel to device 0x3D,
  // then another goes the other way round. isp_ sees both.
  ASSERT_EQ(S_OK, host_->WriteRegister(0x7000, 0x0800));
  EXPECT_EQ(0x0800, host_->I2cWord(0x3D, 2, 0x7000));
  ASSERT_EQ(S_OK, host_->I2cWriteWord(0x3D, 2, 0x2024, 0x411A));
  EXPECT_EQ(0x411A, host_->Register(0x2024));
  EXPECT_EQ(0x411A, isp_->Word(0x2024));
  // WrittenValues records what the host wrote to a register: one entry for this single write.
  EXPECT_EQ((std::vector<uint16_t>{0x0800}), isp_->WrittenValues(0x7000));
  // Register 0x0000 reads 0x0265 here, as it does through the ZTS module window.
  EXPECT_EQ(0x0265, host_->Register(0x0000));
}

TEST_F(ImageProcessorTest, OnZtsTheModuleWindowIsTheOnlyWayToTheProcessor) {
  Plug(kysim::CameraConfig::Default(CameraKind::ZTS));
  ASSERT_NE(nullptr, isp_);
  // On ZTS the processor sits behind I2C device 0x48 with 32-bit addresses of 0xF0000000 plus the
  // register, so 0xF0001234 reaches register 0x1234.
  ASSERT_EQ(S_OK, host_->I2cWriteWord(0x48, 4, 0xF0001234u, 0xBEEF));
  EXPECT_EQ(0xBEEF, isp_->Word(0x1234));
  EXPECT_EQ(0x0265, host_->I2cWord(0x48, 4, 0xF0000000u));
  // No processor on the controller's own bus.
  uint16_t value = 0;
  EXPECT_EQ(kysim::kRequestStalled, host_->ReadRegister(0x0000, &value));
  EXPECT_EQ(kysim::kRequestStalled, host_->I2cWriteWord(0x3D, 2, 0x7000, 1));
}

TEST_F(ImageProcessorTest, ProcessorOwnRegistersIgnoreHostWrites) {
  // Three frames come first, so the counter and the time stamp hold non-zero values that a write
  // could visibly change.
  isp_->AdvanceFrames(3, 10ms);
  for (uint16_t reg : {0x0000, 0x0002, 0x6128, 0x612E}) {
    std::vector<uint8_t> before = isp_->Dump(reg, 2);
    EXPECT_EQ(S_OK, host_->WriteRegister(reg, 0x5A5A)) << reg;
    EXPECT_EQ(before, isp_->Dump(reg, 2)) << reg;
    // The write is accepted and recorded, but the register keeps the processor's own value.
    EXPECT_EQ(std::vector<uint16_t>{0x5A5A}, isp_->WrittenValues(reg)) << reg;
  }
}

TEST_F(ImageProcessorTest, AnI2cDeviceThatDoesNotAcknowledgeStallsTheRequest) {
  // The next two transfers to 0x3D fail: the write and the first read stall, and the third
  // transfer goes through.
  camera_->I2c().FailTransfers(0x3D, 2);
  uint16_t value = 0;
  EXPECT_EQ(kysim::kRequestStalled, host_->WriteRegister(0x7000, 0x1000));
  EXPECT_EQ(kysim::kRequestStalled, host_->ReadRegister(0x7000, &value));
  EXPECT_EQ(S_OK, host_->ReadRegister(0x7000, &value));
  EXPECT_EQ(0x0000, value);  // the refused write changed nothing

  // A count of -1 makes every transfer fail, during which I2cWord yields 0xDEAD. A count of 0
  // lifts the fault.
  camera_->I2c().FailTransfers(0x3D, -1);
  EXPECT_EQ(0xDEAD, host_->I2cWord(0x3D, 2, 0x7000));
  camera_->I2c().FailTransfers(0x3D, 0);
  EXPECT_EQ(0x0000, host_->I2cWord(0x3D, 2, 0x7000));

  // Without the device even selector-5 reads stall, as the earlier faults on 0x3D already showed
  // for selector 5.
  camera_->I2c().Detach(0x3D);
  EXPECT_EQ(kysim::kRequestStalled, host_->ReadRegister(0x0000, &value));
}

TEST_F(ImageProcessorTest, AFailingRegisterReadStallsOnlyReadsThatCoverIt) {
  ASSERT_EQ(S_OK, host_->WriteRegister(0x00F4, 0x0012));
  // The fault is tied to the register. It persists over reads until ClearReadFaults, a read of the
  // next word 0x00F6 is unaffected, and writes to 0x00F4 still land, as 0x0034 shows after
  // clearing.
  isp_->FailReads(0x00F4);
  uint16_t value = 0;
  EXPECT_EQ(kysim::kRequestStalled, host_->ReadRegister(0x00F4, &value));
  EXPECT_EQ(kysim::kRequestStalled, host_->ReadRegister(0x00F4, &value)) << "until cleared";
  EXPECT_EQ(S_OK, host_->ReadRegister(0x00F6, &value));
  EXPECT_EQ(S_OK, host_->WriteRegister(0x00F4, 0x0034));
  isp_->ClearReadFaults();
  EXPECT_EQ(S_OK, host_->ReadRegister(0x00F4, &value));
  EXPECT_EQ(0x0034, value);
}

// ---- Frame counter and time stamp

TEST_F(ImageProcessorTest, FramesAdvanceTheCounterAndTheTimeStamp) {
  camera_->FrameDelivered(500ms);
  camera_->FrameDelivered(500ms);
  camera_->FrameDelivered(500ms);
  // The frame count sits in the high byte of 0x0002, so three frames read 0x0300.
  EXPECT_EQ(0x0300, host_->Register(0x0002));
  std::vector<uint8_t> stamp;
  // Eight big-endian bytes from 0x6128. The first four hold whole seconds, here 1. The last four
  // hold the fraction in units of 2^-32 s, where 0x80000000 is one half.
  ASSERT_EQ(S_OK, host_->I2cRead(0x3D, 2, 0x6128, 8, &stamp));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x80, 0, 0, 0}), stamp);  // 1.5 s

  isp_->AdvanceFrames(1, 20ms);  // 0.02 s is 85899345.92 units of 2^-32 s
  // A fraction of 0.52 s is 0.52 × 2^32 = 2233382993.92, which truncates to 0x851EB851, split over
  // 0x612C (high half) and 0x612E (low half).
  EXPECT_EQ(0x851EB851u, (static_cast<uint32_t>(isp_->Word(0x612C)) << 16) | isp_->Word(0x612E));
  EXPECT_NEAR(1.52, isp_->TimestampSeconds(), 1e-9);

  // Four frames so far plus 300 is 304, which wraps to 48 in eight bits.
  isp_->AdvanceFrames(300, 1ms);  // the 8-bit counter wraps
  EXPECT_EQ(static_cast<uint8_t>(4 + 300), isp_->FrameCount());
}

TEST_F(ImageProcessorTest, ResetBitsClearTheirCounterOnceAndClearThemselves) {
  struct Case {
    uint16_t written;
    uint8_t frames;
    bool timestampZero;
  };
  // In the high byte of 0x6126, 0x01 clears the time stamp, 0x02 clears the frame counter and 0x03
  // clears both. Each case starts from a full reset followed by five one-second frames, so values
  // left untouched read 5 and 5.0.
  for (Case c : {Case{0x0100, 5, true}, Case{0x0200, 0, false}, Case{0x0305, 0, true}, Case{0x0005, 5, false}}) {
    ASSERT_EQ(S_OK, host_->WriteRegister(0x6126, 0x0300));
    isp_->AdvanceFrames(5, 1s);
    ASSERT_EQ(S_OK, host_->WriteRegister(0x6126, c.written)) << c.written;
    EXPECT_EQ(c.frames, isp_->FrameCount()) << c.written;
    EXPECT_EQ(c.timestampZero ? 0.0 : 5.0, isp_->TimestampSeconds()) << c.written;
    // The reset bits read back as zero, leaving only the low byte.
    EXPECT_EQ(c.written & 0x00FF, host_->Register(0x6126)) << c.written;
  }
  // A later read-modify-write of one bit does not repeat the other reset.
  ASSERT_EQ(S_OK, host_->WriteRegister(0x6126, 0x0200));
  isp_->AdvanceFrames(2, 1s);
  uint16_t reset = host_->Register(0x6126);
  // Because 0x0200 already reads back as zero, OR-ing in 0x0100 clears only the time stamp, and
  // the two frames counted since then stay.
  ASSERT_EQ(S_OK, host_->WriteRegister(0x6126, reset | 0x0100));
  EXPECT_EQ(2, isp_->FrameCount());
  EXPECT_EQ(0.0, isp_->TimestampSeconds());
}

// ---- Standby and wake

TEST_F(ImageProcessorTest, WakeCommandClearsStandbyAfterTheChosenNumberOfReads) {
  struct Case {
    int wakeReads;
    int readsShowingStandby;  // of ten reads after the wake command
  };
  // A wake-read count of N keeps the standby bit 0x0200 of 0x601A visible for the first N reads
  // after the wake command 0x0380. A count of -1 never wakes, so all ten reads show the bit and
  // Standby() stays true.
  for (Case c : {Case{0, 0}, Case{3, 3}, Case{-1, 10}}) {
    isp_->SetStandby(true);
    isp_->SetWakeReads(c.wakeReads);
    EXPECT_NE(0, host_->Register(0x601A) & 0x0200);
    ASSERT_EQ(S_OK, host_->WriteRegister(0x601A, 0x0380));
    int standby = 0;
    for (int i = 0; i < 10; ++i) standby += (host_->Register(0x601A) & 0x0200) != 0;
    EXPECT_EQ(c.readsShowingStandby, standby) << c.wakeReads;
    EXPECT_EQ(c.wakeReads >= 0, !isp_->Standby()) << c.wakeReads;
  }
}

// ---- Advanced-I2C engine and sensors

TEST_F(ImageProcessorTest, SensorReadsAnswerTheChipIdOfTheConfiguredSensorOnly) {
  // The default ZTI camera has its sensor at id 0x6C, answering chip id 0x2557 at register 0x3000.
  EXPECT_EQ(0x2557, SensorRead(0x6C, 0x3000));
  // Nobody at 0x20: the transaction ends with the error bit and no result.
  EXPECT_EQ(0x0000, SensorRead(0x20, 0x3000));
  // The status holds 0x0008 alone: the error bit with the busy bits clear. That is why Idle
  // returns true and the read yields 0 rather than nullopt.
  EXPECT_EQ(0x0008, isp_->Word(0x60AC));

  auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
  config.sensorI2cId = 0x20;
  config.sensorChipId = 0x0356;
  // Replugging with another id and chip id moves the sensor, so only 0x20 answers now.
  Plug(config);
  EXPECT_EQ(0x0356, SensorRead(0x20, 0x3000));
  EXPECT_EQ(0x0000, SensorRead(0x6C, 0x3000));
  ASSERT_NE(nullptr, camera_->Sensor());
  EXPECT_EQ(0x0356, camera_->Sensor()->ChipId());
}

TEST_F(ImageProcessorTest, EngineBusyTimesCountStatusReads) {
  struct Case {
    int busy;
    int latency;
    std::optional<uint16_t> result;
    int statusReads;
  };
  // Busy N makes the first N status polls before the command read busy, and latency L makes the L
  // polls after it read busy. Reads counted: 1 + 1 at rest, 4 + 1 + 1 = 6 for busy 4, 1 + 5 + 1 =
  // 7 for latency 5, and 2 + 1 + 3 + 1 = 7 for both. Busy -1 uses all 21 polls of the first wait.
  // Latency 21 outlasts the 21 polls after the command, giving 1 + 21 = 22.
  for (Case c : {Case{0, 0, 0x2557, 2}, Case{4, 0, 0x2557, 6}, Case{0, 5, 0x2557, 7}, Case{2, 3, 0x2557, 7},
                 Case{-1, 0, std::nullopt, 21}, Case{0, 21, std::nullopt, 22}}) {
    isp_->SetAdvancedI2cBusy(c.busy);
    isp_->SetAdvancedI2cLatency(c.latency);
    statusReads_ = 0;
    EXPECT_EQ(c.result, SensorRead(0x6C, 0x3000)) << c.busy << "/" << c.latency;
    EXPECT_EQ(c.statusReads, statusReads_) << c.busy << "/" << c.latency;
    // Busy is cleared after each case, and latency is set afresh at the top of the next one.
    isp_->SetAdvancedI2cBusy(0);
  }
}

TEST_F(ImageProcessorTest, ResultLandsOnlyWhenTheTransactionCompletes) {
  // The next two status reads after the command show busy. Reads of the result register do not
  // count toward them.
  isp_->SetAdvancedI2cLatency(2);
  host_->WriteRegister(0x60A0, 0x036C);
  host_->WriteRegister(0x60A2, 0x3000);
  host_->WriteRegister(0x60A4, 0x0000);
  host_->WriteRegister(0x60A6, 0x60A4);
  host_->WriteRegister(0x60AC, 0x6032);
  // Before completion, the result register still holds the 0 the host wrote.
  EXPECT_EQ(0x0000, host_->Register(0x60A4));
  EXPECT_EQ(0x0001, host_->Register(0x60AC));
  EXPECT_EQ(0x0001, host_->Register(0x60AC));
  EXPECT_EQ(0x0000, host_->Register(0x60A4));
  EXPECT_EQ(0x0000, host_->Register(0x60AC));
  // Only after status has read idle does the chip id land in 0x60A4.
  EXPECT_EQ(0x2557, host_->Register(0x60A4));
}

TEST_F(ImageProcessorTest, SensorWritesReachTheSensorAndANackingSensorFails) {
  auto sensor = camera_->Sensor();
  ASSERT_TRUE(SensorWrite(0x6C, 0x3012, 0x0456));
  EXPECT_EQ(0x0456, sensor->Register(0x3012));
  EXPECT_EQ(0x0456, SensorRead(0x6C, 0x3012));
  // The chip id is read-only.
  ASSERT_TRUE(SensorWrite(0x6C, 0x3000, 0x1111));
  EXPECT_EQ(0x2557, sensor->Register(0x3000));
  // Both writes reach the sensor's log, including the one to 0x3000 that the sensor ignored.
  EXPECT_EQ(2u, sensor->Writes().size());

  // The sensor nacks only the next transfer. That write fails with the error bit, the register
  // keeps 0x0456, and SensorWrite still reports true because the busy bits are clear.
  isp_->SensorBus().FailTransfers(0x6C, 1);
  ASSERT_TRUE(SensorWrite(0x6C, 0x3012, 0x0789));
  EXPECT_EQ(0x0008, isp_->Word(0x60AC));
  EXPECT_EQ(0x0456, sensor->Register(0x3012));
  ASSERT_TRUE(SensorWrite(0x6C, 0x3012, 0x0789));
  EXPECT_EQ(0x0000, isp_->Word(0x60AC));  // the next command clears the error
  EXPECT_EQ(0x0789, sensor->Register(0x3012));
}

TEST_F(ImageProcessorTest, FuseWordsAppearAfterTheReadoutAtTheChipsBase) {
  const std::array<uint8_t, 16> id = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  struct Case {
    uint16_t chipId;
    uint16_t base;
  };
  // The fuse base depends on the chip id: 0x34C0 for 0x2557 and 0x0F56, and 0x3800 for 0x0356.
  for (Case c : {Case{0x2557, 0x34C0}, Case{0x0F56, 0x34C0}, Case{0x0356, 0x3800}}) {
    auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
    config.sensorChipId = c.chipId;
    config.sensorUniqueId = id;
    Plug(config);
    EXPECT_EQ(0x0000, SensorRead(0x6C, c.base)) << c.chipId;  // before the readout
    // These two writes start the readout. Before them, the fuse words read 0.
    ASSERT_TRUE(SensorWrite(0x6C, 0x304C, 0x0100));
    ASSERT_TRUE(SensorWrite(0x6C, 0x304A, 0x0210));
    // The highest fuse register holds the id's first word.
    EXPECT_EQ(0x0011, SensorRead(0x6C, c.base + 14)) << c.chipId;
    // The 16-byte id fills eight words from the top down, two bytes a word with the high byte
    // first: base + 14 holds bytes 0 and 1, base + 12 holds bytes 2 and 3, and base holds the last
    // pair, 0xEEFF.
    EXPECT_EQ(0x2233, SensorRead(0x6C, c.base + 12)) << c.chipId;
    EXPECT_EQ(0xEEFF, SensorRead(0x6C, c.base)) << c.chipId;
  }
}

TEST_F(ImageProcessorTest, CameraWithoutASensorAnswersAtNoId) {
  auto config = kysim::CameraConfig::Default(CameraKind::ZTI);
  // A sensor id of 0 plugs no sensor at all.
  config.sensorI2cId = 0;
  Plug(config);
  EXPECT_EQ(nullptr, camera_->Sensor());
  // Every id, including the former default 0x6C, ends with the error bit and reads 0.
  for (uint8_t id : {0x20, 0x6C, 0x6E}) EXPECT_EQ(0x0000, SensorRead(id, 0x3000)) << int(id);
}

}  // namespace
