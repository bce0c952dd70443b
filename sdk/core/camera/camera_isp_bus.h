// The image processor of a camera of the exported interface as the ISP code
// reaches it: the camera's own register, tunnel, header and firmware
// operations, so that a camera series that overrides one is heard through it.
#pragma once

#include "core/camera/kx_kyvero_camera.h"
#include "core/isp/ap1302_bus.h"

class CameraIspBus final : public Ap1302Bus {
 public:
  explicit CameraIspBus(KxKyveroCamera& camera) : camera_(camera) {}

  int ReadRegister(uint16_t reg, uint16_t& value) override { return camera_.AP1302I2CRead(reg, value); }
  int WriteRegister(uint16_t reg, uint16_t value) override { return camera_.AP1302I2CWrite(reg, value); }
  int TunnelRead(uint16_t reg, uint16_t length, uint8_t* out) override {
    return camera_.GenericI2CRead(camera_.GetISPI2CAddress(), kRegisterWidth, reg, length, out);
  }
  int TunnelWrite(uint16_t reg, uint8_t length, const uint8_t* data) override {
    return camera_.GenericI2CWrite(camera_.GetISPI2CAddress(), kRegisterWidth, reg, length, data);
  }
  std::recursive_mutex& TransactionMutex() override { return camera_.TransactionMutex(); }

  int GetHeaderVersion(uint8_t* version) override { return camera_.GetHeaderVersion(version); }
  int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header) override {
    return camera_.GetBootdataHeaderV3(header);
  }
  int GetUSBFirmwareVersion(std::string& version) override { return camera_.GetUSBFirmwareVersion(version); }
  const std::string& DeviceName() const override { return camera_.GetDeviceInfo().deviceName; }

 private:
  static constexpr uint8_t kRegisterWidth = 2;  // 16-bit register addresses behind the tunnel

  KxKyveroCamera& camera_;
};
