// KyveroSDK, older camera interface: the exported Kc functions, under plain
// undecorated names, for programs that work through a camera pointer.
//
// Results: 0 success, -1 failure, not supported on the camera's series, a
// null camera or (for the control operations) a camera that is not open;
// other values as the operation gives them. No exception leaves a function.
// The caller's buffers hold what the operation writes (texts of 16 or 64
// characters, header records, the 80-byte profile record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kx_header.h"
#include "kyvero_cam.h"
#include "kyvero_sdk_export.h"

extern "C" {

// A new camera object (it lists the devices); null when it cannot be made.
// The caller frees it with KcReleaseKyveroCamDevice, which accepts null.
KYVEROSDK_API KyveroCam* KcCreateKyveroCamDevice();
KYVEROSDK_API int KcReleaseKyveroCamDevice(KyveroCam* camera);

// Forwards to the opened camera's control object: -1 for a null camera or one
// that is not open; the family without the operation answers -1.
KYVEROSDK_API int KcGetPAXSFirmwareVersion(KyveroCam* camera, char* text);
KYVEROSDK_API int KcGetBootdataHeader(KyveroCam* camera, KxHeaderV2* header);
KYVEROSDK_API int KcGetBootdataHeaderV3(KyveroCam* camera, KxHeaderV3* header);
KYVEROSDK_API int KcCheckHeaderVer(KyveroCam* camera);
KYVEROSDK_API int KcGetUniqueSensorID(KyveroCam* camera, char* text);
// While KcClearISPBootdata or KcDownloadBootdata runs (or a sensor update of the Kx interface), any other call that reaches that camera's extension unit, KcOpen included, answers -1 at once with one log line saying a sensor update is running.
KYVEROSDK_API int KcClearISPBootdata(KyveroCam* camera);
KYVEROSDK_API int KcDownloadBootdata(KyveroCam* camera, const char* path);
// Into "bootdata.bin" in the current folder; a file there is replaced only by
// a whole dump, and a failed dump leaves the folder as it was.
KYVEROSDK_API int KcDumpBootdata(KyveroCam* camera);
// The camera-held profile calls, and a PAXS module's KcGetUniqueSensorID:
// 0 without action when the module's header reads but is not version 3, -1
// when it cannot be read.
KYVEROSDK_API int KcGetOSPProfile(KyveroCam* camera, KyOSPProfileRecord* record);
KYVEROSDK_API int KcSetOSPProfile(KyveroCam* camera, KyOSPProfileRecord record);
KYVEROSDK_API int KcCheckOSPProfile(KyveroCam* camera);
KYVEROSDK_API int KcUVC_AP1302_I2C_Read(KyveroCam* camera, uint16_t reg, uint16_t* value);
KYVEROSDK_API int KcUVC_AP1302_I2C_Write(KyveroCam* camera, uint16_t reg, uint16_t value);
KYVEROSDK_API int KcGetOSPProfileConfig(KyveroCam* camera, std::string& json);
KYVEROSDK_API int KcSetOSPProfileConfig(KyveroCam* camera, uint8_t flag, const char* json);
KYVEROSDK_API int KcGetThroughPut(KyveroCam* camera, uint16_t* value);
KYVEROSDK_API int KcSetThroughPut(KyveroCam* camera, uint16_t value);
KYVEROSDK_API int KcGetMaxFPS(KyveroCam* camera, uint8_t* value);
KYVEROSDK_API int KcSetMaxFPS(KyveroCam* camera, uint8_t value);
KYVEROSDK_API int KcGetAutoExposureMode(KyveroCam* camera, int* value);
KYVEROSDK_API int KcSetAutoExposureMode(KyveroCam* camera, int value);
KYVEROSDK_API int KcGetExposureTime(KyveroCam* camera, uint32_t* value);
KYVEROSDK_API int KcSetExposureTime(KyveroCam* camera, uint32_t value);
KYVEROSDK_API int KcGetExposureGain(KyveroCam* camera, uint8_t* value);
KYVEROSDK_API int KcSetExposureGain(KyveroCam* camera, uint8_t value);
KYVEROSDK_API int KcGetExposureMinimum(KyveroCam* camera, uint32_t* value);
KYVEROSDK_API int KcSetExposureMinimum(KyveroCam* camera, uint32_t value);
KYVEROSDK_API int KcGetExposureMaximum(KyveroCam* camera, uint32_t* value);
KYVEROSDK_API int KcSetExposureMaximum(KyveroCam* camera, uint32_t value);
KYVEROSDK_API int KcGetCurrentExposureTime(KyveroCam* camera, uint32_t* value);
KYVEROSDK_API int KcGetCurrentExposureGain(KyveroCam* camera, uint8_t* value);
KYVEROSDK_API int KcGetBacklightCompensation(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetBacklightCompensation(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetAutoWhiteBalanceMode(KyveroCam* camera, int* value);
KYVEROSDK_API int KcSetAutoWhiteBalanceMode(KyveroCam* camera, int value);
KYVEROSDK_API int KcGetTemperature(KyveroCam* camera, uint16_t* value);
KYVEROSDK_API int KcSetTemperature(KyveroCam* camera, uint16_t value);
KYVEROSDK_API int KcGetBrightness(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetBrightness(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetGamma(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetGamma(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetSaturation(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetSaturation(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetContrast(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetContrast(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetSharpening(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetSharpening(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetDenoise(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetDenoise(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetFlipMode(KyveroCam* camera, int* value);
KYVEROSDK_API int KcSetFlipMode(KyveroCam* camera, int value);
KYVEROSDK_API int KcGetEffectMode(KyveroCam* camera, int* value);
KYVEROSDK_API int KcSetEffectMode(KyveroCam* camera, int value);
KYVEROSDK_API int KcGetDigitalZoomType(KyveroCam* camera, int* value);
KYVEROSDK_API int KcSetDigitalZoomType(KyveroCam* camera, int value);
KYVEROSDK_API int KcGetDigitalZoomTarget(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetDigitalZoomTarget(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetDigitalZoom_CT_X(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetDigitalZoom_CT_X(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetDigitalZoom_CT_Y(KyveroCam* camera, double* value);
KYVEROSDK_API int KcSetDigitalZoom_CT_Y(KyveroCam* camera, double value);
KYVEROSDK_API int KcGetFlickMode(KyveroCam* camera, int* value);
KYVEROSDK_API int KcSetFlickMode(KyveroCam* camera, int value);
KYVEROSDK_API int KcGetJpegQual(KyveroCam* camera, uint8_t* value);
KYVEROSDK_API int KcSetJpegQual(KyveroCam* camera, uint8_t value);
KYVEROSDK_API int KcGetISPTestPattern(KyveroCam* camera, uint32_t* value);
KYVEROSDK_API int KcSetISPTestPattern(KyveroCam* camera, uint32_t value);
// A register that does not fit the width is refused with -1.
KYVEROSDK_API int KcGenI2CRead(KyveroCam* camera, uint8_t slave, uint8_t width, uint16_t reg, uint16_t length, uint8_t* buffer);
KYVEROSDK_API int KcGenI2CWrite(KyveroCam* camera, uint8_t slave, uint8_t width, uint32_t reg, uint16_t length, const uint8_t* data);
KYVEROSDK_API int KcGetSensorReg(KyveroCam* camera, uint16_t sensorId, uint16_t reg, uint16_t* value);
KYVEROSDK_API int KcSetSensorReg(KyveroCam* camera, uint16_t sensorId, uint16_t reg, uint16_t value);
KYVEROSDK_API int KcSetSensorTestPattern(KyveroCam* camera, uint16_t sensorId, uint16_t pattern);

// KyveroCam's members on the camera: -1 for a null camera, else the member's answer.
KYVEROSDK_API int KcOpen(KyveroCam* camera, int deviceIndex);
KYVEROSDK_API int KcClose(KyveroCam* camera);
KYVEROSDK_API int KcGetCaptureFormatList(KyveroCam* camera, std::vector<KyFormat>& formats);
KYVEROSDK_API int KcSetCaptureFormat(KyveroCam* camera, KyFormat format);
KYVEROSDK_API int KcGetDeviceHardwareID(KyveroCam* camera, wchar_t* hardwareId);
KYVEROSDK_API int KcGetPropertyRange(KyveroCam* camera, CAPTURE_PROPETIES property, long& minimum, long& maximum, long& step, long& defaultValue, long& capsFlags);
KYVEROSDK_API int KcGetPropertyValue(KyveroCam* camera, CAPTURE_PROPETIES property, long& value, int& autoFlag);
KYVEROSDK_API int KcSetPropertyValue(KyveroCam* camera, CAPTURE_PROPETIES property, long value, int autoFlag);
KYVEROSDK_API int KcGetSensorUID(KyveroCam* camera, uint8_t* uid);
KYVEROSDK_API int KcGetUSBFirmwareVersion(KyveroCam* camera, char* version);
KYVEROSDK_API int KcGetVideoDeviceList(KyveroCam* camera, std::vector<std::wstring>& names);
KYVEROSDK_API int KcGetVideoDeviceListWithLocation(KyveroCam* camera, std::vector<DeviceListData>& devices);
KYVEROSDK_API int KcGotoProgramMode(KyveroCam* camera);
KYVEROSDK_API int KcLoadProfileSetting(KyveroCam* camera, const char* json);
KYVEROSDK_API int KcLoadProfileSettingFromPath(KyveroCam* camera, const char* path);
KYVEROSDK_API int KcReadTimeStamp(KyveroCam* camera, uint32_t& frameCount, uint32_t& timeStamp);
KYVEROSDK_API int KcRecoverDefaultSetting(KyveroCam* camera);
KYVEROSDK_API int KcResetUVC(KyveroCam* camera);
KYVEROSDK_API int KcSetProfileControlConfig(KyveroCam* camera);
KYVEROSDK_API int KcSetProfileStreamingConfig(KyveroCam* camera);
KYVEROSDK_API int KcGetRawImageCapture(KyveroCam* camera, uint8_t* buffer, int* size, uint16_t timeoutMs);
KYVEROSDK_API int KcGetKyveroCamDeviceName(KyveroCam* camera, wchar_t* name);
KYVEROSDK_API int KcGotoSaveOSPProfile(KyveroCam* camera, uint8_t value);
// The member itself on the camera; a null camera leaves the speed alone.
KYVEROSDK_API void KcGetDeviceSpeed(KyveroCam* camera, _USB_DEVICE_SPEED& speed);

// Boot-data headers from files: the first 144 bytes (version 2) or 125 bytes
// (version 3) of a boot-data file, or the version-3 header at the start of a
// PAXS firmware file's boot-data image. -1 when the file cannot be opened or
// is too short for the record.
KYVEROSDK_API int KcGetBootdataHeaderFromFile(void* buffer, const char* path);
KYVEROSDK_API int KcGetBootdataHeaderV3FromFile(void* buffer, const char* path);
KYVEROSDK_API int KcGetPAXSBootdataHeaderV3FromFile(void* buffer, const char* path);

// "25.3.0.1" and its terminator into a buffer of at least 9 bytes.
KYVEROSDK_API int KcGetKyveroSDKVersion(char* text);
// The older logger's level: 0 trace, 1 debug, 2 info, 3 warn, 4 error,
// 5 critical, anything else off.
KYVEROSDK_API void KcSetLogLevel(int level);
// A USB-controller firmware image into media 1 RAM, 2 I2C EEPROM or 3 SPI
// flash: 0, 1 for another media type, -1 when no suitable device is found,
// else the download's result code. Messages go to the console.
KYVEROSDK_API int KcStartFWDownload(int mediaType, const char* imagePath);

}  // extern "C"
