/*
 * PaxiCamCtrl drives a module whose AP1302 registers are reached through extension-unit packets
 * and whose boot data lives in an EEPROM. Register reads and writes feed auto-gain exposure, the
 * sensor id read-out, and the profile-record fields. DownloadBootdata writes the image, re-reads
 * the header version and, for version 3, calls CompleteHeaderV3. CompleteHeaderV3 reads the id
 * from the sensor, writes it into the header, then writes the header checksums. The profile
 * methods first require a version-3 header, then place the record with ProfileOffset. Multi-step
 * sequences are held under TransactionMutex, and ReadSensorUniqueId leaves its words in
 * sensorUniqueId_.
 */
#include "legacy/paxi_cam_ctrl.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <span>

#include "core/control/extension_unit_command.h"
#include "core/isp/kx_ap1302.h"
#include "core/logging/ky_logger.h"
#include "core/util/file_replacement.h"
#include "core/util/sdk_sleep.h"
#include "firmware/boot_data_header.h"
#include "firmware/osp_profile_record.h"
#include "firmware/paxi_bootdata_file.h"
#include "firmware/paxi_eeprom.h"
#include "legacy/bootdata_file_load.h"
#include "legacy/older_profile_document.h"

namespace {

// The header starts at EEPROM address 0, read with a 2-byte register address.
constexpr uint16_t kHeaderRegister = 0x0000;
constexpr uint16_t kExposureModeRegister = 0x5002;
constexpr uint16_t kMaxFpsRegister = 0x2020;
// Compared with the requested mode in SetAutoExposureMode, and with the low nibble of register
// 0x5002 in SetMaxFPS.
constexpr int kAutoGainMode = 9;
constexpr std::array<uint8_t, 4> kAutoGainUsbFirmware{24, 7, 3, 1};
constexpr uint32_t kMicrosecondsPerSecond = 1000000;

// Chip-id polls 10 ms apart, so at most about 490 ms of waiting before going on regardless.
constexpr int kIspIdReads = 49;
constexpr size_t kOlderRecordSize = sizeof(KyOSPProfileRecord);
constexpr const char* kDumpFileName = "bootdata.bin";
// Status polls after the wake command, 5 ms apart.
constexpr int kWakeReads = 9;

// Reads `size` bytes at register 0 and copies them to `header` only when the read succeeded. It
// returns -1 for a null buffer or a failed read.
int ReadHeader(CamCtrl& control, uint8_t* header, uint16_t size) {
  if (header == nullptr) return -1;
  std::array<uint8_t, kKxHeaderV2Size> bytes{};
  // A header that could not be read is no header, not one of zeros.
  if (control.GenI2CRead(control.EepromAddress(), 2, kHeaderRegister, size, bytes.data()) != 0) return -1;
  std::memcpy(header, bytes.data(), size);
  return 0;
}

}  // namespace

// This module has no such version, so the call always fails.
int PaxiCamCtrl::GetPAXSFirmwareVersion(char*) { return -1; }

int PaxiCamCtrl::GetBootdataHeader(uint8_t* header) {
  return ReadHeader(*this, header, static_cast<uint16_t>(kKxHeaderV2Size));
}

int PaxiCamCtrl::GetBootdataHeaderV3(uint8_t* header) {
  return ReadHeader(*this, header, static_cast<uint16_t>(kKxHeaderV3Size));
}

// The base helper reads the version from the header at EEPROM address 0.
int PaxiCamCtrl::CheckHeaderVer() { return CheckHeaderVerAt(kHeaderRegister); }

