// An image sensor on the image processor's second I2C bus: 16-bit registers
// holding 16-bit values, its chip id at 0x3000 and its one-time-programmable
// fuse id, which it reads out into eight fuse registers once the host starts
// the readout (0x304C = 0x0100, then 0x304A = 0x0210).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/export.h"
#include "simulator/i2c_bus.h"

namespace kysim {

constexpr uint16_t kSensorChipIdRegister = 0x3000;
constexpr uint16_t kSensorOtpRecordRegister = 0x304C;
constexpr uint16_t kSensorOtpControlRegister = 0x304A;
constexpr uint16_t kSensorOtpReadCommand = 0x0210;

class KYVERO_EXPORT ImageSensor : public I2cDevice {
 public:
  // fuseWords[j] is the fuse register at FuseBase() + 2 j.
  ImageSensor(uint16_t chipId, std::array<uint16_t, 8> fuseWords);

  // The fuse words of a sensor whose unique id, read from the fuse register
  // at the base + 14 first and the base last, spells the 16 bytes in order.
  static std::array<uint16_t, 8> FuseWordsFor(const std::array<uint8_t, 16>& uniqueId);

  // Transfers of whole 16-bit registers with 2-byte register addresses; anything else is not acknowledged.
  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override;
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override;

  uint16_t ChipId() const { return chipId_; }
  // Where this chip keeps its fuse registers.
  uint16_t FuseBase() const;
  bool FuseIdReadOut() const;

  uint16_t Register(uint16_t reg) const;
  void SetRegister(uint16_t reg, uint16_t value);
  // Every register write the sensor acknowledged, oldest first.
  std::vector<std::pair<uint16_t, uint16_t>> Writes() const;

 private:
  uint16_t ReadRegister(uint16_t reg) const;

  const uint16_t chipId_;
  const std::array<uint16_t, 8> fuseWords_;
  mutable std::mutex mutex_;
  std::map<uint16_t, uint16_t> registers_;
  bool fuseReadOut_ = false;
  std::vector<std::pair<uint16_t, uint16_t>> writes_;
};

}  // namespace kysim
