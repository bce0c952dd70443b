/*
 * Finds the USB controller in its boot-loader or flash-programmer state and downloads a boot image
 * to its RAM, I2C EEPROM or SPI flash. StartFX3FWUpgrade checks the path and searches with
 * FindFX3Device. It then hands the device to DownloadFX3ImageWithProgress, which reads the whole
 * file within a 16 MiB bound and dispatches to one writer per target, and afterwards it sends the
 * restart request. Every transfer goes through Vendor, which sets up the device's control endpoint
 * and counts a transfer as done only when every byte moved. The writers report up to 99 percent
 * and report 100 only at their end.
 */
#include "firmware/kx_fx3_firmware_upgrade.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <new>
#include <vector>

#include "core/control/camera_control.h"
#include "core/control/extension_unit_command.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/firmware_file_reader.h"
#include "firmware/fx3_boot_image.h"
#include "platform/cyusb.h"
#include "platform/native_path.h"

// Looked up by result code when a download fails, so the entry order has to match the codes'
// values.
const char* const FX3DownloadResultNames[10] = {
    "SUCCESS",           "FAILED",        "INVALID_MEDIA_TYPE",     "INVALID_FWSIGNATURE",         "DEVICE_CREATE_FAILED",
    "INCORRECT_IMAGE_LENGTH", "INVALID_FILE", "SPI_FLASH_ERASE_FAILED", "CORRUPT_FIRMWARE_IMAGE_FILE",
    "I2C_EEPROM_UNKNOWN_SIZE"};

namespace {

constexpr uint8_t kRequestEepromRead = 0xBB;
constexpr uint8_t kRequestSpiWrite = 0xC2;
constexpr uint8_t kRequestRestart = 0xB1;
// The largest transfer of one control request; every writer splits its data into pieces of at most
// this.
constexpr std::size_t kMaxChunk = 2048;
constexpr int kSearchPasses = 10;
constexpr std::size_t kSpiPage = 256;
constexpr std::size_t kSpiSector = 0x10000;
// Page numbers go out in a 16-bit request field: past this the writes would wrap onto the start.
constexpr std::size_t kSpiMaxImage = 0x10000 * kSpiPage;
// No boot medium holds more; a larger file is not read at all.
constexpr std::size_t kFx3FileLimit = 16u << 20;
// A sector erase takes well under a second; a status that never clears is a failed erase.
constexpr int kErasePolls = 1000;
// With 1000 polls, an erase gets about five seconds of waiting on top of the transfers themselves.
constexpr auto kErasePollInterval = std::chrono::milliseconds(5);

bool Vendor(CCyUSBDevice& device, CTL_XFER_DIR_TYPE direction, uint8_t request, uint16_t value, uint16_t index,
            uint8_t* data, std::size_t length) {
  // The endpoint keeps whatever the previous request set, so each call rewrites every field a
  // request needs.
  CCyControlEndPoint* endpoint = device.ControlEndPt;
  endpoint->Target = TGT_DEVICE;
  endpoint->ReqType = REQ_VENDOR;
  endpoint->Direction = direction;
  endpoint->ReqCode = request;
  endpoint->Value = value;
  endpoint->Index = index;
  LONG moved = static_cast<LONG>(length);
  // XferData leaves the count actually moved in moved, so a short transfer fails even when the
  // call itself succeeds.
  return endpoint->XferData(data, moved) && moved == static_cast<LONG>(length);
}

// Multiplies before dividing to keep precision: 1024 of 4096 at scale 99 gives 24.
int Percent(uint64_t part, uint64_t whole, uint64_t scale) { return static_cast<int>(part * scale / whole); }

bool EraseSpiSector(CCyUSBDevice& device, uint8_t request, uint16_t sector) {
  // The request with value 1 and no data starts the sector's erase, then the same request with
  // value 0 reads a status byte until it reads 0.
  if (!Vendor(device, DIR_TO_DEVICE, request, 1, sector, nullptr, 0)) return false;
  for (int poll = 0; poll < kErasePolls; ++poll) {
    uint8_t status = 0xFF;
    if (!Vendor(device, DIR_FROM_DEVICE, request, 0, sector, &status, 1)) return false;
    if (status == 0) return true;
    SdkSleep(kErasePollInterval);
  }
  return false;
}

}  // namespace

const char* FX3TargetText(int target) {
  switch (target) {
    case kFX3TargetRAM: return "RAM";
    case kFX3TargetI2C: return "I2C";
    case kFX3TargetSPI: return "SPI";
    default: return "NoTarget";
  }
}