int PaxiCamCtrl::UVC_AP1302_I2C_Read(uint16_t reg, uint16_t* value) {
  if (value == nullptr) return -1;
  // The packet is command byte, register high byte, register low byte, then two value bytes left
  // zero for the device to fill.
  std::array<uint8_t, XU_ISP_REGISTER_LENGTH> packet{XU_ISP_REGISTER_READ, static_cast<uint8_t>(reg >> 8),
                                                     static_cast<uint8_t>(reg & 0xFF), 0, 0};
  // Set selects the register and Get returns its value, so the pair must not interleave with
  // another transaction.
  std::lock_guard lock(TransactionMutex());
  // If either half fails, *value is left untouched.
  if (ExtensionUnitSet(XU_ISP_REGISTER, packet.data(), XU_ISP_REGISTER_LENGTH) != S_OK ||
      ExtensionUnitGet(XU_ISP_REGISTER, packet.data(), XU_ISP_REGISTER_LENGTH) != S_OK) {
    KY_ERROR("I2C Set Address Fail! AddrReg=%04x", reg);
    return -1;
  }
  *value = static_cast<uint16_t>(packet[XU_ISP_REGISTER_VALUE_OFFSET] * 256 + packet[XU_ISP_REGISTER_VALUE_OFFSET + 1]);
  KY_TRACE("I2C Read: Addr=0x%04x, Data=%04x", reg, *value);
  return 0;
}

// A single Set carries register and value: reg 0x500C with value 0x000F sends {WRITE, 0x50, 0x0C,
// 0x00, 0x0F}.
int PaxiCamCtrl::UVC_AP1302_I2C_Write(uint16_t reg, uint16_t value) {
  std::array<uint8_t, XU_ISP_REGISTER_LENGTH> packet{XU_ISP_REGISTER_WRITE, static_cast<uint8_t>(reg >> 8),
                                                     static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>(value >> 8),
                                                     static_cast<uint8_t>(value & 0xFF)};
  if (ExtensionUnitSet(XU_ISP_REGISTER, packet.data(), XU_ISP_REGISTER_LENGTH) != S_OK) {
    KY_ERROR("I2C Write Fail! AddrReg=%04x, Data=%04x", reg, value);
    return -1;
  }
  KY_TRACE("I2C Write SUCCESS! AddrReg=%04x, Data=%04x", reg, value);
  return 0;
}

int PaxiCamCtrl::WriteFrameExposure(uint8_t fps) {
  if (fps == 0) {
    KY_ERROR("Frame rate is 0: no frame time to set the exposure from.");
    return -1;
  }
  // 30 fps gives 33333 µs, which is high word 0x0000 and low word 0x8235. 1 fps gives 1000000,
  // which is 0x000F and 0x4240.
  const uint32_t frameTime = kMicrosecondsPerSecond / fps;
  // The high word goes first; the low word is not written if that fails.
  if (UVC_AP1302_I2C_Write(0x500C, static_cast<uint16_t>(frameTime >> 16)) != 0 ||
      UVC_AP1302_I2C_Write(0x500E, static_cast<uint16_t>(frameTime & 0xFFFF)) != 0) {
    return -1;
  }
  return 0;
}

int PaxiCamCtrl::SetAutoExposureMode(int mode) {
  KY_DEBUG("Set Auto Exposure Mode: %d", mode);
  // AUTO_GAIN needs USB firmware at least 24.7.3.1. The exposure is then set from the current max
  // frame rate before the base class switches the mode.
  if (mode == kAutoGainMode) {
    KY_DEBUG("Check UVC Version");
    std::array<uint8_t, 4> version{};
    if (ReadUsbFirmwareVersion(version.data()) != 0) {
      KY_ERROR("Get USB FW Ver Fail!");
      return -1;
    }
    KY_DEBUG("Get USB FW Ver: %02d.%02d.%02d.%02d", version[0], version[1], version[2], version[3]);
    if (version < kAutoGainUsbFirmware) {
      KY_DEBUG("UVC version not support AE mode AUTO_GAIN");
      return -1;
    }
    uint16_t fpsWord = 0;
    if (UVC_AP1302_I2C_Read(kMaxFpsRegister, &fpsWord) != 0) return -1;
    // The frame rate is the high byte of the register: 0x1E00 gives 30.
    if (WriteFrameExposure(static_cast<uint8_t>(fpsWord >> 8)) != 0) return -1;
  }
  // Every other mode goes straight to the base class.
  return CamCtrl::SetAutoExposureMode(mode);
}

