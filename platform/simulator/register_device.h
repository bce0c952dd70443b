// A device whose 16-bit registers live in a byte-addressed memory (register R
// is the big-endian word at bytes R and R + 1) and that acts on some of them:
// read-only registers, commands on write, status that changes on read. It
// records every write it acknowledged so that tests can read back what the
// host sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/export.h"
#include "simulator/i2c_bus.h"

namespace kysim {

// One acknowledged write as the device received it.
struct RegisterWrite {
  uint32_t reg = 0;
  std::vector<uint8_t> data;
};

class KYVERO_EXPORT RegisterDevice : public I2cMemory {
 public:
  explicit RegisterDevice(uint8_t fill = 0x00) : I2cMemory(fill) {}

  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override;
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override;

  std::vector<RegisterWrite> Writes() const;
  // The 16-bit values written to the register, oldest first, wherever a write covered both of its bytes.
  std::vector<uint16_t> WrittenValues(uint32_t reg) const;
  void ClearWrites();
  // Reads that cover the register fail, as a device that does not acknowledge
  // them: the next `count` ones, or all until ClearReadFaults (-1); writes are
  // not affected.
  void FailReads(uint32_t reg, int count = -1);
  void ClearReadFaults();
  // Writes that cover the register fail unacknowledged and change nothing,
  // until ClearWriteFaults; reads are not affected.
  void FailWrites(uint32_t reg);
  void ClearWriteFaults();

 protected:
  // The hooks run under DeviceMutex(); `reg` is an even register address.
  virtual bool IsReadOnly(uint32_t /*address*/) const { return false; }
  virtual void BeforeRead(uint32_t /*reg*/) {}
  virtual void AfterWrite(uint32_t /*reg*/, uint16_t /*value*/) {}

  std::mutex& DeviceMutex() const { return deviceMutex_; }

  // The device's time stamp: 8 big-endian bytes, signed whole seconds and
  // then the fraction in units of 2^-32 s. Advancing carries the part of a
  // unit that the register cannot hold, so that frame after frame adds up exactly.
  void AdvanceTimestamp(uint32_t address, std::chrono::nanoseconds elapsed);
  void ResetTimestamp(uint32_t address);
  double TimestampAt(uint32_t address) const;
  // An 8-bit frame counter in the high byte of its register.
  void StepFrameCount(uint32_t reg, uint32_t frames);

 private:
  mutable std::mutex deviceMutex_;
  std::vector<RegisterWrite> writes_;
  struct ReadFault {
    uint32_t reg;   // even register address
    int remaining;  // -1: for ever
  };
  std::vector<ReadFault> failingReads_;
  std::vector<uint32_t> failingWrites_;  // even register addresses
  uint64_t timestampCarry_ = 0;  // nanoseconds × 2^32, below one unit
};

}  // namespace kysim
