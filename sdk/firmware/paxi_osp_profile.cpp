#include "firmware/paxi_osp_profile.h"

#include <algorithm>
#include <utility>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "kx_header.h"

namespace {
constexpr uint8_t kRegisterWidth = 2;
}

PAXIOSPProfile::PAXIOSPProfile(KxKyveroCamera& camera, FlagCommand sendFlag)
    : OSPProfile(camera, OSPProfileFamily::PAXI, std::move(sendFlag)) {}

int PAXIOSPProfile::ReadRecordOffset(uint64_t& offset) {
  auto header = std::make_unique<KxHeaderV3>();
  if (camera_.GetBootdataHeaderV3(header) != 0) {
    KX_ERROR("Get bootdata header fail");
    return -1;
  }
  // 64 bits: an erased header (0xFFFF + 0xFFFFFFFF) must not wrap back into the EEPROM.
  offset = static_cast<uint64_t>(header->ContentOffset) + static_cast<uint64_t>(header->ContentLength);
  return 0;
}

int PAXIOSPProfile::ReadEeprom(uint64_t offset, size_t length, uint8_t* out) {
  if (offset > kEepromSize || length > kEepromSize - offset) return -1;
  // Each address is a device of its own whose counter wraps inside its 64 KiB,
  // so a read that crosses the boundary goes to both.
  while (length > 0) {
    const bool upper = offset >= kEepromHalf;
    const uint64_t inDevice = upper ? offset - kEepromHalf : offset;
    const size_t part = static_cast<size_t>(std::min<uint64_t>(length, kEepromHalf - inDevice));
    const uint8_t address = upper ? kUpperEepromAddress : camera_.GetHeaderI2CAddress();
    if (camera_.GenericI2CRead(address, kRegisterWidth, static_cast<uint16_t>(inDevice), static_cast<uint16_t>(part),
                               out) != 0) {
      return -1;
    }
    offset += part;
    out += part;
    length -= part;
  }
  return 0;
}

int PAXIOSPProfile::GetOSPProfileFlag(int& flag) {
  if (CheckHeaderVersion(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  uint64_t offset = 0;
  if (ReadRecordOffset(offset) != 0) return -1;
  uint8_t byte = 0;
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
  if (ReadRecordOffset(offset) != 0) return -1;
  auto read = std::make_unique<OSPProfileRecord>();
  if (ReadEeprom(offset, OSPProfileRecord::kSize, read->Data()) != 0) {
    KX_ERROR("Get profile check Failed");
    return -1;
  }
  if (!read->ChecksumMatches()) {
    SdkLogger()->warn("[{}] [{}] profile checksum mismatch, [0x{:04X} <-> 0x{:04X}", KX_FUNCTION_NAME, __LINE__,
                      read->ComputedChecksum(), read->StoredChecksum());
  }
  record = std::move(read);
  return 0;
}
