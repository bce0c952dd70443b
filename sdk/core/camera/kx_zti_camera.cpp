#include "core/camera/kx_zti_camera.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/util/compare_version.h"
#include "core/control/extension_unit_command.h"
#include "core/isp/isp_fixed_point.h"
#include "core/logging/sdk_logger.h"
#include "core/camera/sensor_id_text.h"

KxZTICamera::KxZTICamera(const KxDeviceInfo& deviceInfo)
    : KxKyveroUVCCamera(deviceInfo, kHeaderRegisterBase, kISPI2CAddress, kHeaderI2CAddress),
      ospProfile_(std::make_unique<PAXIOSPProfile>(*this, [this](uint8_t flag) {
        std::lock_guard lock(TransactionMutex());
        return ExtensionUnitSet(XU_OSP_PROFILE_FLAG, &flag, XU_COMMAND_LENGTH);
      })) {}

KxZTICamera::~KxZTICamera() = default;

int KxZTICamera::CleanSensorFW() { return sensorUpgrade_.CleanSensorFW(); }

int KxZTICamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  return sensorUpgrade_.UpgradeSensorFW(std::move(path), std::move(progress));
}


int KxZTICamera::CheckOSPProfileFirmware(std::string_view function, int line) {
  std::string version;
  const bool read = GetUSBFirmwareVersion(version) == 0;
  return CheckProfileFirmware(read, version, "USB", kOSPProfileMinimumVersion, function, line);
}

int KxZTICamera::GetOSPProfileConfig(std::string& json) {
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  return ospProfile_->GetOSPProfileConfig(json);
}

int KxZTICamera::GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& flag) {
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  int value = 0;
  if (ospProfile_->GetOSPProfileFlag(value) != 0) return -1;
  flag = static_cast<KX_OSP_PROFILE_FLAG>(value);
  return 0;
}

int KxZTICamera::SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag) {
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  return ospProfile_->SetOSPProfileFlag(flag);
}

namespace {

// Image-processor registers of the ISP controls.
constexpr uint16_t kCurrentGain = 0x00F4;
constexpr uint16_t kCurrentExposureHigh = 0x00E8;
constexpr uint16_t kCurrentExposureLow = 0x00EA;
constexpr uint16_t kMaxFps = 0x2020;  // frames per second in the high byte
constexpr uint16_t kThroughPut = 0x6132;
constexpr uint16_t kExposureMode = 0x5002;
constexpr uint16_t kExposureHigh = 0x500C;  // microseconds
constexpr uint16_t kExposureLow = 0x500E;
constexpr uint16_t kExposureMinimumHigh = 0x2024;  // through the tunnel
constexpr uint16_t kExposureMinimumLow = 0x2026;
constexpr uint16_t kExposureMaximumHigh = 0x2028;
constexpr uint16_t kExposureMaximumLow = 0x202A;
constexpr uint16_t kGain = 0x5006;
constexpr uint16_t kWhiteBalanceTemperature = 0x510A;
constexpr uint16_t kFlip = 0x100C;
constexpr uint16_t kJpegQuality = 0x1018;
constexpr uint16_t kTimestamp = 0x6128;  // 8 bytes through the tunnel
constexpr uint16_t kFrameCount = 0x0002;  // count in the high byte
constexpr uint16_t kEHDRExposures = 0x71EA;  // minimum in bits 0-2, maximum in bits 3-5

constexpr uint16_t kResetTimestampBit = 0x0100;
constexpr uint16_t kResetFrameCountBit = 0x0200;

constexpr int kExposureModeAuto = 1;  // index of the automatic mode (code 0xC)
constexpr int kExposureModeAutoGain = 2;
constexpr uint16_t kAutoGainCode = 0x9;
constexpr uint16_t kAutoGainModeWord = 0x0299;
constexpr uint32_t kMicrosecondsPerSecond = 1000000;

}  // namespace

int KxZTICamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
  std::lock_guard lock(TransactionMutex());
  uint8_t record[XU_ISP_REGISTER_LENGTH] = {XU_ISP_REGISTER_WRITE, static_cast<uint8_t>(reg >> 8),
                                            static_cast<uint8_t>(reg), static_cast<uint8_t>(value >> 8),
                                            static_cast<uint8_t>(value)};
  return ExtensionUnitSet(XU_ISP_REGISTER, record, XU_ISP_REGISTER_LENGTH) == 0 ? 0 : -1;
}

