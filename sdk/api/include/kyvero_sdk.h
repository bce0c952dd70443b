// KyveroSDK: the exported camera interface.
//
// A camera is held through std::shared_ptr<KxCamera>, made by
// KxInitialCameraDevice. Every camera function takes the handle by value and
// leaves the caller's ownership as it was. Results: 0 success, negative
// failure, unless a function says otherwise. Standard-library objects cross
// the interface, so the SDK and its users are built with the same compiler and
// standard library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kx_enums.h"
#include "kx_format.h"
#include "kx_header.h"
#include "kx_uvc_properties.h"
#include "kyvero_sdk_export.h"

// Callers only hold handles; the SDK defines the class.
class KxCamera;

KYVEROSDK_API void HelloKyveroSDK();

// Logging of the "Kyvero" logger.
KYVEROSDK_API int KxSetLogFile(const std::string& folder);
KYVEROSDK_API void KxSetLogLevel(KX_LOG_LEVEL level);

// Discovery: the display names of the cameras present now (their number is
// returned), and a new, unopened camera for a position in that list (empty on failure).
KYVEROSDK_API int KxDiscoverCameraDevices(std::vector<std::string>& names);
KYVEROSDK_API std::shared_ptr<KxCamera> KxInitialCameraDevice(int index);

// Device record.
KYVEROSDK_API int KxGetDeviceInterfaceType(std::shared_ptr<KxCamera> camera, KX_CAMERA_INTERFACE_TYPE& type);
KYVEROSDK_API int KxGetDeviceName(std::shared_ptr<KxCamera> camera, std::string& name);
KYVEROSDK_API int KxGetDevicePath(std::shared_ptr<KxCamera> camera, std::string& path);
KYVEROSDK_API int KxGetDeviceProductType(std::shared_ptr<KxCamera> camera, KX_CAMERA_PRODUCT_TYPE& type);
// 0 for one of the maker's cameras, -1 otherwise.
KYVEROSDK_API int KxIsKyveroCamera(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxGetHardwareID(std::shared_ptr<KxCamera> camera, std::string& id);
KYVEROSDK_API int KxGetUSBDeviceSpeed(std::shared_ptr<KxCamera> camera, KX_USB_DEVICE_SPEED& speed);

// Streaming.
KYVEROSDK_API int KxOpen(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxClose(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxGetFormatList(std::shared_ptr<KxCamera> camera, std::vector<KxFormat>& formats);
KYVEROSDK_API int KxSetFormat(std::shared_ptr<KxCamera> camera, KxFormat format);
// Streams the format last set, after a stop too; -1 when it cannot be applied.
KYVEROSDK_API int KxStartStreaming(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxStopStreaming(std::shared_ptr<KxCamera> camera);
// The buffer must hold a whole frame of the current format; size receives the frame's bytes.
// A whole frame: width × height × 2 bytes for YUY2 and UYVY, × 3 / 2 for NV12, × 3 for MJPG (a longer JPEG is dropped).
KYVEROSDK_API KX_CAPTURE_RESULT KxGetImage(std::shared_ptr<KxCamera> camera, uint8_t* buffer, int* size,
                                           uint16_t timeoutMs);
// Image descriptors are not supported on this platform.
KYVEROSDK_API KX_CAPTURE_RESULT KxGetImageFd(std::shared_ptr<KxCamera> camera, int* descriptor, uint16_t timeoutMs);
KYVEROSDK_API int KxReleaseImageFd(std::shared_ptr<KxCamera> camera, int descriptor);

// Standard UVC controls; flag bit 0 set means automatic.
KYVEROSDK_API int KxGetUVCImageProcessing(std::shared_ptr<KxCamera> camera, KX_UVC_IMAGE_PROPERTIES property,
                                          long& value, int& flag);
KYVEROSDK_API int KxGetUVCImageProcessingRange(std::shared_ptr<KxCamera> camera, KX_UVC_IMAGE_PROPERTIES property,
                                               long& minimum, long& maximum, long& step, long& defaultValue);
KYVEROSDK_API int KxSetUVCImageProcessing(std::shared_ptr<KxCamera> camera, KX_UVC_IMAGE_PROPERTIES property,
                                          long value, int flag);

// The maker's ISP controls; floating controls cross as their value x 10.
KYVEROSDK_API int KxGetISPImageProcessing(std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES property,
                                          int& value, int& flag);
KYVEROSDK_API int KxGetISPImageProcessingRange(std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES property,
                                               int& minimum, int& maximum, int& step, int& defaultValue);
KYVEROSDK_API int KxSetISPImageProcessing(std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES property,
                                          int value);
KYVEROSDK_API int KxSetISPImageProcessingDefault(std::shared_ptr<KxCamera> camera);

// Image-processor registers, sensor registers and counters of the maker's cameras.
KYVEROSDK_API int KxAP1302I2CRead(std::shared_ptr<KxCamera> camera, uint16_t reg, uint16_t& value);
KYVEROSDK_API int KxAP1302I2CWrite(std::shared_ptr<KxCamera> camera, uint16_t reg, uint16_t value);
KYVEROSDK_API int KxAP1302SensorRegisterRead(std::shared_ptr<KxCamera> camera, uint16_t sensorId, uint16_t reg,
                                             uint16_t& value);
KYVEROSDK_API int KxAP1302SensorRegisterWrite(std::shared_ptr<KxCamera> camera, uint16_t sensorId, uint16_t reg,
                                              uint16_t value);
KYVEROSDK_API int KxGetSensorUniqueID(std::shared_ptr<KxCamera> camera, std::string& id);
KYVEROSDK_API int KxGetCurrentGain(std::shared_ptr<KxCamera> camera, uint8_t& gain);
KYVEROSDK_API int KxGetCurrentExposure(std::shared_ptr<KxCamera> camera, uint32_t& exposure);
KYVEROSDK_API int KxGetMaxFPS(std::shared_ptr<KxCamera> camera, uint8_t& fps);
KYVEROSDK_API int KxSetMaxFPS(std::shared_ptr<KxCamera> camera, uint8_t fps);
KYVEROSDK_API int KxGetThroughPut(std::shared_ptr<KxCamera> camera, uint16_t& value);
KYVEROSDK_API int KxSetThroughPut(std::shared_ptr<KxCamera> camera, uint16_t value);
KYVEROSDK_API int KxGetTimestamp(std::shared_ptr<KxCamera> camera, float& seconds);
KYVEROSDK_API int KxResetTimestamp(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxGetFrameCount(std::shared_ptr<KxCamera> camera, uint8_t& count);
KYVEROSDK_API int KxResetFrameCount(std::shared_ptr<KxCamera> camera);

// I2C devices behind the camera's USB controller. registerWidth is 1 or 2,
// and a register that does not fit it is refused with -1; a write carries at
// most 255 bytes.
KYVEROSDK_API int KxGenericI2CRead(std::shared_ptr<KxCamera> camera, uint8_t address, uint8_t registerWidth,
                                   uint16_t reg, uint16_t length, uint8_t* data);
KYVEROSDK_API int KxGenericI2CWrite(std::shared_ptr<KxCamera> camera, uint8_t address, uint8_t registerWidth,
                                    uint16_t reg, uint16_t length, uint8_t* data);

// USB controller.
KYVEROSDK_API int KxGetUSBFirmwareVersion(std::shared_ptr<KxCamera> camera, std::string& version);
KYVEROSDK_API int KxResetUVC(std::shared_ptr<KxCamera> camera);

// Sensor module: boot-data header and firmware. The header readers fill the
// record the pointer already holds; an empty pointer gives -1.
KYVEROSDK_API int KxGetHeaderVersion(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxGetBootdataHeaderV2(std::shared_ptr<KxCamera> camera, std::unique_ptr<KxHeaderV2>& header);
KYVEROSDK_API int KxGetBootdataHeaderV3(std::shared_ptr<KxCamera> camera, std::unique_ptr<KxHeaderV3>& header);
KYVEROSDK_API int KxGetSensorFirmwareVersion(std::shared_ptr<KxCamera> camera, std::string& version);
KYVEROSDK_API int KxGetPAXSFirmwareVersion(std::shared_ptr<KxCamera> camera, std::string& version);
// While KxCleanSensorFW or KxUpgradeSensorFW runs, any other call on that camera (any handle or thread, either interface, KxOpen and KxClose included) answers -1 at once with one log line saying a sensor update is running; streaming, frames and the standard UVC controls go on.
KYVEROSDK_API int KxCleanSensorFW(std::shared_ptr<KxCamera> camera);
// progress receives whole percentages; it runs on the calling thread with no SDK lock held, so it may wait for a thread that calls the SDK.
KYVEROSDK_API int KxUpgradeSensorFW(std::shared_ptr<KxCamera> camera, std::string path,
                                    std::function<void(int)> progress);
// Checks a sensor firmware file for the camera's module without touching the
// camera: 0 when KxUpgradeSensorFW would accept the file, else -1. Call it
// before KxCleanSensorFW, which erases the module.
KYVEROSDK_API int KxCheckSensorFW(std::shared_ptr<KxCamera> camera, std::string path);
KYVEROSDK_API int KxExportSensorConfig(std::shared_ptr<KxCamera> camera, std::string path);
// Turns an exported sensor configuration file into a JSON profile document; needs no camera.
KYVEROSDK_API int KxDecodeSensorConfig(std::string configPath, std::string jsonPath);

// USB-controller firmware. The camera leaves its firmware for the boot loader
// and disappears: close it, then download with KxUpgradeFX3FW. The download
// needs no camera; its result is the download result code (0 success).
KYVEROSDK_API int KxGotoFX3ProgramMode(std::shared_ptr<KxCamera> camera);
// progress runs on the calling thread with no SDK lock held.
KYVEROSDK_API int KxUpgradeFX3FW(KX_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress);
// Checks a boot image file (signature and sections, as a RAM download does)
// without touching any device: 0, or the download result code that names the
// fault (3 signature, 5 sections or size, 6 missing or empty file). Call it
// before KxGotoFX3ProgramMode, which takes the camera out of its firmware.
KYVEROSDK_API int KxCheckFX3FW(std::string path);
// The USB controllers that wait now in their boot loader or run the flash
// programmer (-1 when they cannot be looked for). KxUpgradeFX3FW writes into
// the first one it finds, whichever camera it was: call this before
// KxGotoFX3ProgramMode and leave the switch while another one waits.
KYVEROSDK_API int KxCountFX3Devices();

// Profiles: the camera-held profile, and a profile document given as JSON text.
KYVEROSDK_API int KxGetOSPProfileConfig(std::shared_ptr<KxCamera> camera, std::string& json);
KYVEROSDK_API int KxGetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG& flag);
KYVEROSDK_API int KxSetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG flag);
// Writes the ISP defaults and stores them as the camera-held profile.
KYVEROSDK_API int KxResetOSPProfileConfig(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxLoadProfileConfig(std::shared_ptr<KxCamera> camera, std::string json);
KYVEROSDK_API int KxActivateProfileStreaming(std::shared_ptr<KxCamera> camera);
KYVEROSDK_API int KxActivateProfileImageProcessing(std::shared_ptr<KxCamera> camera);
