#include "simulator/sensor_module_eeprom.h"

#include <algorithm>

namespace kysim {

namespace {
constexpr uint32_t kHalf = kModuleEepromSize / 2;
}

SensorModuleEeprom::SensorModuleEeprom()
    : lower_(std::make_shared<I2cMemory>(0xFF)), upper_(std::make_shared<I2cMemory>(0xFF)) {}

void SensorModuleEeprom::AttachTo(I2cBus& bus) const {
  bus.Attach(kModuleEepromAddress, lower_);
  bus.Attach(kModuleEepromUpperAddress, upper_);
}

void SensorModuleEeprom::Load(uint32_t offset, const std::vector<uint8_t>& bytes) {
  if (offset >= kModuleEepromSize) return;
  size_t fits = std::min<size_t>(bytes.size(), kModuleEepromSize - offset);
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
    out.push_back(at >= kModuleEepromSize ? 0xFF : (at < kHalf ? lower_ : upper_)->Byte(at % kHalf));
  }
  return out;
}

void SensorModuleEeprom::Erase() {
  lower_->Clear();
  upper_->Clear();
}

}  // namespace kysim