int KxZTICamera::AP1302I2CRead(uint16_t reg, uint16_t& value) {
  std::lock_guard lock(TransactionMutex());
  uint8_t record[XU_ISP_REGISTER_LENGTH] = {XU_ISP_REGISTER_READ, static_cast<uint8_t>(reg >> 8),
                                            static_cast<uint8_t>(reg), 0x00, 0x00};
  if (ExtensionUnitSet(XU_ISP_REGISTER, record, XU_ISP_REGISTER_LENGTH) != 0 ||
      ExtensionUnitGet(XU_ISP_REGISTER, record, XU_ISP_REGISTER_LENGTH) != 0) {
    return -1;
  }
  value = static_cast<uint16_t>((record[XU_ISP_REGISTER_VALUE_OFFSET] << 8) | record[XU_ISP_REGISTER_VALUE_OFFSET + 1]);
  return 0;
}

int KxZTICamera::GetCurrentGain(uint8_t& gain) {
  uint16_t word = 0;
  if (AP1302I2CRead(kCurrentGain, word) != 0) return -1;
  gain = static_cast<uint8_t>(word & 0xFF);
  return 0;
}

int KxZTICamera::GetCurrentExposure(uint32_t& exposure) {
  return isp_.GetRegisterPair(kCurrentExposureHigh, kCurrentExposureLow, exposure);
}

int KxZTICamera::GetMaxFPS(uint8_t& fps) {
  uint16_t word = 0;
  if (AP1302I2CRead(kMaxFps, word) != 0) return -1;
  fps = static_cast<uint8_t>(word >> 8);
  return 0;
}

int KxZTICamera::SetAutoGainExposure(ZtiCaller caller, uint8_t fps) {
  // A frame rate of 0 has no frame time; writing nothing keeps the last exposure.
  if (fps == 0) {
    SdkLogger()->error("[{}][{}] Frame rate 0 gives no exposure time for AE mode AUTO_GAIN", caller.function,
                       caller.line);
    return -1;
  }
  return isp_.SetRegisterPair(kExposureHigh, kExposureLow, kMicrosecondsPerSecond / fps);
}

int KxZTICamera::SetMaxFPS(uint8_t fps) {
  // Mode, exposure and rate as one sequence.
  std::lock_guard lock(TransactionMutex());
  uint16_t mode = 0;
  if (AP1302I2CRead(kExposureMode, mode) != 0) return -1;
  if ((mode & 0x000F) == kAutoGainCode && SetAutoGainExposure(ZTI_CALLER, fps) != 0) return -1;
  return AP1302I2CWrite(kMaxFps, static_cast<uint16_t>(fps << 8)) == 0 ? 0 : -1;
}

int KxZTICamera::GetThroughPut(uint16_t& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(kThroughPut, word) != 0) return -1;
  value = static_cast<uint16_t>(word >> 6);
  return 0;
}

int KxZTICamera::SetThroughPut(uint16_t value) {
  return AP1302I2CWrite(kThroughPut, static_cast<uint16_t>(value << 6)) == 0 ? 0 : -1;
}

int KxZTICamera::GetExposureMode(int& mode, int& flag) { return isp_.GetCode(ZtiCodeControl::ExposureMode, mode, flag); }

int KxZTICamera::SetExposureMode(int mode) {
  if (isp_.CheckRange(ZtiIntegerRange::ExposureMode, ZTI_CALLER, mode) != 0) return -1;
  KX_DEBUG("Set Auto Exposure Mode: {}", mode);
  if (mode != kExposureModeAutoGain) return isp_.SetCode(ZtiCodeControl::ExposureMode, ZTI_CALLER, mode);

  std::string version;
  GetUSBFirmwareVersion(version);  // a failed read leaves the text empty, which the gate refuses
  if (CompareVersion(version, kAutoGainMinimumVersion) == -1) {
    KX_ERROR("UVC version not support AE mode AUTO_GAIN");
    return -1;
  }
  // Rate, exposure and mode as one sequence.
  std::lock_guard lock(TransactionMutex());
  uint16_t rate = 0;
  if (AP1302I2CRead(kMaxFps, rate) != 0) return -1;
  if (SetAutoGainExposure(ZTI_CALLER, static_cast<uint8_t>(rate >> 8)) != 0) return -1;
  return AP1302I2CWrite(kExposureMode, kAutoGainModeWord) == 0 ? 0 : -1;
}

