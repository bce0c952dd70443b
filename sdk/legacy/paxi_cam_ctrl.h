// The camera-control object of modules with an AP1302 ISP: its registers
// through extension-unit selector 5, the boot data in an EEPROM at 0x54/0x55.
#pragma once

#include "legacy/cam_ctrl.h"

class PaxiCamCtrl : public CamCtrl {
 public:
  static constexpr uint8_t kIspAddress = 0x3D;
  static constexpr uint8_t kEepromAddress = 0x54;

  PaxiCamCtrl(uint8_t ispAddress = kIspAddress, uint8_t eepromAddress = kEepromAddress)
      : CamCtrl(ispAddress, eepromAddress) {}

  int GetPAXSFirmwareVersion(char* text) override;
  int GetBootdataHeader(uint8_t* header) override;
  int GetBootdataHeaderV3(uint8_t* header) override;
  int CheckHeaderVer() override;
  int GetUniqueSensorID(char* text) override;
  int ClearISPBootdata() override;
  int DownloadBootdata(const char* path) override;
  int DumpBootdata() override;
  int GetOSPProfile(uint8_t* record) override;
  int SetOSPProfile(KyOSPProfileRecord record) override;
  int CheckOSPProfile() override;
  int UVC_AP1302_I2C_Read(uint16_t reg, uint16_t* value) override;
  int UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) override;
  int SetOSPProfileConfig(uint8_t flag, const char* json) override;
  int SetMaxFPS(uint8_t fps) override;
  int SetAutoExposureMode(int mode) override;

 protected:
  OSPProfileFamily ProfileFamily() const override { return OSPProfileFamily::PAXI; }
  const LegacyIspRow* IspRow(LegacyControl control) const override { return PaxiIspRow(control); }
  LegacyIspEngine& IspEngine() override { return engine_; }

 private:
  // The exposure time of one frame at fps into the exposure registers; -1
  // for a frame rate of 0, which has no frame time.
  int WriteFrameExposure(uint8_t fps);
  // The unique id read from the image sensor's fuses.
  int ReadSensorUniqueId(char* text);
  // The profile record's EEPROM offset behind the boot content of the
  // version-3 header; -1 after "Get bootdata header fail", or when that
  // place lies inside the header.
  int ProfileOffset(uint64_t& offset);
  // The fuse id and the checksums of a version-3 header just written.
  int CompleteHeaderV3();

  PaxiIspEngine engine_{*this};
};
