// The image controls of a viewer slot: standard UVC controls and the ISP
// controls of the maker's cameras.
#include <spdlog/spdlog.h>

#include <cmath>

#include "camera/slot/camera.h"

namespace {

// Each name table holds one entry past its count, "prop max", which every out-of-range property
// falls back to: the UVC table has 18 names for 17 controls and the ISP table has 22 for 21.
constexpr int kUvcControlCount = 17;
constexpr int kIspControlCount = 21;
// Property numbers serve both as indexes into the name tables and as the SDK's control ids. White
// balance (7) and exposure (14) are the UVC controls whose log line depends on the auto flag.
constexpr int kUvcWhiteBalance = 7;
constexpr int kUvcExposure = 14;
constexpr int kIspExposureMode = 5;
constexpr int kIspExposureTime = 6;
constexpr int kIspExposureGain = 9;

const char* const kUvcLogNames[] = {"brightness", "contrast", "hue", "saturation", "sharpness", "gamma",
                                    "colorenable", "white balance", "backlight compensation", "gain", "pan",
                                    "tilt", "roll", "zoom", "exposure", "iris", "focus", "prop max"};
const char* const kIspLogNames[] = {"brightness", "contrast", "saturation", "white balance mode",
                                    "white balance temperature", "exposure mode", "exposure time",
                                    "exposure min time", "exposure max time", "exposure gain", "gamma", "sharpening",
                                    "backlight compensation", "special effect mode", "denoise", "flip mode", "pan",
                                    "tilt", "zoom", "flick mode", "jpeg quality", "prop max"};

// Out-of-range numbers (from QML) log as "prop max" rather than reading past the table.
const char* uvcLogName(int property) {
  // For example, property 17 or -1 gives index 17, which is "prop max".
  return property >= 0 && property < kUvcControlCount ? kUvcLogNames[property] : kUvcLogNames[kUvcControlCount];
}
const char* ispLogName(int property) {
  return property >= 0 && property < kIspControlCount ? kIspLogNames[property] : kIspLogNames[kIspControlCount];
}

// A value read that fails is tried once more: a camera busy for a moment
// answers the second one.
int readUvcValue(const std::shared_ptr<KxCamera>& camera, KX_UVC_IMAGE_PROPERTIES id, long& value, int& flag) {
  // The second read follows at once, with no delay, and its result is returned whatever it is.
  if (KxGetUVCImageProcessing(camera, id, value, flag) == 0) return 0;
  return KxGetUVCImageProcessing(camera, id, value, flag);
}
int readIspValue(const std::shared_ptr<KxCamera>& camera, KX_ISP_IMAGE_PROPERTIES id, int& value, int& flag) {
  if (KxGetISPImageProcessing(camera, id, value, flag) == 0) return 0;
  return KxGetISPImageProcessing(camera, id, value, flag);
}

}  // namespace

const char* Camera::uvcControlName(int property) { return uvcLogName(property); }
const char* Camera::ispControlName(int property) { return ispLogName(property); }

void Camera::setUVCImageProcessingValue(int property, bool flag, long value) {
  if (refusedForUpdate("Control change")) return;
  const std::shared_ptr<KxCamera> camera = handle();
  const auto id = static_cast<KX_UVC_IMAGE_PROPERTIES>(property);
  long current = 0;
  int currentFlag = 0;
  const bool read = KxGetUVCImageProcessing(camera, id, current, currentFlag) == 0;
  // A write that changes nothing is skipped only when the read succeeded and both the auto flag
  // and the value match. A failed read always leads to a write.
  if (read && (currentFlag != 0) == flag && current == value) return;

  const char* name = uvcLogName(property);
  // The SDK takes the auto flag as 1 or 0.
  if (KxSetUVCImageProcessing(camera, id, value, flag ? 1 : 0) != 0) {
    spdlog::info("[{}] Can't set {} value to {}", cameraIdx_, name, value);
  } else if (property == kUvcWhiteBalance || property == kUvcExposure) {
    if (flag)
      spdlog::info("[{}] Set {} to auto mode", cameraIdx_, name);
    else
      spdlog::info("[{}] Set {} value to {}", cameraIdx_, name, value);
  } else {
    spdlog::info("[{}] Set {} to {}", cameraIdx_, name, value);
  }
}

