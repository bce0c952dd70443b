/*
 * Reads and writes registers of the sensor behind the AP1302 through the processor's advanced-I2C
 * engine, and uses that to get the sensor's unique fuse id. Each sensor access holds the bus's
 * transaction mutex and waits for the engine to be idle. It then writes a seven-register sequence
 * and waits for idle again; a read also fetches the data register. GetSensorUniqueID first tries
 * the fuse id in the V3 boot-data header and otherwise falls back to ReadFuseId. ReadFuseId wakes
 * the processor from standby, finds which sensor id answers, starts the fuse read-out and joins
 * eight words into 32 hex digits. Each failure returns -1.
 */
#include "core/isp/kx_ap1302.h"

#include "core/util/sdk_sleep.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/logging/sdk_logger.h"
#include "kx_header.h"

namespace {

using namespace ap1302;

constexpr uint16_t kIspChipIdRegister = kChipIdRegister;
constexpr uint16_t kIspStateRegister = kStateRegister;
constexpr uint16_t kIspStandbyBit = kStandbyBit;
constexpr uint16_t kIspWakeCommand = kWakeCommand;

// A read polls the status up to 21 times and a write up to 20, with no sleep between polls.
constexpr int kReadPollLimit = 21;
constexpr int kWritePollLimit = 20;
// Up to 50 chip-id reads, 10 ms apart, which adds up to about 490 ms of waiting before ReadFuseId
// gives up.
constexpr int kIspIdAttempts = 50;
// After the wake command, up to 10 state reads, 5 ms apart.
constexpr int kWakeReads = 10;


}  // namespace

// The command-register write comes last, after the six registers it acts on. The sensor's answer
// is read from kAdvI2cData once the busy bits have cleared.
std::array<ap1302::RegisterValue, 7> ap1302::SensorReadSequence(uint16_t sensorId, uint16_t reg) {
  return {{{0x60A8, 0x0000},
           {0x60AA, 0x0002},
           {0x60A0, static_cast<uint16_t>(sensorId | 0x0300)},
           {0x60A2, reg},
           {kAdvI2cData, 0x0000},
           {0x60A6, kAdvI2cData},
           {kAdvI2cCommand, 0x6032}}};
}

// Unlike the read sequence, the sensor id goes into kAdvI2cData and the register address into
// 0x60A6, while the value is carried in 0x60A2.
std::array<ap1302::RegisterValue, 7> ap1302::SensorWriteSequence(uint16_t sensorId, uint16_t reg, uint16_t value) {
  return {{{0x60A8, 0x0000},
           {0x60AA, 0x0002},
           {0x60A0, 0x0000},
           {0x60A2, value},
           {kAdvI2cData, static_cast<uint16_t>(sensorId | 0xF300)},
           {0x60A6, reg},
           {kAdvI2cCommand, 0x0301}}};
}

KxAP1302::KxAP1302(Ap1302Bus& bus) : bus_(bus) {}

KxAP1302::~KxAP1302() = default;

void KxAP1302::Sleep(std::chrono::milliseconds duration) const { SdkSleep(duration); }

const std::string& KxAP1302::DeviceName() const { return bus_.DeviceName(); }

// Only the success of the read counts; the id it returns is logged but not compared with anything.
bool KxAP1302::CheckIspId(std::string_view operation) {
  uint16_t ispId = 0;
  if (bus_.ReadRegister(kIspChipIdRegister, ispId) != 0) {
    SdkLogger()->error("{}: {} Check ISP ID Fail!", DeviceName(), operation);
    return false;
  }
  SdkLogger()->debug("{}: {} ISP IS WORKING! ISP_ID:0x{:x}", DeviceName(), operation, ispId);
  return true;
}

// Idle means a successful read with every bit of kAdvI2cBusyMask clear. A failed read uses up one
// of the reads. The log argument picks the debug line, and None writes none.
bool KxAP1302::WaitEngineIdle(std::string_view operation, int reads, PollLog log) {
  for (int i = 0; i < reads; ++i) {
    uint16_t status = 0;
    // A status that could not be read is not taken for idle.
    const bool read = bus_.ReadRegister(kAdvI2cCommand, status) == 0;
    if (log == PollLog::Bus) {
      SdkLogger()->debug("{}: {} I2C BUS 1 Check Addr:0x{:x}, Data:0x{:x}", DeviceName(), operation, kAdvI2cCommand,
                         status);
    } else if (log == PollLog::Status) {
      SdkLogger()->debug("{}: {} Check Status Addr:0x{:x}, Data:0x{:x}", DeviceName(), operation, kAdvI2cCommand,
                         status);
    }
    if (read && (status & kAdvI2cBusyMask) == 0) return true;
  }
  return false;
}