int PaxiCamCtrl::SetMaxFPS(uint8_t fps) {
  uint16_t modeWord = 0;
  if (UVC_AP1302_I2C_Read(kExposureModeRegister, &modeWord) != 0) return -1;
  // Only while auto-gain is active is the exposure recomputed for the new rate. If that write
  // fails, the rate itself is not set.
  if ((modeWord & 0x0F) == kAutoGainMode && WriteFrameExposure(fps) != 0) return -1;
  return CamCtrl::SetMaxFPS(fps);
}

int PaxiCamCtrl::GetUniqueSensorID(char* text) {
  if (text == nullptr) return -1;
  // A header id is used only from a version-3 header that reads, parses, and has a fix checksum
  // other than 0xFFFF. Every other case falls through to the sensor.
  if (CheckHeaderVer() == 3) {
    KY_DEBUG("Check Header V3 SUCCESS!");
    std::array<uint8_t, kKxHeaderV3Size> bytes{};
    // Without a header the sensor still knows its id.
    if (GetBootdataHeaderV3(bytes.data()) == 0) {
      const std::optional<KxHeaderV3> header = ParseKxHeaderV3(bytes);
      const uint16_t fixChecksum = header ? header->FixChecksum : 0xFFFF;
      if (header && fixChecksum != 0xFFFF) {
        const std::string id = SensorFuseIdText(*header);
        // `text` must hold 64 bytes, and this bound cuts anything longer.
        std::snprintf(text, 64, "%s", id.c_str());
        KY_DEBUG("Get Header V3 Fuse ID: %s", text);
        return 0;
      }
      KY_DEBUG("Check Header V3 Fix Checksum Fail: fix_checksum = 0x%04x!", fixChecksum);
    }
  }
  return ReadSensorUniqueId(text);
}

