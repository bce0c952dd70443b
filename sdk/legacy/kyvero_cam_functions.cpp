// The exported Kc functions: guards in front of the camera's members and its
// control object, and the few functions with logic of their own.
#include "kyvero_cam_functions.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "core/logging/ky_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/kx_fx3_firmware_upgrade.h"
#include "firmware/paxs_firmware_file.h"
#include "legacy/bootdata_file_load.h"
#include "legacy/cam_ctrl.h"
#include "platform/cyusb.h"
#include "platform/native_path.h"

namespace {

// KcSetSensorTestPattern writes the pattern into this register of the chosen sensor.
constexpr uint16_t kSensorTestPatternRegister = 0x3070;
constexpr int kVersionParts[] = {25, 3, 0, 1};
// Request code put into the FX3 control endpoint after a successful download, before the device is
// closed.
constexpr uint8_t kRequestRestart = 0xB1;

// No exception leaves an exported function.
template <typename Call>
int Guarded(const char* function, Call&& call) {
  // Returns the call's result and turns any exception, std or not, into a logged -1. The line
  // logged is this helper's own line, not the exported function's.
  try {
    return call();
  } catch (const std::exception& e) {
    KyLogger::Error(KyLogger::Instance(), "[%s][%d] %s Fail!. %s", function, __LINE__, function, e.what());
  } catch (...) {
    KyLogger::Error(KyLogger::Instance(), "[%s][%d] %s Fail!. unknown exception", function, __LINE__, function);
  }
  return -1;
}

// A null camera gives -1 without a log. Being open is not checked here; the camera's members do
// that themselves.
template <typename Call>
int ForCamera(KyveroCam* camera, const char* function, Call&& call) {
  if (camera == nullptr) return -1;
  return Guarded(function, [&] { return call(*camera); });
}

// Exactly `size` bytes from the file's current position.
bool ReadExactly(std::ifstream& file, void* buffer, std::size_t size) {
  // gcount counts the bytes actually read, even when end of file stops the read: asking 128 of a
  // 100-byte file gives 100, so false.
  file.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(file.gcount()) == size;
}

// Opened with the older line for a file that is not there; closed on return.
bool OpenHeaderFile(std::ifstream& file, const char* path, const char* function, int line) {
  // A null path is never opened and is logged through the same call as a missing file, with the
  // exported function and line as caller.
  if (path != nullptr) file.open(platform::NativePath(path), std::ios::binary);
  if (file.is_open()) return true;
  LogBootdataFileOpenFail(path, LegacyCaller{function, line});
  return false;
}

// size bytes are read into a record of kKxHeaderV2Size bytes, so every size passed must not exceed
// it. The caller's buffer is written only after the whole header was read.
int HeaderFromFile(void* buffer, const char* path, std::size_t size, const char* function, int line) {
  std::ifstream file;
  if (buffer == nullptr || !OpenHeaderFile(file, path, function, line)) return -1;
  // A short file is no header: nothing of a partly filled record is handed out.
  std::array<uint8_t, kKxHeaderV2Size> record{};
  if (!ReadExactly(file, record.data(), size)) {
    KyLogger::Error(KyLogger::Instance(), "[%s][%d] Bootdata File is shorter than its header! binfile path=%s",
                    function, line, path);
    return -1;
  }
  std::copy_n(record.begin(), size, static_cast<uint8_t*>(buffer));
  return 0;
}

}  // namespace

// Static helpers that read a camera's opened_ and control_ directly and put the guards of every
// control-object export in one place.
class KcAccess {
 public:
  // The control object of an opened camera, behind the guards.
  template <typename Call>
  static int ForControl(KyveroCam* camera, const char* function, Call&& call) {
    // A null camera, one not opened, or one without a control object gives -1 before anything is
    // locked or logged.
    if (camera == nullptr || !camera->opened_ || camera->control_ == nullptr) return -1;
    // Each call is one transaction of the camera, whatever other object of it
    // runs; during a sensor update on it, refused at once.
    return Guarded(function, [&] {
      // The refusal check runs while the mutex is held, just before the request, and both stay
      // inside Guarded, so an exception releases the lock and yields -1.
      std::lock_guard lock(camera->control_->TransactionMutex());
      if (camera->control_->RefusedDuringSensorUpdate(function, __LINE__)) return -1;
      return call(*camera->control_);
    });
  }

