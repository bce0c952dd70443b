// KyveroCam's profile document: loading it, applying its format and controls,
// and writing the ISP's defaults back.
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "core/logging/ky_logger.h"
#include "kyvero_cam.h"
#include "legacy/cam_ctrl.h"
#include "legacy/older_profile_document.h"
#include "platform/dshow_controls.h"
#include "platform/native_path.h"

namespace {

// The exposure, gain, mode, temperature, zoom-type and JPEG constants are the values
// RecoverDefaultSetting writes. kWhiteBalanceAuto and kWhiteBalanceManual are also chosen by the
// ISP profile path.
constexpr uint32_t kDefaultExposureTime = 33333;
constexpr uint8_t kDefaultGain = 1;
constexpr int kDefaultExposureMode = 12;
constexpr int kWhiteBalanceAuto = 15;
constexpr int kWhiteBalanceManual = 7;
constexpr uint16_t kDefaultTemperature = 5000;
constexpr int kDefaultZoomType = 0x8000;
constexpr uint8_t kSuperSpeedJpegQuality = 233;
constexpr uint8_t kJpegQuality = 100;
// These two constants are the DirectShow flags argument of Set, with the same values as the
// Flags_Manual and Flags_Auto enumerators.
constexpr long kManual = 2;
constexpr long kAutomatic = 1;

// A loaded integer that the control's setter cannot take is skipped, not
// narrowed; the line names the operation that applies the profile.
bool Fits(int value, long minimum, long maximum, const char* key, std::string_view function, int line) {
  // The range test includes both bounds. For example, a JPEG quality of 300 against 0..0xFF fails,
  // is logged and is never passed to its setter.
  if (value >= minimum && value <= maximum) return true;
  KyLogger::Error(KyLogger::Instance(), "[%.*s][%d] SetProfileControlConfig: %s %d does not fit its control, skipped",
                  static_cast<int>(function.size()), function.data(), line, key, value);
  return false;
}

// Supplies the caller's function name and line, so the log points at the field being applied.
#define FITS(value, minimum, maximum, key) Fits(value, minimum, maximum, key, KX_FUNCTION_NAME, __LINE__)

// Single results are not tested, only kept where they say the device has
// left; the count of values the camera took is returned.
template <typename Control>
int SetEach(CamCtrl& camCtrl, REFIID iid, std::initializer_list<std::pair<long, std::pair<long, long>>> values) {
  // The media source is fetched once. If it is null, every pair is skipped and the result is 0.
  IMFMediaSource* source = camCtrl.MediaSource();
  int taken = 0;
  for (const auto& [property, setting] : values) {
    Control* control = nullptr;
    if (source == nullptr) continue;
    // Each pair queries the interface afresh. On failure nothing was acquired, so nothing is
    // released.
    if (FAILED(camCtrl.NoteResult(source->QueryInterface(iid, reinterpret_cast<void**>(&control))))) continue;
    // The first value of the pair is the property value and the second is the auto or manual flag.
    if (SUCCEEDED(camCtrl.NoteResult(control->Set(property, setting.first, setting.second)))) ++taken;
    // Releases the reference taken by QueryInterface for this pair, whether or not Set succeeded.
    control->Release();
  }
  return taken;
}

}  // namespace

// Returns 0 when ReadProfileSetting accepts the text and -1 otherwise. The error text starts as
// "no document", so a null pointer logs that without calling the reader.
int KyveroCam::LoadProfileSetting(const char* json) {
  std::string error = "no document";
  // Loaded into a temporary: a failure keeps the previous profile whole.
  if (json == nullptr || !ReadProfileSetting(json, profile_, error)) {
    KY_ERROR("LoadProfileSetting Fail!. %s", error.c_str());
    return -1;
  }
  return 0;
}

int KyveroCam::LoadProfileSettingFromPath(const char* path) {
  std::ifstream file;
  // With a null path the stream is never opened, so the is_open test below reports the failure and
  // prints "(null)".
  if (path != nullptr) file.open(platform::NativePath(path));
  if (!file.is_open()) {
    KY_ERROR("LoadProfileSetting Fail!. cannot open %s", path == nullptr ? "(null)" : path);
    return -1;
  }
  // The whole file is read unchanged into one string, and its c_str() stays valid for the length
  // of the LoadProfileSetting call.
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return LoadProfileSetting(text.c_str());
}