int PaxiCamCtrl::ReadSensorUniqueId(char* text) {
  using std::chrono::milliseconds;
  // The fuse read-out it starts is read back as one sequence.
  std::lock_guard lock(TransactionMutex());
  KY_DEBUG("Continue to read UID from sensor...");
  uint16_t ispId = 0;
  // A failed poll only delays the next one. After 49 failures the read-out goes on anyway.
  for (int i = 0; i < kIspIdReads; ++i) {
    if (UVC_AP1302_I2C_Read(ap1302::kChipIdRegister, &ispId) == 0) {
      KY_DEBUG("Check ISP ID Success! ISP ID: 0x%04X", ispId);
      break;
    }
    SdkSleep(milliseconds(10));
  }

  uint16_t state = 0;
  // If the standby bit is set, the wake command is sent and the status is polled until the bit
  // clears or the polls run out. The code continues either way.
  UVC_AP1302_I2C_Read(ap1302::kStateRegister, &state);
  if ((state & ap1302::kStandbyBit) != 0) {
    UVC_AP1302_I2C_Write(ap1302::kStateRegister, ap1302::kWakeCommand);
    int reads = 0;
    bool awake = false;
    while (reads < kWakeReads && !awake) {
      UVC_AP1302_I2C_Read(ap1302::kStateRegister, &state);
      ++reads;
      awake = (state & ap1302::kStandbyBit) == 0;
      if (!awake) SdkSleep(milliseconds(5));
    }
    if (awake) {
      KY_DEBUG("Wake Sensor Up Success! retry count = %d, Status=0x%04X", reads, state);
    } else {
      KY_ERROR("Wake Sensor Up Fail! retry count = %d, Status=0x%04X", reads + 1, state);
    }
  } else {
    KY_DEBUG("Sensor is working");
  }
  // This 500 ms pause comes before any sensor register access, whether or not a wake was needed.
  SdkSleep(milliseconds(500));

  // The first sensor id whose chip-id read succeeds with a nonzero value is used. Ids that fail
  // are skipped, and -1 follows only when none answers.
  for (uint16_t sensorId : ap1302::kSensorIds) {
    uint16_t chipId = 0;
    if (AdvReadSensorRegister(sensorId, ap1302::kSensorChipIdRegister, &chipId) != 0 || chipId == 0) continue;
    KY_DEBUG("AdvReadSensorRegister Success. Sensor ID=0x%04x", chipId);
    const uint16_t fuseBase = ap1302::FuseBase(chipId);
    // Without the read-out started the fuse registers hold something else,
    // which would pass for the id and be sealed into the header.
    for (const ap1302::RegisterValue& load :
         {ap1302::RegisterValue{ap1302::kSensorOtpRecordRegister, ap1302::kSensorOtpRecordValue},
          ap1302::RegisterValue{ap1302::kSensorOtpControlRegister, ap1302::kSensorOtpControlValue}}) {
      if (AdvWriteSensorRegister(sensorId, load.reg, load.value) != 0) {
        KY_ERROR("AdvWriteSensorRegister Fail! Sensor Reg=0x%04x, Data=0x%04x", load.reg, load.value);
        return -1;
      }
    }
    // This pause sits between starting the OTP read-out and reading the fuse words.
    SdkSleep(milliseconds(500));
    // Eight words are read at fuseBase, fuseBase+2 … fuseBase+14 and stored in reverse, so the
    // word read first lands in sensorUniqueId_[7]. One failed read aborts with -1.
    for (int j = 0; j < 8; ++j) {
      uint16_t word = 0;
      if (AdvReadSensorRegister(sensorId, static_cast<uint16_t>(fuseBase + 2 * j), &word) != 0) {
        KY_ERROR("AdvReadSensorRegister Fail! Read FuseID[%d] Fail", j);
        return -1;
      }
      sensorUniqueId_[7 - j] = word;
      KY_DEBUG("AdvReadSensorRegister Success. FuseID[%d]=0x%04x", j, word);
    }
    char id[33] = {};
    // Each word becomes four uppercase hex digits, giving 32 characters. sensorUniqueId_[0] =
    // 0x00AB starts the text with "00AB". Each snprintf's terminator is overwritten by the next
    // word.
    for (int k = 0; k < 8; ++k) std::snprintf(id + 4 * k, 5, "%04X", sensorUniqueId_[k]);
    std::snprintf(text, 64, "%s", id);
    KY_DEBUG("GetUniqueSensorID Success! Sensor UID = %s", text);
    return 0;
  }
  // No listed sensor returned a usable chip id.
  KY_ERROR("Check Sensor SID Fail!");
  return -1;
}

int PaxiCamCtrl::ClearISPBootdata() {
  if (ErasePaxiEeprom(Bus(), EepromAddress()) != 0) {
    KY_ERROR("Clear Bootdata Fail!");
    return -1;
  }
  return 0;
}

