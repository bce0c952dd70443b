// The EEPROM of a ZTI camera's sensor module: 128 KiB answering at two I2C
// addresses, offsets 0x0000-0xFFFF at 0x54 and 0x10000-0x1FFFF at 0x55, with
// 16-bit register addresses. The boot data, headed by the boot-data header,
// starts at offset 0. Erased bytes read 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/export.h"
#include "simulator/i2c_bus.h"

namespace kysim {

constexpr uint8_t kModuleEepromAddress = 0x54;
constexpr uint8_t kModuleEepromUpperAddress = 0x55;
constexpr uint32_t kModuleEepromSize = 0x20000;

// Counts the write and read transfers of the devices that share it, for the
// interrupted-transfer knobs.
struct EepromWriteCounter {
  std::mutex mutex;
  int writes = 0;
  int failAt = 0;  // absolute write number that fails; 0 none
  int reads = 0;
  int failReadAt = 0;  // absolute read number that is not acknowledged; 0 none
};

// One 64 KiB device of the EEPROM: its address counter wraps inside the
// device (a read from 0xFFF0 goes on at 0x0000), and a write rolls over
// inside its 128-byte page, as real EEPROMs do.
class KYVERO_EXPORT EepromDevice : public I2cMemory {
 public:
  static constexpr uint32_t kSize = 0x10000;
  static constexpr uint32_t kPageSize = 128;

  explicit EepromDevice(std::shared_ptr<EepromWriteCounter> counter = nullptr)
      : I2cMemory(0xFF), counter_(std::move(counter)) {}

  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override;
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override;

 private:
  std::shared_ptr<EepromWriteCounter> counter_;
};

class KYVERO_EXPORT SensorModuleEeprom {
 public:
  SensorModuleEeprom();

  // The two halves as they sit on the bus.
  std::shared_ptr<I2cMemory> Lower() const { return lower_; }
  std::shared_ptr<I2cMemory> Upper() const { return upper_; }
  void AttachTo(I2cBus& bus) const;

  // Direct access by EEPROM offset, across the halves; bytes past the end are dropped.
  void Load(uint32_t offset, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Dump(uint32_t offset, size_t length) const;
  void SetBootDataHeader(const std::vector<uint8_t>& header) { Load(0, header); }
  // Every byte back to 0xFF.
  void Erase();

  // Fault knob: the `page`-th write transfer from now (1 the next one) is
  // interrupted and stores nothing; later writes succeed. 0 clears it.
  void FailWriteAtPage(int page);
  // Write transfers the two halves acknowledged or refused so far.
  int PageWrites() const;
  // Fault knob: the `transfer`-th read transfer from now (1 the next one) is
  // not acknowledged; later reads succeed. 0 clears it.
  void FailReadAt(int transfer);
  int Reads() const;

 private:
  std::shared_ptr<EepromWriteCounter> counter_;
  std::shared_ptr<I2cMemory> lower_;
  std::shared_ptr<I2cMemory> upper_;
};

}  // namespace kysim