void Camera::setUVCDefault() {
  if (refusedForUpdate("Control defaults")) return;
  const std::shared_ptr<KxCamera> camera = handle();
  // Controls whose range cannot be read are reported as unavailable and get no default written.
  for (int property = 0; property < kUvcControlCount; ++property) {
    const auto id = static_cast<KX_UVC_IMAGE_PROPERTIES>(property);
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    const auto uvcProperty = static_cast<utils::UVC_CAPTURE_PROPETIES>(property);
    if (KxGetUVCImageProcessingRange(camera, id, minimum, maximum, step, defaultValue) != 0) {
      emit uvcImageProcessingValueChanged(uvcProperty, false, 0, 0, 0, 0, false);
      continue;
    }
    // The offer is noted before the write, so the control counts as offered even if writing its
    // default fails.
    noteUvcOffered(camera, property);
    // A control without an automatic mode refuses the automatic write: its default goes in by hand.
    if (KxSetUVCImageProcessing(camera, id, defaultValue, 1) != 0) KxSetUVCImageProcessing(camera, id, defaultValue, 0);
    // The pages show what the camera holds now, not what was asked for.
    reportUvcValue(camera, property, minimum, maximum, step);
  }
  spdlog::info("[{}] Set image adjust to default", cameraIdx_);
}

// Returns -1 when the update refuses the change, when the value cannot become an int, or when the
// write fails; otherwise it returns 0.
int Camera::setISPImageProcessingValue(int property, double value) {
  if (refusedForUpdate("Control change")) return -1;
  const std::shared_ptr<KxCamera> camera = handle();
  const char* name = ispLogName(property);
  // Truncating NaN, infinity or a number beyond int to int is undefined.
  if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0) {
    spdlog::info("[{}] Can't set {} to {}", cameraIdx_, name, value);
    return -1;
  }
  // The value is truncated toward zero, so 3.7 is written as 3 and -3.7 as -3. The log line still
  // shows the double.
  const int written = static_cast<int>(std::trunc(value));
  if (KxSetISPImageProcessing(camera, static_cast<KX_ISP_IMAGE_PROPERTIES>(property), written) != 0) {
    spdlog::info("[{}] Can't set {} to {}", cameraIdx_, name, value);
    return -1;
  }
  spdlog::info("[{}] Set {} to {}", cameraIdx_, name, value);
  // Only an exposure-mode write has follow-up steps. Other properties, including the recursive
  // exposure-time and exposure-gain writes below, return right after logging.
  if (property == kIspExposureMode) {
    if (written == 2) {
      emitIspValue(kIspExposureTime);
    } else if (written == 0) {
      // Manual mode starts from what the automatic mode last chose.
      const int exposure = getCurrentExposureTime();
      const int gain = getCurrentExposureGain();
      // Each of these calls runs its own update check and logs separately.
      setISPImageProcessingValue(kIspExposureTime, exposure);
      setISPImageProcessingValue(kIspExposureGain, gain);
      emitIspValue(kIspExposureTime);
      emitIspValue(kIspExposureGain);
    }
  }
  return 0;
}

void Camera::setISPDefault() {
  // Both paths share resetIspDefault. The checked one is for the pages; the unchecked one serves
  // the sensor update, which holds the slot itself and would otherwise be refused.
  if (!refusedForUpdate("Control defaults")) resetIspDefault();
}

void Camera::resetIspDefault() {
  spdlog::info("[{}] Set ISP control to default", cameraIdx_);
  // The values are re-emitted even after a failed reset, so the pages show what the camera now
  // holds.
  if (KxSetISPImageProcessingDefault(handle()) < 0) spdlog::error("[{}] Set ISP control to default failed", cameraIdx_);
  emitIspValues();
}

void Camera::setUVCMode(bool mode) {
  if (refusedForUpdate("Control mode change")) return;
  {
    // The mode is stored under mutex_ because info() reads info_ from other threads.
    std::lock_guard lock(mutex_);
    info_.uvcMode = mode;
  }
  // The family reset last wins any overlap. In UVC mode the UVC defaults are written after the ISP
  // reset, and in the other mode the ISP reset comes last.
  if (mode) {
    setISPDefault();
    setUVCDefault();
  } else {
    setUVCDefault();
    setISPDefault();
  }
}

void Camera::setFocusViewer() {
  // Nothing is reported while capture is stopped.
  if (!captureThread_->isRunning()) return;
  const CameraInfo current = info();
  // Other cameras get an empty profile list with index -1.
  if (current.isKyveroCam && profileStore_ != nullptr)
    showStoredList(current.name);
  else
    reportProfiles(QStringList(), -1, 0);
  emitIspValues();
  emitUvcValues();
}

int Camera::getCurrentExposureTime() {
  const std::shared_ptr<KxCamera> camera = handle();
  uint32_t exposure = 0;
  // Returns -1 while an update runs, when there is no camera, or when the SDK fails. The uint32
  // reading is narrowed to int.
  if (updating_ || !camera || KxGetCurrentExposure(camera, exposure) != 0) return -1;
  return static_cast<int>(exposure);
}

