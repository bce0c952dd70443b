/*
 * Builds the register device's bus side on top of the byte memory. A write is checked against the
 * write faults, logged, stored byte by byte except for read-only bytes, and then handed as whole
 * 16-bit values to AfterWrite. A read is checked against the read faults and lets BeforeRead
 * refresh each register it covers. Both run under deviceMutex_, so the hooks do too. The
 * time-stamp and frame-counter helpers take no lock themselves.
 */
#include "simulator/register_device.h"

#include <algorithm>

namespace kysim {

namespace {
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
}

bool RegisterDevice::Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) {
  std::lock_guard lock(deviceMutex_);
  // The fault check starts at the even register holding the first byte: reg 0x3101 with 2 bytes
  // checks 0x3100 and 0x3102.
  const uint32_t last = reg + static_cast<uint32_t>(length);
  // An unacknowledged write changes nothing and is not recorded.
  for (uint32_t r = reg & ~1u; r < last; r += 2)
    if (std::find(failingWrites_.begin(), failingWrites_.end(), r) != failingWrites_.end()) return false;
  // The write is logged before storing, even when every byte it touches is read-only.
  writes_.push_back({reg, std::vector<uint8_t>(data, data + length)});
  for (size_t i = 0; i < length; ++i) {
    uint32_t address = reg + static_cast<uint32_t>(i);
    // Going byte by byte lets read-only bytes be skipped one at a time inside a longer write.
    if (!IsReadOnly(address)) I2cMemory::Write(address, regWidth, data + i, 1);
  }
  // Only registers the write covered whole act on it.
  uint32_t end = reg + static_cast<uint32_t>(length);
  // Starts at the first even address at or above reg. For reg 0x3101 with 4 bytes (end 0x3105),
  // only 0x3102 gets AfterWrite, with data[1..2]. The value is the data as sent, even where
  // read-only bytes were not stored.
  for (uint32_t r = (reg + 1) & ~1u; r + 1 < end; r += 2) {
    size_t at = r - reg;
    AfterWrite(r, static_cast<uint16_t>((data[at] << 8) | data[at + 1]));
  }
  return true;
}

bool RegisterDevice::Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) {
  std::lock_guard lock(deviceMutex_);
  uint32_t end = reg + static_cast<uint32_t>(length);
  bool refused = false;
  // Every matching fault uses up one of its count, even if another fault already refused this
  // read.
  for (auto fault = failingReads_.begin(); fault != failingReads_.end();) {
    if (fault->reg < (reg & ~1u) || fault->reg >= end) {
      ++fault;
      continue;
    }
    refused = true;
    // A negative count never reaches zero, so that fault stays until ClearReadFaults.
    fault = fault->remaining > 0 && --fault->remaining == 0 ? failingReads_.erase(fault) : fault + 1;
  }
  if (refused) return false;
  // BeforeRead runs first so that status registers are up to date in memory before the bytes are
  // copied out.
  for (uint32_t r = reg & ~1u; r < end; r += 2) BeforeRead(r);
  return I2cMemory::Read(reg, regWidth, data, length);
}

void RegisterDevice::FailReads(uint32_t reg, int count) {
  std::lock_guard lock(deviceMutex_);
  if (count != 0) failingReads_.push_back({reg & ~1u, count});
}

void RegisterDevice::ClearReadFaults() {
  std::lock_guard lock(deviceMutex_);
  failingReads_.clear();
}

void RegisterDevice::FailWrites(uint32_t reg) {
  std::lock_guard lock(deviceMutex_);
  failingWrites_.push_back(reg & ~1u);
}

void RegisterDevice::ClearWriteFaults() {
  std::lock_guard lock(deviceMutex_);
  failingWrites_.clear();
}

std::vector<RegisterWrite> RegisterDevice::Writes() const {
  std::lock_guard lock(deviceMutex_);
  return writes_;
}

std::vector<uint16_t> RegisterDevice::WrittenValues(uint32_t reg) const {
  std::lock_guard lock(deviceMutex_);
  std::vector<uint16_t> values;
  for (const auto& write : writes_) {
    // The 64-bit sums cannot overflow near the top of the address range. An odd reg works too: a
    // 4-byte write at 0x3100 gives 0x3101 the value in data[1..2].
    if (reg < write.reg || static_cast<uint64_t>(reg) + 2 > write.reg + static_cast<uint64_t>(write.data.size())) {
      continue;
    }
    size_t at = reg - write.reg;
    values.push_back(static_cast<uint16_t>((write.data[at] << 8) | write.data[at + 1]));
  }
  return values;
}

void RegisterDevice::ClearWrites() {
  std::lock_guard lock(deviceMutex_);
  writes_.clear();
}

void RegisterDevice::AdvanceTimestamp(uint32_t address, std::chrono::nanoseconds elapsed) {
  // Negative durations count as zero.
  auto ns = static_cast<uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
  // Below a second, ns << 32 stays inside 64 bits.
  uint64_t scaled = ((ns % kNanosecondsPerSecond) << 32) + timestampCarry_;
  uint64_t units = ((ns / kNanosecondsPerSecond) << 32) + scaled / kNanosecondsPerSecond;
  timestampCarry_ = scaled % kNanosecondsPerSecond;

  // The eight bytes are added as one big-endian number, so a fraction overflow carries into the
  // seconds.
  auto bytes = Dump(address, 8);
  uint64_t value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  value += units;
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  Load(address, bytes);
}

void RegisterDevice::ResetTimestamp(uint32_t address) {
  Load(address, std::vector<uint8_t>(8, 0));
  timestampCarry_ = 0;
}

void RegisterDevice::StepFrameCount(uint32_t reg, uint32_t frames) {
  uint16_t word = Word(reg);
  // The uint8_t wraps: a count of 250 stepped by 10 becomes 4. The low byte is kept.
  auto count = static_cast<uint8_t>((word >> 8) + frames);
  SetWord(reg, static_cast<uint16_t>((count << 8) | (word & 0xFF)));
}

double RegisterDevice::TimestampAt(uint32_t address) const {
  auto bytes = Dump(address, 8);
  uint32_t seconds = 0, fraction = 0;
  for (int i = 0; i < 4; ++i) seconds = (seconds << 8) | bytes[static_cast<size_t>(i)];
  for (int i = 4; i < 8; ++i) fraction = (fraction << 8) | bytes[static_cast<size_t>(i)];
  // Bytes 00 00 00 01 80 00 00 00 give 1.5; a high bit in the seconds field makes the result
  // negative.
  return static_cast<int32_t>(seconds) + fraction / 4294967296.0;
}

}  // namespace kysim
