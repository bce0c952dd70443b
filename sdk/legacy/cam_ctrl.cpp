/*
 * Controls a camera through its media source's kernel-streaming extension unit.
 * SetGetExtensionUnit is the single path to the device: it walks from the media source to the
 * node's IKsControl, sends one property and notes device loss. I2C access rides on it as a tunnel,
 * where a write is one SET of a packet and a read is a SET of the request followed by a GET of the
 * reply. The AP1302 sensor-register calls and the test pattern use the ISP's register reads and
 * writes, and most controls delegate to the ISP engine's rows. Steps that must not interleave hold
 * TransactionMutex, which nested calls on the same thread take again.
 */
#include "legacy/cam_ctrl.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/control/extension_unit_command.h"
#include "core/control/ks_node_property.h"
#include "core/isp/kx_ap1302.h"
#include "core/logging/ky_logger.h"
#include "core/util/device_gone.h"
#include "core/util/safe_release.h"
#include "firmware/osp_profile_record.h"
#include "legacy/older_profile_document.h"
#include "platform/kernel_streaming.h"

namespace {

// The older interface polls the AP1302's engine fewer times than the newer one.
constexpr int kEnginePolls = 19;
// This is how many times CheckHeaderVerAt reads the one-byte version before settling for whatever
// it last read.
constexpr int kHeaderVersionReads = 11;

// A tunnel packet carries width bytes of register address and length bytes of data, and together
// they must fit the capacity for the chosen buffer size.
bool FitsTunnel(size_t width, size_t length, ULONG bufferSize) {
  return width + length <= I2CTunnelCapacity(bufferSize);
}

}  // namespace

// %.2x prints at least two hex digits, so a full HRESULT still prints whole.
void PrintPlatformStepFailure(const char* function, const char* step, HRESULT hr) {
  std::printf("info: Function: %s, %s failed, Error code: 0x%.2x \n", function, step, static_cast<unsigned>(hr));
}

// Linear search over a fixed table of sixteen product ids; any other id gives false.
bool IsPaxsProductId(uint16_t pid) {
  static constexpr uint16_t kPaxsProductIds[] = {0x3144, 0x3145, 0x3234, 0x3521, 0x3522, 0x3821, 0x3822, 0x4144,
                                                 0x4145, 0x4234, 0x4335, 0x4521, 0x4522, 0x4821, 0x4822, 0x5335};
  return std::find(std::begin(kPaxsProductIds), std::end(kPaxsProductIds), pid) != std::end(kPaxsProductIds);
}

CamCtrl::CamCtrl(uint8_t ispAddress, uint8_t eepromAddress) : ispAddress_(ispAddress), eepromAddress_(eepromAddress) {}

// The destructor drops the single reference this object holds on the source.
CamCtrl::~CamCtrl() { SafeRelease(mediaSource_); }

// AddRef comes before the old source is released, so passing the current source again cannot free
// it in between. A new source also clears the device-gone flag, which belonged to the old one.
void CamCtrl::SetMediaSource(IMFMediaSource* source) {
  if (source != nullptr) source->AddRef();
  SafeRelease(mediaSource_);
  mediaSource_ = source;
  deviceGone_ = false;
}

// The flag is sticky: once any result means the device is gone, it stays set until SetMediaSource.
// hr passes through unchanged.
HRESULT CamCtrl::NoteResult(HRESULT hr) {
  if (IsDeviceGone(hr)) deviceGone_ = true;
  return hr;
}

// Logs the refusal with the caller's name and line; false lets the call go on.
bool CamCtrl::RefusedDuringSensorUpdate(const char* function, int line) const {
  if (!transactionLock_->Refuses()) return false;
  KyLogger::Error(KyLogger::Instance(), "[%s][%d] Refused: a sensor update is running on this camera", function, line);
  return true;
}