int PaxiCamCtrl::DownloadBootdata(const char* path) {
  PaxiBootdataFile file;
  // Handed to LoadBootdataFile, this maps each refusal status to its log line.
  const auto refused = [path](PaxiBootdataFile::Status status) {
    if (status == PaxiBootdataFile::Status::Empty) {
      KY_ERROR("Bootdata file is empty");
    } else if (status == PaxiBootdataFile::Status::NoHeader) {
      // The module boots from offset 0: another family's file would be written whole.
      KY_ERROR("Bootdata file %s does not begin with a boot-data header of version 2 or 3", path);
    } else if (status == PaxiBootdataFile::Status::ShorterThanHeader) {
      KY_ERROR("Bootdata file %s is shorter than its %u-byte header", path, static_cast<unsigned>(kKxHeaderV3Size));
    } else if (status == PaxiBootdataFile::Status::ShorterThanHeaderV2) {
      KY_ERROR("Bootdata file %s is shorter than its %u-byte header", path, static_cast<unsigned>(kKxHeaderV2Size));
    } else if (status == PaxiBootdataFile::Status::ContentOutsideFile) {
      // Written as it is, a cut image would leave the module half written.
      KY_ERROR("Bootdata file %s ends before the end of the content its header names", path);
    } else if (status == PaxiBootdataFile::Status::ContentInsideHeader) {
      // The camera-held profile record behind the content would land on the header.
      KY_ERROR("Bootdata file %s names content that begins inside its own header", path);
    } else if (status == PaxiBootdataFile::Status::PaxsFile) {
      KY_ERROR("Bootdata file %s is a PAXS sensor firmware file, not a boot-data image", path);
    } else {
      // Pages past 128 KiB would land on the start of the image.
      KY_ERROR("Bootdata file does not fit the EEPROM of %u bytes", static_cast<unsigned>(kPaxiEepromSize));
    }
  };
  // A refused file returns -1 before anything is written to the EEPROM.
  if (!LoadBootdataFile(file, path, LEGACY_CALLER, refused)) return -1;
  const auto content = file.Content();
  std::printf("Bootdata size: %zd\n", static_cast<std::ptrdiff_t>(content.size()));
  // The whole content is written from the start of the EEPROM, with an empty progress callback.
  if (WritePaxiImage(Bus(), EepromAddress(), content, {}) != 0) {
    KY_ERROR("Download Bootdata Fail!");
    return -1;
  }
  // A header that cannot be read back is no completed download.
  const int version = CheckHeaderVer();
  // A version-2 header is complete as written. A version-3 header still needs its id and
  // checksums.
  if (version < 0 || (version == 3 && CompleteHeaderV3() != 0)) return -1;
  KY_DEBUG("DownloadBootdata Completed.");
  return 0;
}

int PaxiCamCtrl::CompleteHeaderV3() {
  // The id read is the id sealed: one transaction from the read to the checksums.
  std::lock_guard lock(TransactionMutex());
  // 64 bytes, the size ReadSensorUniqueId writes into.
  char id[64] = {};
  // From the sensor itself: the header just written may be sealed with
  // another module's id, which GetUniqueSensorID would hand back.
  if (ReadSensorUniqueId(id) != 0) {
    KY_ERROR("Get Unique Sensor ID Fail!");
    return -1;
  }
  KY_DEBUG("Get Unique Sensor ID: %s", id);
  // Checksums over a half-written id would seal a wrong header.
  if (WriteFuseIdText(Bus(), EepromAddress(), id, std::strlen(id)) != 0) {
    KY_ERROR("Write Unique Sensor ID Fail!");
    return -1;
  }
  // Short pause between writing the id and reading the header back.
  SdkSleep(std::chrono::milliseconds(10));

  std::array<uint8_t, kKxHeaderV3Size> bytes{};
  // Checksums over a header that could not be read would be wrong ones.
  if (GetBootdataHeaderV3(bytes.data()) != 0) {
    KY_ERROR("Get bootdata header fail");
    return -1;
  }
  std::string fuse;
  // Header bytes 5 through 20 are logged as 32 hex digits, to compare with the id just written.
  for (size_t i = 5; i < 21; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    fuse += hex;
  }
  KY_DEBUG("Get Header Fuse ID: %s", fuse.c_str());
  KY_DEBUG("Calculate CheckSum of Fixed Section...");
  HeaderV3Checksums checksums{};
  const auto fixWritten = [this](uint16_t fix) { KY_DEBUG("Fixed Checksum: 0x%04X", fix); };
  // Fills `checksums`; the callback logs the fixed-section checksum as it is written.
  if (WriteHeaderV3Checksums(Bus(), EepromAddress(), checksums, fixWritten) != 0) {
    KY_ERROR("Write Header Checksum Fail!");
    return -1;
  }
  KY_DEBUG("Total Checksum: 0x%04X", checksums.total);
  return 0;
}