FX3Search FindFX3Device(int target, std::unique_ptr<CCyUSBDevice>& device, bool diagnostics) {
  const bool flashTarget = target == kFX3TargetI2C || target == kFX3TargetSPI;
  for (int pass = 0; pass < kSearchPasses; ++pass) {
    // A new device object is made on each pass, and an allocation failure ends the search at once.
    device.reset(new (std::nothrow) CCyUSBDevice(nullptr, CYUSBDRV_GUID, FALSE));
    if (!device) return FX3Search::CreateFailed;
    const int count = device->DeviceCount();
    if (diagnostics) std::cout << "usbDevice->DeviceCount(): " << count << std::endl;
    for (int i = 0; i < count; ++i) {
      if (!device->Open(static_cast<UCHAR>(i))) {
        if (diagnostics) {
          // The open's own failure lines, from what the kit reports.
          switch (device->LastOpenResult) {
            case CY_OPEN_NO_DEVICES: KX_ERROR("No devices found"); break;
            case CY_OPEN_CREATE_FILE_FAILED: KX_ERROR("Failed to create file, error: {}", device->LastOpenError); break;
            case CY_OPEN_CREATE_HANDLE_FAILED: KX_ERROR("Failed to create handle"); break;
            case CY_OPEN_OK: break;
          }
          KX_ERROR("Failed to open device");
          std::cout << "usbDevice->Open(" << i << "): " << std::endl;
        }
        continue;
      }
      if (device->VendorID != kFX3VendorId) {
        if (diagnostics) KX_DEBUG("VendorID mismatch: {} != {}", device->VendorID, kFX3VendorId);
        device->Close();
        continue;
      }
      const bool bootLoaderId =
          device->ProductID == kFX3BootLoaderProductId || device->ProductID == kFX3BootLoaderAltProductId;
      // For a flash target a running boot loader ends the search with the device still open, but
      // not as Found.
      if (bootLoaderId && device->IsBootLoaderRunning()) {
        return flashTarget ? FX3Search::BootLoaderInsteadOfProgrammer : FX3Search::Found;
      }
      // A flash programmer counts only for I2C or SPI; for RAM it is closed and the search goes
      // on.
      if (device->ProductID == kFX3FlashProgrammerProductId && flashTarget) return FX3Search::Found;
      device->Close();
    }
    // No wait after the last pass: it would only delay the answer.
    if (pass + 1 < kSearchPasses) SdkSleep(std::chrono::milliseconds(1000));
  }
  // Reached after ten passes and nine one-second waits, with no device left open.
  return FX3Search::NotFound;
}

// Counts devices in either waiting state in a single pass without waits, whatever the target; -1
// only when the device object cannot be created.
int CountFX3Devices() {
  std::unique_ptr<CCyUSBDevice> device(new (std::nothrow) CCyUSBDevice(nullptr, CYUSBDRV_GUID, FALSE));
  if (!device) return -1;
  int waiting = 0;
  const int count = device->DeviceCount();
  for (int i = 0; i < count; ++i) {
    if (!device->Open(static_cast<UCHAR>(i))) continue;
    if (device->VendorID == kFX3VendorId) {
      const bool bootLoaderId =
          device->ProductID == kFX3BootLoaderProductId || device->ProductID == kFX3BootLoaderAltProductId;
      if ((bootLoaderId && device->IsBootLoaderRunning()) || device->ProductID == kFX3FlashProgrammerProductId)
        ++waiting;
    }
    device->Close();
  }
  return waiting;
}

KxFX3FirmwareUpgrade::~KxFX3FirmwareUpgrade() = default;

// Writes mode 1 to the extension unit's boot-loader-mode control and folds any failure into -1.
int KxFX3FirmwareUpgradeWindows::GotoFX3ProgramMode(CameraControl& control) {
  uint8_t mode = 1;
  ExtensionUnitCommand command{EXTENSION_UNIT_NODE, XU_BOOT_LOADER_MODE, UVC_SET_CUR, XU_COMMAND_LENGTH, &mode};
  return control.SetExtensionUnit(command) == 0 ? 0 : -1;
}

