/*
 * Models a USB camera for the simulator. CameraConfig::Default gives each camera kind its
 * identity. The constructor fills the processing-unit and camera-terminal control tables and the
 * media type list. For ZTI and ZTS kinds it also wires an extension unit, an image processor and a
 * module onto bus_: an EEPROM for ZTI, or a microcontroller with the processor behind it for ZTS.
 * Control reads and writes take mutex_, then go through ControlFault, which checks for
 * disconnection, injected faults and unsupported ids before the table is touched.
 */
#include "simulator/camera_device.h"

#include <algorithm>

#include "simulator/boot_data_header_bytes.h"
#include "simulator/frame_generator.h"

namespace kysim {

// The last three parts match those that VideoSubtypeFromFourcc gives every subtype.
const GUID kMajorTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Subtypes differ only in the first field, which holds the four-character code unchanged.
GUID VideoSubtypeFromFourcc(uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

namespace {

// The value starts at the default. Flags start automatic when the capabilities offer automatic
// mode, so white balance (automatic and manual, default 4600) starts automatic with value 4600.
UvcControl Supported(long minimum, long maximum, long step, long defaultValue, long capabilities = kControlManual) {
  UvcControl control;
  control.supported = true;
  control.minimum = minimum;
  control.maximum = maximum;
  control.step = step;
  control.defaultValue = defaultValue;
  control.capabilities = capabilities;
  control.value = defaultValue;
  control.flags = (capabilities & kControlAuto) != 0 ? kControlAuto : kControlManual;
  return control;
}

// Rates are fractions, so 30000/1001 gives about 29.97 frames a second. Each entry becomes one
// media type, in list order.
std::vector<NativeMediaType> DefaultMediaTypes() {
  struct Entry {
    uint32_t fourcc;
    uint32_t width, height, numerator, denominator;
  };
  const Entry entries[] = {
      {Fourcc('M', 'J', 'P', 'G'), 1920, 1080, 30, 1},      {Fourcc('M', 'J', 'P', 'G'), 1920, 1080, 30000, 1001},
      {Fourcc('M', 'J', 'P', 'G'), 1280, 720, 60, 1},       {Fourcc('M', 'J', 'P', 'G'), 640, 480, 30, 1},
      {Fourcc('Y', 'U', 'Y', '2'), 1920, 1080, 5, 1},       {Fourcc('Y', 'U', 'Y', '2'), 1280, 720, 10, 1},
      {Fourcc('Y', 'U', 'Y', '2'), 640, 480, 30, 1},        {Fourcc('U', 'Y', 'V', 'Y'), 1280, 720, 10, 1},
      {Fourcc('U', 'Y', 'V', 'Y'), 640, 480, 30, 1},        {Fourcc('N', 'V', '1', '2'), 1920, 1080, 30, 1},
      {Fourcc('N', 'V', '1', '2'), 1280, 720, 30000, 1001}, {Fourcc('N', 'V', '1', '2'), 640, 480, 15, 1},
  };
  std::vector<NativeMediaType> types;
  for (const auto& e : entries) {
    NativeMediaType type;
    type.subtype = VideoSubtypeFromFourcc(e.fourcc);
    type.width = e.width;
    type.height = e.height;
    type.frameRateNumerator = e.numerator;
    type.frameRateDenominator = e.denominator;
    types.push_back(type);
  }
  return types;
}

// Width and height are clamped to 16 bits. The frame rate is truncated and clamped to 255, so
// 30000/1001 gives 29. A zero denominator returns before the frame rate and throughput are set.
StreamFormat StreamFormatOf(const NativeMediaType& type) {
  StreamFormat format;
  format.width = static_cast<uint16_t>(std::min<uint32_t>(type.width, 0xFFFF));
  format.height = static_cast<uint16_t>(std::min<uint32_t>(type.height, 0xFFFF));
  const PixelFormat pixels = PixelFormatOf(type.subtype);
  switch (pixels) {
    case PixelFormat::MJPG: format.pixelCode = kPixelCodeMjpg; break;
    case PixelFormat::YUY2:
    case PixelFormat::UYVY: format.pixelCode = kPixelCodeYuv422; break;
    case PixelFormat::NV12: format.pixelCode = kPixelCodeYuv420; break;
    default: format.pixelCode = kPixelCodeNone; break;
  }
  if (type.frameRateDenominator == 0) return format;
  format.framesPerSecond =
      static_cast<uint8_t>(std::min<uint32_t>(type.frameRateNumerator / type.frameRateDenominator, 0xFF));
  // The bus is reserved for the largest frame: a compressed one may be as
  // large as the 4:2:2 frame it was made from.
  size_t frameBytes = UncompressedFrameSize(pixels, type.width, type.height);
  // When UncompressedFrameSize gives 0, the frame counts as two bytes a pixel. Example: 1920x1080
  // gives 4,147,200 bytes, which at 30/1 is 124,416,000 bytes a second.
  if (frameBytes == 0) frameBytes = static_cast<size_t>(type.width) * type.height * 2;
  const unsigned __int128 perSecond = static_cast<unsigned __int128>(frameBytes) * type.frameRateNumerator;
  const unsigned __int128 unit = static_cast<unsigned __int128>(type.frameRateDenominator) * 1'000'000;
  // Throughput is in millions of bytes a second, rounded up, so the example above gives 125. The
  // 128-bit product cannot overflow before the clamp to 32 bits.
  format.throughput = static_cast<uint32_t>(std::min<unsigned __int128>((perSecond + unit - 1) / unit, 0xFFFFFFFFu));
  return format;
}

// What a module leaves the factory with: a version-3 header that carries the
// sensor's fuse id and valid checksums.
std::vector<uint8_t> FactoryHeader(const CameraConfig& config) {
  // The checksums are left unset, so HeaderV3Bytes computes valid ones. Offset 0x80 plus length
  // 0x7F80 ends the content at 0x8000.
  HeaderV3Fields fields;
  fields.sensorFuseId = config.sensorUniqueId;
  fields.productName = config.kind == CameraKind::ZTS ? "ZTS Camera Module" : "ZTI Camera Module";
  fields.lensId = "L0001";
  fields.contentOffset = 0x0080;
  fields.contentLength = 0x7F80;
  return HeaderV3Bytes(fields);
}

}  // namespace

// Only the kind-specific fields are set here. The generic camera gets no serial number and no
// sensor id.
CameraConfig CameraConfig::Default(CameraKind kind) {
  CameraConfig config;
  config.kind = kind;
  switch (kind) {
    case CameraKind::Generic:
      config.friendlyName = "USB Camera";
      config.vid = 0x1D6C;
      config.pid = 0x0103;
      break;
    case CameraKind::ZTI:
      config.friendlyName = "ZTI Camera";
      config.vid = 0x2E5A;
      config.pid = 0x0301;
      config.serialNumber = "ZTI0000001";
      config.sensorUniqueId = {0x21, 0x57, 0x0A, 0x31, 0x5C, 0x10, 0x9E, 0x42,
                               0x07, 0xD3, 0x66, 0x18, 0xB4, 0x2F, 0x80, 0x01};
      break;
    case CameraKind::ZTS:
      config.friendlyName = "ZTS Camera";
      config.vid = 0x2E5A;
      config.pid = 0x4335;  // a PAXS module
      config.serialNumber = "ZTS0000001";
      config.sensorUniqueId = {0x21, 0x57, 0x0B, 0x44, 0x19, 0x7A, 0x03, 0xE5,
                               0x6D, 0x92, 0x11, 0xC8, 0x5B, 0x36, 0xF0, 0x02};
      break;
  }
  return config;
}

CameraDevice::CameraDevice(CameraConfig config) : config_(std::move(config)), mediaTypes_(DefaultMediaTypes()) {
  // A control's position in these lists is its id, because FindControl indexes them directly.
  // Entries left as UvcControl{} stand for controls the camera does not offer.
  processingUnit_ = {
      Supported(-64, 64, 1, 0),                                        // brightness
      Supported(0, 95, 1, 32),                                         // contrast
      Supported(-2000, 2000, 1, 0),                                    // hue
      Supported(0, 100, 1, 64),                                        // saturation
      Supported(0, 7, 1, 3),                                           // sharpness
      Supported(100, 300, 1, 100),                                     // gamma
      UvcControl{},                                                    // colour enable: not offered
      Supported(2800, 6500, 10, 4600, kControlAuto | kControlManual),  // white balance
      Supported(0, 2, 1, 1),                                           // backlight compensation
      Supported(0, 100, 1, 0),                                         // gain
  };
  cameraTerminal_ = {
      Supported(-10, 10, 1, 0),                                  // pan
      Supported(-10, 10, 1, 0),                                  // tilt
      UvcControl{},                                              // roll: not offered
      Supported(100, 400, 1, 100),                               // zoom
      Supported(-13, -1, 1, -6, kControlAuto | kControlManual),  // exposure
      UvcControl{},                                              // iris: not offered
      Supported(0, 1023, 1, 0, kControlAuto | kControlManual),   // focus
  };

  // A generic camera gets no extension unit, processor or module, so StartStream and
  // FrameDelivered do nothing for it except through extension_, which also stays null.
  if (config_.kind != CameraKind::Generic) {
    extension_ = std::make_unique<ExtensionUnit>(bus_, config_.firmwareVersion);
    extension_->SetSensorUniqueId(config_.sensorUniqueId);
    isp_ = std::make_shared<ImageProcessor>();
    // With no I2C id, no sensor is attached and Sensor() returns null.
    if (config_.sensorI2cId != 0) {
      isp_->AttachSensor(config_.sensorI2cId, config_.sensorChipId,
                         ImageSensor::FuseWordsFor(config_.sensorUniqueId));
    }
    // A header given in the config replaces the factory one, so tests can load any bytes,
    // including bad checksums.
    std::vector<uint8_t> header = config_.bootDataHeader ? *config_.bootDataHeader : FactoryHeader(config_);
    if (config_.kind == CameraKind::ZTI) {
      // Image processor on the controller's bus, and the module EEPROM's two 64 KiB halves.
      bus_.Attach(kImageProcessorAddress, isp_);
      moduleEeprom_ = std::make_shared<SensorModuleEeprom>();
      moduleEeprom_->AttachTo(bus_);
      moduleEeprom_->SetBootDataHeader(header);
    } else {
      // Sensor-module microcontroller, with the image processor behind it; its boot data starts erased.
      moduleMcu_ = std::make_shared<SensorModuleMcu>(config_.moduleFirmwareVersion, config_.sensorChipId);
      // 0x200 bytes of 0xFF model erased boot data.
      moduleMcu_->Load(kModuleHeaderRegister, std::vector<uint8_t>(0x200, 0xFF));
      moduleMcu_->SetBootDataHeader(header);
      moduleMcu_->AttachImageProcessor(isp_);
      bus_.Attach(kModuleMcuAddress, moduleMcu_);
      // The listener holds its own shared owner of the microcontroller. Mode 1 selects the
      // boot-strap loader and any other mode selects the application.
      extension_->SetModuleMcuModeListener([mcu = moduleMcu_](uint8_t mode) {
        mcu->SetMode(mode == 1 ? ModuleMode::BootStrapLoader : ModuleMode::Application);
      });
    }
    // The module leaves the factory with a profile record of its start settings.
    extension_->StoreFactoryProfileRecord();
  }
}

std::shared_ptr<ImageSensor> CameraDevice::Sensor() const {
  return isp_ && config_.sensorI2cId != 0 ? isp_->Sensor(config_.sensorI2cId) : nullptr;
}

// The microcontroller takes precedence, because on ZTS cameras the image processor sits behind it
// rather than on the bus.
void CameraDevice::StartStream(const NativeMediaType& type) {
  if (moduleMcu_) {
    moduleMcu_->StartStream(StreamFormatOf(type));
  } else if (isp_) {
    isp_->StartStream(StreamFormatOf(type));
  }
}

void CameraDevice::FrameDelivered(std::chrono::nanoseconds frameDuration) {
  if (isp_) isp_->FrameDelivered(frameDuration);
  if (moduleMcu_) moduleMcu_->FrameDelivered(frameDuration);
  if (extension_) extension_->FrameDelivered(frameDuration);
}

bool CameraDevice::Connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void CameraDevice::SetConnected(bool connected) {
  std::lock_guard lock(mutex_);
  connected_ = connected;
}

void CameraDevice::LeaveAtRequest(int n) {
  std::lock_guard lock(mutex_);
  leaveAtRequest_ = n;
}

// This is a countdown. After LeaveAtRequest(3) the calls return false, false, then true, and false
// from then on because the counter stays at 0. A value of 0 or less never fires.
bool CameraDevice::TakeRequest() {
  std::lock_guard lock(mutex_);
  return leaveAtRequest_ > 0 && --leaveAtRequest_ == 0;
}

// Any unit other than ProcessingUnit is looked up in the camera-terminal table. An out-of-range id
// gives null.
UvcControl* CameraDevice::FindControl(UvcUnit unit, long id) {
  if (unit == UvcUnit::ProcessingUnit) {
    if (id < 0 || id >= kProcessingUnitControlCount) return nullptr;
    return &processingUnit_[static_cast<size_t>(id)];
  }
  if (id < 0 || id >= kCameraTerminalControlCount) return nullptr;
  return &cameraTerminal_[static_cast<size_t>(id)];
}

const UvcControl* CameraDevice::FindControl(UvcUnit unit, long id) const {
  return const_cast<CameraDevice*>(this)->FindControl(unit, id);
}

// Callers hold mutex_, which is why connected_ is read directly. The checks run in order:
// disconnection wins over an injected fault, and an injected fault wins over an unsupported or
// out-of-range id.
HRESULT CameraDevice::ControlFault(UvcUnit unit, long id) const {
  if (!connected_) return kDeviceRemoved;
  auto it = controlFaults_.find({static_cast<int>(unit), id});
  if (it != controlFaults_.end()) return it->second;
  const UvcControl* control = FindControl(unit, id);
  if (control == nullptr || !control->supported) return kPropertyUnsupported;
  return S_OK;
}

HRESULT CameraDevice::GetControl(UvcUnit unit, long id, long* value, long* flags) const {
  std::lock_guard lock(mutex_);
  if (HRESULT hr = ControlFault(unit, id); FAILED(hr)) return hr;
  // A positive remaining count is used up one read at a time, and the fault is removed when it
  // reaches 0. A count of 2 fails two reads, then reads succeed. A negative count never runs out.
  if (auto fault = controlReadFaults_.find({static_cast<int>(unit), id}); fault != controlReadFaults_.end()) {
    const HRESULT result = fault->second.result;
    if (fault->second.remaining > 0 && --fault->second.remaining == 0) controlReadFaults_.erase(fault);
    return result;
  }
  // The pointers are checked only after the faults, so an injected result is returned even with
  // null pointers. The control is non-null here because ControlFault returned S_OK.
  if (value == nullptr || flags == nullptr) return E_POINTER;
  const UvcControl* control = FindControl(unit, id);
  *value = control->value;
  *flags = control->flags;
  return S_OK;
}

HRESULT CameraDevice::SetControl(UvcUnit unit, long id, long value, long flags) {
  std::lock_guard lock(mutex_);
  if (HRESULT hr = ControlFault(unit, id); FAILED(hr)) return hr;
  UvcControl* control = FindControl(unit, id);
  // Automatic mode keeps the stored value and changes only the flags.
  if (flags == kControlAuto) {
    // Automatic mode: the camera picks the value itself.
    if ((control->capabilities & kControlAuto) == 0) return kInvalidControlValue;
    control->flags = kControlAuto;
    return S_OK;
  }
  if (flags != kControlManual || (control->capabilities & kControlManual) == 0) return kInvalidControlValue;
  // Only the range is checked, not the step. White balance accepts 6500 but rejects 6600.
  if (value < control->minimum || value > control->maximum) return kInvalidControlValue;
  control->value = value;
  control->flags = kControlManual;
  return S_OK;
}

HRESULT CameraDevice::GetControlRange(UvcUnit unit, long id, long* minimum, long* maximum, long* step,
                                      long* defaultValue, long* capabilities) const {
  std::lock_guard lock(mutex_);
  if (HRESULT hr = ControlFault(unit, id); FAILED(hr)) return hr;
  if (!minimum || !maximum || !step || !defaultValue || !capabilities) return E_POINTER;
  const UvcControl* control = FindControl(unit, id);
  *minimum = control->minimum;
  *maximum = control->maximum;
  *step = control->step;
  *defaultValue = control->defaultValue;
  *capabilities = control->capabilities;
  return S_OK;
}

// This reads the table directly, with no fault injection and no connection check. An unknown id
// gives a default UvcControl.
UvcControl CameraDevice::Control(UvcUnit unit, long id) const {
  std::lock_guard lock(mutex_);
  const UvcControl* control = FindControl(unit, id);
  return control ? *control : UvcControl{};
}

// Ids outside the table are silently ignored.
void CameraDevice::DefineControl(UvcUnit unit, long id, const UvcControl& control) {
  std::lock_guard lock(mutex_);
  if (UvcControl* slot = FindControl(unit, id)) *slot = control;
}

// A success code clears the injected fault. Any failure code replaces an earlier one.
void CameraDevice::FailControl(UvcUnit unit, long id, HRESULT result) {
  std::lock_guard lock(mutex_);
  if (SUCCEEDED(result)) {
    controlFaults_.erase({static_cast<int>(unit), id});
  } else {
    controlFaults_[{static_cast<int>(unit), id}] = result;
  }
}

// A count of 0 or a success code clears the fault. A negative count makes it permanent, as
// GetControl shows.
void CameraDevice::FailControlReads(UvcUnit unit, long id, HRESULT result, int count) {
  std::lock_guard lock(mutex_);
  if (SUCCEEDED(result) || count == 0) {
    controlReadFaults_.erase({static_cast<int>(unit), id});
  } else {
    controlReadFaults_[{static_cast<int>(unit), id}] = {result, count};
  }
}

// The caller gets a copy, so later changes to the list do not affect it.
std::vector<NativeMediaType> CameraDevice::MediaTypes() const {
  std::lock_guard lock(mutex_);
  return mediaTypes_;
}

void CameraDevice::SetMediaTypes(std::vector<NativeMediaType> types) {
  std::lock_guard lock(mutex_);
  mediaTypes_ = std::move(types);
}

void CameraDevice::AddMediaType(const NativeMediaType& type) {
  std::lock_guard lock(mutex_);
  mediaTypes_.push_back(type);
}

}  // namespace kysim
