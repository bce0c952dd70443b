// What the AP1302 helper asks of the camera it serves: the processor's
// registers and the transaction lock that keeps a sequence of them together,
// the boot-data header that may carry the sensor id, the USB-controller
// firmware version it logs, and the device name its log lines start with.
// The camera classes implement it, so the helper knows no camera class.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kx_header.h"

class Ap1302Bus {
 public:
  virtual ~Ap1302Bus() = default;

  // One 16-bit register of the processor; 0 or the camera's failure.
  virtual int ReadRegister(uint16_t reg, uint16_t& value) = 0;
  virtual int WriteRegister(uint16_t reg, uint16_t value) = 0;
  // Held from the first access of a transaction to its last; recursive.
  virtual std::recursive_mutex& TransactionMutex() = 0;

  virtual int GetHeaderVersion(uint8_t* version) = 0;
  // The caller supplies the record; the read fills it.
  virtual int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header) = 0;
  virtual int GetUSBFirmwareVersion(std::string& version) = 0;
  virtual const std::string& DeviceName() const = 0;
};
