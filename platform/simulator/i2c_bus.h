// The I2C bus behind a camera's USB controller: devices keyed by their 7-bit
// address, reached through the controller's I2C tunnel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/export.h"

namespace kysim {

// One device on the bus. A transfer names a register of 1, 2 or 4 address
// bytes; false is a NACK.
class KYVERO_EXPORT I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  virtual bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) = 0;
  virtual bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) = 0;
};

// A byte-addressed memory: register R is the byte at R, so a 16-bit value at R
// is big-endian (high byte at R). Unwritten bytes read as the fill value.
class KYVERO_EXPORT I2cMemory : public I2cDevice {
 public:
  explicit I2cMemory(uint8_t fill = 0x00) : fill_(fill) {}

  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override;
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override;

  // Direct access for test set-up and inspection, without bus traffic: it
  // bypasses whatever a device does on a transfer.
  void Load(uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Dump(uint32_t address, size_t length) const;
  uint8_t Byte(uint32_t address) const;
  uint16_t Word(uint32_t address) const;  // big-endian
  void SetWord(uint32_t address, uint16_t value);
  // Every byte back to the fill value.
  void Clear();

 private:
  void ReadBytes(uint32_t address, uint8_t* data, size_t length) const;
  void StoreBytes(uint32_t address, const uint8_t* data, size_t length);

  mutable std::mutex mutex_;
  uint8_t fill_;
  std::map<uint32_t, uint8_t> bytes_;
};

class KYVERO_EXPORT I2cBus {
 public:
  void Attach(uint8_t address, std::shared_ptr<I2cDevice> device);
  void Detach(uint8_t address);
  void Clear();
  // Null when nothing answers at the address.
  std::shared_ptr<I2cDevice> Device(uint8_t address) const;
  // The memory at the address, or null when none is there or it is another kind of device.
  std::shared_ptr<I2cMemory> Memory(uint8_t address) const;

  // One transfer as a bus master makes it; false when nothing acknowledges.
  bool Write(uint8_t address, uint32_t reg, int regWidth, const uint8_t* data, size_t length);
  bool Read(uint8_t address, uint32_t reg, int regWidth, uint8_t* data, size_t length);

  // Fault knob: the device at the address does not acknowledge the next
  // `count` transfers, as a busy device would; -1 for ever, 0 clears.
  void FailTransfers(uint8_t address, int count);

 private:
  std::shared_ptr<I2cDevice> Acknowledging(uint8_t address);

  mutable std::mutex mutex_;
  std::map<uint8_t, std::shared_ptr<I2cDevice>> devices_;
  std::map<uint8_t, int> failing_;
};

}  // namespace kysim