  // A sensor update through the older object: the camera is marked for its
  // length instead of held, so that a call of another object meanwhile is
  // refused at once rather than waiting for the whole update.
  template <typename Call>
  static int ForSensorUpdate(KyveroCam* camera, const char* function, Call&& call) {
    // Same guards as ForControl, but the transaction mutex is not taken. The mark is ended when
    // update leaves scope, on return or on an exception caught by Guarded.
    if (camera == nullptr || !camera->opened_ || camera->control_ == nullptr) return -1;
    return Guarded(function, [&] {
      CamCtrl& control = *camera->control_;
      SensorUpdateMark update(control.Transaction());
      // Began is false when the camera's transaction is already marked, so a second update never
      // runs over the first.
      if (!update.Began()) {
        KyLogger::Error(KyLogger::Instance(), "[%s][%d] Refused: a sensor update is running on this camera", function,
                        __LINE__);
        return -1;
      }
      return call(control);
    });
  }
};

extern "C" {

// nothrow new yields null when memory runs out. An exception from the constructor's device listing
// is logged and also yields null.
KyveroCam* KcCreateKyveroCamDevice() {
  try {
    return new (std::nothrow) KyveroCam();
  } catch (const std::exception& e) {
    KY_ERROR("KcCreateKyveroCamDevice Fail!. %s", e.what());
    return nullptr;
  }
}

// Deleting null does nothing, and the result is 0 in every case. The destructor releases the
// device before the camera object is freed.
int KcReleaseKyveroCamDevice(KyveroCam* camera) {
  try {
    delete camera;
  } catch (const std::exception& e) {
    KY_ERROR("KcReleaseKyveroCamDevice Fail!. %s", e.what());
  }
  return 0;
}

int KcGetPAXSFirmwareVersion(KyveroCam* camera, char* text) {
  // text goes unchecked to the control object, which decides how much it writes.
  return KcAccess::ForControl(camera, "KcGetPAXSFirmwareVersion", [&](CamCtrl& c) { return c.GetPAXSFirmwareVersion(text); });
}

int KcGetBootdataHeader(KyveroCam* camera, KxHeaderV2* header) {
  // The header structure is handed over as its bytes, so its layout must match what
  // GetBootdataHeader writes.
  return KcAccess::ForControl(camera, "KcGetBootdataHeader", [&](CamCtrl& c) { return c.GetBootdataHeader(reinterpret_cast<uint8_t*>(header)); });
}

int KcGetBootdataHeaderV3(KyveroCam* camera, KxHeaderV3* header) {
  // Same as above for the V3 header layout.
  return KcAccess::ForControl(camera, "KcGetBootdataHeaderV3", [&](CamCtrl& c) { return c.GetBootdataHeaderV3(reinterpret_cast<uint8_t*>(header)); });
}

int KcCheckHeaderVer(KyveroCam* camera) {
  // The control object's result is returned as is.
  return KcAccess::ForControl(camera, "KcCheckHeaderVer", [&](CamCtrl& c) { return c.CheckHeaderVer(); });
}

int KcGetUniqueSensorID(KyveroCam* camera, char* text) {
  return KcAccess::ForControl(camera, "KcGetUniqueSensorID", [&](CamCtrl& c) { return c.GetUniqueSensorID(text); });
}

int KcClearISPBootdata(KyveroCam* camera) {
  // This and KcDownloadBootdata are the two exports run under the sensor-update mark rather than
  // the transaction mutex.
  return KcAccess::ForSensorUpdate(camera, "KcClearISPBootdata", [&](CamCtrl& c) { return c.ClearISPBootdata(); });
}

int KcDownloadBootdata(KyveroCam* camera, const char* path) {
  // path is passed on unchecked, and reading the file is left to DownloadBootdata.
  return KcAccess::ForSensorUpdate(camera, "KcDownloadBootdata", [&](CamCtrl& c) { return c.DownloadBootdata(path); });
}

int KcDumpBootdata(KyveroCam* camera) {
  // Only reads, so it goes through the mutex like the getters.
  return KcAccess::ForControl(camera, "KcDumpBootdata", [&](CamCtrl& c) { return c.DumpBootdata(); });
}

int KcGetOSPProfile(KyveroCam* camera, KyOSPProfileRecord* record) {
  // A null record is rejected inside the guard, after the lock and the refusal check have run, and
  // data is the only member handed on.
  return KcAccess::ForControl(camera, "KcGetOSPProfile", [&](CamCtrl& c) { return record == nullptr ? -1 : c.GetOSPProfile(record->data); });
}

int KcSetOSPProfile(KyveroCam* camera, KyOSPProfileRecord record) {
  // The record is taken by value and passed whole to the control object.
  return KcAccess::ForControl(camera, "KcSetOSPProfile", [&](CamCtrl& c) { return c.SetOSPProfile(record); });
}

int KcCheckOSPProfile(KyveroCam* camera) {
  return KcAccess::ForControl(camera, "KcCheckOSPProfile", [&](CamCtrl& c) { return c.CheckOSPProfile(); });
}

int KcUVC_AP1302_I2C_Read(KyveroCam* camera, uint16_t reg, uint16_t* value) {
  // value receives the register through the control object. On failure its content is whatever the
  // control object left.
  return KcAccess::ForControl(camera, "KcUVC_AP1302_I2C_Read", [&](CamCtrl& c) { return c.UVC_AP1302_I2C_Read(reg, value); });
}

int KcUVC_AP1302_I2C_Write(KyveroCam* camera, uint16_t reg, uint16_t value) {
  return KcAccess::ForControl(camera, "KcUVC_AP1302_I2C_Write", [&](CamCtrl& c) { return c.UVC_AP1302_I2C_Write(reg, value); });
}

int KcGetOSPProfileConfig(KyveroCam* camera, std::string& json) {
  // The profile text arrives in json, which belongs to the caller.
  return KcAccess::ForControl(camera, "KcGetOSPProfileConfig", [&](CamCtrl& c) { return c.GetOSPProfileConfig(json); });
}

int KcSetOSPProfileConfig(KyveroCam* camera, uint8_t flag, const char* json) {
  // flag and json are passed unchanged, including a null json.
  return KcAccess::ForControl(camera, "KcSetOSPProfileConfig", [&](CamCtrl& c) { return c.SetOSPProfileConfig(flag, json); });
}

int KcGetThroughPut(KyveroCam* camera, uint16_t* value) {
  // The remaining getters and setters follow one pattern: each value is passed straight to the
  // control object of the same name, under the mutex, with its result returned.
  return KcAccess::ForControl(camera, "KcGetThroughPut", [&](CamCtrl& c) { return c.GetThroughPut(value); });
}

int KcSetThroughPut(KyveroCam* camera, uint16_t value) {
  return KcAccess::ForControl(camera, "KcSetThroughPut", [&](CamCtrl& c) { return c.SetThroughPut(value); });
}

int KcGetMaxFPS(KyveroCam* camera, uint8_t* value) {
  return KcAccess::ForControl(camera, "KcGetMaxFPS", [&](CamCtrl& c) { return c.GetMaxFPS(value); });
}

int KcSetMaxFPS(KyveroCam* camera, uint8_t value) {
  return KcAccess::ForControl(camera, "KcSetMaxFPS", [&](CamCtrl& c) { return c.SetMaxFPS(value); });
}

int KcGetAutoExposureMode(KyveroCam* camera, int* value) {
  return KcAccess::ForControl(camera, "KcGetAutoExposureMode", [&](CamCtrl& c) { return c.GetAutoExposureMode(value); });
}

int KcSetAutoExposureMode(KyveroCam* camera, int value) {
  return KcAccess::ForControl(camera, "KcSetAutoExposureMode", [&](CamCtrl& c) { return c.SetAutoExposureMode(value); });
}

int KcGetExposureTime(KyveroCam* camera, uint32_t* value) {
  return KcAccess::ForControl(camera, "KcGetExposureTime", [&](CamCtrl& c) { return c.GetExposureTime(value); });
}

int KcSetExposureTime(KyveroCam* camera, uint32_t value) {
  return KcAccess::ForControl(camera, "KcSetExposureTime", [&](CamCtrl& c) { return c.SetExposureTime(value); });
}

int KcGetExposureGain(KyveroCam* camera, uint8_t* value) {
  return KcAccess::ForControl(camera, "KcGetExposureGain", [&](CamCtrl& c) { return c.GetExposureGain(value); });
}

int KcSetExposureGain(KyveroCam* camera, uint8_t value) {
  return KcAccess::ForControl(camera, "KcSetExposureGain", [&](CamCtrl& c) { return c.SetExposureGain(value); });
}

int KcGetExposureMinimum(KyveroCam* camera, uint32_t* value) {
  return KcAccess::ForControl(camera, "KcGetExposureMinimum", [&](CamCtrl& c) { return c.GetExposureMinimum(value); });
}

int KcSetExposureMinimum(KyveroCam* camera, uint32_t value) {
  return KcAccess::ForControl(camera, "KcSetExposureMinimum", [&](CamCtrl& c) { return c.SetExposureMinimum(value); });
}

int KcGetExposureMaximum(KyveroCam* camera, uint32_t* value) {
  return KcAccess::ForControl(camera, "KcGetExposureMaximum", [&](CamCtrl& c) { return c.GetExposureMaximum(value); });
}

int KcSetExposureMaximum(KyveroCam* camera, uint32_t value) {
  return KcAccess::ForControl(camera, "KcSetExposureMaximum", [&](CamCtrl& c) { return c.SetExposureMaximum(value); });
}

int KcGetCurrentExposureTime(KyveroCam* camera, uint32_t* value) {
  return KcAccess::ForControl(camera, "KcGetCurrentExposureTime", [&](CamCtrl& c) { return c.GetCurrentExposureTime(value); });
}

int KcGetCurrentExposureGain(KyveroCam* camera, uint8_t* value) {
  return KcAccess::ForControl(camera, "KcGetCurrentExposureGain", [&](CamCtrl& c) { return c.GetCurrentExposureGain(value); });
}

int KcGetBacklightCompensation(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetBacklightCompensation", [&](CamCtrl& c) { return c.GetBacklightCompensation(value); });
}

int KcSetBacklightCompensation(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetBacklightCompensation", [&](CamCtrl& c) { return c.SetBacklightCompensation(value); });
}

int KcGetAutoWhiteBalanceMode(KyveroCam* camera, int* value) {
  return KcAccess::ForControl(camera, "KcGetAutoWhiteBalanceMode", [&](CamCtrl& c) { return c.GetAutoWhiteBalanceMode(value); });
}

int KcSetAutoWhiteBalanceMode(KyveroCam* camera, int value) {
  return KcAccess::ForControl(camera, "KcSetAutoWhiteBalanceMode", [&](CamCtrl& c) { return c.SetAutoWhiteBalanceMode(value); });
}

int KcGetTemperature(KyveroCam* camera, uint16_t* value) {
  return KcAccess::ForControl(camera, "KcGetTemperature", [&](CamCtrl& c) { return c.GetTemperature(value); });
}

int KcSetTemperature(KyveroCam* camera, uint16_t value) {
  return KcAccess::ForControl(camera, "KcSetTemperature", [&](CamCtrl& c) { return c.SetTemperature(value); });
}

int KcGetBrightness(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetBrightness", [&](CamCtrl& c) { return c.GetBrightness(value); });
}

int KcSetBrightness(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetBrightness", [&](CamCtrl& c) { return c.SetBrightness(value); });
}

int KcGetGamma(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetGamma", [&](CamCtrl& c) { return c.GetGamma(value); });
}

int KcSetGamma(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetGamma", [&](CamCtrl& c) { return c.SetGamma(value); });
}

int KcGetSaturation(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetSaturation", [&](CamCtrl& c) { return c.GetSaturation(value); });
}

int KcSetSaturation(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetSaturation", [&](CamCtrl& c) { return c.SetSaturation(value); });
}

int KcGetContrast(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetContrast", [&](CamCtrl& c) { return c.GetContrast(value); });
}

int KcSetContrast(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetContrast", [&](CamCtrl& c) { return c.SetContrast(value); });
}

int KcGetSharpening(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetSharpening", [&](CamCtrl& c) { return c.GetSharpening(value); });
}

int KcSetSharpening(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetSharpening", [&](CamCtrl& c) { return c.SetSharpening(value); });
}

int KcGetDenoise(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetDenoise", [&](CamCtrl& c) { return c.GetDenoise(value); });
}

int KcSetDenoise(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetDenoise", [&](CamCtrl& c) { return c.SetDenoise(value); });
}

int KcGetFlipMode(KyveroCam* camera, int* value) {
  return KcAccess::ForControl(camera, "KcGetFlipMode", [&](CamCtrl& c) { return c.GetFlipMode(value); });
}

int KcSetFlipMode(KyveroCam* camera, int value) {
  return KcAccess::ForControl(camera, "KcSetFlipMode", [&](CamCtrl& c) { return c.SetFlipMode(value); });
}

int KcGetEffectMode(KyveroCam* camera, int* value) {
  return KcAccess::ForControl(camera, "KcGetEffectMode", [&](CamCtrl& c) { return c.GetEffectMode(value); });
}

int KcSetEffectMode(KyveroCam* camera, int value) {
  return KcAccess::ForControl(camera, "KcSetEffectMode", [&](CamCtrl& c) { return c.SetEffectMode(value); });
}

int KcGetDigitalZoomType(KyveroCam* camera, int* value) {
  return KcAccess::ForControl(camera, "KcGetDigitalZoomType", [&](CamCtrl& c) { return c.GetDigitalZoomType(value); });
}

int KcSetDigitalZoomType(KyveroCam* camera, int value) {
  return KcAccess::ForControl(camera, "KcSetDigitalZoomType", [&](CamCtrl& c) { return c.SetDigitalZoomType(value); });
}

int KcGetDigitalZoomTarget(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetDigitalZoomTarget", [&](CamCtrl& c) { return c.GetDigitalZoomTarget(value); });
}

int KcSetDigitalZoomTarget(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetDigitalZoomTarget", [&](CamCtrl& c) { return c.SetDigitalZoomTarget(value); });
}

int KcGetDigitalZoom_CT_X(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetDigitalZoom_CT_X", [&](CamCtrl& c) { return c.GetDigitalZoom_CT_X(value); });
}

int KcSetDigitalZoom_CT_X(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetDigitalZoom_CT_X", [&](CamCtrl& c) { return c.SetDigitalZoom_CT_X(value); });
}

int KcGetDigitalZoom_CT_Y(KyveroCam* camera, double* value) {
  return KcAccess::ForControl(camera, "KcGetDigitalZoom_CT_Y", [&](CamCtrl& c) { return c.GetDigitalZoom_CT_Y(value); });
}

int KcSetDigitalZoom_CT_Y(KyveroCam* camera, double value) {
  return KcAccess::ForControl(camera, "KcSetDigitalZoom_CT_Y", [&](CamCtrl& c) { return c.SetDigitalZoom_CT_Y(value); });
}

int KcGetFlickMode(KyveroCam* camera, int* value) {
  return KcAccess::ForControl(camera, "KcGetFlickMode", [&](CamCtrl& c) { return c.GetFlickMode(value); });
}

int KcSetFlickMode(KyveroCam* camera, int value) {
  return KcAccess::ForControl(camera, "KcSetFlickMode", [&](CamCtrl& c) { return c.SetFlickMode(value); });
}

int KcGetJpegQual(KyveroCam* camera, uint8_t* value) {
  return KcAccess::ForControl(camera, "KcGetJpegQual", [&](CamCtrl& c) { return c.GetJpegQual(value); });
}

int KcSetJpegQual(KyveroCam* camera, uint8_t value) {
  return KcAccess::ForControl(camera, "KcSetJpegQual", [&](CamCtrl& c) { return c.SetJpegQual(value); });
}

int KcGetISPTestPattern(KyveroCam* camera, uint32_t* value) {
  // The ISP pattern goes through the control object's own request, unlike the sensor pattern
  // below, which is a register write.
  return KcAccess::ForControl(camera, "KcGetISPTestPattern", [&](CamCtrl& c) { return c.GetISPTestPattern(value); });
}

int KcSetISPTestPattern(KyveroCam* camera, uint32_t value) {
  return KcAccess::ForControl(camera, "KcSetISPTestPattern", [&](CamCtrl& c) { return c.SetISPTestPattern(value); });
}

int KcGenI2CRead(KyveroCam* camera, uint8_t slave, uint8_t width, uint16_t reg, uint16_t length, uint8_t* buffer) {
  // The read takes a 16-bit register and the write a 32-bit one. slave, width and length go to the
  // control object unchanged, and buffer must hold length bytes.
  return KcAccess::ForControl(camera, "KcGenI2CRead", [&](CamCtrl& c) { return c.GenI2CRead(slave, width, reg, length, buffer); });
}

int KcGenI2CWrite(KyveroCam* camera, uint8_t slave, uint8_t width, uint32_t reg, uint16_t length, const uint8_t* data) {
  return KcAccess::ForControl(camera, "KcGenI2CWrite", [&](CamCtrl& c) { return c.GenI2CWrite(slave, width, reg, length, data); });
}

int KcGetSensorReg(KyveroCam* camera, uint16_t sensorId, uint16_t reg, uint16_t* value) {
  // sensorId picks the sensor on which AdvReadSensorRegister reads reg.
  return KcAccess::ForControl(camera, "KcGetSensorReg", [&](CamCtrl& c) { return c.AdvReadSensorRegister(sensorId, reg, value); });
}

int KcSetSensorReg(KyveroCam* camera, uint16_t sensorId, uint16_t reg, uint16_t value) {
  return KcAccess::ForControl(camera, "KcSetSensorReg", [&](CamCtrl& c) { return c.AdvWriteSensorRegister(sensorId, reg, value); });
}

int KcSetSensorTestPattern(KyveroCam* camera, uint16_t sensorId, uint16_t pattern) {
  // Example: sensor 1 with pattern 2 writes 2 into register 0x3070 of sensor 1.
  return KcAccess::ForControl(camera, "KcSetSensorTestPattern", [&](CamCtrl& c) { return c.AdvWriteSensorRegister(sensorId, kSensorTestPatternRegister, pattern); });
}

int KcOpen(KyveroCam* camera, int deviceIndex) {
  // Open, Close and the other camera members below run under ForCamera only, without the
  // transaction mutex: they take their own guards.
  return ForCamera(camera, "KcOpen", [&](KyveroCam& k) { return k.Open(deviceIndex); });
}

int KcClose(KyveroCam* camera) {
  return ForCamera(camera, "KcClose", [&](KyveroCam& k) { return k.Close(); });
}

int KcGetCaptureFormatList(KyveroCam* camera, std::vector<KyFormat>& formats) {
  return ForCamera(camera, "KcGetCaptureFormatList", [&](KyveroCam& k) { return k.GetCaptureFormatList(formats); });
}

int KcSetCaptureFormat(KyveroCam* camera, KyFormat format) {
  // The format is taken by value. A refusal keeps the previous one, as SetCaptureFormat does.
  return ForCamera(camera, "KcSetCaptureFormat", [&](KyveroCam& k) { return k.SetCaptureFormat(format); });
}

int KcGetDeviceHardwareID(KyveroCam* camera, wchar_t* hardwareId) {
  return ForCamera(camera, "KcGetDeviceHardwareID", [&](KyveroCam& k) { return k.GetDeviceHardwareID(hardwareId); });
}

int KcGetPropertyRange(KyveroCam* camera, CAPTURE_PROPETIES property, long& minimum, long& maximum, long& step, long& defaultValue, long& capsFlags) {
  // The outputs are references. capsFlags keeps only the automatic bit, while the others hold what
  // GetRange wrote.
  return ForCamera(camera, "KcGetPropertyRange", [&](KyveroCam& k) { return k.GetPropertyRange(property, minimum, maximum, step, defaultValue, capsFlags); });
}

int KcGetPropertyValue(KyveroCam* camera, CAPTURE_PROPETIES property, long& value, int& autoFlag) {
  return ForCamera(camera, "KcGetPropertyValue", [&](KyveroCam& k) { return k.GetPropertyValue(property, value, autoFlag); });
}

int KcSetPropertyValue(KyveroCam* camera, CAPTURE_PROPETIES property, long value, int autoFlag) {
  return ForCamera(camera, "KcSetPropertyValue", [&](KyveroCam& k) { return k.SetPropertyValue(property, value, autoFlag); });
}

int KcGetSensorUID(KyveroCam* camera, uint8_t* uid) {
  return ForCamera(camera, "KcGetSensorUID", [&](KyveroCam& k) { return k.GetSensorUID(uid); });
}

int KcGetUSBFirmwareVersion(KyveroCam* camera, char* version) {
  return ForCamera(camera, "KcGetUSBFirmwareVersion", [&](KyveroCam& k) { return k.GetUSBFirmwareVersion(version); });
}

int KcGetVideoDeviceList(KyveroCam* camera, std::vector<std::wstring>& names) {
  return ForCamera(camera, "KcGetVideoDeviceList", [&](KyveroCam& k) { return k.GetVideoDeviceList(names); });
}

int KcGetVideoDeviceListWithLocation(KyveroCam* camera, std::vector<DeviceListData>& devices) {
  return ForCamera(camera, "KcGetVideoDeviceListWithLocation", [&](KyveroCam& k) { return k.GetVideoDeviceListWithLocation(devices); });
}

int KcGotoProgramMode(KyveroCam* camera) {
  // Sends the boot-loader mode command, and is refused like the other extension-unit requests.
  return ForCamera(camera, "KcGotoProgramMode", [&](KyveroCam& k) { return k.GotoProgramMode(); });
}

int KcLoadProfileSetting(KyveroCam* camera, const char* json) {
  // json is handed to the camera member unchanged.
  return ForCamera(camera, "KcLoadProfileSetting", [&](KyveroCam& k) { return k.LoadProfileSetting(json); });
}

int KcLoadProfileSettingFromPath(KyveroCam* camera, const char* path) {
  return ForCamera(camera, "KcLoadProfileSettingFromPath", [&](KyveroCam& k) { return k.LoadProfileSettingFromPath(path); });
}

int KcReadTimeStamp(KyveroCam* camera, uint32_t& frameCount, uint32_t& timeStamp) {
  return ForCamera(camera, "KcReadTimeStamp", [&](KyveroCam& k) { return k.ReadTimeStamp(frameCount, timeStamp); });
}

int KcRecoverDefaultSetting(KyveroCam* camera) {
  return ForCamera(camera, "KcRecoverDefaultSetting", [&](KyveroCam& k) { return k.RecoverDefaultSetting(); });
}

int KcResetUVC(KyveroCam* camera) {
  return ForCamera(camera, "KcResetUVC", [&](KyveroCam& k) { return k.ResetUVC(); });
}

int KcSetProfileControlConfig(KyveroCam* camera) {
  return ForCamera(camera, "KcSetProfileControlConfig", [&](KyveroCam& k) { return k.SetProfileControlConfig(); });
}

int KcSetProfileStreamingConfig(KyveroCam* camera) {
  return ForCamera(camera, "KcSetProfileStreamingConfig", [&](KyveroCam& k) { return k.SetProfileStreamingConfig(); });
}

int KcGetRawImageCapture(KyveroCam* camera, uint8_t* buffer, int* size, uint16_t timeoutMs) {
  // buffer must hold a whole frame, and timeoutMs bounds one wait only, since a timed-out read is
  // waited on again by the next call.
  return ForCamera(camera, "KcGetRawImageCapture", [&](KyveroCam& k) { return k.GetRawImageCapture(buffer, size, timeoutMs); });
}

int KcGetKyveroCamDeviceName(KyveroCam* camera, wchar_t* name) {
  return ForCamera(camera, "KcGetKyveroCamDeviceName", [&](KyveroCam& k) { return k.GetKyveroCamDeviceName(name); });
}

int KcGotoSaveOSPProfile(KyveroCam* camera, uint8_t value) {
  return ForCamera(camera, "KcGotoSaveOSPProfile", [&](KyveroCam& k) { return k.GotoSaveOSPProfile(value); });
}
// Returns nothing, so a null camera or an exception leaves speed as the caller passed it.
void KcGetDeviceSpeed(KyveroCam* camera, _USB_DEVICE_SPEED& speed) {
  ForCamera(camera, "KcGetDeviceSpeed", [&](KyveroCam& k) {
    k.GetDeviceSpeed(speed);
    return 0;
  });
}

// The V2 and V3 exports differ only in the header size read from the start of the file.
int KcGetBootdataHeaderFromFile(void* buffer, const char* path) {
  return Guarded("KcGetBootdataHeaderFromFile",
                 [&] { return HeaderFromFile(buffer, path, kKxHeaderV2Size, "KcGetBootdataHeaderFromFile", __LINE__); });
}

int KcGetBootdataHeaderV3FromFile(void* buffer, const char* path) {
  return Guarded("KcGetBootdataHeaderV3FromFile",
                 [&] { return HeaderFromFile(buffer, path, kKxHeaderV3Size, "KcGetBootdataHeaderV3FromFile", __LINE__); });
}

// Reads the info block at the start of the file, skips ControlLen bytes after it, and returns the
// V3 header that follows. buffer is written only when both reads are whole.
int KcGetPAXSBootdataHeaderV3FromFile(void* buffer, const char* path) {
  return Guarded("KcGetPAXSBootdataHeaderV3FromFile", [&] {
    std::ifstream file;
    if (buffer == nullptr || !OpenHeaderFile(file, path, "KcGetPAXSBootdataHeaderV3FromFile", __LINE__)) return -1;
    std::array<uint8_t, kBinInfoSize> block{};
    const bool whole = ReadExactly(file, block.data(), block.size());
    // A short block is not parsed at all, and both cases end in the same error.
    const std::optional<BinInfo> info = whole ? PaxsFirmwareFile::ParseBinInfo(block) : std::nullopt;
    if (!info) {
      KY_ERROR("Bin file is shorter than its info block! binfile path=%s", path);
      return -1;
    }
    // The first four info bytes are logged as the file's version.
    KY_DEBUG("Bin file verison: %d.%d.%d.%d", block[0], block[1], block[2], block[3]);
    // Past the control image: the boot-data image begins with the header.
    std::array<uint8_t, kKxHeaderV3Size> record{};
    // A seek past the end may succeed, and the short read after it then fails, so both cases give
    // the same error.
    if (!file.seekg(static_cast<std::streamoff>(info->ControlLen), std::ios::cur) ||
        !ReadExactly(file, record.data(), record.size())) {
      KY_ERROR("Bin file ends before its boot-data header! binfile path=%s", path);
      return -1;
    }
    std::copy(record.begin(), record.end(), static_cast<uint8_t*>(buffer));
    return 0;
  });
}

int KcGetKyveroSDKVersion(char* text) {
  if (text == nullptr) return -1;
  try {
    std::string version;
    for (int part : kVersionParts) {
      if (!version.empty()) version.push_back('.');
      version.append(std::to_string(part));
    }
    std::copy(version.begin(), version.end(), text);
    text[version.size()] = '\0';
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    KyLogger::Error(KyLogger::Instance(), "[%s][%d]GetKyveroSDKVersion... FAIL\n%s", "KcGetKyveroSDKVersion",
                    __LINE__, e.what());
  }
  return 0;
}

void KcSetLogLevel(int level) {
  // Nothing is set when the logger instance is null.
  if (auto logger = KyLogger::Instance()) logger->SetLevel(level);
}

// Finds an FX3 device for the media type, reports which kind was found, downloads the image into
// RAM, I2C or SPI, then sends the restart request and closes the device. It returns -1, 1 or the
// download's error code on failure.
int KcStartFWDownload(int mediaType, const char* imagePath) {
  return Guarded("KcStartFWDownload", [&]() -> int {
    using std::chrono::milliseconds;
    const char* target = FX3TargetText(mediaType);
    std::unique_ptr<CCyUSBDevice> device;
    const FX3Search search = FindFX3Device(mediaType, device, false);
    // A failure to create the device object is the only search result that ends before anything is
    // reported.
    if (search == FX3Search::CreateFailed) {
      std::fprintf(stderr, "Error: Failed to create USB Device\n");
      KY_ERROR("Failed to create USB Device");
      return -1;
    }
    if (search == FX3Search::BootLoaderInsteadOfProgrammer) {
      std::printf("Info : Found FX3 USB BootLoader instead of Flash Programmer\n");
      KY_INFO("Found FX3 USB BootLoader instead of Flash Programmer");
    } else if (search == FX3Search::Found && device->ProductID == kFX3FlashProgrammerProductId) {
      std::printf("Info : Found %s\n", device->FriendlyName);
      KY_INFO("Found %s", device->FriendlyName);
    } else if (search == FX3Search::Found) {
      std::printf("Info : Found FX3 USB BootLoader\n");
      KY_INFO("Found FX3 USB BootLoader");
    }
    // Every result other than Found ends here with -1, including a boot loader found where the
    // programmer was sought. The message differs only between RAM and the flash targets.
    if (search != FX3Search::Found) {
      if (mediaType == kFX3TargetRAM) {
        std::fprintf(stderr, "Error: FX3 USB BootLoader Device not found \n");
        KY_ERROR("FX3 USB BootLoader Device not found");
      } else {
        std::fprintf(stderr, "Error: For downloading firmware image to %s ,first download Flash Programmer image into RAM\n",
                     target);
        std::fprintf(stderr, "Info : Flash Programmer device is required for downloading image to %s \n", target);
        std::fprintf(stderr, "Note : Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory \n");
        KY_ERROR("For downloading firmware image to %s ,first download Flash Programmer image into RAM", target);
      }
      return -1;
    }

    // The media type is checked only after a device was found, and an unknown type returns 1, not
    // -1, after closing the device.
    if (mediaType == kFX3TargetRAM) {
      std::printf("Info : Downloading firmware image into internal RAM \n");
      KY_INFO("Downloading firmware image into internal RAM");
    } else if (mediaType == kFX3TargetI2C || mediaType == kFX3TargetSPI) {
      std::printf("Info : FX3 firmware programming to %s started. Please wait...\n", target);
      KY_INFO("FX3 firmware programming to %s started. Please wait...", target);
    } else {
      std::fprintf(stderr, "Error: Invalid Media type\n");
      KY_ERROR("Invalid Media type");
      device->Close();
      return 1;
    }

    // A null image path is passed as an empty string, and the progress callback is empty.
    const int result = DownloadFX3ImageWithProgress(*device, imagePath == nullptr ? "" : imagePath, mediaType,
                                                    FirmwareProgress({}));
    if (result != FX3_SUCCESS) {
      // Codes 1 to 9 are named from the table and any other code is logged as "UNKNOWN": 12 is
      // reported as "UNKNOWN".
      const char* name = result > 0 && result < 10 ? FX3DownloadResultNames[result] : "UNKNOWN";
      std::printf("\nError: Firmware download failed unexpectedly with error code: %s\n", name);
      KY_ERROR("Firmware download failed unexpectedly with error code:  %s", name);
      if (mediaType == kFX3TargetSPI) {
        std::printf("Info : Please verify the connection to external SPI device\n");
        std::printf("Note : CYUSB3KIT-003 EZ-USB FX3 SuperSpeed Explorer Kit does not have onboard SPI FLASH\n");
        KY_INFO("Please verify the connection to external SPI device");
      }
      device->Close();
      return result;
    }

    // 100 ms pass before the request, the fields are set with 100 ms between them, and 10 ms pass
    // before the close.
    SdkSleep(milliseconds(100));
    // The restart request, field by field with the controller's settling time in between.
    CCyControlEndPoint* endpoint = device->ControlEndPt;
    endpoint->Target = TGT_DEVICE;
    endpoint->ReqType = REQ_VENDOR;
    endpoint->Direction = DIR_FROM_DEVICE;
    endpoint->ReqCode = kRequestRestart;
    SdkSleep(milliseconds(100));
    endpoint->Value = 0;
    SdkSleep(milliseconds(100));
    endpoint->Index = 0;
    SdkSleep(milliseconds(100));
    uint8_t ignored = 0;
    LONG length = 0;
    // A zero-length transfer: ignored is never filled, the transfer's result is not used, and
    // completion is reported whatever it returned.
    endpoint->XferData(&ignored, length);
    std::printf("Info : Programming to %s completed\n", target);
    KY_INFO("Programming to %s completed", target);
    SdkSleep(milliseconds(10));
    device->Close();
    return 0;
  });
}

}  // extern "C"