int WriteFX3ImageToRAM(CCyUSBDevice& device, std::span<const uint8_t> image, uint8_t request,
                       const FirmwareProgress& progress) {
  Fx3BootImage parsed;
  switch (parsed.Parse(image)) {
    case Fx3BootImage::Status::Ok: break;
    case Fx3BootImage::Status::Empty: return FX3_INVALID_FILE;
    case Fx3BootImage::Status::InvalidSignature: return FX3_INVALID_FWSIGNATURE;
    // Every section lies inside the file before any of it is sent.
    case Fx3BootImage::Status::IncorrectLength: return FX3_INCORRECT_IMAGE_LENGTH;
  }
  // One read-back buffer is reused for every chunk of every section.
  std::vector<uint8_t> readBack(kMaxChunk);
  for (const Fx3Section& section : parsed.Sections()) {
    for (std::size_t done = 0; done < section.length; done += kMaxChunk) {
      const std::size_t chunk = std::min(kMaxChunk, section.length - done);
      if (chunk > image.size()) return FX3_CORRUPT_FIRMWARE_IMAGE_FILE;
      const uint32_t address = section.address + static_cast<uint32_t>(done);
      auto* data = const_cast<uint8_t*>(image.data() + section.offset + done);  // sent, never written
      bool ok = false;
      // Three passes of write and read-back; only the last one decides.
      for (int pass = 0; pass < 3; ++pass) {
        // The 32-bit address is split across the request fields, value taking the low half and
        // index the high half: 0x40001234 gives value 0x1234, index 0x4000.
        ok = Vendor(device, DIR_TO_DEVICE, request, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16),
                    data, chunk) &&
             Vendor(device, DIR_FROM_DEVICE, request, static_cast<uint16_t>(address),
                    static_cast<uint16_t>(address >> 16), readBack.data(), chunk) &&
             std::equal(readBack.begin(), readBack.begin() + static_cast<long>(chunk), data);
      }
      if (!ok) return FX3_FAILED;
      // Progress follows the file position of the chunk's end, scaled to 99, so 100 appears only
      // after the entry request.
      progress(Percent(section.offset + done + chunk, image.size(), 99));
    }
  }
  const uint32_t entry = parsed.EntryAddress();
  // A data-less request carries the entry address in the same value and index split as the writes.
  Vendor(device, DIR_TO_DEVICE, request, static_cast<uint16_t>(entry), static_cast<uint16_t>(entry >> 16), nullptr, 0);
  progress(100);
  return FX3_SUCCESS;
}

int WriteFX3ImageToI2CEEPROM(CCyUSBDevice& device, std::span<const uint8_t> image, uint8_t request,
                             const FirmwareProgress& progress) {
  const auto code = Fx3BootImage::I2CSizeCode(image);
  const uint32_t deviceSize = code ? Fx3BootImage::I2CDeviceSize(*code) : 0;
  // Fewer than 3 bytes, or a size code outside 2 to 7, stops before any write.
  if (deviceSize == 0 || *code < 2) return FX3_I2C_EEPROM_UNKNOWN_SIZE;
  // More than the devices hold would wrap round onto the image's own start.
  const uint64_t capacity = static_cast<uint64_t>(deviceSize) * (*code == 7 ? 4 : 8);
  if (image.size() > capacity) return FX3_INCORRECT_IMAGE_LENGTH;

  progress(0);
  uint16_t select = 0;
  uint32_t address = 0;
  uint64_t written = 0;
  // Whole 2048-byte blocks go first; the remainder is sent on its own after them.
  const std::size_t blocks = image.size() / kMaxChunk;
  for (std::size_t block = 0; block < blocks; ++block) {
    auto* data = const_cast<uint8_t*>(image.data() + block * kMaxChunk);
    // value carries the device select and index the address within that device.
    if (!Vendor(device, DIR_TO_DEVICE, request, select, static_cast<uint16_t>(address), data, kMaxChunk)) {
      return FX3_FAILED;
    }
    address += kMaxChunk;
    written += kMaxChunk;
    // A full device moves the writes to the next one: for code 3 (8 KiB) select steps up after
    // every 4 blocks and address restarts at 0.
    if (written % deviceSize == 0) {
      if (*code == 7) {
        // Code 7 selects 4 after the first 64 KiB, 1 after 128 KiB and 5 after 192 KiB.
        select = written < 0x20000 ? 4 : (select == 4 ? 1 : 5);
      } else {
        select = static_cast<uint16_t>((select + 1) % 8);
      }
      address = 0;
    }
    progress(Percent(written, image.size(), 99));
  }
  const std::size_t rest = image.size() % kMaxChunk;
  if (rest != 0) {
    // The tail is padded with zeros to whole endpoint packets, with a packet size of 0 taken as 1:
    // a 100-byte rest with 64-byte packets sends 128 bytes.
    const std::size_t packet = std::max<std::size_t>(device.ControlEndPt->MaxPktSize, 1);
    std::vector<uint8_t> tail(image.end() - static_cast<long>(rest), image.end());
    tail.resize((rest + packet - 1) / packet * packet, 0);
    if (!Vendor(device, DIR_TO_DEVICE, request, select, static_cast<uint16_t>(address), tail.data(), tail.size())) {
      return FX3_FAILED;
    }
    std::vector<uint8_t> check(tail.size());
    // The padded tail is read back at the same place with the EEPROM read request, and a failed
    // read fails the download.
    if (!Vendor(device, DIR_FROM_DEVICE, kRequestEepromRead, select, static_cast<uint16_t>(address), check.data(),
                check.size())) {
      return FX3_FAILED;
    }
  }
  progress(100);
  return FX3_SUCCESS;
}