// Stops at the first failed write and leaves the remaining registers unwritten.
bool KxAP1302::WriteSequence(std::string_view operation, const RegisterValue* writes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A lost write would start the engine on stale registers, or leave the
    // previous result to be taken for this one.
    if (bus_.WriteRegister(writes[i].reg, writes[i].value) != 0) {
      SdkLogger()->error("{}: {} Write ISP Reg:0x{:x} Fail!", DeviceName(), operation, writes[i].reg);
      return false;
    }
  }
  return true;
}

// Under one lock it runs: chip-id check, idle wait, writes, a second chip-id check, idle wait,
// then the data read. value changes only when all of them succeed.
int KxAP1302::AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value) {
  const std::string_view operation = KX_FUNCTION_BASE_NAME;
  SdkLogger()->debug("{}: {} Sen_SID:0x{:x}, Sen_AddrReg:0x{:x}", DeviceName(), operation, sensorId, reg);
  // One transaction: no other register access of this camera in between.
  std::lock_guard lock(bus_.TransactionMutex());
  if (!CheckIspId(operation)) return -1;
  if (!WaitEngineIdle(operation, kReadPollLimit, PollLog::Bus)) {
    SdkLogger()->error("{}: {} I2C BUS 1 Check Fail!", DeviceName(), operation);
    return -1;
  }
  const auto writes = SensorReadSequence(sensorId, reg);
  if (!WriteSequence(operation, writes.data(), writes.size())) return -1;
  if (!CheckIspId(operation)) return -1;
  if (!WaitEngineIdle(operation, kReadPollLimit, PollLog::Status)) {
    SdkLogger()->error("{}: {} Check Status Fail!", DeviceName(), operation);
    return -1;
  }
  uint16_t result = 0;
  if (bus_.ReadRegister(kAdvI2cData, result) != 0) {
    SdkLogger()->error("{}: {} Read Data Addr:0x{:x} Fail!", DeviceName(), operation, kAdvI2cData);
    return -1;
  }
  value = result;
  return 0;
}

// Unlike the read, it skips the chip-id checks and its polls log nothing.
int KxAP1302::AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value) {
  const std::string_view operation = KX_FUNCTION_BASE_NAME;
  std::lock_guard lock(bus_.TransactionMutex());
  if (!WaitEngineIdle(operation, kWritePollLimit, PollLog::None)) {
    SdkLogger()->error("{}: {} I2C BUS 1 Check Fail!", DeviceName(), operation);
    return -1;
  }
  const auto writes = SensorWriteSequence(sensorId, reg, value);
  if (!WriteSequence(operation, writes.data(), writes.size())) return -1;
  if (!WaitEngineIdle(operation, kWritePollLimit, PollLog::None)) {
    SdkLogger()->error("{}: {} Check Status Fail!", DeviceName(), operation);
    return -1;
  }
  SdkLogger()->debug("{}: {} AdvWriteSensorRegister Success. Sensor Reg=0x{:x}, Data=0x{:x}", DeviceName(), operation,
                     reg, value);
  return 0;
}

int KxAP1302::GetSensorUniqueID(std::string& id) {
  const std::string_view operation = KX_FUNCTION_BASE_NAME;
  uint8_t headerVersion = 0;
  // Only header version 3 is used. A failed version read or any other version goes straight to the
  // sensor read-out.
  if (bus_.GetHeaderVersion(&headerVersion) == 0 && headerVersion == 3) {
    SdkLogger()->debug("{}: {} Check Header V3 SUCCESS!", DeviceName(), operation);
    auto header = std::make_unique<KxHeaderV3>();  // zero-filled
    const bool read = bus_.GetBootdataHeaderV3(header) == 0;
    // A FixChecksum of 0xFFFF, like a failed header read, falls back to reading the sensor.
    const uint16_t fixChecksum = read ? header->FixChecksum : 0;
    if (read && fixChecksum != 0xFFFF) {
      std::string fuseId;
      // Each fuse-ID byte becomes two upper-case hex digits, in stored order: 0x0A, 0xB1 gives
      // "0AB1".
      for (uint8_t byte : header->SensorFuseID) fuseId += fmt::format("{:02X}", byte);
      SdkLogger()->debug("{}: {} Get Header V3 Fuse ID: {}", DeviceName(), operation, fuseId);
      id = fuseId;
      return 0;
    }
    SdkLogger()->warn("{}: {} Check Header V3 Fix Checksum Fail: 0x{:x}", DeviceName(), operation, fixChecksum);
  }
  return ReadFuseId(operation, id);
}

// Its lines carry the name of the operation whose read-out it is.
int KxAP1302::GetSensorUniqueIDFromSensor(std::string& id) { return ReadFuseId("GetSensorUniqueID", id); }

