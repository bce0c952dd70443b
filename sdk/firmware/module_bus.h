// The sensor module's I2C devices as the firmware and profile code reach
// them: 16-bit register addresses, 0 or the transport's failure. Both camera
// interfaces carry their own tunnel; this is what they have in common.
#pragma once

#include <cstdint>

class ModuleBus {
 public:
  virtual ~ModuleBus() = default;
  virtual int Read(uint8_t address, uint16_t reg, uint16_t length, uint8_t* out) = 0;
  virtual int Write(uint8_t address, uint16_t reg, uint16_t length, const uint8_t* data) = 0;
};
