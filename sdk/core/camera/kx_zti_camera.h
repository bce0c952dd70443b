// The ZTI series: image processor at 0x3D, boot-data header in the sensor
// module's EEPROM at 0x54 from register 0x0000. The ISP controls are
// registers of the image processor, through selector 5 or the tunnel.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <string_view>

#include "core/camera/camera_isp_bus.h"
#include "core/camera/kx_kyvero_uvc_camera.h"
#include "core/isp/zti_isp_controls.h"
#include "firmware/paxi_osp_profile.h"
#include "firmware/kx_paxi_firmware_upgrade.h"

class KxZTICamera : public KxKyveroUVCCamera {
 public:
  static constexpr uint16_t kHeaderRegisterBase = 0x0000;
  static constexpr uint8_t kISPI2CAddress = 0x3D;
  static constexpr uint8_t kHeaderI2CAddress = 0x54;
  // The camera-held profile needs this USB-controller firmware or newer.
  static constexpr const char* kOSPProfileMinimumVersion = "24.07.03.00";

  explicit KxZTICamera(const KxDeviceInfo& deviceInfo);
  ~KxZTICamera() override;

  // The sensor module's boot data, through its upgrader.
  int CleanSensorFW() override;
  int UpgradeSensorFW(std::string path, std::function<void(int)> progress) override;

  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& flag) override;
  int SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag) override;

  // The registers of the three register-field maps, each once by address: the
  // header from the EEPROM, the rest from the image processor.
  int ExportSensorConfig(std::string path) override;

  // One 16-bit image-processor register through selector 5; no log line.
  int AP1302I2CRead(uint16_t reg, uint16_t& value) override;
  int AP1302I2CWrite(uint16_t reg, uint16_t value) override;

  int GetCurrentGain(uint8_t& gain) override;
  int GetCurrentExposure(uint32_t& exposure) override;
  int GetMaxFPS(uint8_t& fps) override;
  // Under AUTO_GAIN also sets the exposure time to one frame.
  int SetMaxFPS(uint8_t fps) override;
  int GetThroughPut(uint16_t& value) override;
  int SetThroughPut(uint16_t value) override;
  int GetExposureMode(int& mode, int& flag) override;
  // Mode 2 (AUTO_GAIN) needs USB firmware kAutoGainMinimumVersion and sets the exposure time to one frame.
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
  // eHDR exists only on the sensors "0821" and "0822".
  int GeteHDRMode(int& mode, int& flag) override;
  int SeteHDRMode(int mode) override;
  int GeteHDRMinimum(int& number, int& flag) override;
  int SeteHDRMinimum(int number) override;
  int GeteHDRMaximum(int& number, int& flag) override;
  int SeteHDRMaximum(int number) override;

  // AUTO_GAIN needs this USB-controller firmware or newer.
  static constexpr const char* kAutoGainMinimumVersion = "24.07.03.01";

 private:
  // Under AUTO_GAIN the exposure time follows the frame rate: one frame.
  int SetAutoGainExposure(ZtiCaller caller, uint8_t fps);
  // 0 when the sensor has eHDR; else logs the message under the caller's name and gives -1.
  int CheckEHDRSensor(ZtiCaller caller, const char* message);

  CameraIspBus ispBus_{*this};
  ZtiIspControls isp_{ispBus_};
  KxPAXIFirmwareUpgrade sensorUpgrade_{this, kHeaderI2CAddress};

  // 0 when the USB-controller firmware carries the camera-held profile; else
  // logs why under the calling operation's name and line and gives -1.
  int CheckOSPProfileFirmware(std::string_view function, int line);

  // The module's camera-held profile.
  std::unique_ptr<PAXIOSPProfile> ospProfile_;
};
