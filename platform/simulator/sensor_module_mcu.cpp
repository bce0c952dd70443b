/*
 * Simulates the sensor module's control MCU in two modes. In normal mode it is a RegisterDevice
 * whose registers start from kWindowStartValues, and transfers with 4-byte register addresses
 * inside kModuleIspWindow are passed to the image processor on the module's own bus. In
 * boot-strap-loader mode it takes framed packets, checks their length and CRC, runs unlock, mass
 * erase, program and verify commands against a private flash array, and queues one acknowledgement
 * byte and then one reply for the host to read. Leaving the loader copies the firmware version and
 * boot-data header from flash into the registers, but only if the flash changed.
 */
#include "simulator/sensor_module_mcu.h"

#include <algorithm>

#include "simulator/image_processor.h"

namespace kysim {

namespace {

struct RegisterValue {
  uint16_t reg;
  uint16_t value;
};

// The control window in the module's encodings (offset 4.12, offset 8.8, whole-register codes).
constexpr RegisterValue kWindowStartValues[] = {
    {kModuleWidthRegister, 1920},
    {kModuleHeightRegister, 1080},
    {kModuleThroughputRegister, 512},
    {kModuleFrameRateRegister, 30},
    {0x310C, 0x0000},  // exposure minimum, microseconds: high, low
    {0x310E, 100},
    {0x3110, 0x0000},  // exposure maximum
    {0x3112, 33333},
    {0x3116, 0x000C},  // exposure mode: automatic
    {0x3118, 0x0000},  // exposure time
    {0x311A, 33333},
    {0x3124, 0x0001},  // gain 1
    {0x312A, 0x0000},  // current exposure
    {0x312C, 33333},
    {0x312E, 0x0001},  // current gain
    {0x3130, 0x0F00},  // backlight compensation 0
    {0x3136, 0x000F},  // white balance: automatic
    {0x3138, 5000},    // white-balance temperature
    {0x313E, 0x1000},  // brightness 0
    {0x3144, 0x5000},  // contrast 0
    {0x314A, 0x1000},  // saturation 1.0
    {0x3150, 0x2333},  // gamma 2.2
    {0x3156, 0x2000},  // denoise 0
    {0x315C, 0x2000},  // sharpness 0
    {0x3162, 0x0000},  // flip
    {0x3164, 0x0000},  // special effect
    {0x3168, 0x0100},  // digital zoom 1.0
    {0x316E, 0x0080},  // pan: centred
    {0x3170, 0x0080},  // tilt: centred
    {kModuleStateRegister, 0x0100},  // running
    {0x317C, 0x0000},  // flicker mode
    {0x3180, 85},      // JPEG quality
};

}  // namespace

// Registers missing from the table return 0, the same as table entries that hold 0.
uint16_t SensorModuleMcu::StartWord(uint16_t reg) {
  for (const auto& start : kWindowStartValues) {
    if (start.reg == reg) return start.value;
  }
  return 0;
}

// Flash and the loader password start all 0xFF. The version goes both into the registers and into
// flash at the control image address.
SensorModuleMcu::SensorModuleMcu(std::array<uint8_t, 4> firmwareVersion, uint16_t sensorChipId)
    : flash_(kModuleFlashSize, 0xFF) {
  bslPassword_.fill(0xFF);
  SetFirmwareVersion(firmwareVersion);
  SetWord(kModuleSensorChipIdRegister, sensorChipId);
  for (const auto& start : kWindowStartValues) SetWord(start.reg, start.value);
}

void SensorModuleMcu::AttachImageProcessor(std::shared_ptr<ImageProcessor> isp) {
  moduleBus_.Attach(kImageProcessorAddress, std::move(isp));
}

bool SensorModuleMcu::Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  // The mode is checked on every transfer, so switching it takes effect at the next one.
  if (Mode() == ModuleMode::BootStrapLoader) return BootLoaderWrite(reg, regWidth, data, length);
  if (regWidth == 4) {
    // Only the low half of the address is passed on, as a 2-byte register address on the module
    // bus.
    if ((reg & 0xFFFF0000u) != kModuleIspWindow) return false;
    return moduleBus_.Write(kImageProcessorAddress, reg & 0xFFFF, 2, data, length);
  }
  return RegisterDevice::Write(reg, regWidth, data, length);
}

