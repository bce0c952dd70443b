// The microcontroller of a ZTS camera's sensor module at I2C address 0x48.
// In application mode it answers with 16-bit register addresses: firmware
// information from 0x3000 (version bytes first), the ISP control window
// 0x3100-0x318F with its own standby, reset bits, time stamp and frame
// counter, the boot data from 0x4000 (headed by the boot-data header) and
// further memory; with 32-bit register addresses 0xF000xxxx it forwards to
// register xxxx of the image processor on the module's own bus. Extension-
// unit selector 12 switches it into its boot-strap loader, where none of
// that answers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/export.h"
#include "simulator/i2c_bus.h"
#include "simulator/register_device.h"

namespace kysim {

class ImageProcessor;

constexpr uint8_t kModuleMcuAddress = 0x48;
constexpr uint16_t kModuleFirmwareVersionRegister = 0x3000;  // 4 bytes
constexpr uint16_t kModuleSensorChipIdRegister = 0x3008;
constexpr uint16_t kModuleWindowFirst = 0x3100;
constexpr uint16_t kModuleWindowLast = 0x318E;
constexpr uint16_t kModuleStateRegister = 0x3176;  // high byte 0: standby
constexpr uint16_t kModuleResetRegister = 0x3184;
constexpr uint16_t kModuleResetTimestampBit = 0x0100;
constexpr uint16_t kModuleResetFrameCountBit = 0x0200;
constexpr uint16_t kModuleTimestampRegister = 0x3186;   // 8 bytes
constexpr uint16_t kModuleFrameCountRegister = 0x318E;  // count in the high byte
constexpr uint16_t kModuleHeaderRegister = 0x4000;
constexpr uint16_t kModuleProfileRegister = 0x4100;
constexpr uint32_t kModuleIspWindow = 0xF0000000u;  // high half of a 32-bit register address

enum class ModuleMode { Application, BootStrapLoader };

class KYVERO_EXPORT SensorModuleMcu : public RegisterDevice {
 public:
  // Running its application with the control window at the module's start values.
  SensorModuleMcu(std::array<uint8_t, 4> firmwareVersion, uint16_t sensorChipId);

  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override;
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override;

  // The module's own bus, with the image processor at 0x3D.
  I2cBus& ModuleBus() { return moduleBus_; }
  void AttachImageProcessor(std::shared_ptr<ImageProcessor> isp);

  ModuleMode Mode() const { return mode_.load(); }
  void SetMode(ModuleMode mode) { mode_.store(mode); }

  std::array<uint8_t, 4> FirmwareVersion() const;
  void SetFirmwareVersion(std::array<uint8_t, 4> version);
  void SetBootDataHeader(const std::vector<uint8_t>& header) { Load(kModuleHeaderRegister, header); }

  // Standby: the high byte of 0x3176 is 0.
  void SetStandby(bool standby);
  bool Standby() const;

  // One frame left the camera; AdvanceFrames is the same for tests.
  void FrameDelivered(std::chrono::nanoseconds frameDuration) { AdvanceFrames(1, frameDuration); }
  void AdvanceFrames(uint32_t frames, std::chrono::nanoseconds frameDuration);
  uint8_t FrameCount() const;
  double TimestampSeconds() const;

 protected:
  bool IsReadOnly(uint32_t address) const override;
  void AfterWrite(uint32_t reg, uint16_t value) override;

 private:
  // The boot-strap loader's side of the tunnel.
  bool BootLoaderWrite(uint32_t reg, int regWidth, const uint8_t* data, size_t length);
  bool BootLoaderRead(uint32_t reg, int regWidth, uint8_t* data, size_t length);

  I2cBus moduleBus_;
  std::atomic<ModuleMode> mode_{ModuleMode::Application};
};

}  // namespace kysim
