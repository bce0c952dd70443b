// A simulated UVC camera: its identity, its standard UVC controls (processing
// unit and camera terminal), its native media types and, on the maker's
// cameras, the vendor extension unit with the I2C bus behind it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/export.h"
#include "simulator/camera_stream.h"
#include "simulator/extension_unit.h"
#include "simulator/i2c_bus.h"
#include "simulator/image_processor.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"

namespace kysim {

enum class CameraKind { Generic, ZTI, ZTS };

// The two UVC units whose standard controls the platform exposes.
enum class UvcUnit { ProcessingUnit, CameraTerminal };
constexpr long kProcessingUnitControlCount = 10;  // brightness .. gain
constexpr long kCameraTerminalControlCount = 7;   // pan .. focus

// Control mode and capability bits, as the platform reports them.
constexpr long kControlAuto = 0x1;
constexpr long kControlManual = 0x2;

// Answers of the driver stack for the standard controls.
constexpr HRESULT kPropertyUnsupported = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT kInvalidControlValue = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x80070651u);

struct UvcControl {
  bool supported = false;
  long minimum = 0;
  long maximum = 0;
  long step = 1;
  long defaultValue = 0;
  long capabilities = kControlManual;  // which modes the control offers
  long value = 0;
  long flags = kControlManual;  // the current mode
};

// Media Foundation video subtypes are FOURCC-based GUIDs.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
KYVERO_EXPORT GUID VideoSubtypeFromFourcc(uint32_t fourcc);
extern KYVERO_EXPORT const GUID kMajorTypeVideo;  // MFMediaType_Video

// One native media type of the camera, as a plain description.
struct NativeMediaType {
  GUID majorType = kMajorTypeVideo;
  GUID subtype{};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRateNumerator = 0;
  uint32_t frameRateDenominator = 1;
};

struct CameraConfig {
  CameraKind kind = CameraKind::Generic;
  std::string friendlyName;
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string serialNumber;
  std::string symbolicLink;  // made from vid, pid and serial number when empty
  std::array<uint8_t, 4> firmwareVersion{24, 7, 3, 0};
  uint16_t bootLoaderPid = 0x00F3;  // the USB controller's boot loader (0x0053 on some boards)
  std::array<uint8_t, 16> sensorUniqueId{};

  // The sensor module behind the tunnel. The boot-data header sits at 0x0000
  // of the ZTI module EEPROM or at 0x4000 of the ZTS module microcontroller;
  // without a value the module carries a version-3 header made from this
  // config (its fuse id is the sensor unique id); an empty value leaves the
  // memory erased.
  std::optional<std::vector<uint8_t>> bootDataHeader;
  std::array<uint8_t, 4> moduleFirmwareVersion{25, 3, 1, 0};  // ZTS module microcontroller
  // The image sensor behind the image processor (id 0: none); its fuse id is the sensor unique id.
  uint8_t sensorI2cId = 0x6C;
  uint16_t sensorChipId = 0x2557;

  // A typical camera of the kind: names, ids and the devices behind its tunnel.
  static CameraConfig Default(CameraKind kind);
};

class KYVERO_EXPORT CameraDevice {
 public:
  explicit CameraDevice(CameraConfig config);
  CameraDevice(const CameraDevice&) = delete;
  CameraDevice& operator=(const CameraDevice&) = delete;

  const CameraConfig& Config() const { return config_; }
  const std::string& SymbolicLink() const { return config_.symbolicLink; }

  // Set by the simulated system on plug and unplug; a removed camera answers nothing.
  bool Connected() const;
  void SetConnected(bool connected);

  // Standard controls; ids are the platform's property ids.
  HRESULT GetControl(UvcUnit unit, long id, long* value, long* flags) const;
  HRESULT SetControl(UvcUnit unit, long id, long value, long flags);
  HRESULT GetControlRange(UvcUnit unit, long id, long* minimum, long* maximum, long* step, long* defaultValue,
                          long* capabilities) const;
  UvcControl Control(UvcUnit unit, long id) const;
  void DefineControl(UvcUnit unit, long id, const UvcControl& control);
  // Fault knob: every request on the control answers the result; S_OK clears it.
  void FailControl(UvcUnit unit, long id, HRESULT result);
  // Fault knob: the next `count` reads of the control's value (-1: all, until
  // S_OK clears it) answer the result; its range and writes still answer.
  void FailControlReads(UvcUnit unit, long id, HRESULT result, int count = -1);
  // Fault knob: the camera leaves as the n-th request from now on its controls
  // (standard, extension unit, topology) arrives, 1 the next; 0 clears it.
  // TakeRequest counts one and says whether the camera leaves with it.
  void LeaveAtRequest(int n);
  bool TakeRequest();

  std::vector<NativeMediaType> MediaTypes() const;
  void SetMediaTypes(std::vector<NativeMediaType> types);
  void AddMediaType(const NativeMediaType& type);

  // The maker's cameras only; null on a generic camera.
  ExtensionUnit* Extension() { return extension_.get(); }
  bool HasExtensionUnit() const { return extension_ != nullptr; }
  I2cBus& I2c() { return bus_; }

  // The video stream: read outcomes, pacing and the stream's fault knobs.
  CameraStream& Stream() { return stream_; }

  // The devices behind the tunnel, fixed at construction; null where the kind has none.
  std::shared_ptr<ImageProcessor> Isp() const { return isp_; }
  std::shared_ptr<SensorModuleEeprom> ModuleEeprom() const { return moduleEeprom_; }  // ZTI
  std::shared_ptr<SensorModuleMcu> ModuleMcu() const { return moduleMcu_; }           // ZTS
  // The image sensor behind the image processor, null when none answers at the configured id.
  std::shared_ptr<ImageSensor> Sensor() const;

  // A stream of the type starts (its first frame is made): a maker camera's
  // firmware sets its stream registers to it, the ZTI processor's or the ZTS
  // module's window; a generic camera has none.
  void StartStream(const NativeMediaType& type);

  // One frame of the stream left the camera: its counters and time stamps advance.
  void FrameDelivered(std::chrono::nanoseconds frameDuration);

 private:
  UvcControl* FindControl(UvcUnit unit, long id);
  const UvcControl* FindControl(UvcUnit unit, long id) const;
  HRESULT ControlFault(UvcUnit unit, long id) const;

  CameraConfig config_;
  mutable std::mutex mutex_;
  bool connected_ = false;
  int leaveAtRequest_ = 0;
  std::array<UvcControl, kProcessingUnitControlCount> processingUnit_;
  std::array<UvcControl, kCameraTerminalControlCount> cameraTerminal_;
  std::map<std::pair<int, long>, HRESULT> controlFaults_;
  struct ReadFault {
    HRESULT result;
    int remaining;  // -1: for ever
  };
  mutable std::map<std::pair<int, long>, ReadFault> controlReadFaults_;
  std::vector<NativeMediaType> mediaTypes_;
  I2cBus bus_;
  std::unique_ptr<ExtensionUnit> extension_;
  CameraStream stream_;
  std::shared_ptr<ImageProcessor> isp_;
  std::shared_ptr<SensorModuleEeprom> moduleEeprom_;
  std::shared_ptr<SensorModuleMcu> moduleMcu_;
};

}  // namespace kysim