// Every tunnel packet is sent at this size, large or small according to smallBuffer_.
ULONG CamCtrl::TunnelSize() const { return smallBuffer_ ? I2C_TUNNEL_SMALL_BUFFER : I2C_TUNNEL_LARGE_BUFFER; }

// The node is resolved afresh on each call: topology, node instance, IKsControl, then one
// property. Each failing step prints its name and skips the steps after it. On every path the
// interfaces acquired so far are released in reverse order, and the result goes through
// NoteResult.
HRESULT CamCtrl::SetGetExtensionUnit(REFGUID propertySet, ULONG node, ULONG selector, ULONG flags, uint8_t* data,
                                     ULONG length, ULONG* bytesReturned) {
  constexpr const char* kFunction = "CamCtrl::SetGetExtensionUnit";
  // The count is zeroed first, so a failure before the property is sent never leaves a stale
  // count.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  // Closed, or never opened: no device to ask.
  if (mediaSource_ == nullptr) return E_FAIL;
  // Never between another object's SET and its GET, nor between a sensor
  // update's requests, whatever call this one belongs to.
  std::lock_guard lock(TransactionMutex());
  if (RefusedDuringSensorUpdate(kFunction, __LINE__)) return E_FAIL;

  IKsTopologyInfo* topology = nullptr;
  IUnknown* nodeObject = nullptr;
  IKsControl* control = nullptr;
  HRESULT hr = mediaSource_->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology));
  if (FAILED(hr)) {
    PrintPlatformStepFailure(kFunction, "IMFMediaSource::QueryInterface(IKsTopologyInfo)", hr);
    return NoteResult(hr);
  }
  GUID nodeType = {};
  // Only the success of this step matters here; a failure skips node creation and everything after
  // it.
  hr = topology->get_NodeType(node, &nodeType);
  if (FAILED(hr)) {
    PrintPlatformStepFailure(kFunction, "IKsTopologyInfo->get_NodeType(...)", hr);
  } else {
    hr = topology->CreateNodeInstance(node, IID_IUnknown, reinterpret_cast<void**>(&nodeObject));
    if (FAILED(hr)) PrintPlatformStepFailure(kFunction, "ks_topology_info->CreateNodeInstance(...)", hr);
  }
  if (SUCCEEDED(hr)) {
    hr = nodeObject->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&control));
    if (FAILED(hr)) PrintPlatformStepFailure(kFunction, "ks_topology_info->QueryInterface(...)", hr);
  }
  if (SUCCEEDED(hr)) {
    hr = SendKsNodeProperty(control, propertySet, node, selector, flags, data, length, bytesReturned);
    if (FAILED(hr)) PrintPlatformStepFailure(kFunction, "ks_control->KsProperty(...)", hr);
  }
  SafeRelease(control);
  SafeRelease(nodeObject);
  SafeRelease(topology);
  return NoteResult(hr);
}

// The count a SET returns is not looked at.
HRESULT CamCtrl::ExtensionUnitSet(uint8_t selector, uint8_t* data, ULONG length) {
  ULONG returned = 0;
  return SetGetExtensionUnit(EXTENSION_UNIT_PROPERTY_SET, EXTENSION_UNIT_NODE, selector, EXTENSION_UNIT_SET_FLAGS,
                             data, length, &returned);
}

HRESULT CamCtrl::ExtensionUnitGet(uint8_t selector, uint8_t* data, ULONG length) {
  ULONG returned = 0;
  HRESULT hr = SetGetExtensionUnit(EXTENSION_UNIT_PROPERTY_SET, EXTENSION_UNIT_NODE, selector,
                                   EXTENSION_UNIT_GET_FLAGS, data, length, &returned);
  // A reply shorter than asked for leaves stale bytes behind: not a reply.
  if (SUCCEEDED(hr) && returned < length) return E_FAIL;
  return hr;
}

