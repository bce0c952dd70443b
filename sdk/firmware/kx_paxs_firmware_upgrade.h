// Replacing a ZTS camera's sensor module firmware through the module
// microcontroller's boot-strap loader: unlock, mass erase, program, verify.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "firmware/bsl_packet.h"
#include "firmware/bsl_session.h"
#include "firmware/camera_module_bus.h"
#include "firmware/firmware_progress.h"

class KxKyveroCamera;
class PaxsFirmwareFile;

class KxPAXSFirmwareUpgrade {
 public:
  static constexpr uint16_t kFirmwareVersionRegister = 0x3000;  // 4 bytes, application mode
  static constexpr uint32_t kVerifyBlock = 0x10000;

  // The camera is not owned; it outlives its upgrader.
  KxPAXSFirmwareUpgrade(KxKyveroCamera* camera, uint8_t address);

  // Boot-strap loader, unlock and mass erase; the module stays in the loader.
  int CleanSensorFW();
  // Programs and verifies both images of the file, then starts the
  // application. An empty progress function means no reports.
  int UpgradeSensorFW(std::string path, std::function<void(int)> progress);
  // Reads the file and makes every check the upgrade makes before it sends
  // anything, with the same error lines; 0 or -1. Touches no camera.
  static int LoadFirmwareFile(const std::string& path, PaxsFirmwareFile& file);
  // "a.b.c.d" of the module's application, two digits at least per part.
  int GetPAXSFirmwareVersion(std::string& version);

 private:
  int BslProgramRange(uint32_t address, uint32_t length, std::span<const uint8_t> file, std::size_t position,
                      int base, int span, const FirmwareProgress& report);
  int BslVerifyRange(uint32_t address, uint32_t length, std::span<const uint8_t> file, std::size_t position,
                     bool detailed);
  const std::string& DeviceName() const;

  KxKyveroCamera* camera_;
  uint8_t address_;
  CameraModuleBus bus_;
  BslSession session_;
};
