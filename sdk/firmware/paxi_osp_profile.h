// The camera-held profile of a PAXI module (ZTI cameras): the record sits in
// the module EEPROM right behind the ISP boot content that the V3 header
// describes. The EEPROM's 128 KiB answer at two addresses, 64 KiB each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "firmware/osp_profile.h"

class PAXIOSPProfile : public OSPProfile {
 public:
  static constexpr uint8_t kUpperEepromAddress = 0x55;
  static constexpr uint64_t kEepromHalf = 0x10000;
  static constexpr uint64_t kEepromSize = 0x20000;

  PAXIOSPProfile(KxKyveroCamera& camera, FlagCommand sendFlag);

  int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) override;
  int GetOSPProfileFlag(int& flag) override;

 private:
  // ContentOffset + ContentLength of the module's V3 header; -1 when the
  // header cannot be read, kRecordInsideHeader (offset set) when that place
  // lies inside the header. The caller logs either under its own name.
  static constexpr int kRecordInsideHeader = -2;
  int ReadRecordOffset(uint64_t& offset);
  // Bytes from the EEPROM offset, a read per device when they cross 64 KiB;
  // -1 without reading when they do not lie wholly inside the EEPROM.
  int ReadEeprom(uint64_t offset, size_t length, uint8_t* out);
};
