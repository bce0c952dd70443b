// Transfers on the PAXI module's 128 KiB EEPROM by offset: each 64 KiB half
// is a device of its own whose address counter wraps inside it, and a write
// rolls over inside its 128-byte page, so transfers are split at both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "firmware/module_bus.h"

inline constexpr uint32_t kPaxiEepromPageSize = 128;

// lowAddress answers for the first half, the next address for the second.
// -1 without a transfer when the bytes do not lie wholly inside the EEPROM,
// else 0 or -1 at the first failed transfer.
int ReadPaxiEeprom(ModuleBus& bus, uint8_t lowAddress, uint64_t offset, size_t length, uint8_t* out);
int WritePaxiEeprom(ModuleBus& bus, uint8_t lowAddress, uint64_t offset, std::span<const uint8_t> data);

// An image from offset 0 in whole pages and then its remainder; afterPage
// (may be empty) hears the bytes written so far after each transfer. -1 at
// the first failed transfer or for an image larger than the EEPROM.
int WritePaxiImage(ModuleBus& bus, uint8_t lowAddress, std::span<const uint8_t> image,
                   const std::function<void(uint64_t written)>& afterPage);

// Every page back to 0xFF; -1 at the first failed page.
int ErasePaxiEeprom(ModuleBus& bus, uint8_t lowAddress);

// Both checksums of a version-3 header's fixed section, computed from the
// header bytes read back and written little-endian at their places.
struct HeaderV3Checksums {
  uint16_t fix;
  uint16_t total;
};
// -1 when the read or a write fails; a failed read writes nothing.
// `fixWritten` runs once the fix checksum is written, before the total's write.
int WriteHeaderV3Checksums(ModuleBus& bus, uint8_t address, HeaderV3Checksums& written,
                           const std::function<void(uint16_t)>& fixWritten = {});

// Writes the 32 hexadecimal digits of a sensor unique id into the header's
// fuse-id bytes, a word per group of four, most significant byte first. A
// group that is not four hexadecimal digits is not written. The number of
// groups not written (malformed or refused).
int WriteFuseIdText(ModuleBus& bus, uint8_t address, const char* text, size_t length);