bool SensorModuleMcu::Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) {
  if (Mode() == ModuleMode::BootStrapLoader) return BootLoaderRead(reg, regWidth, data, length);
  if (regWidth == 4) {
    if ((reg & 0xFFFF0000u) != kModuleIspWindow) return false;
    return moduleBus_.Read(kImageProcessorAddress, reg & 0xFFFF, 2, data, length);
  }
  return RegisterDevice::Read(reg, regWidth, data, length);
}

namespace {

constexpr uint8_t kBslPacketHeader = 0x80;
constexpr uint8_t kBslUnlock = 0x21;
constexpr uint8_t kBslMassErase = 0x15;
constexpr uint8_t kBslProgramData = 0x20;
constexpr uint8_t kBslVerification = 0x26;
constexpr uint8_t kBslMessageReply = 0x3B;
constexpr uint8_t kBslVerificationReply = 0x32;
constexpr uint32_t kBootDataHeaderSpan = 0x100;  // 0x4000 up to the profile record

// Bitwise reflected CRC-32 with an all-ones start value; the result is returned without a final
// inversion.
uint32_t Crc32(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// R0 0x08, the core's length, the core, the core's CRC-32.
std::vector<uint8_t> ReplyPacket(const std::vector<uint8_t>& core) {
  // Core {0x3B, 0x00} gives 08 02 00 3B 00 followed by the core's CRC, least significant byte
  // first: 9 bytes in all.
  std::vector<uint8_t> reply(3 + core.size());
  reply[0] = 0x08;
  reply[1] = static_cast<uint8_t>(core.size());
  reply[2] = static_cast<uint8_t>(core.size() >> 8);
  std::copy(core.begin(), core.end(), reply.begin() + 3);
  PutLe32(reply, Crc32(core.data(), core.size()));
  return reply;
}

// 64-bit arithmetic keeps address + length from wrapping.
bool InFlash(uint64_t address, uint64_t length) { return address + length <= kModuleFlashSize; }

}  // namespace

bool SensorModuleMcu::BootLoaderWrite(uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  std::lock_guard lock(bslMutex_);
  // Silence is sticky. Once the packet count reaches the limit, every transfer fails until SetMode
  // enters the loader again.
  if (silentAfter_ != 0 && bslPacketCount_ >= silentAfter_) silent_ = true;
  // Only a packet header starts a transfer the loader takes; anything else is not acknowledged.
  if (silent_ || regWidth != 2 || (reg >> 8) != kBslPacketHeader) return false;
  // A new packet drops any reply the host has not read.
  pendingReply_.clear();
  std::vector<uint8_t> packet(2 + length);
  packet[0] = static_cast<uint8_t>(reg >> 8);
  packet[1] = static_cast<uint8_t>(reg);
  std::copy(data, data + length, packet.begin() + 2);
  // Malformed packets are logged and counted too.
  bslPackets_.push_back(packet);
  const int number = ++bslPacketCount_;

  // A knobbed packet is neither checked nor run; the host reads back nackCode_ instead.
  if (number == nackAt_) {
    nackAt_ = 0;
    pendingAck_ = nackCode_;
    return true;
  }
  // Layout: 0x80, the core length as little-endian, the core, then a 4-byte CRC. A mass erase
  // (core length 1) is 8 bytes, arriving as reg 0x8001 with 6 data bytes.
  const size_t coreLength = packet.size() >= 3 ? static_cast<size_t>(packet[1] | packet[2] << 8) : 0;
  if (packet.size() < 3) {
    pendingAck_ = kBslAckHeaderIncorrect;
  } else if (coreLength == 0) {
    pendingAck_ = kBslAckPacketSizeZero;
  } else if (packet.size() != coreLength + 7) {
    pendingAck_ = kBslAckPacketSizeWrong;
  } else if (Crc32(packet.data() + 3, coreLength) != Le32(packet.data() + 3 + coreLength)) {
    pendingAck_ = kBslAckChecksumIncorrect;
  } else {
    pendingAck_ = kBslAckOk;
    uint8_t forced = kBslStatusOk;
    // The forced status replaces running the command.
    if (number == failAt_) {
      failAt_ = 0;
      forced = failStatus_;
    }
    RunBslCommand(std::vector<uint8_t>(packet.begin() + 3, packet.begin() + 3 + static_cast<long>(coreLength)),
                  forced);
  }
  return true;
}

// The register address is ignored. The first read returns the acknowledgement byte and the next
// one the reply; unused bytes read 0.
bool SensorModuleMcu::BootLoaderRead(uint32_t, int, uint8_t* data, size_t length) {
  std::lock_guard lock(bslMutex_);
  if (silent_ || length == 0) return false;
  std::fill(data, data + length, 0);
  if (pendingAck_) {
    data[0] = *pendingAck_;
    pendingAck_.reset();
    return true;
  }
  // Nothing to answer: the loader does not acknowledge the read.
  if (pendingReply_.empty()) return false;
  // A shorter read truncates the reply, and the rest is discarded.
  std::copy_n(pendingReply_.begin(), std::min(length, pendingReply_.size()), data);
  pendingReply_.clear();
  return true;
}

void SensorModuleMcu::MessageReply(uint8_t status) { pendingReply_ = ReplyPacket({kBslMessageReply, status}); }

void SensorModuleMcu::RunBslCommand(const std::vector<uint8_t>& core, uint8_t forcedStatus) {
  if (forcedStatus != kBslStatusOk) return MessageReply(forcedStatus);
  const uint8_t command = core[0];
  if (command == kBslUnlock) {
    // A wrong password or wrong length locks the loader again.
    bslUnlocked_ = core.size() == 1 + kModuleBslPasswordSize && std::equal(bslPassword_.begin(), bslPassword_.end(),
                                                                             core.begin() + 1);
    return MessageReply(bslUnlocked_ ? kBslStatusOk : kBslStatusPasswordError);
  }
  // Unknown commands are reported as unknown even while the loader is locked.
  if (command != kBslMassErase && command != kBslProgramData && command != kBslVerification) {
    return MessageReply(kBslStatusUnknownCommand);
  }
  if (!bslUnlocked_) return MessageReply(kBslStatusLocked);
  if (command == kBslMassErase) {
    if (core.size() != 1) return MessageReply(kBslStatusUnknownCommand);
    // flashChanged_ makes the next SetMode out of the loader reload the registers.
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    flashChanged_ = true;
    return MessageReply(kBslStatusOk);
  }
  // A little-endian flash address follows the command byte.
  if (core.size() < 5) return MessageReply(kBslStatusUnknownCommand);
  const uint32_t address = Le32(core.data() + 1);
  if (command == kBslProgramData) {
    const size_t count = core.size() - 5;
    // An empty or out-of-flash program is refused as an invalid range and changes nothing.
    if (count == 0 || !InFlash(address, count)) return MessageReply(kBslStatusInvalidRange);
    for (size_t i = 0; i < count; ++i) {
      uint8_t byte = core[5 + i];
      // Bit 0 of each byte programmed at that address is flipped, for as long as the address stays
      // set.
      if (corruptAddress_ && *corruptAddress_ == address + i) byte ^= 0x01;
      // Programming 0x0F over 0xF0 leaves 0x00; raising bits needs a mass erase first.
      flash_[address + i] &= byte;  // programming only clears bits
    }
    flashChanged_ = true;
    return MessageReply(kBslStatusOk);
  }
  // A verify core is exactly the command, a 4-byte address and a 4-byte length. Its reply carries
  // the CRC of that flash range.
  if (core.size() != 9) return MessageReply(kBslStatusUnknownCommand);
  const uint32_t length = Le32(core.data() + 5);
  if (!InFlash(address, length)) return MessageReply(kBslStatusInvalidRange);
  std::vector<uint8_t> reply;
  reply.push_back(kBslVerificationReply);
  PutLe32(reply, Crc32(flash_.data() + address, length));
  pendingReply_ = ReplyPacket(reply);
}

bool SensorModuleMcu::ControlImageErased() const {
  // The control image counts as erased when the first four flash bytes are all 0xFF.
  return std::all_of(flash_.begin(), flash_.begin() + 4, [](uint8_t b) { return b == 0xFF; });
}

void SensorModuleMcu::SetMode(ModuleMode mode) {
  std::lock_guard lock(bslMutex_);
  // Entering the loader resets the lock, the silence and any queued answers. It keeps the flash,
  // the packet log, the packet count and the nack and fail knobs.
  if (mode == ModuleMode::BootStrapLoader) {
    bslUnlocked_ = false;
    silent_ = false;
    silentAfter_ = 0;
    pendingAck_.reset();
    pendingReply_.clear();
    mode_.store(mode);
    return;
  }
  // The mode is left unchanged, so a module with erased flash cannot leave the loader.
  if (ControlImageErased()) return;  // nothing to run: the loader stays
  if (flashChanged_) {
    flashChanged_ = false;
    // Copies the 4 version bytes and the 0x100-byte header span from flash.
    Load(kModuleFirmwareVersionRegister,
         std::vector<uint8_t>(flash_.begin() + kModuleControlImageAddress, flash_.begin() + kModuleControlImageAddress + 4));
    Load(kModuleHeaderRegister, std::vector<uint8_t>(flash_.begin() + kModuleBootDataAddress,
                                                     flash_.begin() + kModuleBootDataAddress + kBootDataHeaderSpan));
  }
  mode_.store(mode);
}

void SensorModuleMcu::SetBootDataHeader(const std::vector<uint8_t>& header) {
  // The header also goes into flash, so a later reload from flash keeps it.
  Load(kModuleHeaderRegister, header);
  LoadFlash(kModuleBootDataAddress, header);
}

void SensorModuleMcu::SetBslPassword(const std::array<uint8_t, kModuleBslPasswordSize>& password) {
  std::lock_guard lock(bslMutex_);
  bslPassword_ = password;
}

bool SensorModuleMcu::BslUnlocked() const {
  std::lock_guard lock(bslMutex_);
  return bslUnlocked_;
}

std::vector<uint8_t> SensorModuleMcu::Flash(uint32_t address, size_t length) const {
  std::lock_guard lock(bslMutex_);
  std::vector<uint8_t> out(length, 0xFF);
  // Addresses past the flash read 0xFF.
  for (size_t i = 0; i < length && address + i < flash_.size(); ++i) out[i] = flash_[address + i];
  return out;
}

void SensorModuleMcu::LoadFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(bslMutex_);
  // Overwrites bytes directly rather than clearing bits, and does not set flashChanged_. Bytes
  // past the end are dropped.
  for (size_t i = 0; i < bytes.size() && address + i < flash_.size(); ++i) flash_[address + i] = bytes[i];
}

