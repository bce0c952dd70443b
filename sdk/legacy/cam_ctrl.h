// The older interface's camera-control object: one per opened device. The
// base holds the device's media source and I2C addresses and carries the
// transport both module families share (extension-unit requests and the I2C
// tunnel); PaxiCamCtrl and PaxsCamCtrl implement the rest per family.
// Its KyveroCam is used by one thread at a time; the transaction lock keeps
// the requests of other objects of the same camera out of its transactions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/camera/camera_transaction_lock.h"
#include "firmware/module_bus.h"
#include "firmware/osp_profile_json.h"
#include "kyvero_cam.h"
#include "legacy/legacy_isp_controls.h"
#include "platform/com.h"
#include "platform/media_foundation.h"

class CamCtrl;

// The tunnel with 2-byte registers, as the firmware and profile code use it.
class CamCtrlBus : public ModuleBus {
 public:
  explicit CamCtrlBus(CamCtrl& control) : control_(control) {}
  int Read(uint8_t address, uint16_t reg, uint16_t length, uint8_t* out) override;
  int Write(uint8_t address, uint16_t reg, uint16_t length, const uint8_t* data) override;

 private:
  CamCtrl& control_;
};

class CamCtrl {
 public:
  CamCtrl(uint8_t ispAddress, uint8_t eepromAddress);
  CamCtrl(const CamCtrl&) = delete;
  CamCtrl& operator=(const CamCtrl&) = delete;

