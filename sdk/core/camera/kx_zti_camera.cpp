/*
 * Implements the ZTI camera's operations on top of the UVC camera base. Most image controls are
 * single calls into isp_, a ZtiIspControls table over the camera's ISP bus, each naming one
 * control constant. The rest go straight to image-processor registers through AP1302I2CRead and
 * AP1302I2CWrite, which pack one register request into an extension-unit record. Steps that must
 * not interleave with other requests hold the transaction mutex for their whole length: a register
 * read then write, or a mode change that also sets the exposure. Sensor firmware work runs under
 * an update mark, and the camera-held profile and eHDR are gated by USB firmware version and
 * sensor ID.
 */
#include "core/camera/kx_zti_camera.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/util/compare_version.h"
#include "core/control/extension_unit_command.h"
#include "core/isp/isp_fixed_point.h"
#include "core/logging/sdk_logger.h"
#include "core/camera/sensor_id_text.h"

// The profile's flag writer is a lambda capturing this. It takes the transaction lock and sends
// the flag through the OSP profile selector, so profile writes queue behind the camera's other
// extension-unit requests.
KxZTICamera::KxZTICamera(const KxDeviceInfo& deviceInfo)
    : KxKyveroUVCCamera(deviceInfo, kHeaderRegisterBase, kISPI2CAddress, kHeaderI2CAddress),
      ospProfile_(std::make_unique<PAXIOSPProfile>(*this, [this](uint8_t flag) {
        std::lock_guard lock(TransactionMutex());
        return ExtensionUnitSet(XU_OSP_PROFILE_FLAG, &flag, XU_COMMAND_LENGTH);
      })) {}

KxZTICamera::~KxZTICamera() = default;

// The id a sensor update reads and seals, and the module's boot loader, must
// not meet another thread's requests: the camera is marked for the update's
// length, and what anyone else asks of it meanwhile is refused at once. The
// update takes the transaction lock per transaction only, so that the
// caller's progress function runs with no lock held.
int KxZTICamera::CleanSensorFW() {
  SensorUpdateMark update(Transaction());
  if (!update.Began()) {
    LogSensorUpdateRunning(KX_FUNCTION_NAME);
    return -1;
  }
  // update stays in scope through the upgrader's call, so the mark covers the whole clean until it
  // returns.
  return sensorUpgrade_.CleanSensorFW();
}

int KxZTICamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  SensorUpdateMark update(Transaction());
  if (!update.Began()) {
    LogSensorUpdateRunning(KX_FUNCTION_NAME);
    return -1;
  }
  // The caller's progress function reaches the upgrader only through update.Progress; path and
  // callback are moved rather than copied.
  return sensorUpgrade_.UpgradeSensorFW(std::move(path), update.Progress(std::move(progress)));
}


// A failed version read is not reported here. read becomes false and CheckProfileFirmware refuses,
// logging under the caller's function and line. Each profile operation pays this one version
// request before touching the profile.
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
  // The profile reports the flag as an int, which is cast to the enum only after a successful
  // read; on failure flag is left as it was.
  if (ospProfile_->GetOSPProfileFlag(value) != 0) return -1;
  flag = static_cast<KX_OSP_PROFILE_FLAG>(value);
  return 0;
}

int KxZTICamera::SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag) {
  // Refused before the firmware check's request.
  if (!OSPProfile::IsFlagValue(flag)) {
    KX_ERROR("Set OSP profile flag failed.");
    return -1;
  }
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  return ospProfile_->SetOSPProfileFlag(flag);
}

namespace {

constexpr int kExposureModeAuto = 1;  // index of the automatic mode (code 0xC)
constexpr int kExposureModeAutoGain = 2;
constexpr uint16_t kAutoGainModeWord = 0x0299;
constexpr uint32_t kMicrosecondsPerSecond = 1000000;

}  // namespace