// setFailed tells a failed address SET apart from a failed GET, for callers that log the two
// differently. A null buffer or an oversize packet gives -1. Otherwise the GET's HRESULT is
// returned as an int, and data is copied only on S_OK, so a success code such as S_FALSE returns 1
// with out untouched.
int CamCtrl::TunnelRead(uint8_t slave, uint8_t width, uint32_t reg, uint16_t length, uint8_t* out, bool& setFailed) {
  setFailed = false;
  const ULONG size = TunnelSize();
  if (out == nullptr || !FitsTunnel(width, length, size)) return -1;
  // The packet is sized for the large buffer so that either tunnel size fits; only TunnelSize
  // bytes are sent.
  std::array<uint8_t, I2C_TUNNEL_LARGE_BUFFER> packet{};
  WriteI2CTunnelHeader(packet.data(), slave, true, width, reg, length);
  // SET and GET run under one hold, so no other request can slip between the address and the
  // reply.
  std::lock_guard lock(TransactionMutex());
  if (FAILED(ExtensionUnitSet(XU_I2C_TUNNEL, packet.data(), size))) {
    setFailed = true;
    return -1;
  }
  HRESULT hr = ExtensionUnitGet(XU_I2C_TUNNEL, packet.data(), size);
  if (hr == S_OK) std::memcpy(out, packet.data() + I2CTunnelDataOffset(width), length);
  return static_cast<int>(hr);
}

int CamCtrl::GenI2CRead(uint8_t slave, uint8_t width, uint16_t reg, uint16_t length, uint8_t* out) {
  // Reads accept register widths 1 and 2 only, while writes also accept 4.
  if (width != 1 && width != 2) return -1;
  if (!I2CRegisterFitsWidth(reg, width)) {
    KY_ERROR("I2C register 0x%x does not fit a width of %u byte(s)", static_cast<unsigned>(reg), width);
    return -1;
  }
  bool setFailed = false;
  int result = TunnelRead(slave, width, reg, length, out, setFailed);
  if (setFailed) KY_ERROR("I2C Set Address Fail! AddrReg=%04x", reg);
  return result;
}

int CamCtrl::GenI2CWrite(uint8_t slave, uint8_t width, uint32_t reg, uint16_t length, const uint8_t* data) {
  const ULONG size = TunnelSize();
  if ((width != 1 && width != 2 && width != 4) || !FitsTunnel(width, length, size)) return -1;
  // A write of length 0 sends only the header and register, so data may be null only then.
  if (data == nullptr && length > 0) return -1;
  if (!I2CRegisterFitsWidth(reg, width)) {
    KY_ERROR("I2C register 0x%x does not fit a width of %u byte(s)", static_cast<unsigned>(reg), width);
    return -1;
  }
  std::array<uint8_t, I2C_TUNNEL_LARGE_BUFFER> packet{};
  WriteI2CTunnelHeader(packet.data(), slave, false, width, reg, length);
  if (length > 0) std::memcpy(packet.data() + I2CTunnelDataOffset(width), data, length);
  // One SET and no GET: the extension unit's result is the write's result.
  return static_cast<int>(ExtensionUnitSet(XU_I2C_TUNNEL, packet.data(), size));
}

// Reads one byte at reg from the EEPROM address up to kHeaderVersionReads times and stops early on
// 2 or 3. A success code other than S_OK keeps the previous headerVersion_ and tries again. After
// the last try the most recent value is returned whatever it is; -1 comes only from a failed
// tunnel read.
int CamCtrl::CheckHeaderVerAt(uint16_t reg) {
  for (int i = 0; i < kHeaderVersionReads; ++i) {
    bool setFailed = false;
    uint8_t byte = 0;
    int result = TunnelRead(eepromAddress_, 2, reg, 1, &byte, setFailed);
    if (setFailed) {
      // Logged under the tunnel read's name, as every failed tunnel address is.
      KyLogger::Error(KyLogger::Instance(), "[%s][%d] I2C Set Address Fail! AddrReg=%04x", "CamCtrl::GenI2CRead",
                      __LINE__, reg);
      KY_ERROR("Check Header Version Fail!");
      return -1;
    }
    if (result < 0) {
      KY_ERROR("Check Header Version Fail!");
      return -1;
    }
    if (result == 0) headerVersion_ = byte;
    KY_DEBUG("Get Header Version: %d", headerVersion_);
    if (headerVersion_ == 2 || headerVersion_ == 3) break;
  }
  return headerVersion_;
}

