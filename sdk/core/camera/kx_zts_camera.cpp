/*
 * Drives a camera series whose sensor module's microcontroller fronts an image processor. Register
 * access to that processor goes through the I2C tunnel at a 32-bit address whose high half selects
 * the processor window. Camera-held profile calls are first gated on the module firmware version.
 * Boot-loader switching and profile flag writes take the transaction lock, while sensor updates
 * hold a per-camera update mark for their whole length. Each ISP control getter and setter maps
 * onto one entry of `isp_`, which reads and writes through `ispBus_`. Getters return 0 or -1, and
 * on failure their outputs are left as they were.
 */
#include "core/camera/kx_zts_camera.h"

#include <array>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/util/compare_version.h"
#include "core/control/extension_unit_command.h"
#include "core/logging/sdk_logger.h"

namespace {
// The image-processor window takes 32-bit register addresses.
constexpr uint8_t kWindowRegisterWidth = 4;
// Each window register holds two bytes, sent high byte first: `AP1302I2CWrite` turns 0xABCD into
// {0xAB, 0xCD}, and `AP1302I2CRead` joins them back.
constexpr uint16_t kWindowDataLength = 2;
}  // namespace

// The profile is given a flag setter that sends `XU_OSP_PROFILE_FLAG` under the same transaction
// lock `SetBSLMode` takes, so a flag write cannot fall between another transaction's SET and GET.
KxZTSCamera::KxZTSCamera(const KxDeviceInfo& deviceInfo)
    : KxKyveroUVCCamera(deviceInfo, kHeaderRegisterBase, kISPI2CAddress, kHeaderI2CAddress),
      ospProfile_(std::make_unique<PAXSOSPProfile>(*this, [this](uint8_t flag) {
        std::lock_guard lock(TransactionMutex());
        return ExtensionUnitSet(XU_OSP_PROFILE_FLAG, &flag, XU_COMMAND_LENGTH);
      })) {}

KxZTSCamera::~KxZTSCamera() = default;

int KxZTSCamera::SetBSLMode(uint8_t mode) {
  // Not between another transaction's SET and GET: the module's register window goes away.
  std::lock_guard lock(TransactionMutex());
  // Any nonzero result of the extension-unit request becomes -1.
  return ExtensionUnitSet(XU_BSL_MODE, &mode, XU_COMMAND_LENGTH) == 0 ? 0 : -1;
}

// The version is read by the module upgrader, which talks to the microcontroller at
// `kISPI2CAddress`.
int KxZTSCamera::GetPAXSFirmwareVersion(std::string& version) { return sensorUpgrade_.GetPAXSFirmwareVersion(version); }

// The id a sensor update reads and seals, and the module's boot loader, must
// not meet another thread's requests: the camera is marked for the update's
// length, and what anyone else asks of it meanwhile is refused at once. The
// update takes the transaction lock per transaction only, so that the
// caller's progress function runs with no lock held.
int KxZTSCamera::CleanSensorFW() {
  SensorUpdateMark update(Transaction());
  // `Began()` is false while another update holds the mark; the call then returns -1 without
  // sending anything to the module.
  if (!update.Began()) {
    LogSensorUpdateRunning(KX_FUNCTION_NAME);
    return -1;
  }
  return sensorUpgrade_.CleanSensorFW();
}

int KxZTSCamera::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  SensorUpdateMark update(Transaction());
  if (!update.Began()) {
    LogSensorUpdateRunning(KX_FUNCTION_NAME);
    return -1;
  }
  // The mark is a local, so it stays set until the upgrade returns. The caller's progress function
  // is wrapped by the mark before the upgrader sees it.
  return sensorUpgrade_.UpgradeSensorFW(std::move(path), update.Progress(std::move(progress)));
}

int KxZTSCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
  const std::array<uint8_t, kWindowDataLength> bytes{static_cast<uint8_t>(value >> 8),
                                                     static_cast<uint8_t>(value & 0xFF)};
  // A 16-bit register ORed into the window leaves the high half intact: reg 0x1234 becomes address
  // 0xF0001234, sent as four register bytes.
  return TunnelWrite(ispI2CAddress_, kWindowRegisterWidth, kImageProcessorWindow | reg, kWindowDataLength,
                     bytes.data());
}