  // Virtual operations in their fixed order.
  // "aa.bb.cc.dd" of the PAXS module's firmware into a text of 16; -1 with the
  // text untouched when it cannot be read.
  virtual int GetPAXSFirmwareVersion(char* text) = 0;
  // Boot-data headers: version 2 (144 bytes) and version 3 (125 bytes) into the
  // caller's buffer; -1 for a null buffer, a failed read or a family without one.
  virtual int GetBootdataHeader(uint8_t* header) = 0;
  virtual int GetBootdataHeaderV3(uint8_t* header) = 0;
  // The header version (2 or 3), else the last byte read after 11 reads, or -1.
  virtual int CheckHeaderVer() = 0;
  // 32 upper-case hexadecimal digits and a terminator into a text of 64.
  // PAXS: 0 with the text untouched when the header reads but is not
  // version 3, -1 when it cannot be read.
  virtual int GetUniqueSensorID(char* text) = 0;
  // Boot data: erase, write a file, dump to "bootdata.bin" in the current
  // folder; -1 at the first failed transfer.
  virtual int ClearISPBootdata() = 0;
  virtual int DownloadBootdata(const char* path) = 0;
  virtual int DumpBootdata() = 0;
  // The camera-held profile record (80 bytes). 0 without action when the
  // header reads but is not version 3; -1 when it cannot be read, or when
  // the header places the record inside itself.
  virtual int GetOSPProfile(uint8_t* record) = 0;
  virtual int SetOSPProfile(KyOSPProfileRecord record) = 0;
  // The record's flag byte (0 to 255), 0 when the header reads but is not
  // version 3, or -1.
  virtual int CheckOSPProfile() = 0;
  virtual int UVC_AP1302_I2C_Read(uint16_t reg, uint16_t* value) = 0;
  virtual int UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) = 0;
  // The camera-held profile record as a profile document (indent 2); -1
  // after "Get OSP fail" when there is no record to read.
  virtual int GetOSPProfileConfig(std::string& json);
  // A profile document into the camera-held record with the given flag.
  virtual int SetOSPProfileConfig(uint8_t flag, const char* json) = 0;

  // ISP controls: 0 or -1 for a Get; a Set gives its last write's result, or
  // -1 for a value out of range (nothing written).
  virtual int GetThroughPut(uint16_t* value);
  virtual int SetThroughPut(uint16_t value);
  virtual int GetMaxFPS(uint8_t* fps);
  virtual int SetMaxFPS(uint8_t fps);
  virtual int GetAutoExposureMode(int* mode);
  virtual int SetAutoExposureMode(int mode);
  virtual int GetExposureTime(uint32_t* time);
  virtual int SetExposureTime(uint32_t time);
  virtual int GetExposureGain(uint8_t* gain);
  virtual int SetExposureGain(uint8_t gain);
  virtual int GetExposureMinimum(uint32_t* time);
  virtual int SetExposureMinimum(uint32_t time);
  virtual int GetExposureMaximum(uint32_t* time);
  virtual int SetExposureMaximum(uint32_t time);
  virtual int GetCurrentExposureTime(uint32_t* time);
  virtual int GetCurrentExposureGain(uint8_t* gain);
  virtual int GetBacklightCompensation(double* value);
  virtual int SetBacklightCompensation(double value);
  virtual int GetAutoWhiteBalanceMode(int* mode);
  virtual int SetAutoWhiteBalanceMode(int mode);
  virtual int GetTemperature(uint16_t* kelvin);
  virtual int SetTemperature(uint16_t kelvin);
  virtual int GetWhiteBalanceQx(double* value);
  virtual int SetWhiteBalanceQx(double value);
  virtual int GetWhiteBalanceQy(double* value);
  virtual int SetWhiteBalanceQy(double value);
  virtual int GetBrightness(double* value);
  virtual int SetBrightness(double value);
  virtual int GetGamma(double* value);
  virtual int SetGamma(double value);
  virtual int GetSaturation(double* value);
  virtual int SetSaturation(double value);
  virtual int GetContrast(double* value);
  virtual int SetContrast(double value);
  virtual int GetSharpening(double* value);
  virtual int SetSharpening(double value);
  virtual int GetDenoise(double* value);
  virtual int SetDenoise(double value);
  virtual int GetFlipMode(int* mode);
  virtual int SetFlipMode(int mode);
  virtual int GetEffectMode(int* mode);
  virtual int SetEffectMode(int mode);
  virtual int GetDigitalZoomType(int* type);
  virtual int SetDigitalZoomType(int type);
  virtual int GetDigitalZoomTarget(double* value);
  virtual int SetDigitalZoomTarget(double value);
  virtual int GetDigitalZoom_CT_X(double* value);
  virtual int SetDigitalZoom_CT_X(double value);
  virtual int GetDigitalZoom_CT_Y(double* value);
  virtual int SetDigitalZoom_CT_Y(double value);
  virtual int GetFlickMode(int* mode);
  virtual int SetFlickMode(int mode);
  virtual int GetJpegQual(uint8_t* quality);
  virtual int SetJpegQual(uint8_t quality);
  // The pattern (value & 0x0FFF) both written out and returned.
  virtual int GetISPTestPattern(uint32_t* pattern);
  virtual int SetISPTestPattern(uint32_t pattern);

  // Last, so that the first slot stays an ordinary operation.
  virtual ~CamCtrl();

 protected:
  // The family's control table and engine, behind every slot above.
  virtual const LegacyIspRow* IspRow(LegacyControl control) const = 0;
  virtual LegacyIspEngine& IspEngine() = 0;

 public:

  // One kernel-streaming property request on the extension unit's node; the
  // HRESULT of the first failing step. E_FAIL without a media source.
  HRESULT SetGetExtensionUnit(REFGUID propertySet, ULONG node, ULONG selector, ULONG flags, uint8_t* data,
                              ULONG length, ULONG* bytesReturned);
  // A SET or GET of one selector on the maker's unit; a GET that returns fewer
  // bytes than asked for is a failure.
  HRESULT ExtensionUnitSet(uint8_t selector, uint8_t* data, ULONG length);
  HRESULT ExtensionUnitGet(uint8_t selector, uint8_t* data, ULONG length);

  // The I2C tunnel (selector 6). Read: width 1 or 2; 0 or the GET's result,
  // -1 when the packet does not fit or the SET fails. Write: width 1, 2 or 4;
  // the SET's result. A register wider than the width is refused with -1
  // and one error line.
  int GenI2CRead(uint8_t slave, uint8_t width, uint16_t reg, uint16_t length, uint8_t* out);
  int GenI2CWrite(uint8_t slave, uint8_t width, uint32_t reg, uint16_t length, const uint8_t* data);

  // Image-sensor registers behind the AP1302, through its advanced-I2C engine.
  int AdvReadSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t* value);
  int AdvWriteSensorRegister(uint16_t sensorId, uint16_t reg, uint16_t value);

  // The physical camera's transaction lock, shared with every object of it
  // in the process (either interface); held over each request and each
  // sequence that must not interleave. Set before the first request.
  void SetTransactionLock(std::shared_ptr<CameraTransaction> lock) { transactionLock_ = std::move(lock); }
  std::recursive_mutex& TransactionMutex() const { return transactionLock_->Mutex(); }
  // The lock's camera-wide state: the mark of a sensor update running.
  CameraTransaction& Transaction() const { return *transactionLock_; }
  // A sensor update runs on the camera outside this thread's own steps: logs
  // that `function` (at `line`) was refused, one line, and gives true.
  bool RefusedDuringSensorUpdate(const char* function, int line) const;

  // The media source: the object keeps one reference; null releases it.
  void SetMediaSource(IMFMediaSource* source);
  IMFMediaSource* MediaSource() const { return mediaSource_; }
  // Whether a request to the device answered that it has left; kept until
  // another source is set.
  bool DeviceGone() const { return deviceGone_; }
  // Keeps a result that says the device has left; returns the result.
  HRESULT NoteResult(HRESULT hr);
  uint8_t IspAddress() const { return ispAddress_; }
  uint8_t EepromAddress() const { return eepromAddress_; }
  ModuleBus& Bus() { return bus_; }
  uint8_t HeaderVersion() const { return headerVersion_; }
  const uint16_t* SensorUniqueId() const { return sensorUniqueId_; }
  uint8_t SmallBufferFlag() const { return smallBuffer_; }
  void SetSmallBufferFlag(uint8_t flag) { smallBuffer_ = flag; }
  // The tunnel buffer's size under the current flag.
  ULONG TunnelSize() const;

 protected:
  // How this family's record holds the ISP values.
  virtual OSPProfileFamily ProfileFamily() const = 0;

  // A tunnel read of any width (the register window of PAXS takes 4 bytes):
  // -1 when it does not fit, else the GET's result with the data copied out
  // on success. setFailed tells a failed SET apart.
  int TunnelRead(uint8_t slave, uint8_t width, uint32_t reg, uint16_t length, uint8_t* out, bool& setFailed);
  // One header-version probe loop over a 1-byte read at the header's register.
  int CheckHeaderVerAt(uint16_t reg);
  // A control's number or value through the family's row; -1 for a null output.
  template <typename T>
  int GetNumber(LegacyControl control, T* out) {
    uint32_t value = 0;
    if (out == nullptr || IspEngine().ReadNumber(IspRow(control), value) != 0) return -1;
    *out = static_cast<T>(value);
    return 0;
  }
  int GetValue(LegacyControl control, double* out);
  // The USB controller's firmware version (selector 1); 0 or -1.
  int ReadUsbFirmwareVersion(uint8_t version[4]);

  IMFMediaSource* mediaSource_ = nullptr;
  bool deviceGone_ = false;
  uint8_t ispAddress_;
  uint8_t eepromAddress_;
  uint8_t headerVersion_ = 0;
  uint16_t sensorUniqueId_[8] = {};
  uint8_t smallBuffer_ = 0;
  CamCtrlBus bus_{*this};
  std::shared_ptr<CameraTransaction> transactionLock_ = std::make_shared<CameraTransaction>();
};

// The diagnostic line on standard output for a failed platform step.
void PrintPlatformStepFailure(const char* function, const char* step, HRESULT hr);

// Whether a product id belongs to the PAXS module family.
bool IsPaxsProductId(uint16_t pid);
