/*
 * PaxsCamCtrl drives a module whose microcontroller holds the boot-data header, firmware version
 * and profile record at 2-byte register addresses. ISP registers are reached through a 4-byte
 * tunnel window. Firmware is changed through a bootloader session, and DownloadBootdata never
 * enters loader mode itself. ClearISPBootdata switches the module into loader mode, unlocks it
 * with the configured password and mass-erases it. DownloadBootdata then programs and verifies the
 * control image, programs and verifies the boot-data image, and only then returns the module to
 * application mode. Dumping the boot data and writing a profile always fail here.
 */
#include "legacy/paxs_cam_ctrl.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/control/extension_unit_command.h"
#include "core/logging/ky_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/bsl_password.h"
#include "firmware/osp_profile_record.h"
#include "firmware/paxs_firmware_file.h"
#include "legacy/bootdata_file_load.h"

namespace {

// The version-3 header is read from this register of the module's address space.
constexpr uint16_t kHeaderRegister = 0x4000;
constexpr uint16_t kFirmwareVersionRegister = 0x3000;
// The microcontroller's 16-bit register window behind a 4-byte tunnel address.
constexpr uint32_t kRegisterWindow = 0xF0000000;
constexpr uint16_t kProfileRegister = 0x4100;
// Boot data is verified in 64 KiB blocks. An image of 0x25000 bytes is checked as 0x10000, 0x10000
// and 0x5000.
constexpr uint32_t kVerifyBlock = 0x10000;
constexpr size_t kOlderRecordSize = sizeof(KyOSPProfileRecord);
constexpr int kAutoGainMode = 9;
// Compared element by element through std::array's operator<.
constexpr std::array<uint8_t, 4> kAutoGainUsbFirmware{24, 7, 3, 1};
constexpr std::array<uint8_t, 4> kAutoGainModuleFirmware{24, 7, 1, 1};

}  // namespace

int PaxsCamCtrl::GetPAXSFirmwareVersion(char* text) {
  if (text == nullptr) return -1;
  std::array<uint8_t, 4> version{};
  if (GenI2CRead(EepromAddress(), 2, kFirmwareVersionRegister, 4, version.data()) != 0) {
    KY_ERROR("Get PAXS Version Fail!");
    return -1;
  }
  std::snprintf(text, 16, "%02d.%02d.%02d.%02d", version[0], version[1], version[2], version[3]);
  KY_TRACE("Get PAXS Version SUCCESS! version=%s", text);
  return 0;
}

// Only the version-3 header is supported here, so the version-2 read always fails.
int PaxsCamCtrl::GetBootdataHeader(uint8_t*) { return -1; }

int PaxsCamCtrl::GetBootdataHeaderV3(uint8_t* header) {
  if (header == nullptr) return -1;
  std::array<uint8_t, kKxHeaderV3Size> bytes{};
  // The whole version-3 header is read, and `header` is filled only on success.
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
  // Register 0x2014 is tunnelled as 0xF0002014. setFailed marks a failure to set the address,
  // which is reported apart from a failed read.
  int result = TunnelRead(IspAddress(), 4, kRegisterWindow | reg, 2, bytes.data(), setFailed);
  if (setFailed) {
    KY_ERROR("I2C Set Address Fail! AddrReg=%04x", reg);
    return -1;
  }
  // *value is set only when the read succeeded; otherwise the tunnel's result is returned as is.
  if (result == 0) *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return result;
}

int PaxsCamCtrl::UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) {
  const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  // The value is sent big-endian through the same 4-byte window.
  return GenI2CWrite(IspAddress(), 4, kRegisterWindow | reg, 2, bytes.data());
}

