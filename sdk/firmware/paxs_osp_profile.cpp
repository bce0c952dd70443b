/*
 * Reads the PAXS profile record from register kRecordRegister of the camera's header device over
 * I2C: GetOSPProfileFlag takes only its first byte, and GetOSPProfilePrivate takes the whole
 * OSPProfileRecord. Both first pass CheckHeaderVersion and return -1 when it or the read fails.
 */
#include "firmware/paxs_osp_profile.h"

#include <chrono>
#include <utility>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"

namespace {
constexpr uint8_t kRegisterWidth = 2;
}

PAXSOSPProfile::PAXSOSPProfile(KxKyveroCamera& camera, FlagCommand sendFlag)
    : OSPProfile(camera, OSPProfileFamily::PAXS, std::move(sendFlag)) {}

int PAXSOSPProfile::GetOSPProfileFlag(int& flag) {
  if (CheckHeaderVersion(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  uint8_t byte = 0;
  if (camera_.GenericI2CRead(camera_.GetHeaderI2CAddress(), kRegisterWidth, kRecordRegister, 1, &byte) != 0) {
    KX_ERROR("Check Profile Fail!");
    return -1;
  }
  flag = byte;
  // Reached only after a good read; a failed read returns at once, without the pause.
  SdkSleep(std::chrono::milliseconds(100));
  return 0;
}

int PAXSOSPProfile::GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) {
  if (CheckHeaderVersion(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  auto read = std::make_unique<OSPProfileRecord>();
  if (camera_.GenericI2CRead(camera_.GetHeaderI2CAddress(), kRegisterWidth, kRecordRegister, OSPProfileRecord::kSize,
                             read->Data()) != 0) {
    KX_ERROR("Get profile from EEPROM fail");
    return -1;
  }
  // A checksum mismatch only produces a warning: the record is still handed out and 0 is returned.
  if (!read->ChecksumMatches()) {
    KX_WARN("Profile checksum mismatch, [0x{:04X}] <-> [0x{:04X}]", read->ComputedChecksum(), read->StoredChecksum());
  }
  record = std::move(read);
  return 0;
}
