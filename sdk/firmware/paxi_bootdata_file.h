// The PAXI sensor boot-data file: the image that is written from offset 0 into
// the sensor module's 128 KiB EEPROM, beginning with its boot-data header. The
// EEPROM answers at two I2C addresses, 64 KiB each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kx_header.h"

inline constexpr uint32_t kPaxiEepromSize = 0x20000;
inline constexpr uint8_t kPaxiEepromLowAddress = 0x54;   // offsets 0x0000 to 0xFFFF
inline constexpr uint8_t kPaxiEepromHighAddress = 0x55;  // offsets 0x10000 to 0x1FFFF

// Where one EEPROM offset is reached: I2C address and 16-bit register.
struct PaxiEepromLocation {
  uint8_t address;
  uint16_t reg;

  bool operator==(const PaxiEepromLocation&) const = default;
};

class PaxiBootdataFile {
 public:
  enum class Status {
    Ok,
    CannotOpen,
    LargerThanEeprom,  // the pages past 128 KiB would land on the start of the second half
    Empty,
    // Byte 0 is no header version this module reads (2 or 3): another
    // family's file, a USB-controller image, anything else.
    NoHeader,
    // Begins with version byte 3 but is shorter than a KxHeaderV3.
    ShorterThanHeader,
    // Begins with version byte 2 but is shorter than a KxHeaderV2.
    ShorterThanHeaderV2,
    // Its header's content (ContentOffset + ContentLength) ends past the file's end.
    ContentOutsideFile,
    // Its header's content begins inside the header itself: the camera-held
    // profile record behind that content would be written over the header.
    ContentInsideHeader,
    // A PAXS sensor firmware file, whole or cut, whose version bytes happen
    // to begin like a header: the other family's file, not a boot-data image.
    PaxsFile
  };

  // Device and register of an EEPROM offset; empty past the EEPROM's end.
  static std::optional<PaxiEepromLocation> Locate(uint32_t offset);

  // Reads the whole file (a narrow Windows path) and checks it.
  Status Load(const std::string& path);
  // Takes the file's whole content and checks it: it must begin with a
  // whole version-2 or version-3 header, since the module boots from the
  // bytes at offset 0, and hold the content that header names, past the
  // header. Bytes after the content are allowed. On failure the object stays
  // empty.
  Status Parse(std::vector<uint8_t> content);

  bool IsValid() const { return valid_; }
  std::span<const uint8_t> Content() const { return content_; }
  // Byte 0 of the image; empty for an empty image.
  std::optional<uint8_t> HeaderVersion() const;
  std::optional<KxHeaderV2> HeaderV2() const;
  std::optional<KxHeaderV3> HeaderV3() const;

 private:
  std::vector<uint8_t> content_;
  bool valid_ = false;
};
