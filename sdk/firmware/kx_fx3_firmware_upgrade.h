// Firmware downloads into the USB controller: to its RAM through the boot
// loader, to its I2C EEPROM or SPI flash through the flash programmer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "firmware/firmware_progress.h"

class CCyUSBDevice;
class CameraControl;

// KX_FX3_FW_TARGET
inline constexpr int kFX3TargetRAM = 1;
inline constexpr int kFX3TargetI2C = 2;
inline constexpr int kFX3TargetSPI = 3;

inline constexpr uint16_t kFX3VendorId = 0x04B4;
inline constexpr uint16_t kFX3BootLoaderProductId = 0x00F3;
inline constexpr uint16_t kFX3BootLoaderAltProductId = 0x0053;
inline constexpr uint16_t kFX3FlashProgrammerProductId = 0x4720;

// Result codes of a download, 0 to 9.
enum FX3_DOWNLOAD_RESULT {
  FX3_SUCCESS = 0,
  FX3_FAILED = 1,
  FX3_INVALID_MEDIA_TYPE = 2,
  FX3_INVALID_FWSIGNATURE = 3,
  FX3_DEVICE_CREATE_FAILED = 4,
  FX3_INCORRECT_IMAGE_LENGTH = 5,
  FX3_INVALID_FILE = 6,
  FX3_SPI_FLASH_ERASE_FAILED = 7,
  FX3_CORRUPT_FIRMWARE_IMAGE_FILE = 8,
  FX3_I2C_EEPROM_UNKNOWN_SIZE = 9,
};
extern const char* const FX3DownloadResultNames[10];

class KxFX3FirmwareUpgrade {
 public:
  virtual ~KxFX3FirmwareUpgrade();
  // 0, -1 for an invalid request or no suitable device, 1 for an unknown
  // target, else the download's result code.
  virtual int StartFX3FWUpgrade(int target, std::string path, std::function<void(int)> progress) = 0;
};

class KxFX3FirmwareUpgradeWindows : public KxFX3FirmwareUpgrade {
 public:
  int StartFX3FWUpgrade(int target, std::string path, std::function<void(int)> progress) override;
  // Tells the running camera's controller to restart as its boot loader.
  static int GotoFX3ProgramMode(CameraControl& control);
};

// The device search of a download: up to ten attempts, 1000 ms apart, over
// the kit's devices of the maker's vendor id. The boot loader ends the search
// (taken for RAM, not for a flash target), the flash programmer is taken for
// a flash target. With diagnostics the newer interface's lines on the way.
enum class FX3Search { Found, NotFound, BootLoaderInsteadOfProgrammer, CreateFailed };
FX3Search FindFX3Device(int target, std::unique_ptr<CCyUSBDevice>& device, bool diagnostics);
// USB controllers that wait now in their boot loader or run the flash
// programmer, in one pass without waits; -1 when the kit cannot be reached.
// A download takes the first of them, whichever camera it was.
int CountFX3Devices();

// "RAM", "I2C", "SPI" or "NoTarget".
const char* FX3TargetText(int target);

// Checks a boot image file as a RAM download checks it, before any device is
// touched: a regular, non-empty file within the size bound, "CY", and every
// section inside the file up to the end section. 0, FX3_INVALID_FILE,
// FX3_INVALID_FWSIGNATURE or FX3_INCORRECT_IMAGE_LENGTH.
int CheckFX3ImageFile(const std::string& path);

// The file to the target through an open device; a result code.
int DownloadFX3ImageWithProgress(CCyUSBDevice& device, const std::string& path, int target,
                                 const FirmwareProgress& progress);
int WriteFX3ImageToRAM(CCyUSBDevice& device, std::span<const uint8_t> image, uint8_t request,
                       const FirmwareProgress& progress);
int WriteFX3ImageToI2CEEPROM(CCyUSBDevice& device, std::span<const uint8_t> image, uint8_t request,
                             const FirmwareProgress& progress);
int WriteFX3ImageToSPIFlash(CCyUSBDevice& device, std::span<const uint8_t> image, uint8_t request,
                            const FirmwareProgress& progress);
