// Named fields of the cameras' sensor-module registers and boot-data header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One named field. Bits are numbered inside 16-bit words sent high byte first:
// msb 15 is the top bit of the word's first byte, msb 7 the top bit of its
// second byte. A field wider than msb + 1 bits runs on through the following
// words (address + 2, + 4, ...), the first word holding the most significant part.
struct RegisterField {
  uint16_t address;  // first 16-bit register; in the header maps a byte offset
  uint8_t msb;
  uint32_t bits;

  bool operator==(const RegisterField&) const = default;
};

using RegisterFieldMap = std::unordered_map<std::string, RegisterField>;

// Which register space a map addresses: ZTI cameras talk to the AP1302 image
// processor itself and keep the boot-data header at byte 0; ZTS cameras go
// through the sensor module's register window at 0x3100, header at 0x4000.
enum class RegisterMapVariant { ZTI, ZTS };

// The tables are built once when the library loads and never change.
const RegisterFieldMap& FirmwareInfoRegisterMap();
const RegisterFieldMap& StreamingRegisterMap(RegisterMapVariant variant);
const RegisterFieldMap& IspRegisterMap(RegisterMapVariant variant);
const RegisterFieldMap& BootdataHeaderFieldMap(RegisterMapVariant variant);

// The field of that name, or nullptr.
const RegisterField* FindRegisterField(const RegisterFieldMap& map, const std::string& name);

// Number of 16-bit words the field touches from its address on, its last
// partial word included; 0 for a field without bits or with an msb above 15.
uint32_t RegisterFieldWordCount(const RegisterField& field);

// The field's value out of the words at address, address + 2, ... Empty when
// the field is wider than 64 bits, malformed, or more words are needed than given.
std::optional<uint64_t> ExtractRegisterField(const RegisterField& field, std::span<const uint16_t> words);

// The bytes of a byte-aligned field (msb 15 or 7, a whole number of bytes) in
// memory order; for the header's text and identifier fields. Empty otherwise
// or when more words are needed than given.
std::optional<std::vector<uint8_t>> ExtractRegisterFieldBytes(const RegisterField& field,
                                                              std::span<const uint16_t> words);
