// The module bus of a camera of the exported interface: its generic I2C
// access with 2-byte registers.
#pragma once

#include "core/camera/kx_kyvero_camera.h"
#include "firmware/module_bus.h"

class CameraModuleBus : public ModuleBus {
 public:
  explicit CameraModuleBus(KxKyveroCamera& camera) : camera_(camera) {}

  int Read(uint8_t address, uint16_t reg, uint16_t length, uint8_t* out) override {
    return camera_.GenericI2CRead(address, 2, reg, length, out);
  }
  int Write(uint8_t address, uint16_t reg, uint16_t length, const uint8_t* data) override {
    // The camera's write carries at most 255 bytes.
    if (length > 0xFF) return -1;
    return camera_.GenericI2CWrite(address, 2, reg, static_cast<uint8_t>(length), data);
  }

 private:
  KxKyveroCamera& camera_;
};
