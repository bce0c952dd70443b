// The camera-control object of modules with a microcontroller at 0x48: its
// register window through the I2C tunnel, the boot data in its flash.
#pragma once

#include <span>

#include "firmware/bsl_session.h"
#include "legacy/cam_ctrl.h"

class PaxsCamCtrl : public CamCtrl {
 public:
  static constexpr uint8_t kMcuAddress = 0x48;

  PaxsCamCtrl(uint8_t ispAddress = kMcuAddress, uint8_t eepromAddress = kMcuAddress)
      : CamCtrl(ispAddress, eepromAddress) {}

  int GetPAXSFirmwareVersion(char* text) override;
  int GetBootdataHeader(uint8_t* header) override;
  int GetBootdataHeaderV3(uint8_t* header) override;
  int CheckHeaderVer() override;
  int GetUniqueSensorID(char* text) override;
  // Unlock and mass erase through the boot-strap loader, which stays active
  // for DownloadBootdata.
  int ClearISPBootdata() override;
  // Programs and verifies a firmware file, then starts the application.
  int DownloadBootdata(const char* path) override;
  int DumpBootdata() override;
  int GetOSPProfile(uint8_t* record) override;
  int SetOSPProfile(KyOSPProfileRecord record) override;
  int CheckOSPProfile() override;
  int UVC_AP1302_I2C_Read(uint16_t reg, uint16_t* value) override;
  int UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) override;
  int SetOSPProfileConfig(uint8_t flag, const char* json) override;
  int SetAutoExposureMode(int mode) override;

  // 1 enters the microcontroller's boot-strap loader, 0 returns to the
  // application; always 0, after 10 ms.
  int SetBSLMode(uint8_t mode);

 protected:
  OSPProfileFamily ProfileFamily() const override { return OSPProfileFamily::PAXS; }
  const LegacyIspRow* IspRow(LegacyControl control) const override { return PaxsIspRow(control); }
  LegacyIspEngine& IspEngine() override { return engine_; }

 private:
  // One loader command with its refusal lines; 0 or -1.
  int LoaderCommand(std::span<const uint8_t> core, const char* refused, const char* bad);
  // Programs an image; "Program ..." lines on a refusal.
  int ProgramImage(uint32_t address, std::span<const uint8_t> image);
  // One verification request; checkCrc false takes any CRC of a good reply.
  int VerifyImage(uint32_t address, std::span<const uint8_t> image, bool checkCrc);

  PaxsIspEngine engine_{*this};
};