int WriteFX3ImageToSPIFlash(CCyUSBDevice& device, std::span<const uint8_t> image, uint8_t request,
                            const FirmwareProgress& progress) {
  // Capped at 65536 pages, 16 MiB.
  if (image.size() > kSpiMaxImage) return FX3_INCORRECT_IMAGE_LENGTH;
  // length rounds up to whole pages and sectors to whole 64 KiB sectors: 70000 bytes give 70144
  // bytes and 2 sectors.
  const std::size_t length = (image.size() + kSpiPage - 1) / kSpiPage * kSpiPage;
  const std::size_t sectors = (image.size() + kSpiSector - 1) / kSpiSector;
  for (std::size_t sector = 0; sector < sectors; ++sector) {
    if (!EraseSpiSector(device, request, static_cast<uint16_t>(sector))) return FX3_SPI_FLASH_ERASE_FAILED;
    // Erasing fills the first 30 percent and writing the next 69.
    progress(Percent(sector, sectors, 30));
  }
  // The last page is padded as erased flash reads.
  std::vector<uint8_t> padded(image.begin(), image.end());
  padded.resize(length, 0xFF);
  for (std::size_t done = 0; done < length; done += kMaxChunk) {
    const std::size_t chunk = std::min(kMaxChunk, length - done);
    // index carries the starting page; done is a multiple of 2048, so it always falls on a page
    // boundary.
    if (!Vendor(device, DIR_TO_DEVICE, kRequestSpiWrite, 0, static_cast<uint16_t>(done / kSpiPage),
                padded.data() + done, chunk)) {
      return FX3_FAILED;
    }
    progress(30 + Percent(done + chunk, length, 69));
  }
  progress(100);
  return FX3_SUCCESS;
}

// Runs the same read and parse as a download without any device and maps each outcome onto a
// result code.
int CheckFX3ImageFile(const std::string& path) {
  std::vector<uint8_t> image;
  switch (ReadFirmwareFile(path, kFx3FileLimit, image)) {
    case FirmwareFileRead::Ok: break;
    case FirmwareFileRead::TooLarge: return FX3_INCORRECT_IMAGE_LENGTH;
    case FirmwareFileRead::CannotOpen: return FX3_INVALID_FILE;
  }
  Fx3BootImage parsed;
  switch (parsed.Parse(image)) {
    case Fx3BootImage::Status::Ok: return FX3_SUCCESS;
    case Fx3BootImage::Status::Empty: return FX3_INVALID_FILE;
    case Fx3BootImage::Status::InvalidSignature: return FX3_INVALID_FWSIGNATURE;
    case Fx3BootImage::Status::IncorrectLength: return FX3_INCORRECT_IMAGE_LENGTH;
  }
  return FX3_INVALID_FILE;
}

int DownloadFX3ImageWithProgress(CCyUSBDevice& device, const std::string& path, int target,
                                 const FirmwareProgress& progress) {
  std::vector<uint8_t> image;
  switch (ReadFirmwareFile(path, kFx3FileLimit, image)) {
    case FirmwareFileRead::Ok: break;
    case FirmwareFileRead::TooLarge: return FX3_INCORRECT_IMAGE_LENGTH;
    case FirmwareFileRead::CannotOpen: return FX3_INVALID_FILE;
  }
  // An empty regular file reads as Ok but is refused here, before any target is touched.
  if (image.empty()) return FX3_INVALID_FILE;
  switch (target) {
    // Each target has its own vendor request code, which its writer uses for every write.
    case kFX3TargetRAM: return WriteFX3ImageToRAM(device, image, 0xA0, progress);
    case kFX3TargetI2C: return WriteFX3ImageToI2CEEPROM(device, image, 0xBA, progress);
    case kFX3TargetSPI: return WriteFX3ImageToSPIFlash(device, image, 0xC4, progress);
    default: return FX3_INVALID_MEDIA_TYPE;
  }
}

