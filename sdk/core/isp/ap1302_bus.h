// What the AP1302 helper asks of the camera it serves: the processor's
// registers as the ISP engines reach them, the boot-data header that may
// carry the sensor id, the USB-controller firmware version it logs, and the
// device name its log lines start with.
// The camera classes implement it, so the helper knows no camera class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/isp/isp_register_bus.h"
#include "kx_header.h"

class Ap1302Bus : public IspRegisterBus {
 public:
  virtual int GetHeaderVersion(uint8_t* version) = 0;
  // The caller supplies the record; the read fills it.
  virtual int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header) = 0;
  virtual int GetUSBFirmwareVersion(std::string& version) = 0;
  virtual const std::string& DeviceName() const = 0;
};