std::vector<std::vector<uint8_t>> SensorModuleMcu::BslPackets() const {
  std::lock_guard lock(bslMutex_);
  return bslPackets_;
}

void SensorModuleMcu::ClearBslPackets() {
  std::lock_guard lock(bslMutex_);
  bslPackets_.clear();
}

void SensorModuleMcu::NackBslPacket(int packet, uint8_t ack) {
  std::lock_guard lock(bslMutex_);
  // NackBslPacket(1) hits the next packet; zero or a negative value clears the knob.
  nackAt_ = packet > 0 ? bslPacketCount_ + packet : 0;
  nackCode_ = ack;
}

void SensorModuleMcu::FailBslCommand(int packet, uint8_t status) {
  std::lock_guard lock(bslMutex_);
  failAt_ = packet > 0 ? bslPacketCount_ + packet : 0;
  failStatus_ = status;
}

void SensorModuleMcu::CorruptFlashByte(uint32_t address) {
  std::lock_guard lock(bslMutex_);
  corruptAddress_ = address;
}

void SensorModuleMcu::SilenceBslAfter(int packets) {
  std::lock_guard lock(bslMutex_);
  // With 3 packets counted, SilenceBslAfter(2) sets the limit to 5: packets 4 and 5 are taken, and
  // every transfer after that fails.
  silentAfter_ = packets > 0 ? bslPacketCount_ + packets : 0;
}

