#include "simulator/image_processor.h"

#include <algorithm>
#include <utility>

namespace kysim {

namespace {

struct RegisterValue {
  uint16_t reg;
  uint16_t value;
};

// Controls in the processor's own encodings (4.12, 8.8, codes).
constexpr RegisterValue kStartValues[] = {
    {kIspChipIdRegister, kIspChipId},
    {kIspWidthRegister, 1920},
    {kIspHeightRegister, 1080},
    {kIspFrameRateRegister, 0x1E00},  // 30 frames per second
    {0x2024, 0x0000},  // exposure minimum, microseconds: high, low
    {0x2026, 100},
    {0x2028, 0x0000},  // exposure maximum
    {0x202A, 33333},
    {0x00E8, 0x0000},  // current exposure
    {0x00EA, 33333},
    {0x00F4, 0x0001},  // current gain
    {0x5002, 0x029C},  // exposure mode: automatic
    {0x500C, 0x0000},  // exposure time
    {0x500E, 33333},
    {0x5006, 0x0100},  // gain 1
    {0x501A, 0x0000},  // backlight compensation
    {0x5100, 0x115F},  // white balance: automatic
    {0x510A, 5000},    // white-balance temperature
    {0x7000, 0x0000},  // brightness
    {0x7002, 0x0000},  // contrast
    {0x7006, 0x1000},  // saturation 1.0
    {0x700A, 0x2333},  // gamma 2.2
    {0x700C, 0x0000},  // denoise
    {0x7010, 0x0000},  // sharpness
    {0x1010, 0x0100},  // digital zoom 1.0
    {0x118C, 0x0080},  // pan: centred
    {0x118E, 0x0080},  // tilt: centred
    {0x1016, 0x0000},  // special effect
    {0x100C, 0x0000},  // flip
    {0x1018, 0x4455},  // JPEG quality 85
    {0x5440, 0x0000},  // flicker mode
    {kIspThroughputRegister, 0x8000},  // throughput 512
    {0x52DE, 0x0001},  // eHDR off
    {0x71EA, 0x0021},  // eHDR exposures: minimum 1, maximum 4
    {kIspStateRegister, 0x0000},
};

}  // namespace

uint16_t ImageProcessor::StartWord(uint16_t reg) {
  for (const auto& start : kStartValues) {
    if (start.reg == reg) return start.value;
  }
  return 0;
}

ImageProcessor::ImageProcessor() {
  for (const auto& start : kStartValues) SetWord(start.reg, start.value);
}

std::shared_ptr<ImageSensor> ImageProcessor::AttachSensor(uint8_t id, uint16_t chipId,
                                                          std::array<uint16_t, 8> fuseWords) {
  auto sensor = std::make_shared<ImageSensor>(chipId, fuseWords);
  sensorBus_.Attach(id, sensor);
  return sensor;
}

std::shared_ptr<ImageSensor> ImageProcessor::Sensor(uint8_t id) const {
  return std::dynamic_pointer_cast<ImageSensor>(sensorBus_.Device(id));
}

void ImageProcessor::SetStandby(bool standby) {
  std::lock_guard lock(DeviceMutex());
  uint16_t state = Word(kIspStateRegister);
  SetWord(kIspStateRegister, standby ? state | kIspStandbyBit : state & ~kIspStandbyBit);
  waking_ = false;
}

bool ImageProcessor::Standby() const { return (Word(kIspStateRegister) & kIspStandbyBit) != 0; }

void ImageProcessor::SetWakeReads(int reads) {
  std::lock_guard lock(DeviceMutex());
  wakeReads_ = reads;
}

void ImageProcessor::SetAdvancedI2cBusy(int reads) {
  std::lock_guard lock(DeviceMutex());
  busyReads_ = reads;
}

void ImageProcessor::SetAdvancedI2cLatency(int reads) {
  std::lock_guard lock(DeviceMutex());
  latency_ = reads < 0 ? 0 : reads;
}

void ImageProcessor::StartStream(const StreamFormat& format) {
  std::lock_guard lock(DeviceMutex());
  SetWord(kIspWidthRegister, format.width);
  SetWord(kIspHeightRegister, format.height);
  SetWord(kIspPixelFormatRegister, static_cast<uint16_t>((Word(kIspPixelFormatRegister) & 0xFF00) | format.pixelCode));
  // Written as the host writes the rate: whole frames, no fraction.
  SetWord(kIspFrameRateRegister, static_cast<uint16_t>(format.framesPerSecond << 8));
  // A 10-bit field: faster streams than it holds report its top.
  const uint16_t throughput = static_cast<uint16_t>(std::min<uint32_t>(format.throughput, 0x3FF));
  SetWord(kIspThroughputRegister, static_cast<uint16_t>((throughput << 6) | (Word(kIspThroughputRegister) & 0x3F)));
}

void ImageProcessor::AdvanceFrames(uint32_t frames, std::chrono::nanoseconds frameDuration) {
  std::lock_guard lock(DeviceMutex());
  StepFrameCount(kIspFrameCountRegister, frames);
  AdvanceTimestamp(kIspTimestampRegister, frameDuration * frames);
}

uint8_t ImageProcessor::FrameCount() const { return static_cast<uint8_t>(Word(kIspFrameCountRegister) >> 8); }

double ImageProcessor::TimestampSeconds() const { return TimestampAt(kIspTimestampRegister); }

bool ImageProcessor::IsReadOnly(uint32_t address) const {
  // Chip id, frame counter and time stamp belong to the processor.
  return address < kIspFrameCountRegister + 2 ||
         (address >= kIspTimestampRegister && address < kIspTimestampRegister + 8u);
}

void ImageProcessor::BeforeRead(uint32_t reg) {
  if (reg == kIspStateRegister && waking_) {
    if (wakeRemaining_ == 0) {
      SetWord(kIspStateRegister, Word(kIspStateRegister) & ~kIspStandbyBit);
      waking_ = false;
    } else if (wakeRemaining_ > 0) {
      --wakeRemaining_;
    }
  } else if (reg == kAdvI2cCommand) {
    SetWord(kAdvI2cCommand, EngineStatus());
  }
}

void ImageProcessor::AfterWrite(uint32_t reg, uint16_t value) {
  switch (reg) {
    case kIspStateRegister:
      // The wake command itself carries the standby bit; it clears once the processor is up.
      waking_ = value == kIspWakeCommand;
      wakeRemaining_ = wakeReads_;
      break;
    case kIspResetRegister:
      // Reset bits act once and clear themselves.
      if ((value & kIspResetTimestampBit) != 0) ResetTimestamp(kIspTimestampRegister);
      if ((value & kIspResetFrameCountBit) != 0) SetWord(kIspFrameCountRegister, 0);
      SetWord(kIspResetRegister, value & ~(kIspResetTimestampBit | kIspResetFrameCountBit));
      break;
    case kAdvI2cCommand:
      StartTransaction(value);
      break;
    default:
      break;
  }
}

void ImageProcessor::StartTransaction(uint16_t command) {
  pendingCommand_ = command;
  pendingReads_ = latency_;
  lastFailed_ = false;
  if (busyReads_ == 0 && pendingReads_ == 0) RunTransaction();
  SetWord(kAdvI2cCommand, pendingCommand_ != 0 ? kAdvI2cStatusBusy : EngineStatus());
}

// Status as a host poll sees it; a transaction completes on the first poll
// after its busy time.
uint16_t ImageProcessor::EngineStatus() {
  if (busyReads_ != 0) {
    if (busyReads_ > 0) --busyReads_;
    return kAdvI2cStatusBusy;
  }
  if (pendingCommand_ != 0) {
    if (pendingReads_ > 0) {
      --pendingReads_;
      return kAdvI2cStatusBusy;
    }
    RunTransaction();
  }
  return lastFailed_ ? kAdvI2cStatusError : 0;
}

void ImageProcessor::RunTransaction() {
  uint16_t command = std::exchange(pendingCommand_, 0);
  uint8_t value[2] = {};
  if (command == kAdvI2cReadCommand) {
    auto id = static_cast<uint8_t>(Word(kAdvI2cReadId));
    lastFailed_ = !sensorBus_.Read(id, Word(kAdvI2cReadReg), 2, value, 2);
    if (!lastFailed_) Load(Word(kAdvI2cTarget), {value[0], value[1]});
  } else if (command == kAdvI2cWriteCommand) {
    auto id = static_cast<uint8_t>(Word(kAdvI2cWriteId));
    uint16_t data = Word(kAdvI2cReadReg);
    value[0] = static_cast<uint8_t>(data >> 8);
    value[1] = static_cast<uint8_t>(data);
    lastFailed_ = !sensorBus_.Write(id, Word(kAdvI2cTarget), 2, value, 2);
  } else {
    lastFailed_ = true;  // not a command the engine knows
  }
}

}  // namespace kysim
