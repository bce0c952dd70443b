// The USB controller's boot image ("CY"): signature, control byte, image
// type, then sections of (u32 length in words, u32 load address, data) up to
// a section of length 0 whose address is the entry point. Every section is
// checked to lie wholly inside the file before anything is sent from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct Fx3Section {
  uint32_t address;
  std::size_t offset;  // of the data in the file
  std::size_t length;  // bytes
};

class Fx3BootImage {
 public:
  enum class Status {
    Ok,
    Empty,
    InvalidSignature,  // not "CY"
    IncorrectLength    // a section header or its data runs past the end, or no end section
  };

  // The I2C EEPROM size code of the control byte (bits 1-3); empty for fewer than 3 bytes.
  static std::optional<uint8_t> I2CSizeCode(std::span<const uint8_t> bytes);
  // Bytes per EEPROM device for a size code, 0 for an unknown code. Code 7
  // addresses 64 KiB per device with block addressing.
  static uint32_t I2CDeviceSize(uint8_t code);

  // Walks the sections of a RAM image; on failure the object stays empty.
  Status Parse(std::span<const uint8_t> bytes);

  const std::vector<Fx3Section>& Sections() const { return sections_; }
  uint32_t EntryAddress() const { return entry_; }

 private:
  std::vector<Fx3Section> sections_;
  uint32_t entry_ = 0;
};
