#include "core/camera/kx_kyvero_camera.h"

#include "core/camera/camera_isp_bus.h"
#include "core/camera/camera_transaction_lock.h"
#include "core/isp/kx_ap1302.h"
#include "core/logging/sdk_logger.h"
#include "firmware/profile_config.h"

// What the maker's camera interface answers for an operation its class does
// not implement: -1, without touching the device.

KxKyveroCamera::KxKyveroCamera(const KxDeviceInfo& deviceInfo, uint8_t ispI2CAddress, uint8_t headerI2CAddress)
    : KxGenericCamera(deviceInfo),
      ispI2CAddress_(ispI2CAddress),
      headerI2CAddress_(headerI2CAddress),
      transaction_(CameraTransactionLock(deviceInfo.devicePath)),
      profileConfig_(std::make_unique<ProfileConfig>(*this)) {}

KxKyveroCamera::~KxKyveroCamera() = default;

bool KxKyveroCamera::RefusedDuringSensorUpdate(std::string_view function) const {
  if (!transaction_->Refuses()) return false;
  LogSensorUpdateRunning(function);
  return true;
}

void KxKyveroCamera::LogSensorUpdateRunning(std::string_view function) const {
  SdkLogger()->error("{}: {}: refused, a sensor update is running on this camera", function, deviceInfo_.deviceName);
}

int KxKyveroCamera::GetUSBFirmwareVersion(std::string& /*version*/) { return -1; }
int KxKyveroCamera::GetPAXSFirmwareVersion(std::string& /*version*/) { return -1; }
int KxKyveroCamera::GenericI2CRead(uint8_t /*address*/, uint8_t /*registerWidth*/, uint16_t /*reg*/,
                                   uint16_t /*length*/, uint8_t* /*buffer*/) {
  return -1;
}
int KxKyveroCamera::GenericI2CWrite(uint8_t /*address*/, uint8_t /*registerWidth*/, uint16_t /*reg*/,
                                    uint8_t /*length*/, const uint8_t* /*data*/) {
  return -1;
}
int KxKyveroCamera::GetHeaderVersion(uint8_t* /*version*/) { return -1; }
int KxKyveroCamera::GetBootdataHeaderV2(std::unique_ptr<KxHeaderV2>& /*header*/) { return -1; }
int KxKyveroCamera::GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& /*header*/) { return -1; }
int KxKyveroCamera::CleanSensorFW() { return -1; }
int KxKyveroCamera::UpgradeSensorFW(std::string /*path*/, std::function<void(int)> /*progress*/) { return -1; }
int KxKyveroCamera::SetBSLMode(uint8_t /*mode*/) { return -1; }
int KxKyveroCamera::AP1302I2CRead(uint16_t /*reg*/, uint16_t& /*value*/) { return -1; }
int KxKyveroCamera::AP1302I2CWrite(uint16_t /*reg*/, uint16_t /*value*/) { return -1; }
// The sensor behind the image processor, through the camera's own register
// operations. Neither the bus nor KxAP1302 holds more than a reference, so
// ones made for the call serve as the camera's own.
int KxKyveroCamera::GetSensorUniqueID(std::string& id) {
  CameraIspBus bus(*this);
  return KxAP1302(bus).GetSensorUniqueID(id);
}
int KxKyveroCamera::AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value) {
  CameraIspBus bus(*this);
  return KxAP1302(bus).AP1302SensorRegisterRead(sensorId, reg, value);
}
int KxKyveroCamera::AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value) {
  CameraIspBus bus(*this);
  return KxAP1302(bus).AP1302SensorRegisterWrite(sensorId, reg, value);
}
int KxKyveroCamera::GetExposureModeIndex(int& mode) {
  int index = 0;
  int flag = 0;
  if (GetExposureMode(index, flag) != 0) return -1;
  mode = index;
  return 0;
}