// Reads the whole EEPROM page by page into bootdata.bin, relative to the working directory.
int PaxiCamCtrl::DumpBootdata() {
  // Written beside the file and put in its place only when whole: a dump that
  // fails (a camera without the EEPROM, one that leaves) keeps an earlier one.
  FileReplacement dump(kDumpFileName);
  if (!dump.Open()) {
    KY_ERROR("Open %s Fail!", kDumpFileName);
    return -1;
  }
  std::array<uint8_t, kPaxiEepromPageSize> page{};
  // Each iteration reads one page at `offset` and appends it. The first failing page stops the
  // dump.
  for (uint32_t offset = 0; offset < kPaxiEepromSize; offset += kPaxiEepromPageSize) {
    if (ReadPaxiEeprom(Bus(), EepromAddress(), offset, page.size(), page.data()) != 0) {
      KY_ERROR("Read Bootdata Fail! offset=0x%05x", offset);
      return -1;
    }
    if (!dump.Stream().write(reinterpret_cast<const char*>(page.data()), page.size())) {
      KY_ERROR("Write %s Fail!", kDumpFileName);
      return -1;
    }
  }
  if (!dump.Commit()) {
    KY_ERROR("Write %s Fail!", kDumpFileName);
    return -1;
  }
  return 0;
}

// The record sits right after the boot content. For example, ContentOffset 0x100 and ContentLength
// 0x2000 give 0x2100.
int PaxiCamCtrl::ProfileOffset(uint64_t& offset) {
  std::array<uint8_t, kKxHeaderV3Size> bytes{};
  const std::optional<KxHeaderV3> header =
      GetBootdataHeaderV3(bytes.data()) == 0 ? ParseKxHeaderV3(bytes) : std::nullopt;
  if (!header) {
    KY_ERROR("Get bootdata header fail");
    return -1;
  }
  // 64 bits: an erased header must not wrap back into the EEPROM.
  const uint64_t place = static_cast<uint64_t>(header->ContentOffset) + header->ContentLength;
  // A record placed inside the header would be written over it.
  if (place < kKxHeaderV3Size) {
    // `offset` is left untouched on every failure path.
    KY_ERROR("Profile record place 0x%04x lies inside the boot-data header", static_cast<unsigned>(place));
    return -1;
  }
  offset = place;
  return 0;
}

// Returns the record's first byte, 0–255, as the flag. A header that reads but is not version 3
// also returns 0, which callers cannot tell from a flag of 0.
int PaxiCamCtrl::CheckOSPProfile() {
  // A header that reads but is not version 3 has no record; one that cannot be read is a failure.
  const int version = CheckHeaderVer();
  if (version < 0) return -1;
  if (version != 3) return 0;
  uint64_t offset = 0;
  if (ProfileOffset(offset) != 0) return -1;
  uint8_t flag = 0;
  if (ReadPaxiEeprom(Bus(), EepromAddress(), offset, 1, &flag) != 0) {
    KY_ERROR("Check Profile Fail!");
    return -1;
  }
  return flag;
}

int PaxiCamCtrl::GetOSPProfile(uint8_t* record) {
  if (record == nullptr) return -1;
  const int version = CheckHeaderVer();
  if (version < 0) return -1;
  if (version != 3) {
    KY_WARN("ISP profile only support header v3 or higher.");
    return 0;
  }
  uint64_t offset = 0;
  if (ProfileOffset(offset) != 0) return -1;
  OSPProfileRecord read;
  // Only the first kOlderRecordSize bytes are read, the part the older record type holds.
  if (ReadPaxiEeprom(Bus(), EepromAddress(), offset, kOlderRecordSize, read.Data()) != 0) {
    KY_ERROR("Get profile from EEPROM fail");
    return -1;
  }
  // A mismatch only warns; the record is still copied out.
  if (!read.ChecksumMatches()) {
    KY_WARN("Profile checksum mismatch, [0x%04X] <-> [0x%04X]", read.ComputedChecksum(), read.StoredChecksum());
  }
  std::memcpy(record, read.Data(), kOlderRecordSize);
  return 0;
}

