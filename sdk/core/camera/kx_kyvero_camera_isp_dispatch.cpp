// ISP controls by KX_ISP_IMAGE_PROPERTIES id: the range table gives range,
// default and scale, the id picks the camera's read or write operation.
#include <cmath>
#include <cstdint>

#include "core/isp/isp_control_range_table.h"
#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/camera/sensor_id_text.h"
#include "kx_enums.h"

namespace {

// Whether the id's operations take doubles. Fixed per id; it agrees with the
// kind column of the range table.
bool IsFloatingControl(int id) {
  switch (id) {
    case KX_ISP_BRIGHTNESS:
    case KX_ISP_CONTRAST:
    case KX_ISP_SATURATION:
    case KX_ISP_GAMMA:
    case KX_ISP_SHARPNESS:
    case KX_ISP_BACKLIGHT_COMPENSATION:
    case KX_ISP_DENOISE:
    case KX_ISP_PAN:
    case KX_ISP_TILT:
    case KX_ISP_ZOOM:
      return true;
    default:
      return false;
  }
}

int ReadFloatingControl(KxKyveroCamera& camera, int id, double& value, int& flag) {
  switch (id) {
    case KX_ISP_BRIGHTNESS: return camera.GetBrightness(value, flag);
    case KX_ISP_CONTRAST: return camera.GetContrast(value, flag);
    case KX_ISP_SATURATION: return camera.GetSaturation(value, flag);
    case KX_ISP_GAMMA: return camera.GetGamma(value, flag);
    case KX_ISP_SHARPNESS: return camera.GetSharpness(value, flag);
    case KX_ISP_BACKLIGHT_COMPENSATION: return camera.GetBacklightCompensation(value, flag);
    case KX_ISP_DENOISE: return camera.GetDenoise(value, flag);
    case KX_ISP_PAN: return camera.GetPan(value, flag);
    case KX_ISP_TILT: return camera.GetTilt(value, flag);
    case KX_ISP_ZOOM: return camera.GetDigitalZoom(value, flag);
    default: return -1;
  }
}

int ReadIntegerControl(KxKyveroCamera& camera, int id, int& value, int& flag) {
  switch (id) {
    case KX_ISP_WHITEBALANCE_MODE: return camera.GetWhiteBalanceMode(value, flag);
    case KX_ISP_WHITEBALANCE_TEMPERATURE: return camera.GetWhiteBalanceTemperature(value, flag);
    case KX_ISP_EXPOSURE_MODE: return camera.GetExposureMode(value, flag);
    case KX_ISP_EXPOSURE_TIME: return camera.GetExposure(value, flag);
    case KX_ISP_EXPOSURE_MIN: return camera.GetExposureMinimum(value, flag);
    case KX_ISP_EXPOSURE_MAX: return camera.GetExposureMaximum(value, flag);
    case KX_ISP_EXPOSURE_GAIN: return camera.GetGain(value, flag);
    case KX_ISP_SPECIAL_EFFECT_MODE: return camera.GetSpecialEffects(value, flag);
    case KX_ISP_FLIP_MODE: return camera.GetFlip(value, flag);
    case KX_ISP_FLICK_MODE: return camera.GetFlickMode(value, flag);
    case KX_ISP_JPEG_QUALITY: return camera.GetJpegQuality(value, flag);
    case KX_ISP_PROPERTY_21: return camera.GetISPProperty21(value, flag);
    case KX_ISP_EHDR_MODE: return camera.GeteHDRMode(value, flag);
    case KX_ISP_EHDR_MINIMUM: return camera.GeteHDRMinimum(value, flag);
    case KX_ISP_EHDR_MAXIMUM: return camera.GeteHDRMaximum(value, flag);
    default: return -1;
  }
}

int WriteFloatingControl(KxKyveroCamera& camera, int id, double value) {
  switch (id) {
    case KX_ISP_BRIGHTNESS: return camera.SetBrightness(value);
    case KX_ISP_CONTRAST: return camera.SetContrast(value);
    case KX_ISP_SATURATION: return camera.SetSaturation(value);
    case KX_ISP_GAMMA: return camera.SetGamma(value);
    case KX_ISP_SHARPNESS: return camera.SetSharpness(value);
    case KX_ISP_BACKLIGHT_COMPENSATION: return camera.SetBacklightCompensation(value);
    case KX_ISP_DENOISE: return camera.SetDenoise(value);
    case KX_ISP_PAN: return camera.SetPan(value);
    case KX_ISP_TILT: return camera.SetTilt(value);
    case KX_ISP_ZOOM: return camera.SetDigitalZoom(value);
    default: return -1;
  }
}

int WriteIntegerControl(KxKyveroCamera& camera, int id, int value) {
  switch (id) {
    case KX_ISP_WHITEBALANCE_MODE: return camera.SetWhiteBalanceMode(value);
    case KX_ISP_WHITEBALANCE_TEMPERATURE: return camera.SetWhiteBalanceTemperature(static_cast<uint32_t>(value));
    case KX_ISP_EXPOSURE_MODE: return camera.SetExposureMode(value);
    case KX_ISP_EXPOSURE_TIME: return camera.SetExposure(static_cast<uint32_t>(value));
    case KX_ISP_EXPOSURE_MIN: return camera.SetExposureMinimum(static_cast<uint32_t>(value));
    case KX_ISP_EXPOSURE_MAX: return camera.SetExposureMaximum(static_cast<uint32_t>(value));
    case KX_ISP_EXPOSURE_GAIN: return camera.SetGain(value);
    case KX_ISP_SPECIAL_EFFECT_MODE: return camera.SetSpecialEffects(value);
    case KX_ISP_FLIP_MODE: return camera.SetFlip(static_cast<uint32_t>(value));
    case KX_ISP_FLICK_MODE: return camera.SetFlickMode(value);
    case KX_ISP_JPEG_QUALITY: return camera.SetJpegQuality(value);
    case KX_ISP_PROPERTY_21: return camera.SetISPProperty21(value);
    case KX_ISP_EHDR_MODE: return camera.SeteHDRMode(value);
    case KX_ISP_EHDR_MINIMUM: return camera.SeteHDRMinimum(value);
    case KX_ISP_EHDR_MAXIMUM: return camera.SeteHDRMaximum(value);
    default: return -1;
  }
}

// The register formats lose a little (2.2 reads back as 2.19995...); rounding
// to hundredths first keeps such a value on its tenth.
int ScaleFloatingValue(double value, int scale) {
  double hundredths = std::round(value * 100.0) / 100.0;
  return static_cast<int>(hundredths * scale);
}

}  // namespace