int KxZTICamera::GetExposure(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetRegisterPair(kExposureHigh, kExposureLow, value) != 0 || GetExposureModeIndex(mode) != 0) {
    return -1;
  }
  time = static_cast<int>(value);
  flag = mode == kExposureModeAuto ? 1 : 0;
  return 0;
}

int KxZTICamera::SetExposure(uint32_t time) {
  if (isp_.CheckRange(ZtiIntegerRange::ExposureTime, ZTI_CALLER, time) != 0) return -1;
  return isp_.SetRegisterPair(kExposureHigh, kExposureLow, time);
}

int KxZTICamera::GetExposureMinimum(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetTunnelPair(kExposureMinimumHigh, kExposureMinimumLow, value) != 0 ||
      GetExposureModeIndex(mode) != 0) {
    return -1;
  }
  time = static_cast<int>(value);
  flag = mode != kExposureModeAuto ? 1 : 0;
  return 0;
}

int KxZTICamera::SetExposureMinimum(uint32_t time) {
  if (isp_.CheckRange(ZtiIntegerRange::ExposureTime, ZTI_CALLER, time) != 0) return -1;
  return isp_.SetTunnelPair(kExposureMinimumHigh, kExposureMinimumLow, time);
}

int KxZTICamera::GetExposureMaximum(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetTunnelPair(kExposureMaximumHigh, kExposureMaximumLow, value) != 0 ||
      GetExposureModeIndex(mode) != 0) {
    return -1;
  }
  time = static_cast<int>(value);
  flag = mode != kExposureModeAuto ? 1 : 0;
  return 0;
}

int KxZTICamera::SetExposureMaximum(uint32_t time) {
  if (isp_.CheckRange(ZtiIntegerRange::ExposureTime, ZTI_CALLER, time) != 0) return -1;
  return isp_.SetTunnelPair(kExposureMaximumHigh, kExposureMaximumLow, time);
}

int KxZTICamera::GetGain(int& gain, int& flag) {
  uint16_t word = 0;
  int mode = 0;
  if (AP1302I2CRead(kGain, word) != 0 || GetExposureModeIndex(mode) != 0) return -1;
  gain = word >> 8;
  flag = mode != 0 ? 1 : 0;
  return 0;
}

int KxZTICamera::SetGain(int gain) {
  if (isp_.CheckRange(ZtiIntegerRange::Gain, ZTI_CALLER, gain) != 0) return -1;
  return AP1302I2CWrite(kGain, static_cast<uint16_t>(gain << 8)) == 0 ? 0 : -1;
}

int KxZTICamera::GetBacklightCompensation(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::BacklightCompensation, value, flag);
}

int KxZTICamera::SetBacklightCompensation(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::BacklightCompensation, ZTI_CALLER, value);
}

int KxZTICamera::GetWhiteBalanceMode(int& mode, int& flag) {
  return isp_.GetCode(ZtiCodeControl::WhiteBalanceMode, mode, flag);
}

int KxZTICamera::SetWhiteBalanceMode(int mode) {
  return isp_.SetCode(ZtiCodeControl::WhiteBalanceMode, ZTI_CALLER, mode);
}

int KxZTICamera::GetWhiteBalanceTemperature(int& kelvin, int& flag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kWhiteBalanceTemperature, word) != 0) return -1;
  // A mode that cannot be read counts as manual.
  int mode = 0;
  int modeFlag = 0;
  if (GetWhiteBalanceMode(mode, modeFlag) != 0) mode = 0;
  kelvin = word;
  flag = mode == 1 ? 1 : 0;
  return 0;
}

