/*
 * Gives every camera-held profile the same shared steps: a header version 3 gate, the flag sent
 * through the injected command followed by a 100 ms settle, and export of the record as a profile
 * document. The document notes whether a MIPI camera lists YUY2. Derived classes supply the record
 * and flag reads.
 */
#include "firmware/osp_profile.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"

namespace {
constexpr uint8_t kMinimumHeaderVersion = 3;
constexpr std::chrono::milliseconds kFlagSettle{100};
}  // namespace

OSPProfile::OSPProfile(KxKyveroCamera& camera, OSPProfileFamily family, FlagCommand sendFlag)
    : camera_(camera), family_(family), sendFlag_(std::move(sendFlag)) {}

OSPProfile::~OSPProfile() = default;

int OSPProfile::CheckHeaderVersion(std::string_view function, int line) {
  uint8_t version = 0;
  // The read's result is ignored on purpose.
  camera_.GetHeaderVersion(&version);  // a failed read leaves 0, which the gate refuses
  if (version < kMinimumHeaderVersion) {
    SdkLogger()->error("[{}][{}] OSP profile only support header v3 or higher.", function, line);
    return -1;
  }
  return 0;
}

int OSPProfile::SetOSPProfileFlag(int flag) {
  // The flag value is checked first, so a bad value is refused before the camera is queried.
  if (!IsFlagValue(flag)) {
    KX_ERROR("Set OSP profile flag failed.");
    return -1;
  }
  if (CheckHeaderVersion(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  // Every non-UVC interface is refused here, not only MIPI.
  if (camera_.GetDeviceInfo().interfaceType != KX_CAMERA_INTERFACE_UVC) {
    KX_ERROR("MIPI interface is not supported on this platform.");
    return -1;
  }
  // An empty command function fails with the same line as a failed send.
  if (!sendFlag_ || sendFlag_(static_cast<uint8_t>(flag)) != 0) {
    KX_ERROR("Set OSP profile flag failed.");
    return -1;
  }
  // The module needs the time to write the record.
  SdkSleep(kFlagSettle);
  return 0;
}

bool OSPProfile::ListsYuy2() {
  // UVC cameras answer false without taking the lock or asking for formats.
  if (camera_.GetDeviceInfo().interfaceType == KX_CAMERA_INTERFACE_UVC) return false;
  std::lock_guard lock(formatMutex_);
  // The list is examined once; a failed query still marks it examined, so later calls return
  // false.
  if (!formatListExamined_) {
    formatListExamined_ = true;
    std::vector<KxFormat> formats;
    if (camera_.GetFormatList(formats) == 0) {
      for (const KxFormat& format : formats) listsYuy2_ = listsYuy2_ || format.format == KX_IMAGE_FORMAT_YUY2;
    }
  }
  return listsYuy2_;
}

int OSPProfile::GetOSPProfileConfig(std::string& json) {
  std::unique_ptr<OSPProfileRecord> record;
  // The YUY2 check runs only after the record read succeeds; on failure json is left unchanged.
  if (GetOSPProfilePrivate(record) != 0) return -1;
  json = OSPProfileJson(*record, family_, ListsYuy2());
  return 0;
}