// The record is opcode, register high and low byte, then value high and low byte. For example, reg
// 0x1234 with value 0x5678 becomes {WRITE, 0x12, 0x34, 0x56, 0x78}. SetExposureMode and
// SeteHDRMinimum call this while already holding the same mutex, so it must allow re-entry from
// one thread.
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
  // The lock spans the set that names the register and the get that returns it, so no other
  // request can land between the two. On failure value is left unchanged.
  if (ExtensionUnitSet(XU_ISP_REGISTER, record, XU_ISP_REGISTER_LENGTH) != 0 ||
      ExtensionUnitGet(XU_ISP_REGISTER, record, XU_ISP_REGISTER_LENGTH) != 0) {
    return -1;
  }
  // The value comes back big-endian: bytes 0x12, 0x34 at the offset give 0x1234.
  value = static_cast<uint16_t>((record[XU_ISP_REGISTER_VALUE_OFFSET] << 8) | record[XU_ISP_REGISTER_VALUE_OFFSET + 1]);
  return 0;
}

int KxZTICamera::GetCurrentGain(uint8_t& gain) {
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiCurrentGain, value) != 0) return -1;
  // Truncates to 8 bits: a register value of 300 gives 44.
  gain = static_cast<uint8_t>(value);
  return 0;
}

int KxZTICamera::GetCurrentExposure(uint32_t& exposure) {
  return isp_.GetNumber(kZtiCurrentExposure, exposure);
}

int KxZTICamera::GetMaxFPS(uint8_t& fps) {
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiMaxFPS, value) != 0) return -1;
  fps = static_cast<uint8_t>(value);
  return 0;
}

int KxZTICamera::SetAutoGainExposure(ZtiCaller caller, uint8_t fps) {
  // A frame rate of 0 has no frame time; writing nothing keeps the last exposure.
  if (fps == 0) {
    SdkLogger()->error("[{}][{}] Frame rate 0 gives no exposure time for AE mode AUTO_GAIN", caller.function,
                       caller.line);
    return -1;
  }
  // The exposure is one frame in microseconds, by integer division: 30 fps gives 33333, 60 fps
  // gives 16666.
  return isp_.WriteNumber(kZtiExposure, kMicrosecondsPerSecond / fps);
}

int KxZTICamera::SetMaxFPS(uint8_t fps) {
  // Mode, exposure and rate as one sequence.
  std::lock_guard lock(TransactionMutex());
  // An unknown mode code is no AUTO_GAIN.
  uint32_t mode = 0;
  if (isp_.GetNumber(kZtiExposureMode, mode) != 0) return -1;
  // Under AUTO_GAIN the exposure is written before the rate. If that write fails, the rate is not
  // written either.
  if (mode == kExposureModeAutoGain && SetAutoGainExposure(ZTI_CALLER, fps) != 0) return -1;
  return isp_.WriteNumber(kZtiMaxFPS, fps);
}

int KxZTICamera::GetThroughPut(uint16_t& value) {
  uint32_t number = 0;
  if (isp_.GetNumber(kZtiThroughPut, number) != 0) return -1;
  value = static_cast<uint16_t>(number);
  return 0;
}

int KxZTICamera::SetThroughPut(uint16_t value) {
  return isp_.SetNumber(kZtiThroughPut, ZTI_CALLER, value);
}

int KxZTICamera::GetExposureMode(int& mode, int& flag) { return isp_.GetCode(kZtiExposureMode, mode, flag); }

int KxZTICamera::SetExposureMode(int mode) {
  // The range check runs for every mode; only AUTO_GAIN takes the longer path below.
  if (isp_.CheckRange(kZtiExposureMode, ZTI_CALLER, mode) != 0) return -1;
  KX_DEBUG("Set Auto Exposure Mode: {}", mode);
  if (mode != kExposureModeAutoGain) return isp_.SetNumber(kZtiExposureMode, ZTI_CALLER, mode);

  std::string version;
  GetUSBFirmwareVersion(version);  // a failed read leaves the text empty, which the gate refuses
  // CompareVersion gives -1 for a version older than kAutoGainMinimumVersion; any other result
  // lets AUTO_GAIN through.
  if (CompareVersion(version, kAutoGainMinimumVersion) == -1) {
    KX_ERROR("UVC version not support AE mode AUTO_GAIN");
    return -1;
  }
  // Rate, exposure and mode as one sequence.
  std::lock_guard lock(TransactionMutex());
  uint32_t rate = 0;
  if (isp_.GetNumber(kZtiMaxFPS, rate) != 0) return -1;
  // The stored rate is cast to 8 bits. A rate of 0 makes SetAutoGainExposure fail, and then the
  // mode is left unchanged.
  if (SetAutoGainExposure(ZTI_CALLER, static_cast<uint8_t>(rate)) != 0) return -1;
  // The mode goes in as the raw kAutoGainModeWord, written to the mode register directly rather
  // than through SetNumber, and only after the exposure is set.
  return AP1302I2CWrite(kZtiExposureMode.reg, kAutoGainModeWord) == 0 ? 0 : -1;
}