int KxKyveroCamera::GetISPImageProcessing(int id, int& value, int& flag) {
  const IspControlRange* range = IspControlRangeTable().Find(id);
  if (range == nullptr) {
    KX_ERROR("GetISPImageProcessing failed: PropID: {}", id);
    return -1;
  }
  int ret;
  if (IsFloatingControl(id)) {
    double reading = 0.0;
    ret = ReadFloatingControl(*this, id, reading, flag);
    // Converted whatever the read gave, so a failed read leaves 0.
    value = ScaleFloatingValue(reading, range->scale);
  } else {
    ret = ReadIntegerControl(*this, id, value, flag);
  }
  KX_TRACE("GetISPImageProcessing: ret: {}, PropID: {}, Value: {}", ret, id, value);
  return ret;
}

int KxKyveroCamera::GetISPImageProcessingRange(int id, int& minimum, int& maximum, int& step, int& defaultValue) {
  const IspControlRange* range = IspControlRangeTable().Find(id);
  if (range == nullptr) {
    KX_ERROR("GetISPImageProcessingRange failed: PropID: {}", id);
    return -1;
  }
  IspScaledRange scaled = range->Scaled();
  minimum = scaled.min;
  maximum = scaled.max;
  step = scaled.step;
  defaultValue = id == KX_ISP_FLIP_MODE ? flipDefault_.load() : scaled.defaultValue;
  return 0;
}

int KxKyveroCamera::SetISPImageProcessing(int id, int value) {
  const IspControlRange* range = IspControlRangeTable().Find(id);
  if (range == nullptr) {
    KX_ERROR("SetISPImageProcessing failed: PropID: {}", id);
    return -1;
  }
  // Each write operation checks its own range and names it in its message.
  if (IsFloatingControl(id)) return WriteFloatingControl(*this, id, static_cast<double>(value) / range->scale);
  return WriteIntegerControl(*this, id, value);
}

int KxKyveroCamera::SetISPImageProcessingDefault() {
  KX_TRACE("SetISPImageProcessingDefault");
  const std::string sensorId = GetSensorIDText(*this);
  const bool hasEHDR = sensorId == "0821" || sensorId == "0822";
  const bool isUVC = deviceInfo_.interfaceType == KX_CAMERA_INTERFACE_UVC;
  for (const auto& [id, range] : IspControlRangeTable()) {
    if ((id == KX_ISP_JPEG_QUALITY || id == KX_ISP_PROPERTY_21) && !isUVC) continue;
    if ((id == KX_ISP_EHDR_MODE || id == KX_ISP_EHDR_MINIMUM || id == KX_ISP_EHDR_MAXIMUM) && !hasEHDR) continue;
    int value = 0;
    if (id == KX_ISP_FLIP_MODE) {
      value = flipDefault_;
    } else {
      int minimum = 0, maximum = 0, step = 0;
      GetISPImageProcessingRange(id, minimum, maximum, step, value);
    }
    if (SetISPImageProcessing(id, value) < 0) SdkLogger()->error("SetISPImageProcessingDefault failed: PropID: {}", id);
  }
  return 0;
}
