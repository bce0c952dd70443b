// The camera-control object of modules with a microcontroller at 0x48: its
// register window through the I2C tunnel, the boot data in its flash.
#pragma once

#include "legacy/cam_ctrl.h"

class PaxsCamCtrl : public CamCtrl {
 public:
  static constexpr uint8_t kMcuAddress = 0x48;

  PaxsCamCtrl(uint8_t ispAddress = kMcuAddress, uint8_t eepromAddress = kMcuAddress)
      : CamCtrl(ispAddress, eepromAddress) {}

  int GetBootdataHeader(uint8_t* header) override;
  int GetBootdataHeaderV3(uint8_t* header) override;
  int CheckHeaderVer() override;
  int GetUniqueSensorID(char* text) override;
  int UVC_AP1302_I2C_Read(uint16_t reg, uint16_t* value) override;
  int UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) override;
  int SetAutoExposureMode(int mode) override;

  // 1 enters the microcontroller's boot-strap loader, 0 returns to the
  // application; always 0, after 10 ms.
  int SetBSLMode(uint8_t mode);

 protected:
  const LegacyIspRow* IspRow(LegacyControl control) const override { return PaxsIspRow(control); }
  LegacyIspEngine& IspEngine() override { return engine_; }

 private:
  PaxsIspEngine engine_{*this};
};