int KxZTICamera::GetExposure(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetNumber(kZtiExposure, value) != 0 || GetExposureModeIndex(mode) != 0) {
    return -1;
  }
  time = static_cast<int>(value);
  // flag is 1 only in the automatic mode (index 1); the minimum and maximum getters report the
  // opposite.
  flag = mode == kExposureModeAuto ? 1 : 0;
  return 0;
}

int KxZTICamera::SetExposure(uint32_t time) {
  return isp_.SetNumber(kZtiExposure, ZTI_CALLER, time);
}

int KxZTICamera::GetExposureMinimum(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetNumber(kZtiExposureMinimum, value) != 0 || GetExposureModeIndex(mode) != 0) {
    return -1;
  }
  time = static_cast<int>(value);
  // The inverse of GetExposure: flag is 1 whenever the mode is anything but automatic.
  flag = mode != kExposureModeAuto ? 1 : 0;
  return 0;
}

int KxZTICamera::SetExposureMinimum(uint32_t time) {
  return isp_.SetNumber(kZtiExposureMinimum, ZTI_CALLER, time);
}

int KxZTICamera::GetExposureMaximum(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetNumber(kZtiExposureMaximum, value) != 0 || GetExposureModeIndex(mode) != 0) {
    return -1;
  }
  time = static_cast<int>(value);
  flag = mode != kExposureModeAuto ? 1 : 0;
  return 0;
}

int KxZTICamera::SetExposureMaximum(uint32_t time) {
  return isp_.SetNumber(kZtiExposureMaximum, ZTI_CALLER, time);
}

int KxZTICamera::GetGain(int& gain, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.GetNumber(kZtiGain, value) != 0 || GetExposureModeIndex(mode) != 0) return -1;
  gain = static_cast<int>(value);
  // flag is 1 for every mode except index 0.
  flag = mode != 0 ? 1 : 0;
  return 0;
}

int KxZTICamera::SetGain(int gain) {
  return isp_.SetNumber(kZtiGain, ZTI_CALLER, gain);
}

int KxZTICamera::GetBacklightCompensation(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiBacklightCompensation, value, flag);
}

int KxZTICamera::SetBacklightCompensation(double value) {
  return isp_.SetFixedPoint(kZtiBacklightCompensation, ZTI_CALLER, value);
}

int KxZTICamera::GetWhiteBalanceMode(int& mode, int& flag) {
  return isp_.GetCode(kZtiWhiteBalanceMode, mode, flag);
}

int KxZTICamera::SetWhiteBalanceMode(int mode) {
  return isp_.SetNumber(kZtiWhiteBalanceMode, ZTI_CALLER, mode);
}

int KxZTICamera::GetWhiteBalanceTemperature(int& kelvin, int& flag) {
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiWhiteBalanceTemperature, value) != 0) return -1;
  // A mode that cannot be read counts as manual.
  int mode = 0;
  int modeFlag = 0;
  // A failed mode read sets mode to 0, so flag becomes 0 while kelvin is still returned.
  if (GetWhiteBalanceMode(mode, modeFlag) != 0) mode = 0;
  kelvin = static_cast<int>(value);
  flag = mode == 1 ? 1 : 0;
  return 0;
}

int KxZTICamera::SetWhiteBalanceTemperature(uint32_t kelvin) {
  return isp_.SetNumber(kZtiWhiteBalanceTemperature, ZTI_CALLER, kelvin);
}

