/*
 * Simulates an I2C bus that maps 7-bit addresses to devices, and a byte-addressed memory device
 * backed by a sparse map. A bus transfer first goes through Acknowledging, which under the bus
 * mutex finds the device and consumes any injected failure. The device is then called outside that
 * lock. I2cMemory guards its map with its own mutex, and both its bus transfers and its direct
 * test helpers funnel into StoreBytes and ReadBytes.
 */
#include "simulator/i2c_bus.h"

namespace kysim {

// The register width is ignored: the register is the first byte address, and every write is
// acknowledged.
bool I2cMemory::Write(uint32_t reg, int, const uint8_t* data, size_t length) {
  StoreBytes(reg, data, length);
  return true;
}

void I2cMemory::StoreBytes(uint32_t address, const uint8_t* data, size_t length) {
  std::lock_guard lock(mutex_);
  // Addresses wrap in 32 bits, so three bytes written at 0xFFFFFFFF land at 0xFFFFFFFF, 0 and 1.
  for (size_t i = 0; i < length; ++i) bytes_[address + static_cast<uint32_t>(i)] = data[i];
}

bool I2cMemory::Read(uint32_t reg, int, uint8_t* data, size_t length) {
  std::lock_guard lock(mutex_);
  ReadBytes(reg, data, length);
  return true;
}

// The caller must hold mutex_; bytes never written read back as fill_.
void I2cMemory::ReadBytes(uint32_t address, uint8_t* data, size_t length) const {
  for (size_t i = 0; i < length; ++i) {
    auto it = bytes_.find(address + static_cast<uint32_t>(i));
    data[i] = it == bytes_.end() ? fill_ : it->second;
  }
}

void I2cMemory::Load(uint32_t address, const std::vector<uint8_t>& bytes) {
  StoreBytes(address, bytes.data(), bytes.size());
}

std::vector<uint8_t> I2cMemory::Dump(uint32_t address, size_t length) const {
  std::vector<uint8_t> out(length);
  std::lock_guard lock(mutex_);
  ReadBytes(address, out.data(), length);
  return out;
}

uint8_t I2cMemory::Byte(uint32_t address) const { return Dump(address, 1)[0]; }

// For example, bytes 0x12 then 0x34 at the address give 0x1234.
uint16_t I2cMemory::Word(uint32_t address) const {
  auto bytes = Dump(address, 2);
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void I2cMemory::SetWord(uint32_t address, uint16_t value) {
  Load(address, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

void I2cMemory::Clear() {
  std::lock_guard lock(mutex_);
  bytes_.clear();
}

void I2cBus::Attach(uint8_t address, std::shared_ptr<I2cDevice> device) {
  std::lock_guard lock(mutex_);
  // Only the low 7 bits key the map, so 0xBD and 0x3D reach the same device; attaching again
  // replaces it.
  devices_[address & 0x7F] = std::move(device);
}

void I2cBus::Detach(uint8_t address) {
  std::lock_guard lock(mutex_);
  devices_.erase(address & 0x7F);
}

void I2cBus::Clear() {
  std::lock_guard lock(mutex_);
  devices_.clear();
  failing_.clear();
}

std::shared_ptr<I2cDevice> I2cBus::Device(uint8_t address) const {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(address & 0x7F);
  return it == devices_.end() ? nullptr : it->second;
}

std::shared_ptr<I2cMemory> I2cBus::Memory(uint8_t address) const {
  return std::dynamic_pointer_cast<I2cMemory>(Device(address));
}

void I2cBus::FailTransfers(uint8_t address, int count) {
  std::lock_guard lock(mutex_);
  if (count == 0) {
    failing_.erase(address & 0x7F);
  } else {
    failing_[address & 0x7F] = count;
  }
}

std::shared_ptr<I2cDevice> I2cBus::Acknowledging(uint8_t address) {
  std::lock_guard lock(mutex_);
  auto it = devices_.find(address & 0x7F);
  if (it == devices_.end()) return nullptr;
  // A fault counts down only on transfers to an attached device.
  auto fault = failing_.find(address & 0x7F);
  if (fault != failing_.end()) {
    // A negative count never reaches zero, so -1 fails every transfer; a count of 2 fails two
    // transfers and then the entry is erased.
    if (fault->second > 0 && --fault->second == 0) failing_.erase(fault);
    return nullptr;
  }
  return it->second;
}

// The device is called outside the bus lock: it may be slow or reach a bus of its own.
bool I2cBus::Write(uint8_t address, uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  auto device = Acknowledging(address);
  return device && device->Write(reg, regWidth, data, length);
}

bool I2cBus::Read(uint8_t address, uint32_t reg, int regWidth, uint8_t* data, size_t length) {
  auto device = Acknowledging(address);
  return device && device->Read(reg, regWidth, data, length);
}

}  // namespace kysim
