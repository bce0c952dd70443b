// The image processor as the ISP control engines reach it: its 16-bit
// registers through the camera's register request, bytes at its registers
// through the camera's I2C tunnel, and the transaction lock that keeps a
// sequence of accesses together. The camera classes implement it, so the
// engines know no camera class.
#pragma once

#include <cstdint>
#include <mutex>

class IspRegisterBus {
 public:
  virtual ~IspRegisterBus() = default;

  // One 16-bit register; 0 or the camera's failure.
  virtual int ReadRegister(uint16_t reg, uint16_t& value) = 0;
  virtual int WriteRegister(uint16_t reg, uint16_t value) = 0;
  // Bytes at a 16-bit register address of the processor behind the tunnel.
  virtual int TunnelRead(uint16_t reg, uint16_t length, uint8_t* out) = 0;
  virtual int TunnelWrite(uint16_t reg, uint8_t length, const uint8_t* data) = 0;
  // Held from the first access of a sequence that must not interleave to its last; recursive.
  virtual std::recursive_mutex& TransactionMutex() = 0;
};
