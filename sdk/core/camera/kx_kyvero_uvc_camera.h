// A maker's camera reached over its UVC extension unit: the I2C tunnel, the
// boot-data header, the USB-controller firmware version and the UVC reset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/camera/kx_kyvero_camera.h"
#include "firmware/kx_fx3_firmware_upgrade.h"

class KxKyveroUVCCamera : public KxKyveroCamera {
 public:
  // Opens the camera, reads the firmware version (which picks the tunnel's
  // buffer size) and keeps the flip mode as the flip default.
  int Open() override;

  // "a.b.c.d" with two digits at least per part.
  int GetUSBFirmwareVersion(std::string& version) override;
  int GenericI2CRead(uint8_t address, uint8_t registerWidth, uint16_t reg, uint16_t length, uint8_t* buffer) override;
  int GenericI2CWrite(uint8_t address, uint8_t registerWidth, uint16_t reg, uint8_t length,
                      const uint8_t* data) override;
  int GetHeaderVersion(uint8_t* version) override;
  int GetBootdataHeaderV2(std::unique_ptr<KxHeaderV2>& header) override;
  int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header) override;

  // Restarts the camera's UVC function.
  int ResetUVC();

  // Restarts the USB controller as its boot loader; the camera is gone afterwards.
  int GotoFX3ProgramMode();
  // Downloads into the USB controller once it is in its boot loader or flash programmer.
  KxFX3FirmwareUpgradeWindows& GetFX3Programmer() { return fx3Programmer_; }

  // 1: the tunnel uses 256-byte buffers, 0: 512-byte buffers.
  uint8_t GetSmallBufferMode() const;
  uint16_t GetHeaderRegisterBase() const { return headerRegisterBase_; }

 protected:
  KxKyveroUVCCamera(const KxDeviceInfo& deviceInfo, uint16_t headerRegisterBase, uint8_t ispI2CAddress,
                    uint8_t headerI2CAddress);

  // One extension-unit request; 0, or -1 when the camera is not open or the
  // request failed. Callers that pair requests hold the transaction mutex.
  int ExtensionUnitSet(uint8_t selector, uint8_t* data, uint16_t length);
  int ExtensionUnitGet(uint8_t selector, uint8_t* data, uint16_t length);

  // One request through the I2C tunnel in the buffer size of the firmware,
  // without checks or log lines: the callers check the widths and log in
  // their own words. The register goes in the low registerWidth bytes of reg.
  int TunnelRead(uint8_t address, uint8_t registerWidth, uint32_t reg, uint16_t length, uint8_t* buffer);
  int TunnelWrite(uint8_t address, uint8_t registerWidth, uint32_t reg, uint16_t length, const uint8_t* data);

  // The firmware gate of the camera-held profile: 0 when `version` was read
  // and is `minimum` or newer; else logs why under the calling operation's
  // name and line, naming the firmware ("USB", "PAXS"), and gives -1.
  static int CheckProfileFirmware(bool versionRead, const std::string& version, const char* firmware,
                                  const char* minimum, std::string_view function, int line);

  uint8_t smallBufferMode_ = 0;
  uint16_t headerRegisterBase_;
  KxFX3FirmwareUpgradeWindows fx3Programmer_;
};
