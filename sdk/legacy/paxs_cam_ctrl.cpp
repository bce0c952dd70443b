#include "legacy/paxs_cam_ctrl.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/control/extension_unit_command.h"
#include "core/logging/ky_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"

namespace {

constexpr uint16_t kHeaderRegister = 0x4000;
constexpr uint16_t kFirmwareVersionRegister = 0x3000;
// The microcontroller's 16-bit register window behind a 4-byte tunnel address.
constexpr uint32_t kRegisterWindow = 0xF0000000;
constexpr int kAutoGainMode = 9;
constexpr std::array<uint8_t, 4> kAutoGainUsbFirmware{24, 7, 3, 1};
constexpr std::array<uint8_t, 4> kAutoGainModuleFirmware{24, 7, 1, 1};

}  // namespace

int PaxsCamCtrl::GetBootdataHeader(uint8_t*) { return -1; }

int PaxsCamCtrl::GetBootdataHeaderV3(uint8_t* header) {
  if (header == nullptr) return -1;
  std::array<uint8_t, kKxHeaderV3Size> bytes{};
  if (GenI2CRead(EepromAddress(), 2, kHeaderRegister, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0)
    return -1;
  std::memcpy(header, bytes.data(), bytes.size());
  return 0;
}

int PaxsCamCtrl::CheckHeaderVer() { return CheckHeaderVerAt(kHeaderRegister); }

int PaxsCamCtrl::UVC_AP1302_I2C_Read(uint16_t reg, uint16_t* value) {
  if (value == nullptr) return -1;
  std::array<uint8_t, 2> bytes{};
  bool setFailed = false;
  int result = TunnelRead(IspAddress(), 4, kRegisterWindow | reg, 2, bytes.data(), setFailed);
  if (setFailed) {
    KY_ERROR("I2C Set Address Fail! AddrReg=%04x", reg);
    return -1;
  }
  if (result == 0) *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return result;
}

int PaxsCamCtrl::UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) {
  const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  return GenI2CWrite(IspAddress(), 4, kRegisterWindow | reg, 2, bytes.data());
}

int PaxsCamCtrl::GetUniqueSensorID(char* text) {
  if (text == nullptr) return -1;
  if (CheckHeaderVer() != 3) return 0;
  KY_DEBUG("Check Header V3 SUCCESS!");
  std::array<uint8_t, kKxHeaderV3Size> bytes{};
  if (GetBootdataHeaderV3(bytes.data()) != 0) return -1;
  const std::optional<KxHeaderV3> header = ParseKxHeaderV3(bytes);
  if (!header || header->FixChecksum == 0xFFFF) {
    KY_DEBUG("Check Header V3 Fix Checksum Fail: fix_checksum = 0x%04x!", header ? header->FixChecksum : 0xFFFF);
    return -1;
  }
  std::snprintf(text, 64, "%s", SensorFuseIdText(*header).c_str());
  KY_DEBUG("Get Header V3 Fuse ID: %s", text);
  return 0;
}

int PaxsCamCtrl::SetAutoExposureMode(int mode) {
  if (mode == kAutoGainMode) {
    std::array<uint8_t, 4> usb{};
    // An unreadable USB version does not stop the mode; the module's does.
    if (ReadUsbFirmwareVersion(usb.data()) == 0 && usb < kAutoGainUsbFirmware) {
      KY_ERROR("UVC version not support AE mode AUTO_GAIN");
      return -1;
    }
    std::array<uint8_t, 4> module{};
    if (GenI2CRead(EepromAddress(), 2, kFirmwareVersionRegister, 4, module.data()) != 0) module.fill(0);
    if (module < kAutoGainModuleFirmware) {
      KY_ERROR("PAXS version not support AE mode AUTO_GAIN");
      return -1;
    }
  }
  return CamCtrl::SetAutoExposureMode(mode);
}

int PaxsCamCtrl::SetBSLMode(uint8_t mode) {
  uint8_t byte = mode;
  if (mode == 1) {
    if (ExtensionUnitSet(XU_BSL_MODE, &byte, XU_COMMAND_LENGTH) == S_OK) {
      KY_DEBUG("PAXS go to BSL Mode");
    } else {
      KY_ERROR("PAXS go to BSL Mode fail");
    }
  } else if (mode == 0) {
    if (ExtensionUnitSet(XU_BSL_MODE, &byte, XU_COMMAND_LENGTH) == S_OK) {
      KY_DEBUG("PAXS go to Application Mode");
    } else {
      KY_ERROR("PAXS go to Application Mode fail");
    }
  } else {
    KY_ERROR("Do not support this mode: %d", mode);
  }
  SdkSleep(std::chrono::milliseconds(10));
  return 0;
}