// The ISP id is checked and the engine polled both before and after the write sequence, and only
// then is the data register read. Any failed step returns -1.
int CamCtrl::AdvReadSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t* value) {
  if (value == nullptr) return -1;
  KY_DEBUG("Sen_SID:0x%04X, Sen_AddrReg:0x%04X", sensorId, reg);
  // The engine's registers are one transaction from the first poll to the data.
  std::lock_guard lock(TransactionMutex());
  uint16_t ispId = 0;
  if (UVC_AP1302_I2C_Read(ap1302::kChipIdRegister, &ispId) != 0) {
    KY_ERROR("Check ISP ID Fail!");
    return -1;
  }
  KY_DEBUG("ISP IS WORKING! ISP_ID:0x%04X", ispId);
  bool idle = false;
  // The engine is polled up to kEnginePolls times, and a failed status read counts as busy, so
  // polling goes on.
  for (int i = 0; i < kEnginePolls && !idle; ++i) {
    uint16_t status = 0;
    const bool read = UVC_AP1302_I2C_Read(ap1302::kAdvI2cCommand, &status) == 0;
    KY_DEBUG("I2C BUS 1 Check Addr:0x%04X, Data:0x%04X", ap1302::kAdvI2cCommand, status);
    idle = read && (status & ap1302::kAdvI2cBusyMask) == 0;
  }
  if (!idle) {
    KY_ERROR("I2C BUS 1 Check Fail!");
    return -1;
  }
  // A sequence with a refused write would start some other transfer, or none.
  for (const ap1302::RegisterValue& write : ap1302::SensorReadSequence(sensorId, reg)) {
    if (UVC_AP1302_I2C_Write(write.reg, write.value) != 0) return -1;
  }
  if (UVC_AP1302_I2C_Read(ap1302::kChipIdRegister, &ispId) != 0) {
    KY_ERROR("Check ISP ID Fail!");
    return -1;
  }
  KY_DEBUG("ISP IS WORKING! ISP_ID:0x%04X", ispId);
  idle = false;
  for (int i = 0; i < kEnginePolls && !idle; ++i) {
    uint16_t status = 0;
    const bool read = UVC_AP1302_I2C_Read(ap1302::kAdvI2cCommand, &status) == 0;
    KY_DEBUG("Check Status Addr:0x%04X, Data:0x%04X", ap1302::kAdvI2cCommand, status);
    idle = read && (status & ap1302::kAdvI2cBusyMask) == 0;
  }
  if (!idle) {
    KY_ERROR("Check Status Fail!");
    return -1;
  }
  // The caller's value changes only with a word actually read.
  uint16_t data = 0;
  if (UVC_AP1302_I2C_Read(ap1302::kAdvI2cData, &data) != 0) return -1;
  *value = data;
  return 0;
}

// Same order as the read, but without the ISP id checks and without a data read at the end. The
// lambda polls up to kEnginePolls times and treats a failed status read as busy.
int CamCtrl::AdvWriteSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t value) {
  const auto engineIdle = [this] {
    for (int i = 0; i < kEnginePolls; ++i) {
      uint16_t status = 0;
      if (UVC_AP1302_I2C_Read(ap1302::kAdvI2cCommand, &status) == 0 && (status & ap1302::kAdvI2cBusyMask) == 0)
        return true;
    }
    return false;
  };
  std::lock_guard lock(TransactionMutex());
  if (!engineIdle()) {
    KY_ERROR("I2C BUS 1 Check Fail!");
    return -1;
  }
  for (const ap1302::RegisterValue& write : ap1302::SensorWriteSequence(sensorId, reg, value)) {
    if (UVC_AP1302_I2C_Write(write.reg, write.value) != 0) return -1;
  }
  if (!engineIdle()) {
    KY_ERROR("Check Status Fail!");
    return -1;
  }
  KY_DEBUG("AdvWriteSensorRegister Success. Sensor Reg=0x%04x, Data=0x%04x", reg, value);
  return 0;
}

