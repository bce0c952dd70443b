// The ZTS series: the sensor module's microcontroller at 0x48 serves both the
// image-processor register window and the boot-data header at 0x4000.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <string_view>

#include "core/camera/camera_isp_bus.h"
#include "core/camera/kx_kyvero_uvc_camera.h"
#include "core/isp/zts_isp_controls.h"
#include "firmware/paxs_osp_profile.h"
#include "firmware/kx_paxs_firmware_upgrade.h"

class KxZTSCamera : public KxKyveroUVCCamera {
 public:
  static constexpr uint16_t kHeaderRegisterBase = 0x4000;
  static constexpr uint8_t kISPI2CAddress = 0x48;
  static constexpr uint8_t kHeaderI2CAddress = 0x48;
  // The camera-held profile needs this module firmware or newer.
  static constexpr const char* kOSPProfileMinimumVersion = "24.07.01.00";

  // AUTO_GAIN needs both firmwares at these versions or newer.
  static constexpr const char* kAutoGainUSBMinimumVersion = "24.07.03.01";
  static constexpr const char* kAutoGainPAXSMinimumVersion = "24.07.01.01";
  // The module forwards 32-bit register addresses with this high half to the image processor.
  static constexpr uint32_t kImageProcessorWindow = 0xF0000000u;
  static constexpr uint16_t kFirmwareVersionRegister = 0x3000;  // 4 bytes

  explicit KxZTSCamera(const KxDeviceInfo& deviceInfo);
  ~KxZTSCamera() override;

  // "a.b.c.d" of the module's microcontroller firmware, through its upgrader.
  int GetPAXSFirmwareVersion(std::string& version) override;
  // The module's firmware through its boot-strap loader.
  int CleanSensorFW() override;
  int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;
  // 1 switches the module's microcontroller to its boot-strap loader, 0 back to its application.
  int SetBSLMode(uint8_t mode) override;
  // Image-processor registers through the module's window.
  int AP1302I2CRead(uint16_t reg, uint16_t& value) override;
  int AP1302I2CWrite(uint16_t reg, uint16_t value) override;

  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& flag) override;
  int SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag) override;

  // The module's information, control, IMU and header register ranges.
  int ExportSensorConfig(std::string path) override;

  // ISP controls of the module's register window.
  int GetCurrentGain(uint8_t& gain) override;
  int GetCurrentExposure(uint32_t& exposure) override;
  int GetMaxFPS(uint8_t& fps) override;
  int SetMaxFPS(uint8_t fps) override;
  int GetThroughPut(uint16_t& value) override;
  int SetThroughPut(uint16_t value) override;
  int GetExposureMode(int& mode, int& flag) override;
  int SetExposureMode(int mode) override;
  int GetExposure(int& time, int& flag) override;
  int SetExposure(uint32_t time) override;
  int GetExposureMinimum(int& time, int& flag) override;
  int SetExposureMinimum(uint32_t time) override;
  int GetExposureMaximum(int& time, int& flag) override;
  int SetExposureMaximum(uint32_t time) override;
  int GetGain(int& gain, int& flag) override;
  int SetGain(int gain) override;
  int GetBacklightCompensation(double& value, int& flag) override;
  int SetBacklightCompensation(double value) override;
  int GetWhiteBalanceMode(int& mode, int& flag) override;
  int SetWhiteBalanceMode(int mode) override;
  int GetWhiteBalanceTemperature(int& kelvin, int& flag) override;
  int SetWhiteBalanceTemperature(uint32_t kelvin) override;
  int GetBrightness(double& value, int& flag) override;
  int SetBrightness(double value) override;
  int GetGamma(double& value, int& flag) override;
  int SetGamma(double value) override;
  int GetSaturation(double& value, int& flag) override;
  int SetSaturation(double value) override;
  int GetContrast(double& value, int& flag) override;
  int SetContrast(double value) override;
  int GetSharpness(double& value, int& flag) override;
  int SetSharpness(double value) override;
  int GetDenoise(double& value, int& flag) override;
  int SetDenoise(double value) override;
  int GetDigitalZoom(double& value, int& flag) override;
  int SetDigitalZoom(double value) override;
  int GetPan(double& value, int& flag) override;
  int SetPan(double value) override;
  int GetTilt(double& value, int& flag) override;
  int SetTilt(double value) override;
  int GetSpecialEffects(int& mode, int& flag) override;
  int SetSpecialEffects(int mode) override;
  int GetFlip(int& mode, int& flag) override;
  int SetFlip(uint32_t mode) override;
  int GetJpegQuality(int& quality, int& flag) override;
  int SetJpegQuality(int quality) override;
  int GetFlickMode(int& mode, int& flag) override;
  int SetFlickMode(int mode) override;
  int GetTimestamp(float& seconds) override;
  int ResetTimestamp() override;
  int GetFrameCount(uint8_t& count) override;
  int ResetFrameCount() override;

 private:
  // As KxZTICamera's gate, over the module's firmware version.
  int CheckOSPProfileFirmware(std::string_view function, int line);

  // Reads of one control with flag 0.
  int ReadFloating(const ZtsControl& control, double& value, int& flag);
  int ReadInteger(const ZtsControl& control, int& value, int& flag);

  CameraIspBus ispBus_{*this};
  ZtsIspControls isp_{ispBus_};

  // The module's camera-held profile.
  std::unique_ptr<PAXSOSPProfile> ospProfile_;
  KxPAXSFirmwareUpgrade sensorUpgrade_{this, kISPI2CAddress};
};
