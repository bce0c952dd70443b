/*
 * Models the module EEPROM as two 64 KiB EepromDevice halves that share one EepromWriteCounter, so
 * the fault knobs count transfers to either bus address in a single sequence. Bus transfers go
 * through EepromDevice, where reads wrap across the device end and writes wrap within their page.
 * Load, Dump and Erase work on the halves directly by absolute offset, bypass the counter and
 * split ranges at the 64 KiB boundary.
 */
#include "simulator/sensor_module_eeprom.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kysim {

namespace {
constexpr uint32_t kHalf = kModuleEepromSize / 2;
}

bool EepromDevice::Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  if (counter_) {
    std::lock_guard lock(counter_->mutex);
    // The counter steps even for the refused transfer. A failAt of 0 never matches because the
    // count is at least 1 after the increment, and the knob fires once.
    if (++counter_->writes == counter_->failAt) {
      counter_->failAt = 0;
      return false;
    }
  }
  // Page start within the device. For reg 0x1007E with 4 bytes, the page is 0x0000 and the bytes
  // land at 0x7E, 0x7F, 0x00 and 0x01.
  const uint32_t page = reg % kSize - reg % kPageSize;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t at = page + static_cast<uint32_t>((reg + i) % kPageSize);
    I2cMemory::Write(at, regWidth, data + i, 1);
  }
  return true;
}

bool EepromDevice::Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) {
  if (counter_) {
    std::lock_guard lock(counter_->mutex);
    if (++counter_->reads == counter_->failReadAt) {
      counter_->failReadAt = 0;
      return false;
    }
  }
  // A read of 0x20 bytes from 0xFFF0 is split into 0x10 bytes there and 0x10 from 0x0000.
  for (size_t done = 0; done < length;) {
    const uint32_t at = static_cast<uint32_t>((reg + done) % kSize);
    const size_t part = std::min<size_t>(length - done, kSize - at);
    I2cMemory::Read(at, regWidth, data + done, part);
    done += part;
  }
  return true;
}

SensorModuleEeprom::SensorModuleEeprom()
    : counter_(std::make_shared<EepromWriteCounter>()),
      lower_(std::make_shared<EepromDevice>(counter_)),
      upper_(std::make_shared<EepromDevice>(counter_)) {}

void SensorModuleEeprom::FailWriteAtPage(int page) {
  std::lock_guard lock(counter_->mutex);
  // Relative to the current count: with 5 writes done, page 1 sets failAt to 6, the next write.
  // Zero or a negative page clears it.
  counter_->failAt = page > 0 ? counter_->writes + page : 0;
}

int SensorModuleEeprom::PageWrites() const {
  std::lock_guard lock(counter_->mutex);
  return counter_->writes;
}

void SensorModuleEeprom::FailReadAt(int transfer) {
  std::lock_guard lock(counter_->mutex);
  counter_->failReadAt = transfer > 0 ? counter_->reads + transfer : 0;
}

int SensorModuleEeprom::Reads() const {
  std::lock_guard lock(counter_->mutex);
  return counter_->reads;
}

void SensorModuleEeprom::AttachTo(I2cBus& bus) const {
  bus.Attach(kModuleEepromAddress, lower_);
  bus.Attach(kModuleEepromUpperAddress, upper_);
}

void SensorModuleEeprom::Load(uint32_t offset, const std::vector<uint8_t>& bytes) {
  if (offset >= kModuleEepromSize) return;
  size_t fits = std::min<size_t>(bytes.size(), kModuleEepromSize - offset);
  // For offset 0xFFFE with 4 bytes, the lower half gets 2 bytes at 0xFFFE and the upper half 2
  // bytes at 0.
  size_t lower = offset < kHalf ? std::min<size_t>(fits, kHalf - offset) : 0;
  if (lower > 0) lower_->Load(offset, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(lower)));
  if (fits > lower) {
    uint32_t upperOffset = offset + static_cast<uint32_t>(lower) - kHalf;
    upper_->Load(upperOffset, std::vector<uint8_t>(bytes.begin() + static_cast<long>(lower),
                                                   bytes.begin() + static_cast<long>(fits)));
  }
}

std::vector<uint8_t> SensorModuleEeprom::Dump(uint32_t offset, size_t length) const {
  std::vector<uint8_t> out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t at = offset + static_cast<uint32_t>(i);
    // Offsets past the EEPROM read 0xFF.
    out.push_back(at >= kModuleEepromSize ? 0xFF : (at < kHalf ? lower_ : upper_)->Byte(at % kHalf));
  }
  return out;
}

void SensorModuleEeprom::Erase() {
  // Counters and fault knobs are left as they are.
  lower_->Clear();
  upper_->Clear();
}

}  // namespace kysim
