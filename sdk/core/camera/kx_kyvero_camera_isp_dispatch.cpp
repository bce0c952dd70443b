// ISP controls by KX_ISP_IMAGE_PROPERTIES id: the range table gives range,
// default and scale, the id picks the camera's read or write operation.
#include <cmath>
#include <cstdint>

#include "core/isp/isp_control_range_table.h"
#include "core/isp/isp_fixed_point.h"
#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/camera/sensor_id_text.h"
#include "kx_enums.h"

namespace {

using K = KxKyveroCamera;

// The camera's read and write operation of each id. Which pair an id uses is
// the range table's kind column: floating controls cross as doubles.
struct IspOperations {
  int id;
  int (K::*getInteger)(int&, int&);
  int (*setInteger)(K&, int);
  int (K::*getFloating)(double&, int&);
  int (K::*setFloating)(double);
};

template <int (K::*Set)(int)>
int SetSigned(K& camera, int value) {
  return (camera.*Set)(value);
}

// Times, temperature and flip take unsigned numbers; a negative value arrives
// as a large one, which their range checks refuse.
template <int (K::*Set)(uint32_t)>
int SetUnsigned(K& camera, int value) {
  return (camera.*Set)(static_cast<uint32_t>(value));
}

constexpr IspOperations Integer(int id, int (K::*get)(int&, int&), int (*set)(K&, int)) {
  return {id, get, set, nullptr, nullptr};
}

constexpr IspOperations Floating(int id, int (K::*get)(double&, int&), int (K::*set)(double)) {
  return {id, nullptr, nullptr, get, set};
}

constexpr IspOperations kOperations[] = {
    Floating(KX_ISP_BRIGHTNESS, &K::GetBrightness, &K::SetBrightness),
    Floating(KX_ISP_CONTRAST, &K::GetContrast, &K::SetContrast),
    Floating(KX_ISP_SATURATION, &K::GetSaturation, &K::SetSaturation),
    Integer(KX_ISP_WHITEBALANCE_MODE, &K::GetWhiteBalanceMode, SetSigned<&K::SetWhiteBalanceMode>),
    Integer(KX_ISP_WHITEBALANCE_TEMPERATURE, &K::GetWhiteBalanceTemperature,
            SetUnsigned<&K::SetWhiteBalanceTemperature>),
    Integer(KX_ISP_EXPOSURE_MODE, &K::GetExposureMode, SetSigned<&K::SetExposureMode>),
    Integer(KX_ISP_EXPOSURE_TIME, &K::GetExposure, SetUnsigned<&K::SetExposure>),
    Integer(KX_ISP_EXPOSURE_MIN, &K::GetExposureMinimum, SetUnsigned<&K::SetExposureMinimum>),
    Integer(KX_ISP_EXPOSURE_MAX, &K::GetExposureMaximum, SetUnsigned<&K::SetExposureMaximum>),
    Integer(KX_ISP_EXPOSURE_GAIN, &K::GetGain, SetSigned<&K::SetGain>),
    Floating(KX_ISP_GAMMA, &K::GetGamma, &K::SetGamma),
    Floating(KX_ISP_SHARPNESS, &K::GetSharpness, &K::SetSharpness),
    Floating(KX_ISP_BACKLIGHT_COMPENSATION, &K::GetBacklightCompensation, &K::SetBacklightCompensation),
    Integer(KX_ISP_SPECIAL_EFFECT_MODE, &K::GetSpecialEffects, SetSigned<&K::SetSpecialEffects>),
    Floating(KX_ISP_DENOISE, &K::GetDenoise, &K::SetDenoise),
    Integer(KX_ISP_FLIP_MODE, &K::GetFlip, SetUnsigned<&K::SetFlip>),
    Floating(KX_ISP_PAN, &K::GetPan, &K::SetPan),
    Floating(KX_ISP_TILT, &K::GetTilt, &K::SetTilt),
    Floating(KX_ISP_ZOOM, &K::GetDigitalZoom, &K::SetDigitalZoom),
    Integer(KX_ISP_FLICK_MODE, &K::GetFlickMode, SetSigned<&K::SetFlickMode>),
    Integer(KX_ISP_JPEG_QUALITY, &K::GetJpegQuality, SetSigned<&K::SetJpegQuality>),
    Integer(KX_ISP_PROPERTY_21, &K::GetISPProperty21, SetSigned<&K::SetISPProperty21>),
    Integer(KX_ISP_EHDR_MODE, &K::GeteHDRMode, SetSigned<&K::SeteHDRMode>),
    Integer(KX_ISP_EHDR_MINIMUM, &K::GeteHDRMinimum, SetSigned<&K::SeteHDRMinimum>),
    Integer(KX_ISP_EHDR_MAXIMUM, &K::GeteHDRMaximum, SetSigned<&K::SeteHDRMaximum>),
};

// The operations of an id whose kind matches the range table's, or nullptr.
const IspOperations* OperationsOf(int id, const IspControlRange& range) {
  for (const IspOperations& operations : kOperations) {
    if (operations.id != id) continue;
    const bool floating = range.kind == IspControlFloating;
    if (floating ? operations.getFloating == nullptr : operations.getInteger == nullptr) return nullptr;
    return &operations;
  }
  return nullptr;
}

}  // namespace

int KxKyveroCamera::GetISPImageProcessing(int id, int& value, int& flag) {
  const IspControlRange* range = IspControlRangeTable().Find(id);
  if (range == nullptr) {
    KX_ERROR("GetISPImageProcessing failed: PropID: {}", id);
    return -1;
  }
  const IspOperations* operations = OperationsOf(id, *range);
  if (operations == nullptr) return -1;
  int ret;
  if (range->kind == IspControlFloating) {
    double reading = 0.0;
    ret = (this->*operations->getFloating)(reading, flag);
    // Converted whatever the read gave, so a failed read leaves 0.
    value = ScaleFloatingValue(reading, range->scale);
  } else {
    ret = (this->*operations->getInteger)(value, flag);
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
  const IspOperations* operations = OperationsOf(id, *range);
  if (operations == nullptr) return -1;
  // Each write operation checks its own range and names it in its message.
  if (range->kind == IspControlFloating) {
    return (this->*operations->setFloating)(static_cast<double>(value) / range->scale);
  }
  return operations->setInteger(*this, value);
}

int KxKyveroCamera::SetISPImageProcessingDefault() {
  KX_TRACE("SetISPImageProcessingDefault");
  const std::string sensorId = GetSensorIDText(*this);
  const bool hasEHDR = sensorId == "0821" || sensorId == "0822";
  const bool isUVC = deviceInfo_.interfaceType == KX_CAMERA_INTERFACE_UVC;
  int written = 0;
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
    if (SetISPImageProcessing(id, value) < 0) {
      SdkLogger()->error("SetISPImageProcessingDefault failed: PropID: {}", id);
      // Single refusals are only logged; a camera that has left takes no default.
      if (DeviceGone()) return -1;
    } else {
      ++written;
    }
  }
  // A camera that took none of them (closed, never opened) has no defaults.
  return written > 0 ? 0 : -1;
}