int KxZTICamera::GetBrightness(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiBrightness, value, flag);
}

int KxZTICamera::SetBrightness(double value) {
  return isp_.SetFixedPoint(kZtiBrightness, ZTI_CALLER, value);
}

int KxZTICamera::GetGamma(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiGamma, value, flag);
}

int KxZTICamera::SetGamma(double value) { return isp_.SetFixedPoint(kZtiGamma, ZTI_CALLER, value); }

int KxZTICamera::GetSaturation(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiSaturation, value, flag);
}

int KxZTICamera::SetSaturation(double value) {
  return isp_.SetFixedPoint(kZtiSaturation, ZTI_CALLER, value);
}

int KxZTICamera::GetContrast(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiContrast, value, flag);
}

int KxZTICamera::SetContrast(double value) {
  return isp_.SetFixedPoint(kZtiContrast, ZTI_CALLER, value);
}

int KxZTICamera::GetSharpness(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiSharpness, value, flag);
}

int KxZTICamera::SetSharpness(double value) {
  return isp_.SetFixedPoint(kZtiSharpness, ZTI_CALLER, value);
}

int KxZTICamera::GetDenoise(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiDenoise, value, flag);
}

int KxZTICamera::SetDenoise(double value) {
  return isp_.SetFixedPoint(kZtiDenoise, ZTI_CALLER, value);
}

int KxZTICamera::GetDigitalZoom(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiDigitalZoom, value, flag);
}

int KxZTICamera::SetDigitalZoom(double value) {
  return isp_.SetFixedPoint(kZtiDigitalZoom, ZTI_CALLER, value);
}

int KxZTICamera::GetPan(double& value, int& flag) { return isp_.GetFixedPoint(kZtiPan, value, flag); }

int KxZTICamera::SetPan(double value) { return isp_.SetFixedPoint(kZtiPan, ZTI_CALLER, value); }

int KxZTICamera::GetTilt(double& value, int& flag) {
  return isp_.GetFixedPoint(kZtiTilt, value, flag);
}

int KxZTICamera::SetTilt(double value) { return isp_.SetFixedPoint(kZtiTilt, ZTI_CALLER, value); }

int KxZTICamera::GetSpecialEffects(int& mode, int& flag) {
  return isp_.GetCode(kZtiSpecialEffects, mode, flag);
}

int KxZTICamera::SetSpecialEffects(int mode) { return isp_.SetNumber(kZtiSpecialEffects, ZTI_CALLER, mode); }

int KxZTICamera::GetFlip(int& mode, int& flag) {
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiFlip, value) != 0) return -1;
  mode = static_cast<int>(value);
  // Flip has no automatic state, so flag is always 0.
  flag = 0;
  return 0;
}

int KxZTICamera::SetFlip(uint32_t mode) {
  return isp_.SetNumber(kZtiFlip, ZTI_CALLER, mode);
}

int KxZTICamera::GetJpegQuality(int& quality, int& flag) {
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiJpegQuality, value) != 0) return -1;
  quality = static_cast<int>(value);
  flag = 0;
  return 0;
}

int KxZTICamera::SetJpegQuality(int quality) {
  // Uses WriteNumber, which takes no caller, unlike the SetNumber setters around it.
  return isp_.WriteNumber(kZtiJpegQuality, quality);
}

int KxZTICamera::GetFlickMode(int& mode, int& flag) { return isp_.GetCode(kZtiFlickMode, mode, flag); }

int KxZTICamera::SetFlickMode(int mode) { return isp_.SetNumber(kZtiFlickMode, ZTI_CALLER, mode); }

int KxZTICamera::GetTimestamp(float& seconds) {
  return isp_.GetTimestamp(seconds);
}

int KxZTICamera::ResetTimestamp() {
  // The message is a format string filled with the caller's function and line.
  return isp_.SetResetBit(ZTI_CALLER, kZtiResetTimestampBit,
                          "[{}][{}] Fail to reset the Timestamp. Camera is in standby mode.");
}

int KxZTICamera::GetFrameCount(uint8_t& count) {
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiFrameCount, value) != 0) return -1;
  // Truncates to 8 bits: a count of 257 reads as 1.
  count = static_cast<uint8_t>(value);
  return 0;
}

