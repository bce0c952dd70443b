#include "firmware/kx_paxi_firmware_upgrade.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

#include "core/camera/camera_isp_bus.h"
#include "core/camera/kx_kyvero_camera.h"
#include "core/isp/kx_ap1302.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/paxi_bootdata_file.h"
#include "firmware/paxi_eeprom.h"
#include "firmware/firmware_progress.h"

KxPAXIFirmwareUpgrade::KxPAXIFirmwareUpgrade(KxKyveroCamera* camera, uint8_t address)
    : camera_(camera), address_(address), bus_(*camera) {}

int KxPAXIFirmwareUpgrade::CleanSensorFW() { return ErasePaxiEeprom(bus_, address_); }

int KxPAXIFirmwareUpgrade::LoadFirmwareFile(const std::string& path, PaxiBootdataFile& file) {
  switch (file.Load(path)) {
    case PaxiBootdataFile::Status::CannotOpen:
      KX_ERROR("Failed to open firmware file");
      return -1;
    case PaxiBootdataFile::Status::LargerThanEeprom:
      // Pages past 128 KiB would land on the start of the image.
      KX_ERROR("Firmware file does not fit the sensor EEPROM of {} bytes", kPaxiEepromSize);
      return -1;
    case PaxiBootdataFile::Status::Empty:
      // Nothing to write would leave the EEPROM erased and still report success.
      KX_ERROR("Firmware file is empty");
      return -1;
    // The module boots from offset 0: another family's file or a USB-controller
    // image would be written whole and reported as a success.
    case PaxiBootdataFile::Status::NoHeader:
      KX_ERROR("Firmware file {} does not begin with a boot-data header of version 2 or 3", path);
      return -1;
    // Written as it is, a cut image would leave the module half written.
    case PaxiBootdataFile::Status::ShorterThanHeader:
      KX_ERROR("Firmware file {} is shorter than its {}-byte header", path, sizeof(KxHeaderV3));
      return -1;
    case PaxiBootdataFile::Status::ShorterThanHeaderV2:
      KX_ERROR("Firmware file {} is shorter than its {}-byte header", path, sizeof(KxHeaderV2));
      return -1;
    case PaxiBootdataFile::Status::ContentOutsideFile:
      KX_ERROR("Firmware file {} ends before the end of the content its header names", path);
      return -1;
    // The camera-held profile record behind the content would land on the header.
    case PaxiBootdataFile::Status::ContentInsideHeader:
      KX_ERROR("Firmware file {} names content that begins inside its own header", path);
      return -1;
    case PaxiBootdataFile::Status::PaxsFile:
      KX_ERROR("Firmware file {} is a PAXS sensor firmware file, not a boot-data image", path);
      return -1;
    case PaxiBootdataFile::Status::Ok: break;
  }
  return 0;
}

int KxPAXIFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  FirmwareProgress report(std::move(progress));
  PaxiBootdataFile file;
  if (LoadFirmwareFile(path, file) != 0) return -1;
  const auto content = file.Content();

  const uint64_t total = (content.size() + kPageSize - 1) / kPageSize;
  const auto written = [&](uint64_t bytes) {
    report(bytes % kPageSize == 0 ? static_cast<int>(bytes / kPageSize * 99 / total) : 100);
  };
  if (WritePaxiImage(bus_, address_, content, written) != 0) return -1;

  uint8_t version = 0;
  if (camera_->GetHeaderVersion(&version) != 0) return -1;
  if (version != 3) {
    KX_INFO("DownloadBootdata Completed.");
    return 0;
  }
  // The completion lines carry this operation's name, as callers look for them.
  // The id comes from the sensor itself: the header just written may be
  // sealed with another module's id (a read-back, the build's sample), and
  // the camera's own id operation would take that one.
  std::string id;
  CameraIspBus bus(*camera_);
  if (KxAP1302(bus).GetSensorUniqueIDFromSensor(id) != 0) {
    KX_WARN("Get Unique Sensor ID Fail!");
  } else {
    KX_INFO("Get Unique Sensor ID: {}", id);
    const int missed = WriteFuseIdText(bus_, address_, id.data(), id.size());
    for (int group = 0; group < missed; ++group) KX_WARN("Write Unique Sensor ID Fail!");
  }

  SdkSleep(std::chrono::milliseconds(1000));

  auto header = std::make_unique<KxHeaderV3>();
  if (const int result = camera_->GetBootdataHeaderV3(header); result != 0) {
    KX_ERROR("GetBootdataHeaderV3 Fail!");
    return result;
  }
  KX_DEBUG("SensorFuseID: {}", SensorFuseIdText(*header));

  KX_DEBUG("Calculate CheckSum of Fixed Section...");
  HeaderV3Checksums checksums{};
  const auto fixWritten = [&](uint16_t fix) { KX_DEBUG("Fixed Checksum: 0x{:04x}", fix); };
  if (WriteHeaderV3Checksums(bus_, address_, checksums, fixWritten) != 0) return -1;
  KX_DEBUG("Total Checksum: 0x{:04x}", checksums.total);
  KX_INFO("DownloadBootdata Completed.");
  return 0;
}
