/*
 * Simulates the image sensor's register file for the I2C bus, where each transfer must be one
 * 16-bit value at a 16-bit address, sent high byte first and kept in a map. Reads of the chip-id
 * register return the fixed id. Reads of the eight even registers from FuseBase() return the fuse
 * words, but only after the OTP read command is written to the control register while the record
 * register holds 0x0100. One mutex guards the map, the write log and the readout flag, and
 * Register and SetRegister give tests the same view without going through the bus.
 */
#include "simulator/image_sensor.h"

namespace kysim {

ImageSensor::ImageSensor(uint16_t chipId, std::array<uint16_t, 8> fuseWords) : chipId_(chipId), fuseWords_(fuseWords) {}

// Reverses the word order, so words[0] at the base holds the last two id bytes. With bytes 00 01 …
// 0F, words[0] is 0x0E0F and words[7], at base + 14, is 0x0001.
std::array<uint16_t, 8> ImageSensor::FuseWordsFor(const std::array<uint8_t, 16>& uniqueId) {
  std::array<uint16_t, 8> words{};
  for (size_t j = 0; j < 8; ++j) {
    size_t k = 7 - j;
    words[j] = static_cast<uint16_t>((uniqueId[2 * k] << 8) | uniqueId[2 * k + 1]);
  }
  return words;
}

// Two chip ids keep their fuse registers at 0x34C0; every other id uses 0x3800.
uint16_t ImageSensor::FuseBase() const { return chipId_ == 0x2557 || chipId_ == 0x0F56 ? 0x34C0 : 0x3800; }

bool ImageSensor::FuseIdReadOut() const {
  std::lock_guard lock(mutex_);
  return fuseReadOut_;
}

// Every accepted write is logged, even one to the chip-id register, which is acknowledged but
// never stored.
bool ImageSensor::Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  if (regWidth != 2 || length != 2 || reg > 0xFFFF) return false;
  auto address = static_cast<uint16_t>(reg);
  auto value = static_cast<uint16_t>((data[0] << 8) | data[1]);
  std::lock_guard lock(mutex_);
  writes_.emplace_back(address, value);
  if (address == kSensorChipIdRegister) return true;  // read-only
  registers_[address] = value;
  // The record register must already hold 0x0100 when the command arrives; writing it afterwards
  // starts nothing. Once set, the flag stays set.
  if (address == kSensorOtpControlRegister && value == kSensorOtpReadCommand &&
      registers_[kSensorOtpRecordRegister] == 0x0100) {
    fuseReadOut_ = true;
  }
  return true;
}

bool ImageSensor::Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) {
  if (regWidth != 2 || length != 2 || reg > 0xFFFF) return false;
  std::lock_guard lock(mutex_);
  uint16_t value = ReadRegister(static_cast<uint16_t>(reg));
  data[0] = static_cast<uint8_t>(value >> 8);
  data[1] = static_cast<uint8_t>(value);
  return true;
}

// Callers hold mutex_. Odd addresses inside the fuse range fall through to the map: with base
// 0x3800, 0x3806 returns fuseWords_[3], but 0x3807 comes from the map.
uint16_t ImageSensor::ReadRegister(uint16_t reg) const {
  if (reg == kSensorChipIdRegister) return chipId_;
  uint16_t base = FuseBase();
  if (reg >= base && reg < base + 16 && (reg - base) % 2 == 0) {
    // Until the readout ran the fuse registers hold nothing.
    return fuseReadOut_ ? fuseWords_[static_cast<size_t>((reg - base) / 2)] : 0;
  }
  auto it = registers_.find(reg);
  return it == registers_.end() ? 0 : it->second;
}

uint16_t ImageSensor::Register(uint16_t reg) const {
  std::lock_guard lock(mutex_);
  return ReadRegister(reg);
}

// Bypasses the write log and the readout trigger. ReadRegister checks the chip-id and fuse
// registers first, so values set there never show.
void ImageSensor::SetRegister(uint16_t reg, uint16_t value) {
  std::lock_guard lock(mutex_);
  registers_[reg] = value;
}

std::vector<std::pair<uint16_t, uint16_t>> ImageSensor::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace kysim
