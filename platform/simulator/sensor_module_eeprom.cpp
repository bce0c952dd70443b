#include "simulator/sensor_module_eeprom.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kysim {

namespace {
constexpr uint32_t kHalf = kModuleEepromSize / 2;
}

// Counts the write transfers of both halves, for the interrupted-write knob.
struct SensorModuleEeprom::WriteCounter {
  std::mutex mutex;
  int writes = 0;
  int failAt = 0;  // absolute write number that fails; 0 none
};

class SensorModuleEeprom::Half : public I2cMemory {
 public:
  explicit Half(std::shared_ptr<WriteCounter> counter) : I2cMemory(0xFF), counter_(std::move(counter)) {}

  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override {
    {
      std::lock_guard lock(counter_->mutex);
      if (++counter_->writes == counter_->failAt) {
        counter_->failAt = 0;
        return false;
      }
    }
    return I2cMemory::Write(reg, regWidth, data, length);
  }

 private:
  std::shared_ptr<WriteCounter> counter_;
};

SensorModuleEeprom::SensorModuleEeprom()
    : counter_(std::make_shared<WriteCounter>()),
      lower_(std::make_shared<Half>(counter_)),
      upper_(std::make_shared<Half>(counter_)) {}

void SensorModuleEeprom::FailWriteAtPage(int page) {
  std::lock_guard lock(counter_->mutex);
  counter_->failAt = page > 0 ? counter_->writes + page : 0;
}

int SensorModuleEeprom::PageWrites() const {
  std::lock_guard lock(counter_->mutex);
  return counter_->writes;
}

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