// Only S_OK counts, and ExtensionUnitGet already turns a short reply into E_FAIL.
int CamCtrl::ReadUsbFirmwareVersion(uint8_t version[4]) {
  return ExtensionUnitGet(XU_FIRMWARE_VERSION, version, XU_FIRMWARE_VERSION_LENGTH) == S_OK ? 0 : -1;
}

// out is written only after a successful read, so a failure leaves the caller's value alone.
int CamCtrl::GetValue(LegacyControl control, double* out) {
  double value = 0;
  if (out == nullptr || IspEngine().ReadValue(IspRow(control), value) != 0) return -1;
  *out = value;
  return 0;
}

// The ISP controls both families share; a family overrides where it differs.

int CamCtrl::GetThroughPut(uint16_t* value) { return GetNumber(LegacyControl::ThroughPut, value); }

int CamCtrl::SetThroughPut(uint16_t value) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::ThroughPut), value, LEGACY_CALLER);
}

int CamCtrl::GetMaxFPS(uint8_t* fps) { return GetNumber(LegacyControl::MaxFPS, fps); }

int CamCtrl::SetMaxFPS(uint8_t fps) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::MaxFPS), fps, LEGACY_CALLER);
}

int CamCtrl::GetAutoExposureMode(int* mode) { return GetNumber(LegacyControl::AutoExposureMode, mode); }

int CamCtrl::SetAutoExposureMode(int mode) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::AutoExposureMode), mode, LEGACY_CALLER);
}

// The debug line follows only a successful read and casts to int for %d.
int CamCtrl::GetExposureTime(uint32_t* time) {
  if (GetNumber(LegacyControl::ExposureTime, time) != 0) return -1;
  KY_DEBUG("Get Exposure Time : %d us.", static_cast<int>(*time));
  return 0;
}

int CamCtrl::SetExposureTime(uint32_t time) {
  if (IspEngine().WriteNumber(IspRow(LegacyControl::ExposureTime), time, LEGACY_CALLER) != 0) return -1;
  KY_DEBUG("Set Exposure Time : %d us.", static_cast<int>(time));
  return 0;
}

int CamCtrl::GetExposureGain(uint8_t* gain) {
  if (GetNumber(LegacyControl::ExposureGain, gain) != 0) return -1;
  KY_DEBUG("Get Exposure Gain : %dx.", *gain);
  return 0;
}

// The gain is checked against its row before the log, so only an accepted gain is logged. A
// control without a row fails here with -1.
int CamCtrl::SetExposureGain(uint8_t gain) {
  const LegacyIspRow* row = IspRow(LegacyControl::ExposureGain);
  if (row == nullptr || !IspEngine().Accepts(*row, gain, LEGACY_CALLER)) return -1;
  KY_DEBUG("Set Exposure Gain : %dx.", gain);
  return IspEngine().WriteNumber(row, gain, LEGACY_CALLER);
}

int CamCtrl::GetExposureMinimum(uint32_t* time) { return GetNumber(LegacyControl::ExposureMinimum, time); }

int CamCtrl::SetExposureMinimum(uint32_t time) {
  if (IspEngine().WriteNumber(IspRow(LegacyControl::ExposureMinimum), time, LEGACY_CALLER) != 0) return -1;
  KY_DEBUG("Set Exposure Minimum : %d us.", static_cast<int>(time));
  return 0;
}

int CamCtrl::GetExposureMaximum(uint32_t* time) { return GetNumber(LegacyControl::ExposureMaximum, time); }

