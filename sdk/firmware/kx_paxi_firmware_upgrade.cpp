#include "firmware/kx_paxi_firmware_upgrade.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/paxi_bootdata_file.h"
#include "firmware/firmware_progress.h"

namespace {

constexpr uint8_t kRegisterWidth = 2;
constexpr uint32_t kHalfSize = kPaxiEepromSize / 2;
constexpr uint16_t kFuseIdRegister = 5;
constexpr int kFuseIdGroups = 8;

}  // namespace

KxPAXIFirmwareUpgrade::KxPAXIFirmwareUpgrade(KxKyveroCamera* camera, uint8_t address)
    : camera_(camera), address_(address) {}

int KxPAXIFirmwareUpgrade::WriteAt(uint32_t offset, const uint8_t* data, uint8_t length) {
  // The upper half answers at the next address, as PaxiBootdataFile::Locate maps it.
  const uint8_t address = offset < kHalfSize ? address_ : static_cast<uint8_t>(address_ + 1);
  return camera_->GenericI2CWrite(address, kRegisterWidth, static_cast<uint16_t>(offset % kHalfSize), length, data);
}

int KxPAXIFirmwareUpgrade::CleanSensorFW() {
  std::array<uint8_t, kPageSize> erased;
  erased.fill(0xFF);
  for (uint32_t offset = 0; offset < kPaxiEepromSize; offset += kPageSize) {
    if (WriteAt(offset, erased.data(), kPageSize) != 0) return -1;
  }
  return 0;
}

int KxPAXIFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  FirmwareProgress report(std::move(progress));
  PaxiBootdataFile file;
  switch (file.Load(path)) {
    case PaxiBootdataFile::Status::CannotOpen:
      KX_ERROR("Failed to open firmware file");
      return -1;
    case PaxiBootdataFile::Status::LargerThanEeprom:
      // Pages past 128 KiB would land on the start of the image.
      KX_ERROR("Firmware file does not fit the sensor EEPROM of {} bytes", kPaxiEepromSize);
      return -1;
    case PaxiBootdataFile::Status::Ok: break;
  }
  const auto content = file.Content();
  if (content.empty()) {
    // Nothing to write would leave the EEPROM erased and still report success.
    KX_ERROR("Firmware file is empty");
    return -1;
  }

  const uint64_t size = content.size();
  const uint64_t pages = size / kPageSize;
  const uint64_t total = (size + kPageSize - 1) / kPageSize;
  for (uint64_t page = 0; page < pages; ++page) {
    const uint32_t offset = static_cast<uint32_t>(page * kPageSize);
    if (WriteAt(offset, content.data() + offset, kPageSize) != 0) return -1;
    report(static_cast<int>((page + 1) * 99 / total));
  }
  if (const auto rest = static_cast<uint8_t>(size % kPageSize); rest != 0) {
    const uint32_t offset = static_cast<uint32_t>(pages * kPageSize);
    if (WriteAt(offset, content.data() + offset, rest) != 0) return -1;
    report(100);
  }

  uint8_t version = 0;
  if (camera_->GetHeaderVersion(&version) != 0) return -1;
  if (version != 3) {
    KX_INFO("DownloadBootdata Completed.");
    return 0;
  }
  return CompleteHeaderV3();
}

int KxPAXIFirmwareUpgrade::CompleteHeaderV3() {
  std::string id;
  if (camera_->GetSensorUniqueID(id) != 0) {
    KX_WARN("Get Unique Sensor ID Fail!");
  } else {
    KX_INFO("Get Unique Sensor ID: {}", id);
    for (int group = 0; group < kFuseIdGroups; ++group) {
      uint16_t word = 0;
      const std::size_t at = static_cast<std::size_t>(group) * 4;
      const char* first = id.data() + std::min(at, id.size());
      const char* last = id.data() + std::min(at + 4, id.size());
      const auto parsed = std::from_chars(first, last, word, 16);
      // A group that is not four hexadecimal digits is not written.
      const bool whole = last - first == 4 && parsed.ec == std::errc() && parsed.ptr == last;
      const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      if (!whole || camera_->GenericI2CWrite(address_, kRegisterWidth,
                                             static_cast<uint16_t>(kFuseIdRegister + 2 * group), 2,
                                             bytes.data()) != 0) {
        KX_WARN("Write Unique Sensor ID Fail!");
      }
    }
  }

  SdkSleep(std::chrono::milliseconds(1000));

  auto header = std::make_unique<KxHeaderV3>();
  if (const int result = camera_->GetBootdataHeaderV3(header); result != 0) {
    KX_ERROR("GetBootdataHeaderV3 Fail!");
    return result;
  }
  KX_DEBUG("SensorFuseID: {}", SensorFuseIdText(*header));

  KX_DEBUG("Calculate CheckSum of Fixed Section...");
  std::array<uint8_t, kKxHeaderV3TotalChecksumOffset> fixed{};  // the fixed section, bytes 0 to 122
  if (camera_->GenericI2CRead(address_, kRegisterWidth, 0, static_cast<uint16_t>(fixed.size()), fixed.data()) != 0) {
    return -1;
  }
  const uint16_t fixChecksum =
      BootdataChecksum(std::span<const uint8_t>(fixed).first(kKxHeaderV3FixChecksumOffset));
  const std::array<uint8_t, 2> fixBytes{static_cast<uint8_t>(fixChecksum), static_cast<uint8_t>(fixChecksum >> 8)};
  if (camera_->GenericI2CWrite(address_, kRegisterWidth, kKxHeaderV3FixChecksumOffset, 2, fixBytes.data()) != 0) {
    return -1;
  }
  KX_DEBUG("Fixed Checksum: 0x{:04x}", fixChecksum);

  fixed[kKxHeaderV3FixChecksumOffset] = fixBytes[0];
  fixed[kKxHeaderV3FixChecksumOffset + 1] = fixBytes[1];
  const uint16_t totalChecksum = BootdataChecksum(fixed);
  const std::array<uint8_t, 2> totalBytes{static_cast<uint8_t>(totalChecksum),
                                          static_cast<uint8_t>(totalChecksum >> 8)};
  if (camera_->GenericI2CWrite(address_, kRegisterWidth, kKxHeaderV3TotalChecksumOffset, 2, totalBytes.data()) !=
      0) {
    return -1;
  }
  KX_DEBUG("Total Checksum: 0x{:04x}", totalChecksum);
  KX_INFO("DownloadBootdata Completed.");
  return 0;
}