int KxZTICamera::ResetFrameCount() {
  return isp_.SetResetBit(ZTI_CALLER, kZtiResetFrameCountBit,
                          "[{}][{}] Fail to reset the Frame Count. Camera is in standby mode.");
}

int KxZTICamera::CheckEHDRSensor(ZtiCaller caller, const char* message) {
  const std::string sensor = GetSensorIDText(*this);
  // The sensor ID text must match exactly. Any other ID is refused, and message is logged with the
  // caller's function and line as its two format arguments.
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
  return isp_.GetCode(kZtiEHDRMode, mode, flag);
}

int KxZTICamera::SeteHDRMode(int mode) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRModeUnsupported) != 0) return -1;
  return isp_.SetNumber(kZtiEHDRMode, ZTI_CALLER, mode);
}

int KxZTICamera::GeteHDRMinimum(int& number, int& flag) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMinimumUnsupported) != 0) return -1;
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiEHDRMinimum, value) != 0) return -1;
  number = static_cast<int>(value);
  flag = 0;
  return 0;
}

int KxZTICamera::SeteHDRMinimum(int number) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMinimumUnsupported) != 0) return -1;
  // Read, check against the maximum and write back as one sequence.
  std::lock_guard lock(TransactionMutex());
  // The minimum's register holds both eHDR fields: the minimum in bits 0–2 and the maximum in bits
  // 3–5. It is read before the range check, so a failed read ends the call first.
  uint16_t word = 0;
  if (AP1302I2CRead(kZtiEHDRMinimum.reg, word) != 0) return -1;
  if (isp_.CheckRange(kZtiEHDRMinimum, ZTI_CALLER, number) != 0) return -1;
  // For example, word 0x0028 gives maximum (0x28 >> 3) & 7 = 5, so numbers up to 5 pass.
  const int maximum = (word >> 3) & 0x7;
  if (number > maximum) {
    KX_ERROR("eHDR Exposure Min Number can't set value {} upper than eHDR Exposure Max Number value {}", number,
             maximum);
    return -1;
  }
  // Only bits 0–2 are replaced. With word 0x0028 and number 3, the result is 0x0028 & ~7 | 3 =
  // 0x002B, and the maximum field stays 5.
  return AP1302I2CWrite(kZtiEHDRMinimum.reg, static_cast<uint16_t>((word & ~0x0007) | number)) == 0 ? 0 : -1;
}

int KxZTICamera::GeteHDRMaximum(int& number, int& flag) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMaximumUnsupported) != 0) return -1;
  uint32_t value = 0;
  if (isp_.GetNumber(kZtiEHDRMaximum, value) != 0) return -1;
  number = static_cast<int>(value);
  flag = 0;
  return 0;
}

int KxZTICamera::SeteHDRMaximum(int number) {
  if (CheckEHDRSensor(ZTI_CALLER, kEHDRMaximumUnsupported) != 0) return -1;
  std::lock_guard lock(TransactionMutex());
  uint16_t word = 0;
  // Reads kZtiEHDRMinimum's register, not the maximum's, because the maximum field lives in the
  // same word, at bits 3–5.
  if (AP1302I2CRead(kZtiEHDRMinimum.reg, word) != 0) return -1;
  if (isp_.CheckRange(kZtiEHDRMaximum, ZTI_CALLER, number) != 0) return -1;
  // For example, word 0x002B gives minimum 0x2B & 7 = 3, so numbers from 3 upward pass.
  const int minimum = word & 0x7;
  if (number < minimum) {
    KX_ERROR("eHDR Exposure Max Number can't set value {} lower than eHDR Exposure Min Number value {}", number,
             minimum);
    return -1;
  }
  // The mask 0xFFC7 clears bits 3–5 only. With word 0x002B and number 6, the result is 0x0003 |
  // 0x30 = 0x0033, and the minimum field stays 3.
  return AP1302I2CWrite(kZtiEHDRMinimum.reg, static_cast<uint16_t>((word & 0xFFC7) | (number << 3))) == 0 ? 0 : -1;
}