// Needs an opened camera and a non-empty format list. It applies the first format that matches the
// profile exactly on width, height, frame rate and format, and it does not try later matches if
// SetCaptureFormat refuses that one.
int KyveroCam::SetProfileStreamingConfig() {
  std::vector<KyFormat> formats;
  if (!opened_ || GetCaptureFormatList(formats) != 0 || formats.empty()) return -1;
  const ProfileSetting& p = profile_;
  for (size_t i = 0; i < formats.size(); ++i) {
    const KyFormat& f = formats[i];
    // Only imageFormat takes part in the match; pixelFormat is used just in the log text.
    if (f.width != p.width || f.height != p.height || f.framerate != p.frameRate || f.format != p.imageFormat) continue;
    KY_TRACE("Match the Streaming Profile Setting. [%d]W:%d H:%d FPS:%d Format:%s", static_cast<int>(i), p.width,
             p.height, p.frameRate, p.pixelFormat.c_str());
    if (SetCaptureFormat(f) != 0) {
      KY_ERROR("SetProfileStreamingConfig Fail! SetCaptureFormat Fail. W:%d H:%d FPS:%d Format:%s", p.width, p.height,
               p.frameRate, p.pixelFormat.c_str());
      return -1;
    }
    return 0;
  }
  KY_ERROR("SetProfileStreamingConfig Fail! Cannot Match the Streaming Profile Setting. W:%d H:%d FPS:%d Format:%s",
           p.width, p.height, p.frameRate, p.pixelFormat.c_str());
  return -1;
}