int CamCtrl::SetExposureMaximum(uint32_t time) {
  if (IspEngine().WriteNumber(IspRow(LegacyControl::ExposureMaximum), time, LEGACY_CALLER) != 0) return -1;
  KY_DEBUG("Set Exposure Maximum : %d us.", static_cast<int>(time));
  return 0;
}

int CamCtrl::GetCurrentExposureTime(uint32_t* time) {
  if (GetNumber(LegacyControl::CurrentExposureTime, time) != 0) return -1;
  KY_DEBUG("Current Exposure Time (0x00E8): %d us.", static_cast<int>(*time));
  return 0;
}

int CamCtrl::GetCurrentExposureGain(uint8_t* gain) {
  if (GetNumber(LegacyControl::CurrentExposureGain, gain) != 0) return -1;
  KY_DEBUG("Current Exposure Gain: %dx.", *gain);
  return 0;
}

int CamCtrl::GetBacklightCompensation(double* value) {
  return GetValue(LegacyControl::BacklightCompensation, value);
}

int CamCtrl::SetBacklightCompensation(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::BacklightCompensation), value, LEGACY_CALLER);
}

int CamCtrl::GetAutoWhiteBalanceMode(int* mode) { return GetNumber(LegacyControl::AutoWhiteBalanceMode, mode); }

int CamCtrl::SetAutoWhiteBalanceMode(int mode) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::AutoWhiteBalanceMode), mode, LEGACY_CALLER);
}

int CamCtrl::GetTemperature(uint16_t* kelvin) { return GetNumber(LegacyControl::Temperature, kelvin); }

int CamCtrl::SetTemperature(uint16_t kelvin) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::Temperature), kelvin, LEGACY_CALLER);
}

int CamCtrl::GetWhiteBalanceQx(double* value) { return GetValue(LegacyControl::WhiteBalanceQx, value); }

int CamCtrl::SetWhiteBalanceQx(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::WhiteBalanceQx), value, LEGACY_CALLER);
}

int CamCtrl::GetWhiteBalanceQy(double* value) { return GetValue(LegacyControl::WhiteBalanceQy, value); }

int CamCtrl::SetWhiteBalanceQy(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::WhiteBalanceQy), value, LEGACY_CALLER);
}

int CamCtrl::GetBrightness(double* value) { return GetValue(LegacyControl::Brightness, value); }

int CamCtrl::SetBrightness(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::Brightness), value, LEGACY_CALLER);
}

int CamCtrl::GetGamma(double* value) { return GetValue(LegacyControl::Gamma, value); }

int CamCtrl::SetGamma(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::Gamma), value, LEGACY_CALLER);
}

int CamCtrl::GetSaturation(double* value) { return GetValue(LegacyControl::Saturation, value); }

int CamCtrl::SetSaturation(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::Saturation), value, LEGACY_CALLER);
}

int CamCtrl::GetContrast(double* value) { return GetValue(LegacyControl::Contrast, value); }

int CamCtrl::SetContrast(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::Contrast), value, LEGACY_CALLER);
}

int CamCtrl::GetSharpening(double* value) { return GetValue(LegacyControl::Sharpening, value); }

int CamCtrl::SetSharpening(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::Sharpening), value, LEGACY_CALLER);
}

int CamCtrl::GetDenoise(double* value) { return GetValue(LegacyControl::Denoise, value); }

int CamCtrl::SetDenoise(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::Denoise), value, LEGACY_CALLER);
}

int CamCtrl::GetFlipMode(int* mode) { return GetNumber(LegacyControl::FlipMode, mode); }

int CamCtrl::SetFlipMode(int mode) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::FlipMode), mode, LEGACY_CALLER);
}

int CamCtrl::GetEffectMode(int* mode) { return GetNumber(LegacyControl::EffectMode, mode); }

int CamCtrl::SetEffectMode(int mode) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::EffectMode), mode, LEGACY_CALLER);
}