int PaxsCamCtrl::GetUniqueSensorID(char* text) {
  if (text == nullptr) return -1;
  // Only a header that reads but is not version 3 leaves the text as it is with 0.
  const int version = CheckHeaderVer();
  if (version < 0) return -1;
  if (version != 3) return 0;
  KY_DEBUG("Check Header V3 SUCCESS!");
  std::array<uint8_t, kKxHeaderV3Size> bytes{};
  if (GetBootdataHeaderV3(bytes.data()) != 0) return -1;
  const std::optional<KxHeaderV3> header = ParseKxHeaderV3(bytes);
  // A missing or unsealed header fails outright. Unlike PaxiCamCtrl, there is no fallback to
  // reading the sensor.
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

// Returns 0 whether the switch worked or the mode is unsupported; failures are only logged. Every
// call, including an unsupported mode, ends with a 10 ms pause.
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

// Each command gets its own session. NotSent and Refused log the ack status under `refused`; any
// other outcome that is not ok logs `bad`.
int PaxsCamCtrl::LoaderCommand(std::span<const uint8_t> core, const char* refused, const char* bad) {
  BslSession session(Bus(), EepromAddress());
  const BslOutcome outcome = session.Command(core);
  if (outcome.kind == BslOutcome::Kind::NotSent || outcome.kind == BslOutcome::Kind::Refused) {
    KY_ERROR("%s: status = 0x%02x!", refused, outcome.ack);
    return -1;
  }
  if (!outcome.ok()) {
    KY_ERROR("%s", bad);
    return -1;
  }
  return 0;
}

int PaxsCamCtrl::ClearISPBootdata() {
  // A malformed password setting stops us before the module sees anything.
  const std::optional<BslPassword> password = LoadBslPassword();
  if (!password) return -1;
  SetBSLMode(1);
  // A one-second wait after entering loader mode, before the unlock. The erase is sent only if the
  // unlock succeeded.
  SdkSleep(std::chrono::milliseconds(1000));
  if (LoaderCommand(BslUnlockCore(*password), "Unlock Flash Fail", "Unlock Error") != 0) return -1;
  KY_DEBUG("Unlocked Flash");
  const std::array<uint8_t, 1> erase{kBslMassErase};
  if (LoaderCommand(erase, "Mass Erase Flash Fail", "Mass Erase Error") != 0) return -1;
  KY_DEBUG("Mass Erased Flash");
  return 0;
}

// A failed program reports the address from the outcome where it stopped.
int PaxsCamCtrl::ProgramImage(uint32_t address, std::span<const uint8_t> image) {
  BslSession session(Bus(), EepromAddress());
  const BslOutcome outcome = session.Program(address, image, {});
  if (outcome.kind == BslOutcome::Kind::NotSent || outcome.kind == BslOutcome::Kind::Refused) {
    KY_ERROR("Program Flash Fail: status = 0x%02x!", outcome.ack);
    return -1;
  }
  if (!outcome.ok()) {
    KY_ERROR("Program Error: address = 0x%08x", outcome.address);
    return -1;
  }
  return 0;
}

// With checkCrc false, a CRC mismatch counts as success; a bad reply or a refusal never does.
int PaxsCamCtrl::VerifyImage(uint32_t address, std::span<const uint8_t> image, bool checkCrc) {
  BslSession session(Bus(), EepromAddress());
  const BslOutcome outcome = session.Verify(address, image);
  switch (outcome.kind) {
    case BslOutcome::Kind::Ok: break;
    case BslOutcome::Kind::NotSent:
    case BslOutcome::Kind::Refused:
      KY_ERROR("Verification Flash Fail: status = 0x%02x!", outcome.ack);
      return -1;
    case BslOutcome::Kind::BadReply:
      KY_ERROR("Verification Error");
      return -1;
    case BslOutcome::Kind::CrcDiffers:
      if (!checkCrc) break;
      KY_ERROR("Verification Fail");
      // The expected CRC is logged low byte first, matching reply bytes 4 to 7.
      KY_ERROR("bin CRC: 0x%02X,0x%02X,0x%02X,0x%02X", outcome.expectedCrc & 0xFF, (outcome.expectedCrc >> 8) & 0xFF,
               (outcome.expectedCrc >> 16) & 0xFF, outcome.expectedCrc >> 24);
      KY_ERROR("memory CRC: 0x%02X,0x%02X,0x%02X,0x%02X", outcome.reply[4], outcome.reply[5], outcome.reply[6],
               outcome.reply[7]);
      return -1;
  }
  return 0;
}

int PaxsCamCtrl::DownloadBootdata(const char* path) {
  PaxsFirmwareFile file;
  const auto refused = [path](PaxsFirmwareFile::Status status) {
    if (status == PaxsFirmwareFile::Status::LargerThanLimit) {
      KY_ERROR("Firmware file is larger than %u bytes", static_cast<unsigned>(kPaxsFirmwareFileLimit));
    } else if (status == PaxsFirmwareFile::Status::NoControlImage) {
      // Erased already: success would hide a module left without firmware.
      KY_ERROR("Firmware file %s has no control image", path);
    } else if (status == PaxsFirmwareFile::Status::BootdataShorterThanHeader) {
      KY_ERROR("Firmware file %s has a boot-data image shorter than its %u-byte header", path,
               static_cast<unsigned>(kKxHeaderV3Size));
    } else if (status == PaxsFirmwareFile::Status::BootdataWithoutHeader) {
      KY_ERROR("Firmware file %s has a boot-data image that does not begin with a version-3 header", path);
    } else if (status == PaxsFirmwareFile::Status::BootdataContentOutsideImage) {
      KY_ERROR("Firmware file %s has a boot-data image that ends before the end of the content its header names",
               path);
    } else {
      // The lengths would have us send and check bytes from past the file's end.
      KY_ERROR("Firmware file is shorter than its info block and image lengths");
    }
  };
  // A refused file returns -1 before anything is sent to the loader.
  if (!LoadBootdataFile(file, path, LEGACY_CALLER, refused)) return -1;
  const BinInfo& info = file.Info();
  KY_DEBUG("Bin Version: %02d.%02d.%02d.%02d", info.BinVersion[0], info.BinVersion[1], info.BinVersion[2],
           info.BinVersion[3]);
  KY_DEBUG("Control Addr: 0x%08x, Len: 0x%08x", info.ControlAddr, info.ControlLen);
  KY_DEBUG("Bootdata Addr: 0x%08x, Len: 0x%08x", info.BootdataAddr, info.BootdataLen);

  const auto control = file.ControlImage();
  // The control image is programmed and verified before the boot data is touched.
  if (ProgramImage(info.ControlAddr, control) != 0) return -1;
  KY_DEBUG("Flashed Control Part");
  KY_INFO("start verification control");
  // The first request wakes the loader's checker; its reply must already be
  // a verification reply, the second one's CRC decides.
  if (VerifyImage(info.ControlAddr, control, false) != 0 || VerifyImage(info.ControlAddr, control, true) != 0) {
    return -1;
  }
  KY_DEBUG("Verification Flash");

  const auto bootdata = file.BootdataImage();
  if (ProgramImage(info.BootdataAddr, bootdata) != 0) return -1;
  KY_DEBUG("Flashed Bootdata Part");
  KY_INFO("start verification bootdata");
  // Each block is verified at BootdataAddr plus its offset, and the first mismatch stops the
  // download.
  for (size_t offset = 0; offset < bootdata.size(); offset += kVerifyBlock) {
    const size_t block = std::min<size_t>(kVerifyBlock, bootdata.size() - offset);
    if (VerifyImage(static_cast<uint32_t>(info.BootdataAddr + offset), bootdata.subspan(offset, block), true) != 0) {
      return -1;
    }
  }
  KY_DEBUG("Verification Flashed Bootdata Part");
  // The module returns to application mode only here. Any failure above returns -1 and leaves it
  // in loader mode.
  SetBSLMode(0);
  SdkSleep(std::chrono::milliseconds(300));
  return 0;
}

// There is no dump for this module, so the call always fails.
int PaxsCamCtrl::DumpBootdata() { return -1; }

// Returns the record's first byte at 0x4100 as the flag, 0–255. A header that reads but is not
// version 3 also gives 0.
int PaxsCamCtrl::CheckOSPProfile() {
  // A header that reads but is not version 3 has no record; one that cannot be read is a failure.
  const int version = CheckHeaderVer();
  if (version < 0) return -1;
  if (version != 3) return 0;
  uint8_t flag = 0;
  if (GenI2CRead(EepromAddress(), 2, kProfileRegister, 1, &flag) != 0) {
    KY_ERROR("Check Profile Fail!");
    return -1;
  }
  return flag;
}

int PaxsCamCtrl::GetOSPProfile(uint8_t* record) {
  if (record == nullptr) return -1;
  const int version = CheckHeaderVer();
  if (version < 0) return -1;
  if (version != 3) {
    KY_WARN("ISP profile only support header v3 or higher.");
    return 0;
  }
  OSPProfileRecord read;
  // A checksum mismatch only warns; the bytes are still copied out.
  if (GenI2CRead(EepromAddress(), 2, kProfileRegister, kOlderRecordSize, read.Data()) != 0) {
    KY_ERROR("Get profile from EEPROM fail");
    return -1;
  }
  if (!read.ChecksumMatches()) {
    KY_WARN("Profile checksum mismatch, [0x%04X] <-> [0x%04X]", read.ComputedChecksum(), read.StoredChecksum());
  }
  std::memcpy(record, read.Data(), kOlderRecordSize);
  return 0;
}

// Writing a profile always fails for this module.
int PaxsCamCtrl::SetOSPProfile(KyOSPProfileRecord) { return -1; }

// Always fails, so a profile document is never applied on this module.
int PaxsCamCtrl::SetOSPProfileConfig(uint8_t, const char*) { return -1; }