// Returns 0 only when the device is still present and at least one value was taken. For example,
// if three setters take their values and the rest refuse, the result is still 0.
int KyveroCam::SetProfileControlConfig() {
  if (!opened_ || control_ == nullptr) return -1;
  // The transaction mutex is held for the whole apply, so other transactions on control_ cannot
  // interleave with the profile writes.
  std::lock_guard lock(control_->TransactionMutex());
  if (control_->RefusedDuringSensorUpdate("KyveroCam::SetProfileControlConfig", __LINE__)) return -1;
  const ProfileSetting& p = profile_;
  try {
    int taken = 0;  // values the camera took
    // The mode string is compared exactly, so "ISP" and "UVC" are the only accepted modes;
    // anything else logs and returns -1 before any value is written.
    if (p.controlMode == "ISP") {
      CamCtrl& c = *control_;
      // Counts a setter as taken only when it returns 0.
      const auto take = [&taken](int result) { taken += result == 0 ? 1 : 0; };
      // Only the integer fields that are narrowed or bounded go through FITS. The floating and
      // boolean fields are passed to their setters as they are.
      if (FITS(p.ispExposureMode, 0, 0xFFFF, "AE_EXP_MODE")) take(c.SetAutoExposureMode(p.ispExposureMode));
      take(c.SetAutoWhiteBalanceMode(p.ispWhiteBalanceAuto ? kWhiteBalanceAuto : kWhiteBalanceManual));
      if (FITS(p.ispTemperature, 0, 0xFFFF, "AWB_TEMP")) {
        take(c.SetTemperature(static_cast<uint16_t>(p.ispTemperature)));
      }
      take(c.SetBacklightCompensation(p.ispBacklightCompensation));
      take(c.SetBrightness(p.ispBrightness));
      take(c.SetContrast(p.ispContrast));
      take(c.SetSaturation(p.ispSaturation));
      take(c.SetGamma(p.ispGamma));
      take(c.SetDenoise(p.ispDenoise));
      take(c.SetSharpening(p.ispSharpness));
      if (FITS(p.ispFlipMode, 0, 0xFFFF, "Flip_Mode")) take(c.SetFlipMode(p.ispFlipMode));
      if (FITS(p.ispEffectMode, 0, 0xFFFF, "Effect_Mode")) take(c.SetEffectMode(p.ispEffectMode));
      take(c.SetDigitalZoomTarget(p.ispZoomTarget));
      take(c.SetDigitalZoom_CT_X(p.ispZoomCenterX));
      take(c.SetDigitalZoom_CT_Y(p.ispZoomCenterY));
      if (FITS(p.ispFlickMode, 0, 0xFFFF, "Flick_Mode")) take(c.SetFlickMode(p.ispFlickMode));
      if (FITS(p.ispJpegQuality, 0, 0xFF, "Jpeg_Qual")) take(c.SetJpegQual(static_cast<uint8_t>(p.ispJpegQuality)));
      // Bounding at INT_MAX and at 0 keeps the uint32_t cast from changing the value; a negative
      // time is skipped.
      if (FITS(p.ispExposureTime, 0, std::numeric_limits<int>::max(), "AE_EXP_TIME")) {
        take(c.SetExposureTime(static_cast<uint32_t>(p.ispExposureTime)));
      }
      if (FITS(p.ispGain, 0, 0xFF, "AE_EXP_GAIN")) take(c.SetExposureGain(static_cast<uint8_t>(p.ispGain)));
    } else if (p.controlMode == "UVC") {
      // The numbers are DirectShow VideoProcAmp property indices: 0 brightness, 1 contrast, 3
      // saturation, 4 sharpness, 5 gamma, 7 white balance, 8 backlight compensation and 9 gain.
      // Hue (2) and color enable (6) are not set.
      taken += SetEach<IAMVideoProcAmp>(*control_, IID_IAMVideoProcAmp,
                               {{0, {p.uvcBrightness, kManual}},
                                {1, {p.uvcContrast, kManual}},
                                {3, {p.uvcSaturation, kManual}},
                                {4, {p.uvcSharpness, kManual}},
                                {5, {p.uvcGamma, kManual}},
                                {7, {p.uvcTemperature, p.uvcWhiteBalanceAuto ? kAutomatic : kManual}},
                                {8, {p.uvcBacklightCompensation, kManual}},
                                {9, {p.uvcGain, kManual}}});
      // The numbers are DirectShow CameraControl indices: 0 pan, 1 tilt, 3 zoom and 4 exposure.
      // Roll (2) is not set.
      taken += SetEach<IAMCameraControl>(*control_, IID_IAMCameraControl,
                                {{0, {p.uvcPan, kManual}},
                                 {1, {p.uvcTilt, kManual}},
                                 {3, {p.uvcZoom, kManual}},
                                 {4, {p.uvcExposure, p.uvcExposureAuto ? kAutomatic : kManual}}});
    } else {
      KY_ERROR("SetProfileControlConfig Fail! Control Mode Fail. Mode:%s", p.controlMode.c_str());
      return -1;
    }
    // Single refusals are not tested; a device that has left has not taken the profile.
    if (control_->DeviceGone()) {
      KY_ERROR("SetProfileControlConfig Fail! The device is gone.");
      return -1;
    }
    if (taken == 0) {
      KY_ERROR("SetProfileControlConfig Fail! No value was written.");
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    KY_ERROR("LoadProfileSettingFromPath Fail!. %s", e.what());
    return -1;
  }
}

// Uses the same open check, transaction lock and sensor-update refusal as SetProfileControlConfig,
// then writes a fixed sequence of defaults.
int KyveroCam::RecoverDefaultSetting() {
  if (!opened_ || control_ == nullptr) return -1;
  CamCtrl& c = *control_;
  std::lock_guard lock(c.TransactionMutex());
  if (c.RefusedDuringSensorUpdate("KyveroCam::RecoverDefaultSetting", __LINE__)) return -1;
  // The JPEG quality default depends on the USB speed that was negotiated: kSuperSpeedJpegQuality
  // on SuperSpeed, kJpegQuality on any other speed.
  const uint8_t quality = usbSpeed_ == UsbSuperSpeed ? kSuperSpeedJpegQuality : kJpegQuality;
  // The steps run in this order. Flip mode is restored from flipMode_ rather than from a constant,
  // and the zoom type is written before the zoom target and center.
  const std::function<int()> steps[] = {
      [&] { return c.SetExposureTime(kDefaultExposureTime); },
      [&] { return c.SetExposureGain(kDefaultGain); },
      [&] { return c.SetAutoExposureMode(kDefaultExposureMode); },
      [&] { return c.SetAutoWhiteBalanceMode(kWhiteBalanceAuto); },
      [&] { return c.SetTemperature(kDefaultTemperature); },
      [&] { return c.SetBrightness(0.0); },
      [&] { return c.SetBacklightCompensation(1.0); },
      [&] { return c.SetGamma(2.2); },
      [&] { return c.SetSaturation(1.0); },
      [&] { return c.SetContrast(0.0); },
      [&] { return c.SetDenoise(0.0); },
      [&] { return c.SetSharpening(0.0); },
      [&] { return c.SetFlipMode(static_cast<int>(flipMode_)); },
      [&] { return c.SetEffectMode(0); },
      [&] { return c.SetDigitalZoomType(kDefaultZoomType); },
      [&] { return c.SetDigitalZoomTarget(1.0); },
      [&] { return c.SetDigitalZoom_CT_X(0.5); },
      [&] { return c.SetDigitalZoom_CT_Y(0.5); },
      [&] { return c.SetFlickMode(0); },
      [&] { return c.SetJpegQual(quality); },
  };
  // The sequence stops at the first nonzero result, and earlier defaults stay applied. The logged
  // number is 1-based: a refused gain logs "default 2".
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (steps[i]() != 0) {
      KY_ERROR("RecoverDefaultSetting Fail! default %d refused", static_cast<int>(i + 1));
      return -1;
    }
  }
  return 0;
}