int Camera::getCurrentExposureGain() {
  const std::shared_ptr<KxCamera> camera = handle();
  uint8_t gain = 0;
  // A gain read as 0 to 255 is returned as it is; any failure gives -1.
  if (updating_ || !camera || KxGetCurrentGain(camera, gain) != 0) return -1;
  return gain;
}

// Follows the same pass as setUVCDefault but writes nothing, so it only refreshes the pages.
void Camera::emitUvcValues() {
  const std::shared_ptr<KxCamera> camera = handle();
  for (int property = 0; property < kUvcControlCount; ++property) {
    const auto id = static_cast<KX_UVC_IMAGE_PROPERTIES>(property);
    const auto uvcProperty = static_cast<utils::UVC_CAPTURE_PROPETIES>(property);
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    if (KxGetUVCImageProcessingRange(camera, id, minimum, maximum, step, defaultValue) != 0) {
      emit uvcImageProcessingValueChanged(uvcProperty, false, 0, 0, 0, 0, false);
      continue;
    }
    noteUvcOffered(camera, property);
    reportUvcValue(camera, property, minimum, maximum, step);
  }
}

// A value that cannot be read is reported as unreadable: the page then shows
// none rather than one the camera may no longer hold.
void Camera::reportUvcValue(const std::shared_ptr<KxCamera>& camera, int property, long minimum, long maximum,
                            long step) {
  const auto uvcProperty = static_cast<utils::UVC_CAPTURE_PROPETIES>(property);
  long value = 0;
  int flag = 0;
  if (readUvcValue(camera, static_cast<KX_UVC_IMAGE_PROPERTIES>(property), value, flag) != 0) {
    spdlog::warn("[{}] Can't read {}", cameraIdx_, uvcLogName(property));
    emit uvcImageProcessingValueChanged(uvcProperty, false, 0, 0, 0, 0, false);
    return;
  }
  emit uvcImageProcessingValueChanged(uvcProperty, true, int(minimum), int(maximum), int(step), int(value),
                                      flag != 0);
}

void Camera::noteUvcOffered(const std::shared_ptr<KxCamera>& camera, int property) {
  std::lock_guard lock(mutex_);
  // One bit per property (bits 0 to 16). The bit is set only while the handle is still the slot's
  // current camera, so a read on a camera just replaced marks nothing on the new one.
  if (camera == cameraHandle_) uvcOffered_ |= 1u << property;
}

// Offered: its range has read on this camera, now or before.
bool Camera::uvcOffered(const std::shared_ptr<KxCamera>& camera, int property) {
  {
    std::lock_guard lock(mutex_);
    // The cached bit answers first. Otherwise the range is queried again, and a success here is
    // not recorded.
    if (camera == cameraHandle_ && (uvcOffered_ & (1u << property)) != 0) return true;
  }
  long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  return KxGetUVCImageProcessingRange(camera, static_cast<KX_UVC_IMAGE_PROPERTIES>(property), minimum, maximum, step,
                                      defaultValue) == 0;
}

void Camera::emitIspValues() {
  // Only the maker's own cameras report ISP controls; for other cameras no ISP signal is sent at
  // all.
  if (!info().isKyveroCam) return;
  for (int property = 0; property < kIspControlCount; ++property) emitIspValue(property);
}

int Camera::emitIspValue(int property) {
  const std::shared_ptr<KxCamera> camera = handle();
  const auto id = static_cast<KX_ISP_IMAGE_PROPERTIES>(property);
  const auto ispProperty = static_cast<utils::ISP_CAPTURE_PROPETIES>(property);
  int minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  if (KxGetISPImageProcessingRange(camera, id, minimum, maximum, step, defaultValue) != 0) {
    // An unreadable range counts as "not offered" and returns 0. Only a failed value read returns
    // the SDK's error.
    emit ispImageProcessingValueChanged(ispProperty, false, 0, 0, 0, 0, false);
    return 0;
  }
  int value = 0;
  int flag = 0;
  const int result = readIspValue(camera, id, value, flag);
  if (result != 0) {
    // Unreadable: the page shows no value rather than one the camera may no longer hold.
    spdlog::warn("[{}] Can't read {}", cameraIdx_, ispLogName(property));
    emit ispImageProcessingValueChanged(ispProperty, false, 0, 0, 0, 0, false);
    return result;
  }
  emit ispImageProcessingValueChanged(ispProperty, true, minimum, maximum, step, value, flag != 0);
  return 0;
}