int KxKyveroCamera::GetOSPProfileConfig(std::string& /*json*/) { return -1; }
int KxKyveroCamera::GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& /*flag*/) { return -1; }
int KxKyveroCamera::SetOSPProfileFlag(KX_OSP_PROFILE_FLAG /*flag*/) { return -1; }
int KxKyveroCamera::GetCurrentGain(uint8_t& /*gain*/) { return -1; }
int KxKyveroCamera::GetCurrentExposure(uint32_t& /*exposure*/) { return -1; }
int KxKyveroCamera::GetMaxFPS(uint8_t& /*fps*/) { return -1; }
int KxKyveroCamera::SetMaxFPS(uint8_t /*fps*/) { return -1; }
int KxKyveroCamera::GetThroughPut(uint16_t& /*value*/) { return -1; }
int KxKyveroCamera::SetThroughPut(uint16_t /*value*/) { return -1; }
int KxKyveroCamera::GetExposureMode(int& /*mode*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetExposureMode(int /*mode*/) { return -1; }
int KxKyveroCamera::GetExposure(int& /*time*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetExposure(uint32_t /*time*/) { return -1; }
int KxKyveroCamera::GetExposureMinimum(int& /*time*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetExposureMinimum(uint32_t /*time*/) { return -1; }
int KxKyveroCamera::GetExposureMaximum(int& /*time*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetExposureMaximum(uint32_t /*time*/) { return -1; }
int KxKyveroCamera::GetGain(int& /*gain*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetGain(int /*gain*/) { return -1; }
int KxKyveroCamera::GetBacklightCompensation(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetBacklightCompensation(double /*value*/) { return -1; }
int KxKyveroCamera::GetWhiteBalanceMode(int& /*mode*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetWhiteBalanceMode(int /*mode*/) { return -1; }
int KxKyveroCamera::GetWhiteBalanceTemperature(int& /*kelvin*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetWhiteBalanceTemperature(uint32_t /*kelvin*/) { return -1; }
int KxKyveroCamera::GetBrightness(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetBrightness(double /*value*/) { return -1; }
int KxKyveroCamera::GetGamma(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetGamma(double /*value*/) { return -1; }
int KxKyveroCamera::GetSaturation(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetSaturation(double /*value*/) { return -1; }
int KxKyveroCamera::GetContrast(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetContrast(double /*value*/) { return -1; }
int KxKyveroCamera::GetSharpness(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetSharpness(double /*value*/) { return -1; }
int KxKyveroCamera::GetDenoise(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetDenoise(double /*value*/) { return -1; }
int KxKyveroCamera::GetDigitalZoom(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetDigitalZoom(double /*value*/) { return -1; }
int KxKyveroCamera::GetPan(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetPan(double /*value*/) { return -1; }
int KxKyveroCamera::GetTilt(double& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetTilt(double /*value*/) { return -1; }
int KxKyveroCamera::GetSpecialEffects(int& /*mode*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetSpecialEffects(int /*mode*/) { return -1; }
int KxKyveroCamera::GetFlip(int& /*mode*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetFlip(uint32_t /*mode*/) { return -1; }
int KxKyveroCamera::GetJpegQuality(int& /*quality*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetJpegQuality(int /*quality*/) { return -1; }
int KxKyveroCamera::GetFlickMode(int& /*mode*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetFlickMode(int /*mode*/) { return -1; }
int KxKyveroCamera::GetTimestamp(float& /*seconds*/) { return -1; }
int KxKyveroCamera::ResetTimestamp() { return -1; }
int KxKyveroCamera::GetFrameCount(uint8_t& /*count*/) { return -1; }
int KxKyveroCamera::ResetFrameCount() { return -1; }
int KxKyveroCamera::GetISPProperty21(int& /*value*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SetISPProperty21(int /*value*/) { return -1; }
int KxKyveroCamera::GeteHDRMode(int& /*mode*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SeteHDRMode(int /*mode*/) { return -1; }
int KxKyveroCamera::GeteHDRMinimum(int& /*number*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SeteHDRMinimum(int /*number*/) { return -1; }
int KxKyveroCamera::GeteHDRMaximum(int& /*number*/, int& /*flag*/) { return -1; }
int KxKyveroCamera::SeteHDRMaximum(int /*number*/) { return -1; }
int KxKyveroCamera::ExportSensorConfig(std::string /*path*/) { return -1; }