int KxZTICamera::SetWhiteBalanceTemperature(uint32_t kelvin) {
  if (isp_.CheckRange(ZtiIntegerRange::WhiteBalanceTemperature, ZTI_CALLER, kelvin) != 0) return -1;
  return AP1302I2CWrite(kWhiteBalanceTemperature, static_cast<uint16_t>(kelvin)) == 0 ? 0 : -1;
}

int KxZTICamera::GetBrightness(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Brightness, value, flag);
}

int KxZTICamera::SetBrightness(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::Brightness, ZTI_CALLER, value);
}

int KxZTICamera::GetGamma(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Gamma, value, flag);
}

int KxZTICamera::SetGamma(double value) { return isp_.SetFixedPoint(ZtiFixedPointControl::Gamma, ZTI_CALLER, value); }

int KxZTICamera::GetSaturation(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Saturation, value, flag);
}

int KxZTICamera::SetSaturation(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::Saturation, ZTI_CALLER, value);
}

int KxZTICamera::GetContrast(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Contrast, value, flag);
}

int KxZTICamera::SetContrast(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::Contrast, ZTI_CALLER, value);
}

int KxZTICamera::GetSharpness(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Sharpness, value, flag);
}

int KxZTICamera::SetSharpness(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::Sharpness, ZTI_CALLER, value);
}

int KxZTICamera::GetDenoise(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Denoise, value, flag);
}

int KxZTICamera::SetDenoise(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::Denoise, ZTI_CALLER, value);
}

int KxZTICamera::GetDigitalZoom(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::DigitalZoom, value, flag);
}

int KxZTICamera::SetDigitalZoom(double value) {
  return isp_.SetFixedPoint(ZtiFixedPointControl::DigitalZoom, ZTI_CALLER, value);
}

int KxZTICamera::GetPan(double& value, int& flag) { return isp_.GetFixedPoint(ZtiFixedPointControl::Pan, value, flag); }

int KxZTICamera::SetPan(double value) { return isp_.SetFixedPoint(ZtiFixedPointControl::Pan, ZTI_CALLER, value); }

int KxZTICamera::GetTilt(double& value, int& flag) {
  return isp_.GetFixedPoint(ZtiFixedPointControl::Tilt, value, flag);
}

int KxZTICamera::SetTilt(double value) { return isp_.SetFixedPoint(ZtiFixedPointControl::Tilt, ZTI_CALLER, value); }

int KxZTICamera::GetSpecialEffects(int& mode, int& flag) {
  return isp_.GetCode(ZtiCodeControl::SpecialEffect, mode, flag);
}

int KxZTICamera::SetSpecialEffects(int mode) { return isp_.SetCode(ZtiCodeControl::SpecialEffect, ZTI_CALLER, mode); }

int KxZTICamera::GetFlip(int& mode, int& flag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kFlip, word) != 0) return -1;
  mode = word & 0x3;
  flag = 0;
  return 0;
}

int KxZTICamera::SetFlip(uint32_t mode) {
  if (isp_.CheckRange(ZtiIntegerRange::Flip, ZTI_CALLER, mode) != 0) return -1;
  return AP1302I2CWrite(kFlip, static_cast<uint16_t>(mode)) == 0 ? 0 : -1;
}

int KxZTICamera::GetJpegQuality(int& quality, int& flag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kJpegQuality, word) != 0) return -1;
  quality = word & 0xFF;
  flag = 0;
  return 0;
}

int KxZTICamera::SetJpegQuality(int quality) {
  return AP1302I2CWrite(kJpegQuality, static_cast<uint16_t>(0x4400 | (quality & 0xFF))) == 0 ? 0 : -1;
}

int KxZTICamera::GetFlickMode(int& mode, int& flag) { return isp_.GetCode(ZtiCodeControl::FlickerMode, mode, flag); }

int KxZTICamera::SetFlickMode(int mode) { return isp_.SetCode(ZtiCodeControl::FlickerMode, ZTI_CALLER, mode); }

int KxZTICamera::GetTimestamp(float& seconds) {
  uint8_t bytes[8] = {};
  if (GenericI2CRead(kISPI2CAddress, 2, kTimestamp, sizeof bytes, bytes) != 0) return -1;
  seconds = DecodeTimestamp(bytes);
  return 0;
}