// Unlike GetOSPProfile, a record whose stored checksum does not match its computed one is refused
// before any write.
int PaxiCamCtrl::SetOSPProfile(KyOSPProfileRecord record) {
  const int version = CheckHeaderVer();
  if (version < 0) return -1;
  if (version != 3) {
    KY_WARN("ISP profile only support header v3 or higher.");
    return 0;
  }
  uint64_t offset = 0;
  if (ProfileOffset(offset) != 0) return -1;
  OSPProfileRecord given;
  std::memcpy(given.Data(), record.data, kOlderRecordSize);
  if (!given.ChecksumMatches()) {
    KY_ERROR("profile checksum mismatch, [0x%04X] <-> [0x%04X]", given.ComputedChecksum(), given.StoredChecksum());
    return -1;
  }
  // The caller's bytes are written; `given` served only for the checksum check.
  if (WritePaxiEeprom(Bus(), EepromAddress(), offset, std::span<const uint8_t>(record.data, kOlderRecordSize)) != 0) {
    KY_ERROR("Set profile to EEPROM fail");
    return -1;
  }
  return 0;
}

int PaxiCamCtrl::SetOSPProfileConfig(uint8_t flag, const char* json) {
  OSPProfileRecord record;
  std::string error;
  if (json == nullptr) {
    error = "no document";
  }
  // The document supplies flag, length, format and ISP values. A null document is reported as "no
  // document".
  if (json == nullptr || !OlderProfileRecordFromJson(json, flag, record, error)) {
    KY_ERROR("Set ProfileSetting Fail!. %s", error.c_str());
    return -1;
  }
  // The fields a document does not carry come from the ISP as it runs now.
  const auto read = [this](uint16_t reg, uint16_t& value) { return UVC_AP1302_I2C_Read(reg, &value) == 0; };
  // Little-endian: 0x1234 is stored as 0x34 then 0x12.
  const auto put16 = [&record](size_t at, uint16_t value) {
    record.Data()[at] = static_cast<uint8_t>(value);
    record.Data()[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // Two 16-bit register words become one little-endian 32-bit field, low word first. High 0x0001
  // and low 0x86A0 (100000) store A0 86 01 00.
  const auto put32 = [&](size_t at, uint16_t high, uint16_t low) {
    put16(at, low);
    put16(at + 2, high);
  };
  uint16_t mode = 0, throughput = 0, minHigh = 0, minLow = 0, maxHigh = 0, maxLow = 0, reg2030 = 0, zoomType = 0,
           reg1186 = 0;
  // All nine registers are read before anything is written. Any failure returns -1 with nothing
  // saved, logged only by the read itself.
  if (!read(0x2014, mode) || !read(0x6132, throughput) || !read(0x2024, minHigh) || !read(0x2026, minLow) ||
      !read(0x2028, maxHigh) || !read(0x202A, maxLow) || !read(0x2030, reg2030) || !read(0x1012, zoomType) ||
      !read(0x1186, reg1186)) {
    return -1;
  }
  // Only the low nibble of the mode register is kept.
  record.Data()[OSPProfileRecord::kIspMode] = static_cast<uint8_t>(mode & 0x0F);
  // Stored shifted right by 6: a register value of 0x1000 is stored as 0x40.
  put16(OSPProfileRecord::kThroughput, static_cast<uint16_t>(throughput >> 6));
  put32(OSPProfileRecord::kExposureMinTime, minHigh, minLow);
  put32(OSPProfileRecord::kExposureMaxTime, maxHigh, maxLow);
  put16(OSPProfileRecord::kIsp2030, reg2030);
  put16(OSPProfileRecord::kDigitalZoomType, zoomType);
  put16(OSPProfileRecord::kIsp1186, reg1186);
  // The checksum goes last, after every field is in place. Computing it earlier would seal stale
  // bytes that SetOSPProfile would then reject.
  put16(OSPProfileRecord::kChecksum, static_cast<uint16_t>(record.ComputedChecksum()));

  // SetOSPProfile checks the header version and this checksum again before writing.
  KyOSPProfileRecord older{};
  std::memcpy(older.data, record.Data(), sizeof older.data);
  if (SetOSPProfile(older) != 0) {
    KY_ERROR("Save ProfileSetting Fail!.");
    return -1;
  }
  return 0;
}