int KxZTSCamera::AP1302I2CRead(uint16_t reg, uint16_t& value) {
  std::array<uint8_t, kWindowDataLength> bytes{};
  // On a failed tunnel read, `value` is left unchanged.
  if (TunnelRead(ispI2CAddress_, kWindowRegisterWidth, kImageProcessorWindow | reg, kWindowDataLength,
                 bytes.data()) != 0) {
    return -1;
  }
  // The two bytes are joined high byte first: {0xAB, 0xCD} gives 0xABCD.
  value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return 0;
}

int KxZTSCamera::CheckOSPProfileFirmware(std::string_view function, int line) {
  std::string version;
  // Both whether the read worked and the text read go to the gate. A failed read therefore reaches
  // it with an empty version rather than being dropped here.
  const bool read = GetPAXSFirmwareVersion(version) == 0;
  return CheckProfileFirmware(read, version, "PAXS", kOSPProfileMinimumVersion, function, line);
}

int KxZTSCamera::GetOSPProfileConfig(std::string& json) {
  // Each profile call first reads the module firmware version, so a failed read or an older module
  // refuses the call before the profile is touched.
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  return ospProfile_->GetOSPProfileConfig(json);
}

int KxZTSCamera::GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& flag) {
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  int value = 0;
  if (ospProfile_->GetOSPProfileFlag(value) != 0) return -1;
  // Set only after the profile read succeeded; on failure `flag` keeps its old value.
  flag = static_cast<KX_OSP_PROFILE_FLAG>(value);
  return 0;
}

int KxZTSCamera::SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag) {
  // Refused before the firmware check's request.
  if (!OSPProfile::IsFlagValue(flag)) {
    KX_ERROR("Set OSP profile flag failed.");
    return -1;
  }
  if (CheckOSPProfileFirmware(KX_FUNCTION_NAME, __LINE__) != 0) return -1;
  return ospProfile_->SetOSPProfileFlag(flag);
}

int KxZTSCamera::ReadFloating(const ZtsControl& control, double& value, int& flag) {
  // On success `flag` is always 0; on failure neither output changes.
  if (isp_.ReadValue(control, value) != 0) return -1;
  flag = 0;
  return 0;
}

int KxZTSCamera::ReadInteger(const ZtsControl& control, int& value, int& flag) {
  auto number = static_cast<uint32_t>(value);  // a code table without a match keeps it
  if (isp_.ReadNumber(control, number) != 0) return -1;
  value = static_cast<int>(number);
  flag = 0;
  return 0;
}

int KxZTSCamera::GetCurrentGain(uint8_t& gain) {
  uint32_t value = 0;
  if (isp_.ReadNumber(kZtsCurrentGain, value) != 0) return -1;
  // Only the low byte is kept: 0x1FF would give 0xFF.
  gain = static_cast<uint8_t>(value);
  return 0;
}

// Unlike the narrowed getters, the 32-bit control value is passed straight through.
int KxZTSCamera::GetCurrentExposure(uint32_t& exposure) { return isp_.ReadNumber(kZtsCurrentExposure, exposure); }

int KxZTSCamera::GetMaxFPS(uint8_t& fps) {
  uint32_t value = 0;
  if (isp_.ReadNumber(kZtsMaxFPS, value) != 0) return -1;
  // Narrowed to the low byte of the control value.
  fps = static_cast<uint8_t>(value);
  return 0;
}

