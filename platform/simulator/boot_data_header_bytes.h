// The bytes of a sensor module's boot-data header as the module stores them
// (packed, little-endian numbers, zero-padded texts), so that a simulated
// module can carry a header and tests can load one of their choosing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kysim {

constexpr size_t kHeaderV2Size = 144;
constexpr size_t kHeaderV3Size = 125;

struct HeaderV3Fields {
  uint8_t version = 3;
  uint16_t contentOffset = 0x0080;
  char colourCode = 'C';
  char packageCode = 'B';
  std::array<uint8_t, 16> sensorFuseId{};
  std::string productName;  // texts longer than their field are cut, without a closing zero
  std::string lensId;
  std::array<uint8_t, 2> firmwareVersion{1, 0};  // major, minor
  uint16_t vendorFirmwareVersion = 0;
  uint16_t customNumber = 0;
  std::array<uint8_t, 6> buildDate{24, 7, 1, 12, 0, 0};
  uint16_t mipiDataRate = 0;
  uint32_t contentLength = 0;
  uint16_t contentChecksum = 0;
  // Computed from the bytes when empty; set one to store a chosen value (0xFFFF: erased).
  std::optional<uint16_t> fixChecksum;
  std::optional<uint16_t> totalChecksum;
};

struct HeaderV2Fields {
  uint8_t version = 2;
  uint16_t contentOffset = 0x0090;
  std::string productName;
  uint8_t productVersion = 1;
  std::string headInfo;
  uint8_t lensVersion = 1;
  uint8_t contentVersion = 1;
  uint32_t contentChecksum = 0;
  uint32_t contentLength = 0;
  uint16_t pllBootdataLength = 0;
};

KYVERO_EXPORT std::vector<uint8_t> HeaderV3Bytes(const HeaderV3Fields& fields);
KYVERO_EXPORT std::vector<uint8_t> HeaderV2Bytes(const HeaderV2Fields& fields);
// The headers' checksum: the bytes added as unsigned numbers, modulo 65535.
KYVERO_EXPORT uint16_t HeaderChecksum(const uint8_t* bytes, size_t count);

}  // namespace kysim
