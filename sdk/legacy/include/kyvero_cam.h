// KyveroSDK: the older camera interface, class KyveroCam.
//
// One object lists the video-capture devices when it is made, opens one by
// its index, hands out raw frames and reads and sets its controls. Results:
// 0 success, negative failure; where an operation says HRESULT, the
// platform's result is passed through unchanged.
//
// Contracts the caller keeps:
// - One thread at a time: the object takes no lock.
// - Text buffers of GetKyveroCamDeviceName and GetDeviceHardwareID hold the
//   text's length + 2 wide characters.
// - GetUSBFirmwareVersion's text buffer holds 16 characters; its byte buffer
//   4 bytes. GetSensorUID's buffer holds 16 bytes.
// - GetRawImageCapture's buffer holds a whole frame of the set format
//   (width × height × 3 bytes covers every format); no size is passed in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kyvero_profile_setting.h"
#include "kyvero_sdk_export.h"
#include "platform/usb_ioctl.h"

// Platform objects the class holds; callers never touch them.
struct IMFAttributes;
struct IMFActivate;
struct IMFSourceReader;
struct IMFMediaType;
class SourceReaderCB;
class CamCtrl;

// One capture format, 12 bytes, zero-filled by default: its position in the
// device's native list, size, whole frames per second, and image format
// (1 YUY2, 2 UYVY, 3 NV12, 4 MJPG).
struct KyFormat {
  uint8_t index = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t framerate = 0;
  int32_t format = 0;
};
static_assert(sizeof(KyFormat) == 12, "KyFormat has KxFormat's 12-byte layout");

// The camera-held profile record as the older interface passes it: its 80
// bytes as the module stores them (little-endian fields, a checksum over
// bytes 0 to 77 at byte 78).
struct KyOSPProfileRecord {
  uint8_t data[80];
};
static_assert(sizeof(KyOSPProfileRecord) == 80, "the older profile record is 80 bytes");

// One entry of the device list with its location.
struct DeviceListData {
  std::wstring friendlyName;
  std::wstring symbolicLink;
  std::string serialNumber;  // empty when the device has no USB link
};

// The standard UVC controls: 0-9 video processing, 10-16 camera control.
enum CAPTURE_PROPETIES {
  CAP_BRIGHTNESS = 0,
  CAP_CONTRAST,
  CAP_HUE,
  CAP_SATURATION,
  CAP_SHARPNESS,
  CAP_GAMMA,
  CAP_COLORENABLE,
  CAP_WHITEBALANCE,
  CAP_BACKLIGHTCOMPENSATION,
  CAP_GAIN,
  CAP_PAN,
  CAP_TILT,
  CAP_ROLL,
  CAP_ZOOM,
  CAP_EXPOSURE,
  CAP_IRIS,
  CAP_FOCUS
};

class KYVEROSDK_API KyveroCam {
 public:
  // Both enumerate the devices; the second stores an index without opening.
  KyveroCam();
  explicit KyveroCam(unsigned char deviceIndex);
  ~KyveroCam();
  KyveroCam(const KyveroCam&) = delete;
  KyveroCam& operator=(const KyveroCam&) = delete;

  // Opens the device at the index of a fresh enumeration; -1 when there is none.
  int Open(int deviceIndex);
  // Releases the device; 0 also when nothing is open.
  int Close();

  int GetVideoDeviceList(std::vector<std::wstring>& names);
  int GetVideoDeviceListWithLocation(std::vector<DeviceListData>& devices);
  int GetKyveroCamDeviceName(wchar_t* name);
  // After an Open, the opened device's id (empty when it has none) whatever has
  // been listed since; before, the id listed at the object's device index.
  int GetDeviceHardwareID(wchar_t* hardwareId);
  void GetDeviceSpeed(_USB_DEVICE_SPEED& speed);

  int GetCaptureFormatList(std::vector<KyFormat>& formats);
  int SetCaptureFormat(KyFormat format);
  // One frame: 0, -1 time-out or failure, -2 streaming failed to start, -3
  // device removed, or a failing read request's HRESULT. size may be null.
  int GetRawImageCapture(uint8_t* buffer, int* size, uint16_t timeoutMs);

  // HRESULT of the platform's control interface; -1 without it.
  int GetPropertyRange(CAPTURE_PROPETIES property, long& minimum, long& maximum, long& step, long& defaultValue,
                       long& capsFlags);
  int GetPropertyValue(CAPTURE_PROPETIES property, long& value, int& autoFlag);
  int SetPropertyValue(CAPTURE_PROPETIES property, long value, int autoFlag);

  int GetUSBFirmwareVersion(char* version);
  int GetUSBFirmwareVersion(uint8_t* version);
  int GetSensorUID(uint8_t* uid);
  int ReadTimeStamp(uint32_t& frameCount, uint32_t& timeStamp);
  int GotoProgramMode();
  int ResetUVC();
  int GotoSaveOSPProfile(uint8_t flag);

  // The profile document (JSON text, or a file of it) into the object's
  // profile; on failure the previous profile stays whole.
  int LoadProfileSetting(const char* json);
  int LoadProfileSettingFromPath(const char* path);
  // The loaded profile's capture format out of the format list.
  int SetProfileStreamingConfig();
  // The loaded profile's controls, to the ISP or the standard UVC controls
  // by its control mode. A value that does not fit its control is skipped.
  int SetProfileControlConfig();
  // The ISP's defaults, stopping at the first refused one.
  int RecoverDefaultSetting();

 private:
  // The exported Kc functions reach the control object of an opened camera.
  friend class KcAccess;

  int GetVideoDevices();
  int InitVideoDevice();
  int EnumerateTypesForStream(DWORD streamIndex, std::vector<KyFormat>& formats);
  std::wstring GetMediaTypeDescriptions(IMFMediaType* mediaType);
  HRESULT ConfigureDecoder(IMFSourceReader* reader, DWORD streamIndex);
  int ProcessSamples(IMFSourceReader* reader, uint8_t* buffer, uint16_t timeoutMs);
  // The opened device's VID and PID out of a hardware id; false when it is too short.
  bool ParseIds(const std::wstring& hardwareId);
  // Releases callback, media source and reader.
  void ReleaseDevice();
  // A one-byte SET of a mode selector; -1 when nothing is enumerated or open.
  int SendModeCommand(uint8_t selector, uint8_t value);

  CamCtrl* control_ = nullptr;
  std::wstring deviceName_;
  std::wstring hardwareId_;
  uint8_t deviceIndex_ = 255;
  KyFormat format_{};
  ProfileSetting profile_;
  uint8_t readPending_ = 0;
  int frameSize_ = 0;
  uint32_t flipMode_ = 0;
  uint16_t vid_ = 0;
  uint16_t pid_ = 0;
  _USB_DEVICE_SPEED usbSpeed_ = static_cast<_USB_DEVICE_SPEED>(0);
  std::map<int, std::wstring> names_;
  std::map<int, std::wstring> hardwareIds_;
  std::map<int, std::wstring> links_;
  IMFAttributes* attributes_ = nullptr;
  IMFActivate** activations_ = nullptr;
  uint32_t activationCount_ = 0;
  IMFSourceReader* reader_ = nullptr;
  SourceReaderCB* callback_ = nullptr;
  bool opened_ = false;
  // An Open has taken a device: its name and hardware id are kept from then on.
  bool deviceChosen_ = false;
};
