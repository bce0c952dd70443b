// Writing a boot-data file into a ZTI camera's sensor module EEPROM and
// completing its version-3 header with the sensor's fuse id and checksums.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/camera_module_bus.h"

class PaxiBootdataFile;

class KxPAXIFirmwareUpgrade {
 public:
  static constexpr uint32_t kPageSize = 128;

  // The camera is not owned; it outlives its upgrader.
  KxPAXIFirmwareUpgrade(KxKyveroCamera* camera, uint8_t address);

  // Every page of the 128 KiB back to 0xFF; 0 or -1 at the first failed write.
  int CleanSensorFW();
  // 0, -1, or the failed header read's own result. An empty progress
  // function means no reports.
  int UpgradeSensorFW(std::string path, std::function<void(int)> progress);
  // Reads the file and makes every check the upgrade makes before its first
  // write, with the same error lines; 0 or -1. Touches no camera.
  static int LoadFirmwareFile(const std::string& path, PaxiBootdataFile& file);

 private:
  // Sensor fuse id into the header, then both checksums of its fixed section.

  KxKyveroCamera* camera_;
  uint8_t address_;
  CameraModuleBus bus_;
};