// The mutex is recursive, so the sensor reads and writes below can take it again on this thread
// without deadlocking.
int KxAP1302::ReadFuseId(std::string_view operation, std::string& id) {
  // The fuse read-out started below is read back as one sequence.
  std::lock_guard lock(bus_.TransactionMutex());
  SdkLogger()->debug("{}: {} Continue to read UID from sensor...", DeviceName(), operation);
  uint16_t ispId = 0;
  bool ispAnswered = false;
  for (int attempt = 0; attempt < kIspIdAttempts; ++attempt) {
    // The first attempt runs without a delay.
    if (attempt > 0) Sleep(std::chrono::milliseconds(10));
    if (bus_.ReadRegister(kIspChipIdRegister, ispId) == 0) {
      ispAnswered = true;
      break;
    }
  }
  if (!ispAnswered) {
    SdkLogger()->error("{}: {} Check ISP ID Fail!", DeviceName(), operation);
    return -1;
  }
  SdkLogger()->debug("{}: {} Check ISP ID Success! ISP ID: 0x{:x}", DeviceName(), operation, ispId);

  std::string usbVersion;
  // The version is only logged; whether the read failed is not checked.
  bus_.GetUSBFirmwareVersion(usbVersion);
  SdkLogger()->debug("{}: {} Get USB FW Ver: {}", DeviceName(), operation, usbVersion);

  uint16_t state = 0;
  // The processor is woken only when the state read succeeds and shows the standby bit; a failed
  // state read skips the wake.
  if (bus_.ReadRegister(kIspStateRegister, state) == 0 && (state & kIspStandbyBit) != 0) {
    // The result of this write is not checked; the polling below finds out whether the processor
    // woke.
    bus_.WriteRegister(kIspStateRegister, kIspWakeCommand);
    bool awake = false;
    for (int i = 0; i < kWakeReads && !awake; ++i) {
      Sleep(std::chrono::milliseconds(5));
      awake = bus_.ReadRegister(kIspStateRegister, state) == 0 && (state & kIspStandbyBit) == 0;
    }
    // A sensor still asleep is tried anyway: the id reads below tell.
    if (awake) {
      SdkLogger()->info("{}: {} Wake Sensor Up Success!", DeviceName(), operation);
    } else {
      SdkLogger()->error("{}: {} Wake Sensor Up Fail!", DeviceName(), operation);
    }
  }
  // This 500 ms pause runs whether or not a wake was needed.
  Sleep(std::chrono::milliseconds(500));

  uint16_t sensorId = 0;
  uint16_t chipId = 0;
  // The first candidate whose chip-id register reads as non-zero wins, and a read of 0 counts as
  // no sensor. sensorId 0 also marks "none found", so a zero entry in kSensorIds could never be
  // chosen.
  for (uint16_t candidate : kSensorIds) {
    uint16_t value = 0;
    if (AP1302SensorRegisterRead(candidate, kSensorChipIdRegister, value) == 0 && value != 0) {
      sensorId = candidate;
      chipId = value;
      break;
    }
  }
  if (sensorId == 0) {
    SdkLogger()->error("{}: {} Check Sensor SID Fail!", DeviceName(), operation);
    return -1;
  }
  // Where the fuse words lie depends on the chip id just read.
  const uint16_t fuseBase = FuseBase(chipId);

  // Starts the sensor's fuse read-out into its fuse registers. Without it
  // they hold something else, which would pass for the id.
  for (const RegisterValue& load : {RegisterValue{kSensorOtpRecordRegister, kSensorOtpRecordValue},
                                    RegisterValue{kSensorOtpControlRegister, kSensorOtpControlValue}}) {
    if (AP1302SensorRegisterWrite(sensorId, load.reg, load.value) != 0) {
      SdkLogger()->error("{}: {} AdvWriteSensorRegister Fail! Sensor Reg=0x{:x}, Data=0x{:x}", DeviceName(),
                         operation, load.reg, load.value);
      return -1;
    }
  }
  Sleep(std::chrono::milliseconds(500));

  std::array<uint16_t, 8> words{};
  // Reads the words at fuseBase, fuseBase+2 up to fuseBase+14 and stores them in reverse order.
  // The string therefore starts with the word at the highest address and has 8 x 4 = 32 hex
  // digits.
  for (int j = 0; j < 8; ++j) {
    uint16_t word = 0;
    if (AP1302SensorRegisterRead(sensorId, static_cast<uint16_t>(fuseBase + 2 * j), word) != 0) {
      SdkLogger()->error("{}: {} Read FuseID[{}] Fail", DeviceName(), operation, j);
      return -1;
    }
    words[7 - j] = word;
  }
  std::string fuseId;
  for (uint16_t word : words) fuseId += fmt::format("{:04X}", word);
  SdkLogger()->debug("{}: {} GetUniqueSensorID Success! Sensor UID = {}", DeviceName(), operation, fuseId);
  // id changes only after all eight reads have succeeded.
  id = fuseId;
  return 0;
}
