/*
 * Keeps one validated profile document per camera and applies it to the camera. Load swaps in a
 * new document under the mutex. Each activation first takes its own shared reference, so it works
 * on one document from start to end even if a load replaces it meanwhile. ActivateStreaming picks
 * the camera format that matches CameraProfile. ActivateImageProcessing hands the UVCProfiles or
 * ISPProfiles members to ApplyProfiles, which writes them one by one.
 */
#include "firmware/profile_config.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "firmware/profile_document.h"
#include "firmware/profile_keys.h"

namespace {

// The UVC ids that carry an automatic flag; they equal the kUvcKeys entries for
// "WhiteBalanceTemperature" and "ExposureTime".
constexpr int kUvcWhiteBalanceTemperature = 7;
constexpr int kUvcExposure = 14;

// Used only on values already known to be strings: member names, or a value checked with IsString.
std::string_view Text(const rapidjson::Value& value) { return {value.GetString(), value.GetStringLength()}; }

// The automatic flag that goes with a UVC control: 0 when its key is missing.
int AutomaticFlag(const rapidjson::Value& profiles, int id) {
  // Example: id 7 looks up "WhiteBalanceMode" and id 14 looks up "ExposureMode"; any other id
  // gives 0, and so does a flag that is not an int.
  const char* key = id == kUvcWhiteBalanceTemperature ? "WhiteBalanceMode" : id == kUvcExposure ? "ExposureMode" : nullptr;
  if (key == nullptr) return 0;
  auto member = profiles.FindMember(key);
  if (member == profiles.MemberEnd()) return 0;
  return ProfileInt(member->value).value_or(0);
}

}  // namespace

ProfileConfig::ProfileConfig(KxKyveroCamera& camera) : camera_(camera) {}

std::shared_ptr<const rapidjson::Document> ProfileConfig::LoadedDocument() const {
  std::lock_guard lock(mutex_);
  return document_;
}

int ProfileConfig::Load(std::string json) {
  auto document = ValidateProfileDocument(json);
  if (!document) return -1;
  std::shared_ptr<const rapidjson::Document> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(document_, std::move(document));
  }
  return 0;  // the previous document goes here, outside the lock
}

int ProfileConfig::ActivateStreaming() {
  auto logger = SdkLogger();
  auto document = LoadedDocument();
  if (!document) {
    logger->error("Document holder is not initialized");
    return -1;
  }
  std::vector<KxFormat> formats;
  if (camera_.GetFormatList(formats) != 0) {
    logger->error("Get format list failed");
    return -1;
  }
  auto cameraProfile = document->FindMember("CameraProfile");
  if (cameraProfile == document->MemberEnd()) {
    logger->error("Camera profile is not found");
    return -1;
  }
  // A missing width or height reads as 0, which only a zero-sized camera format would match.
  const ProfileFormat wanted = ReadProfileFormat(cameraProfile->value);
  logger->trace("osp profile width: {}, height: {}, format: {}", wanted.width.value_or(0), wanted.height.value_or(0),
                wanted.pixelFormat);

  for (const KxFormat& format : formats) {
    const std::string name = ImageFormatName(format.format);
    logger->trace("format width: {}, height: {}, format: {}", format.width, format.height, name);
    // An empty width or height (present but not an int) equals no int, so such a profile matches
    // nothing and ends in "Format is not found".
    if (wanted.width != format.width || wanted.height != format.height || name != wanted.pixelFormat) continue;
    if (camera_.SetFormat(format) != 0) {
      logger->error("Set format failed");
      return -1;
    }
    return 0;
  }
  logger->error("Format is not found");
  return -1;
}

int ProfileConfig::ActivateImageProcessing() {
  auto logger = SdkLogger();
  auto document = LoadedDocument();
  if (!document) {
    logger->error("Document holder is not initialized");
    return -1;
  }
  auto mode = document->FindMember("ControlMode");
  auto uvc = document->FindMember("UVCProfiles");
  auto isp = document->FindMember("ISPProfiles");
  if (mode == document->MemberEnd() || uvc == document->MemberEnd() || isp == document->MemberEnd() ||
      !mode->value.IsString() || !uvc->value.IsObject() || !isp->value.IsObject()) {
    logger->error("Control mode, UVC profiles or ISP profiles is not found");
    return -1;
  }
  const std::string_view controlMode = Text(mode->value);
  logger->trace("contorlMode: {}", controlMode);
  // UVC is checked first, so a mode naming both, such as "UVC_ISP", applies only the UVC set; a
  // mode naming neither returns 0 with nothing written.
  if (controlMode.find("UVC") != std::string_view::npos) return ApplyProfiles(uvc->value, true);
  if (controlMode.find("ISP") != std::string_view::npos) return ApplyProfiles(isp->value, false);
  return 0;
}

int ProfileConfig::ApplyProfiles(const rapidjson::Value& profiles, bool uvc) {
  auto logger = SdkLogger();
  const char* set = uvc ? "UVC" : "ISP";
  int tried = 0;
  int written = 0;
  for (auto member = profiles.MemberBegin(); member != profiles.MemberEnd(); ++member) {
    const std::string_view key = Text(member->name);
    // The automatic flags go with their UVC controls.
    if (uvc && (key == "WhiteBalanceMode" || key == "ExposureMode")) continue;
    const int id = uvc ? UvcProfileKeyToId(key) : IspProfileKeyToId(key);
    if (id == (uvc ? kUvcProfileKeyNotFound : kIspProfileKeyNotFound)) {
      logger->error("{} profile name is not found {}", set, key);
      continue;
    }
    const auto value = ProfileInt(member->value);
    if (!value) {
      logger->error("{} profile value is not an integer {}", set, key);
      continue;
    }
    int result = 0;
    // tried counts only the values handed to the camera; skipped keys count toward neither total.
    ++tried;
    if (uvc) {
      result = camera_.SetUVCImageProcessing(id, *value, AutomaticFlag(profiles, id));
      logger->trace("uvc_profile name: {}, value: {}", key, *value);
    } else {
      result = camera_.SetISPImageProcessing(id, *value);
      logger->trace("isp_profile name: {}, value: {}", key, *value);
    }
    // A refused value is the camera's to report; a camera that has left takes none.
    if (result < 0 && camera_.DeviceGone()) {
      logger->error("{} profiles not applied: the device is gone", set);
      return -1;
    }
    if (result >= 0) ++written;
  }
  // A camera that took none of them (closed, never opened) has not taken the profile.
  if (tried > 0 && written == 0) {
    logger->error("{} profiles not applied: no value was written", set);
    return -1;
  }
  return 0;
}