int KxFX3FirmwareUpgradeWindows::StartFX3FWUpgrade(int target, std::string path, std::function<void(int)> progress) {
  const FirmwareProgress report(std::move(progress));
  if (path.empty()) {
    KX_ERROR("Firmware binary or target not specified");
    return -1;
  }
  // The file is opened only to check it and is closed again at once; the download reads it again
  // later.
  if (!std::ifstream(platform::NativePath(path), std::ios::binary).is_open()) {
    KX_ERROR("Cannot open firmware file: {}", path);
    return -1;
  }

  const bool flashTarget = target == kFX3TargetI2C || target == kFX3TargetSPI;
  std::unique_ptr<CCyUSBDevice> device;
  const FX3Search search = FindFX3Device(target, device, true);
  if (search == FX3Search::CreateFailed) {
    KX_ERROR("Failed to create USB Device");
    return -1;
  }
  // Only this is logged here; since it is not Found, the search still ends in the not-found branch
  // below.
  if (search == FX3Search::BootLoaderInsteadOfProgrammer) KX_INFO("Found FX3 USB BootLoader instead of Flash Programmer");
  const bool found = search == FX3Search::Found;
  if (found && device->ProductID == kFX3FlashProgrammerProductId && flashTarget) {
    KX_INFO("Found {}", device->FriendlyName);
  } else if (found) {
    KX_INFO("Found FX3 USB BootLoader");
  }

  if (!found) {
    if (target == kFX3TargetRAM) {
      KX_ERROR("FX3 USB BootLoader Device not found");
    } else {
      KX_ERROR("For downloading firmware image to {}, first download Flash Programmer image into RAM",
               FX3TargetText(target));
      KX_ERROR("Flash Programmer device is required for downloading image to {}", FX3TargetText(target));
      KX_ERROR("Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory");
    }
    return -1;
  }

  // An unknown target gets this far only when a boot loader was found, and it ends in the else
  // branch.
  if (target == kFX3TargetRAM) {
    KX_INFO("Downloading firmware image into internal RAM");
  } else if (flashTarget) {
    KX_INFO("FX3 firmware programming to {} started. Please wait...", FX3TargetText(target));
  } else {
    KX_ERROR("Invalid Media type");
    return 1;
  }

  // Reads the file afresh and writes it, so the checks above do not stand in for this call's own
  // file checks.
  const int result = DownloadFX3ImageWithProgress(*device, path, target, report);
  if (result != FX3_SUCCESS) {
    const std::string text =
        std::string("\nError: Firmware download failed unexpectedly with error code: ") + FX3DownloadResultNames[result];
    KX_ERROR("{}", text);
    if (target == kFX3TargetSPI) {
      KX_ERROR("Please verify the connection to external SPI device");
      KX_ERROR("CYUSB3KIT-003 EZ-USB FX3 SuperSpeed Explorer Kit does not have onboard SPI FLASH");
    }
    device->Close();
    return result;
  }

  KX_INFO("Downloaded");
  SdkSleep(std::chrono::milliseconds(100));
  // The restart request, set up field by field with the controller's settling time in between.
  CCyControlEndPoint* endpoint = device->ControlEndPt;
  endpoint->Target = TGT_DEVICE;
  endpoint->ReqType = REQ_VENDOR;
  SdkSleep(std::chrono::milliseconds(100));
  endpoint->Direction = DIR_FROM_DEVICE;
  endpoint->ReqCode = kRequestRestart;
  SdkSleep(std::chrono::milliseconds(100));
  endpoint->Value = 0;
  endpoint->Index = 0;
  SdkSleep(std::chrono::milliseconds(100));
  uint8_t ignored = 0;
  LONG length = 1;
  // The restart request reads one byte, and neither that byte nor the transfer's result is used.
  endpoint->XferData(&ignored, length);
  KX_INFO("Programming to {} completed", FX3TargetText(target));
  // A short wait after the restart request before the device is closed.
  SdkSleep(std::chrono::milliseconds(10));
  device->Close();
  return 0;
}