int CamCtrl::GetDigitalZoomType(int* type) { return GetNumber(LegacyControl::DigitalZoomType, type); }

int CamCtrl::SetDigitalZoomType(int type) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::DigitalZoomType), type, LEGACY_CALLER);
}

int CamCtrl::GetDigitalZoomTarget(double* value) { return GetValue(LegacyControl::DigitalZoomTarget, value); }

int CamCtrl::SetDigitalZoomTarget(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::DigitalZoomTarget), value, LEGACY_CALLER);
}

int CamCtrl::GetDigitalZoom_CT_X(double* value) { return GetValue(LegacyControl::DigitalZoomCenterX, value); }

int CamCtrl::SetDigitalZoom_CT_X(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::DigitalZoomCenterX), value, LEGACY_CALLER);
}

int CamCtrl::GetDigitalZoom_CT_Y(double* value) { return GetValue(LegacyControl::DigitalZoomCenterY, value); }

int CamCtrl::SetDigitalZoom_CT_Y(double value) {
  return IspEngine().WriteValue(IspRow(LegacyControl::DigitalZoomCenterY), value, LEGACY_CALLER);
}

int CamCtrl::GetFlickMode(int* mode) { return GetNumber(LegacyControl::FlickMode, mode); }

int CamCtrl::SetFlickMode(int mode) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::FlickMode), mode, LEGACY_CALLER);
}

int CamCtrl::GetJpegQual(uint8_t* quality) { return GetNumber(LegacyControl::JpegQual, quality); }

int CamCtrl::SetJpegQual(uint8_t quality) {
  return IspEngine().WriteNumber(IspRow(LegacyControl::JpegQual), quality, LEGACY_CALLER);
}

namespace {
constexpr uint16_t kTestPatternRegister = 0x600C;
constexpr uint16_t kTestPatternMask = 0x0FFF;
}  // namespace

// Returns the low 12 bits of the test-pattern register. The return value is the pattern itself, so
// any result from 0 up is success and -1 is failure.
int CamCtrl::GetISPTestPattern(uint32_t* pattern) {
  uint16_t word = 0;
  if (pattern == nullptr || UVC_AP1302_I2C_Read(kTestPatternRegister, &word) != 0) return -1;
  *pattern = word & kTestPatternMask;
  return static_cast<int>(*pattern);
}

// Read-modify-write under one hold keeps the upper 4 bits: old 0xA123 with pattern 0x5 writes
// 0xA005. Pattern bits above the low 12 are dropped.
int CamCtrl::SetISPTestPattern(uint32_t pattern) {
  std::lock_guard lock(TransactionMutex());
  uint16_t old = 0;
  if (UVC_AP1302_I2C_Read(kTestPatternRegister, &old) != 0) return -1;
  return UVC_AP1302_I2C_Write(kTestPatternRegister,
                              static_cast<uint16_t>((old & ~kTestPatternMask) | (pattern & kTestPatternMask)));
}

// The register width is fixed at 2 bytes on this bus, for both reads and writes.
int CamCtrlBus::Read(uint8_t address, uint16_t reg, uint16_t length, uint8_t* out) {
  return control_.GenI2CRead(address, 2, reg, length, out);
}

int CamCtrlBus::Write(uint8_t address, uint16_t reg, uint16_t length, const uint8_t* data) {
  return control_.GenI2CWrite(address, 2, reg, length, data);
}

// OlderProfileJson lays out the record for this object's ProfileFamily. On failure json is left
// exactly as the caller passed it.
int CamCtrl::GetOSPProfileConfig(std::string& json) {
  OSPProfileRecord record;
  // Without a version-3 header there is no record, only zeros.
  if (CheckHeaderVer() != 3 || GetOSPProfile(record.Data()) != 0) {
    KY_ERROR("Get OSP fail");
    return -1;
  }
  json = OlderProfileJson(record, ProfileFamily());
  return 0;
}
