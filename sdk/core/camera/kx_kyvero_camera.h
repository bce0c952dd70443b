// The interface of the maker's cameras: firmware, boot-data headers, register
// and I2C access, the ISP controls and the camera-held profile, on top of the
// generic camera. Every operation this class does not implement answers -1
// without touching the device.
#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/camera/camera_transaction_lock.h"
#include "core/camera/kx_generic_camera.h"
#include "kx_enums.h"
#include "kx_header.h"

class ProfileConfig;

class KxKyveroCamera : public KxGenericCamera {
 public:
  // The virtual operations continue those of KxCamera; their order is fixed.
  virtual ~KxKyveroCamera();

  virtual int GetUSBFirmwareVersion(std::string& version);
  virtual int GetPAXSFirmwareVersion(std::string& version);
  virtual int GenericI2CRead(uint8_t address, uint8_t registerWidth, uint16_t reg, uint16_t length, uint8_t* buffer);
  virtual int GenericI2CWrite(uint8_t address, uint8_t registerWidth, uint16_t reg, uint8_t length,
                              const uint8_t* data);
  virtual int GetHeaderVersion(uint8_t* version);
  // The caller supplies the record; the read fills it with the header memory's bytes.
  virtual int GetBootdataHeaderV2(std::unique_ptr<KxHeaderV2>& header);
  virtual int GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header);
  virtual int CleanSensorFW();
  virtual int UpgradeSensorFW(std::string path, std::function<void(int)> progress);
  virtual int SetBSLMode(uint8_t mode);
  virtual int AP1302I2CRead(uint16_t reg, uint16_t& value);
  virtual int AP1302I2CWrite(uint16_t reg, uint16_t value);
  virtual int GetSensorUniqueID(std::string& id);
  virtual int AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value);
  virtual int AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value);
  virtual int GetOSPProfileConfig(std::string& json);
  virtual int GetOSPProfileFlag(KX_OSP_PROFILE_FLAG& flag);
  virtual int SetOSPProfileFlag(KX_OSP_PROFILE_FLAG flag);
  virtual int GetCurrentGain(uint8_t& gain);
  virtual int GetCurrentExposure(uint32_t& exposure);
  virtual int GetMaxFPS(uint8_t& fps);
  virtual int SetMaxFPS(uint8_t fps);
  virtual int GetThroughPut(uint16_t& value);
  virtual int SetThroughPut(uint16_t value);
  virtual int GetExposureMode(int& mode, int& flag);
  virtual int SetExposureMode(int mode);
  virtual int GetExposure(int& time, int& flag);
  virtual int SetExposure(uint32_t time);
  virtual int GetExposureMinimum(int& time, int& flag);
  virtual int SetExposureMinimum(uint32_t time);
  virtual int GetExposureMaximum(int& time, int& flag);
  virtual int SetExposureMaximum(uint32_t time);
  virtual int GetGain(int& gain, int& flag);
  virtual int SetGain(int gain);
  virtual int GetBacklightCompensation(double& value, int& flag);
  virtual int SetBacklightCompensation(double value);
  virtual int GetWhiteBalanceMode(int& mode, int& flag);
  virtual int SetWhiteBalanceMode(int mode);
  virtual int GetWhiteBalanceTemperature(int& kelvin, int& flag);
  virtual int SetWhiteBalanceTemperature(uint32_t kelvin);
  virtual int GetBrightness(double& value, int& flag);
  virtual int SetBrightness(double value);
  virtual int GetGamma(double& value, int& flag);
  virtual int SetGamma(double value);
  virtual int GetSaturation(double& value, int& flag);
  virtual int SetSaturation(double value);
  virtual int GetContrast(double& value, int& flag);
  virtual int SetContrast(double value);
  virtual int GetSharpness(double& value, int& flag);
  virtual int SetSharpness(double value);
  virtual int GetDenoise(double& value, int& flag);
  virtual int SetDenoise(double value);
  virtual int GetDigitalZoom(double& value, int& flag);
  virtual int SetDigitalZoom(double value);
  virtual int GetPan(double& value, int& flag);
  virtual int SetPan(double value);
  virtual int GetTilt(double& value, int& flag);
  virtual int SetTilt(double value);
  virtual int GetSpecialEffects(int& mode, int& flag);
  virtual int SetSpecialEffects(int mode);
  virtual int GetFlip(int& mode, int& flag);
  virtual int SetFlip(uint32_t mode);
  virtual int GetJpegQuality(int& quality, int& flag);
  virtual int SetJpegQuality(int quality);
  virtual int GetFlickMode(int& mode, int& flag);
  virtual int SetFlickMode(int mode);
  virtual int GetTimestamp(float& seconds);
  virtual int ResetTimestamp();
  virtual int GetFrameCount(uint8_t& count);
  virtual int ResetFrameCount();
  virtual int GetISPProperty21(int& value, int& flag);
  virtual int SetISPProperty21(int value);
  virtual int GeteHDRMode(int& mode, int& flag);
  virtual int SeteHDRMode(int mode);
  virtual int GeteHDRMinimum(int& number, int& flag);
  virtual int SeteHDRMinimum(int number);
  virtual int GeteHDRMaximum(int& number, int& flag);
  virtual int SeteHDRMaximum(int number);
  virtual int ExportSensorConfig(std::string path);

  // ISP controls by KX_ISP_IMAGE_PROPERTIES id; floating controls cross as value x 10.
  int GetISPImageProcessing(int id, int& value, int& flag);
  int GetISPImageProcessingRange(int id, int& minimum, int& maximum, int& step, int& defaultValue);
  int SetISPImageProcessing(int id, int value);
  // Writes the default of every control the camera has; per-control failures
  // are only logged. -1 when the camera has left (a write answered so) or
  // took none of them (closed, never opened).
  int SetISPImageProcessingDefault();
  // The exposure mode index that the automatic flags of exposure and gain
  // follow: a register matching no code counts as 0; -1 when it cannot be read.
  int GetExposureModeIndex(int& mode);

  uint8_t GetISPI2CAddress() const { return ispI2CAddress_; }
  uint8_t GetHeaderI2CAddress() const { return headerI2CAddress_; }
  int GetFlipDefault() const { return flipDefault_; }

  // Held from the first request of a register or I2C transaction to its last,
  // so that no other request of this camera comes between a SET and its GET.
  // It belongs to the physical camera: every object of it in the process
  // shares it. Recursive, so a sequence of transactions can hold it as a
  // whole. Taken before the control object's mutex.
  std::recursive_mutex& TransactionMutex() const { return transaction_->Mutex(); }
  // The lock's camera-wide state: the mark of a sensor update running.
  CameraTransaction& Transaction() const { return *transaction_; }
  // A sensor update runs on the camera outside this thread's own steps: logs
  // that the operation `function` was refused (one line) and gives true.
  bool RefusedDuringSensorUpdate(std::string_view function) const;
  void LogSensorUpdateRunning(std::string_view function) const;

  // The profile document this camera keeps (none until a load succeeds).
  ProfileConfig& GetProfileConfig() { return *profileConfig_; }

 protected:
  KxKyveroCamera(const KxDeviceInfo& deviceInfo, uint8_t ispI2CAddress, uint8_t headerI2CAddress);

  uint8_t ispI2CAddress_;
  uint8_t headerI2CAddress_;
  std::atomic<int> flipDefault_ = 0;  // the flip mode read at open; default of the flip control

 private:
  const std::shared_ptr<CameraTransaction> transaction_;
  std::unique_ptr<ProfileConfig> profileConfig_;
};
