/*
 * Reads a PAXI module's camera-held profile record. The record's EEPROM offset is the end of the
 * V3 header's content, and its bytes come over the module bus through ReadPaxiEeprom at the
 * camera's header I2C address. Both getters check the header version, locate the record, then read
 * it. The flag is the record's first byte; the record is all 84 bytes, and a checksum mismatch is
 * only logged.
 */
#include "firmware/paxi_osp_profile.h"

#include <utility>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "firmware/camera_module_bus.h"
#include "firmware/paxi_eeprom.h"
#include "kx_header.h"

PAXIOSPProfile::PAXIOSPProfile(KxKyveroCamera& camera, FlagCommand sendFlag)
    : OSPProfile(camera, OSPProfileFamily::PAXI, std::move(sendFlag)) {}

// An erased header's place lies past the EEPROM, so it passes here and is refused by
// ReadPaxiEeprom's range check instead.
int PAXIOSPProfile::ReadRecordOffset(uint64_t& offset) {
  auto header = std::make_unique<KxHeaderV3>();
  if (camera_.GetBootdataHeaderV3(header) != 0) return -1;
  // 64 bits: an erased header (0xFFFF + 0xFFFFFFFF) must not wrap back into the EEPROM.
  const uint64_t place = static_cast<uint64_t>(header->ContentOffset) + static_cast<uint64_t>(header->ContentLength);
  // A record placed inside the header is no record: its bytes are the header's.
  if (place < sizeof(KxHeaderV3)) {
    // The offset is set on this path too, so the caller can log the place. For example,
    // ContentOffset 0 with ContentLength 0 gives place 0.
    offset = place;
    return kRecordInsideHeader;
  }
  offset = place;
  return 0;
}

int PAXIOSPProfile::ReadEeprom(uint64_t offset, size_t length, uint8_t* out) {
  CameraModuleBus bus(camera_);
  return ReadPaxiEeprom(bus, camera_.GetHeaderI2CAddress(), offset, length, out);
}

int PAXIOSPProfile::GetOSPProfileFlag(int& flag) {
  if (CheckHeaderVersion(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  uint64_t offset = 0;
  if (const int placed = ReadRecordOffset(offset); placed != 0) {
    if (placed == kRecordInsideHeader) {
      KX_ERROR("Profile record place 0x{:04x} lies inside the boot-data header", offset);
    } else {
      KX_ERROR("Get bootdata header fail");
    }
    return -1;
  }
  uint8_t byte = 0;
  // The byte at the record's offset, kProfileCheck, which is 0.
  if (ReadEeprom(offset, 1, &byte) != 0) {
    KX_ERROR("Check Profile Fail!");
    return -1;
  }
  flag = byte;
  return 0;
}

int PAXIOSPProfile::GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) {
  if (CheckHeaderVersion(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  uint64_t offset = 0;
  if (const int placed = ReadRecordOffset(offset); placed != 0) {
    if (placed == kRecordInsideHeader) {
      KX_ERROR("Profile record place 0x{:04x} lies inside the boot-data header", offset);
    } else {
      KX_ERROR("Get bootdata header fail");
    }
    return -1;
  }
  auto read = std::make_unique<OSPProfileRecord>();
  if (ReadEeprom(offset, OSPProfileRecord::kSize, read->Data()) != 0) {
    KX_ERROR("Get profile check Failed");
    return -1;
  }
  // A mismatch still returns the record with 0.
  if (!read->ChecksumMatches()) {
    SdkLogger()->warn("[{}] [{}] profile checksum mismatch, [0x{:04X} <-> 0x{:04X}", KX_FUNCTION_NAME, __LINE__,
                      read->ComputedChecksum(), read->StoredChecksum());
  }
  record = std::move(read);
  return 0;
}