int KxZTICamera::ResetTimestamp() {
  return isp_.SetResetBit(ZTI_CALLER, kResetTimestampBit,
                          "[{}][{}] Fail to reset the Timestamp. Camera is in standby mode.");
}

int KxZTICamera::GetFrameCount(uint8_t& count) {
  uint16_t word = 0;
  if (AP1302I2CRead(kFrameCount, word) != 0) return -1;
  count = static_cast<uint8_t>(word >> 8);
  return 0;
}

int KxZTICamera::ResetFrameCount() {
  return isp_.SetResetBit(ZTI_CALLER, kResetFrameCountBit,
                          "[{}][{}] Fail to reset the Frame Count. Camera is in standby mode.");
}

int KxZTICamera::CheckEHDRSensor(ZtiCaller caller, const char* message) {
  const std::string sensor = GetSensorIDText(*this);
  if (sensor == "0821" || sensor == "0822") return 0;
  SdkLogger()->error(fmt::runtime(message), caller.function, caller.line);
  return -1;
}

namespace {
constexpr const char* kEHDRModeUnsupported = "[{}][{}] eHDR Mode is not supported on this device.";
constexpr const char* kEHDRMinimumUnsupported = "[{}][{}] eHDR Min Number is not supported on this device.";
constexpr const char* kEHDRMaximumUnsupported = "[{}][{}] eHDR Max Number is not supported on this device.";
}  // namespace

int KxZTICamera::GeteHDRMode(int& mode, int& flag) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRModeUnsupported) != 0) return -1;
  return isp_.GetCode(ZtiCodeControl::EHDRMode, mode, flag);
}

int KxZTICamera::SeteHDRMode(int mode) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRModeUnsupported) != 0) return -1;
  return isp_.SetCode(ZtiCodeControl::EHDRMode, ZTI_CALLER, mode);
}

int KxZTICamera::GeteHDRMinimum(int& number, int& flag) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMinimumUnsupported) != 0) return -1;
  uint16_t word = 0;
  if (AP1302I2CRead(kEHDRExposures, word) != 0) return -1;
  number = word & 0x7;
  flag = 0;
  return 0;
}

int KxZTICamera::SeteHDRMinimum(int number) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMinimumUnsupported) != 0) return -1;
  // Read, check against the maximum and write back as one sequence.
  std::lock_guard lock(TransactionMutex());
  uint16_t word = 0;
  if (AP1302I2CRead(kEHDRExposures, word) != 0) return -1;
  if (isp_.CheckRange(ZtiIntegerRange::EHDRExposureMinimum, ZTI_CALLER, number) != 0) return -1;
  const int maximum = (word >> 3) & 0x7;
  if (number > maximum) {
    KX_ERROR("eHDR Exposure Min Number can't set value {} upper than eHDR Exposure Max Number value {}", number,
             maximum);
    return -1;
  }
  return AP1302I2CWrite(kEHDRExposures, static_cast<uint16_t>((word & ~0x0007) | number)) == 0 ? 0 : -1;
}

int KxZTICamera::GeteHDRMaximum(int& number, int& flag) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMaximumUnsupported) != 0) return -1;
  uint16_t word = 0;
  if (AP1302I2CRead(kEHDRExposures, word) != 0) return -1;
  number = (word >> 3) & 0x7;
  flag = 0;
  return 0;
}

int KxZTICamera::SeteHDRMaximum(int number) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMaximumUnsupported) != 0) return -1;
  std::lock_guard lock(TransactionMutex());
  uint16_t word = 0;
  if (AP1302I2CRead(kEHDRExposures, word) != 0) return -1;
  if (isp_.CheckRange(ZtiIntegerRange::EHDRExposureMaximum, ZTI_CALLER, number) != 0) return -1;
  const int minimum = word & 0x7;
  if (number < minimum) {
    KX_ERROR("eHDR Exposure Max Number can't set value {} lower than eHDR Exposure Min Number value {}", number,
             minimum);
    return -1;
  }
  return AP1302I2CWrite(kEHDRExposures, static_cast<uint16_t>((word & 0xFFC7) | (number << 3))) == 0 ? 0 : -1;
}