std::array<uint8_t, 4> SensorModuleMcu::FirmwareVersion() const {
  // Reads the registers, not flash.
  auto bytes = Dump(kModuleFirmwareVersionRegister, 4);
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

void SensorModuleMcu::SetFirmwareVersion(std::array<uint8_t, 4> version) {
  Load(kModuleFirmwareVersionRegister, {version.begin(), version.end()});
  LoadFlash(kModuleControlImageAddress, {version.begin(), version.end()});
}

void SensorModuleMcu::SetStandby(bool standby) {
  std::lock_guard lock(DeviceMutex());
  uint16_t state = Word(kModuleStateRegister);
  // A high byte of zero means standby; the low byte is always kept.
  SetWord(kModuleStateRegister, standby ? state & 0x00FF : static_cast<uint16_t>(0x0100 | (state & 0x00FF)));
}

bool SensorModuleMcu::Standby() const { return (Word(kModuleStateRegister) >> 8) == 0; }

void SensorModuleMcu::StartStream(const StreamFormat& format) {
  std::lock_guard lock(DeviceMutex());
  SetWord(kModuleWidthRegister, format.width);
  SetWord(kModuleHeightRegister, format.height);
  // Only the low byte takes the pixel code. Throughput above 0xFFFF is clamped.
  SetWord(kModulePixelFormatRegister,
          static_cast<uint16_t>((Word(kModulePixelFormatRegister) & 0xFF00) | format.pixelCode));
  SetWord(kModuleThroughputRegister, static_cast<uint16_t>(std::min<uint32_t>(format.throughput, 0xFFFF)));
  SetWord(kModuleFrameRateRegister, format.framesPerSecond);
}

void SensorModuleMcu::AdvanceFrames(uint32_t frames, std::chrono::nanoseconds frameDuration) {
  std::lock_guard lock(DeviceMutex());
  StepFrameCount(kModuleFrameCountRegister, frames);
  // Three frames of 33,333,333 ns advance the time stamp by 99,999,999 ns, and the counter by 3.
  AdvanceTimestamp(kModuleTimestampRegister, frameDuration * frames);
}

uint8_t SensorModuleMcu::FrameCount() const { return static_cast<uint8_t>(Word(kModuleFrameCountRegister) >> 8); }

double SensorModuleMcu::TimestampSeconds() const { return TimestampAt(kModuleTimestampRegister); }

// Covers 12 bytes from the firmware version, and every byte from the time stamp through the
// frame-count register.
bool SensorModuleMcu::IsReadOnly(uint32_t address) const {
  // Firmware information, time stamp and frame counter belong to the module.
  return (address >= kModuleFirmwareVersionRegister && address < kModuleFirmwareVersionRegister + 12u) ||
         (address >= kModuleTimestampRegister && address < kModuleFrameCountRegister + 2u);
}

void SensorModuleMcu::AfterWrite(uint32_t reg, uint16_t value) {
  if (reg != kModuleResetRegister) return;
  // Reset bits act once and clear themselves.
  if ((value & kModuleResetTimestampBit) != 0) ResetTimestamp(kModuleTimestampRegister);
  if ((value & kModuleResetFrameCountBit) != 0) SetWord(kModuleFrameCountRegister, 0);
  // Other bits of the reset register keep their written value. The write log still shows the value
  // as sent.
  SetWord(kModuleResetRegister, value & ~(kModuleResetTimestampBit | kModuleResetFrameCountBit));
}

}  // namespace kysim