// The module derives the exposure from the frame rate itself.
int KxZTSCamera::SetMaxFPS(uint8_t fps) { return isp_.WriteNumber(kZtsMaxFPS, fps, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetThroughPut(uint16_t& value) {
  uint32_t word = 0;
  if (isp_.ReadNumber(kZtsThroughPut, word) != 0) return -1;
  // Narrowed to the low 16 bits of the control value.
  value = static_cast<uint16_t>(word);
  return 0;
}

int KxZTSCamera::SetThroughPut(uint16_t value) {
  return isp_.WriteNumber(kZtsThroughPut, value, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetExposureMode(int& mode, int& flag) { return ReadInteger(kZtsExposureMode, mode, flag); }

int KxZTSCamera::SetExposureMode(int mode) {
  // The mode is checked against the control's accepted values first, so an unknown mode never
  // triggers the firmware version reads.
  if (!isp_.Accepts(kZtsExposureMode, mode, KX_FUNCTION_NAME, __LINE__)) return -1;
  if (mode == kZtsExposureModeAutoGain) {
    // A version that cannot be read stays empty and is refused like an old one.
    std::string usbVersion;
    GetUSBFirmwareVersion(usbVersion);
    // The USB firmware is checked before the module firmware. Either one below its minimum refuses
    // AUTO_GAIN without writing the mode.
    if (CompareVersion(usbVersion, kAutoGainUSBMinimumVersion) == -1) {
      KX_ERROR("UVC version not support AE mode AUTO_GAIN");
      return -1;
    }
    std::string paxsVersion;
    GetPAXSFirmwareVersion(paxsVersion);
    if (CompareVersion(paxsVersion, kAutoGainPAXSMinimumVersion) == -1) {
      KX_ERROR("PAXS version not support AE mode AUTO_GAIN");
      return -1;
    }
  }
  return isp_.WriteNumber(kZtsExposureMode, mode, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetExposure(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  // The mode index is read only after the value read succeeds. If either read fails, the call
  // returns -1 and both outputs stay unchanged.
  if (isp_.ReadNumber(kZtsExposure, value) != 0 || GetExposureModeIndex(mode) != 0) return -1;
  time = static_cast<int>(value);
  // With mode index 1, this flag is 1, while the exposure minimum and maximum flags are 0 and the
  // gain flag is 1. With index 0, all of them except the gain flag are the opposite.
  flag = mode == 1 ? 1 : 0;
  return 0;
}

int KxZTSCamera::SetExposure(uint32_t time) { return isp_.WriteNumber(kZtsExposure, time, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetExposureMinimum(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.ReadNumber(kZtsExposureMinimum, value) != 0 || GetExposureModeIndex(mode) != 0) return -1;
  time = static_cast<int>(value);
  // The inverse of `GetExposure`'s flag: 1 for every mode index except 1.
  flag = mode != 1 ? 1 : 0;
  return 0;
}

int KxZTSCamera::SetExposureMinimum(uint32_t time) {
  return isp_.WriteNumber(kZtsExposureMinimum, time, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetExposureMaximum(int& time, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.ReadNumber(kZtsExposureMaximum, value) != 0 || GetExposureModeIndex(mode) != 0) return -1;
  time = static_cast<int>(value);
  flag = mode != 1 ? 1 : 0;
  return 0;
}

int KxZTSCamera::SetExposureMaximum(uint32_t time) {
  return isp_.WriteNumber(kZtsExposureMaximum, time, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetGain(int& gain, int& flag) {
  uint32_t value = 0;
  int mode = 0;
  if (isp_.ReadNumber(kZtsGain, value) != 0 || GetExposureModeIndex(mode) != 0) return -1;
  gain = static_cast<int>(value);
  // Keyed to index 0 rather than 1: the flag is 1 for any mode index other than 0.
  flag = mode != 0 ? 1 : 0;
  return 0;
}

int KxZTSCamera::SetGain(int gain) { return isp_.WriteNumber(kZtsGain, gain, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetBacklightCompensation(double& value, int& flag) {
  return ReadFloating(kZtsBacklightCompensation, value, flag);
}

int KxZTSCamera::SetBacklightCompensation(double value) {
  return isp_.WriteValue(kZtsBacklightCompensation, value, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetWhiteBalanceMode(int& mode, int& flag) { return ReadInteger(kZtsWhiteBalanceMode, mode, flag); }

int KxZTSCamera::SetWhiteBalanceMode(int mode) {
  return isp_.WriteNumber(kZtsWhiteBalanceMode, mode, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetWhiteBalanceTemperature(int& kelvin, int& flag) {
  uint32_t value = 0;
  // Only this read can fail the call; the mode read below cannot.
  if (isp_.ReadNumber(kZtsWhiteBalanceTemperature, value) != 0) return -1;
  // A mode that cannot be read or matches no code counts as manual.
  int mode = 0;
  int modeFlag = 0;
  GetWhiteBalanceMode(mode, modeFlag);
  kelvin = static_cast<int>(value);
  // The mode's own flag is discarded: only the mode value 1 sets this flag.
  flag = mode == 1 ? 1 : 0;
  return 0;
}

int KxZTSCamera::SetWhiteBalanceTemperature(uint32_t kelvin) {
  return isp_.WriteNumber(kZtsWhiteBalanceTemperature, kelvin, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetBrightness(double& value, int& flag) { return ReadFloating(kZtsBrightness, value, flag); }

int KxZTSCamera::SetBrightness(double value) {
  return isp_.WriteValue(kZtsBrightness, value, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetGamma(double& value, int& flag) { return ReadFloating(kZtsGamma, value, flag); }

int KxZTSCamera::SetGamma(double value) { return isp_.WriteValue(kZtsGamma, value, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetSaturation(double& value, int& flag) { return ReadFloating(kZtsSaturation, value, flag); }

int KxZTSCamera::SetSaturation(double value) {
  return isp_.WriteValue(kZtsSaturation, value, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetContrast(double& value, int& flag) { return ReadFloating(kZtsContrast, value, flag); }

int KxZTSCamera::SetContrast(double value) { return isp_.WriteValue(kZtsContrast, value, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetSharpness(double& value, int& flag) { return ReadFloating(kZtsSharpness, value, flag); }

int KxZTSCamera::SetSharpness(double value) {
  return isp_.WriteValue(kZtsSharpness, value, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetDenoise(double& value, int& flag) { return ReadFloating(kZtsDenoise, value, flag); }

int KxZTSCamera::SetDenoise(double value) { return isp_.WriteValue(kZtsDenoise, value, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetDigitalZoom(double& value, int& flag) { return ReadFloating(kZtsDigitalZoom, value, flag); }

int KxZTSCamera::SetDigitalZoom(double value) {
  return isp_.WriteValue(kZtsDigitalZoom, value, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetPan(double& value, int& flag) { return ReadFloating(kZtsPan, value, flag); }

int KxZTSCamera::SetPan(double value) { return isp_.WriteValue(kZtsPan, value, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetTilt(double& value, int& flag) { return ReadFloating(kZtsTilt, value, flag); }

int KxZTSCamera::SetTilt(double value) { return isp_.WriteValue(kZtsTilt, value, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetSpecialEffects(int& mode, int& flag) { return ReadInteger(kZtsSpecialEffects, mode, flag); }

int KxZTSCamera::SetSpecialEffects(int mode) {
  return isp_.WriteNumber(kZtsSpecialEffects, mode, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetFlip(int& mode, int& flag) { return ReadInteger(kZtsFlip, mode, flag); }

int KxZTSCamera::SetFlip(uint32_t mode) { return isp_.WriteNumber(kZtsFlip, mode, KX_FUNCTION_NAME, __LINE__); }

// Reads and writes use two different control entries, `kZtsJpegQualityRead` and
// `kZtsJpegQualityWrite`, so a change to one does not carry to the other.
int KxZTSCamera::GetJpegQuality(int& quality, int& flag) { return ReadInteger(kZtsJpegQualityRead, quality, flag); }

int KxZTSCamera::SetJpegQuality(int quality) {
  return isp_.WriteNumber(kZtsJpegQualityWrite, quality, KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetFlickMode(int& mode, int& flag) { return ReadInteger(kZtsFlickMode, mode, flag); }

int KxZTSCamera::SetFlickMode(int mode) { return isp_.WriteNumber(kZtsFlickMode, mode, KX_FUNCTION_NAME, __LINE__); }

int KxZTSCamera::GetTimestamp(float& seconds) { return isp_.ReadTimestamp(seconds); }

int KxZTSCamera::ResetTimestamp() {
  // `isp_.Reset` gets the control's reset bit, plus a log text whose two placeholders take the
  // function name and line.
  return isp_.Reset(kZtsResetTimestampBit, "[{}][{}] Fail to reset the Timestamp. Camera is in standby mode.",
                    KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::GetFrameCount(uint8_t& count) {
  uint16_t word = 0;
  if (isp_.ReadWord(kZtsFrameCountRegister, word) != 0) return -1;
  // The count is the high byte of the 16-bit register word: 0x2A07 gives 42.
  count = static_cast<uint8_t>(word >> 8);
  return 0;
}

int KxZTSCamera::ResetFrameCount() {
  return isp_.Reset(kZtsResetFrameCountBit, "[{}][{}] Fail to reset the Frame Count. Camera is in standby mode.",
                    KX_FUNCTION_NAME, __LINE__);
}
