// Files a user or a program may hand to a sensor module's update: each
// family's own, the other family's, the USB-controller image, a renamed random
// file and files cut inside their headers, with the families that take each.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "simulator/boot_data_header_bytes.h"
#include "simulator/firmware_images.h"

namespace kytest {

struct SensorFileOfAKind {
  std::string name;
  std::vector<uint8_t> bytes;
  bool ztiTakes;
  bool ztsTakes;
};

inline std::vector<SensorFileOfAKind> SensorFilesOfEachKind() {
  kysim::HeaderV3Fields ztiHeader;
  ztiHeader.productName = "ZTI Camera Module";
  const std::vector<uint8_t> zti = kysim::ZtiSensorFile(ztiHeader, 0x600);
  kysim::HeaderV2Fields v2Header;
  v2Header.productName = "ZTI Camera Module";
  std::vector<uint8_t> ztiV2 = kysim::HeaderV2Bytes(v2Header);
  ztiV2.resize(0x400, 0x5C);
  kysim::HeaderV3Fields ztsHeader;
  ztsHeader.productName = "ZTS Camera Module";
  constexpr size_t kControl = 0x300;
  const std::vector<uint8_t> zts = kysim::ZtsSensorFile({25, 4, 1, 0}, ztsHeader, kControl, 0x500);
  // The header sits where the boot data begins, but is not one.
  std::vector<uint8_t> ztsWithoutHeader = zts;
  ztsWithoutHeader[20 + kControl] = 0x5A;
  std::mt19937 random(0x5EED);
  std::vector<uint8_t> noise(0x2000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  const auto cut = [](const std::vector<uint8_t>& bytes, size_t size) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  };
  return {
      {"ZTI file", zti, true, false},
      {"ZTI file of a version-2 header", ztiV2, true, false},
      {"ZTS file", zts, false, true},
      {"USB-controller image", kysim::CameraFirmwareImage({25, 2, 1, 0}), false, false},
      {"renamed random file", noise, false, false},
      {"ZTI file cut inside its header", cut(zti, 100), false, false},
      {"ZTI version-2 file cut inside its header", cut(ztiV2, 143), false, false},
      {"ZTS file cut inside its boot-data header", cut(zts, 20 + kControl + 100), false, false},
      {"ZTS file whose boot data has no header", ztsWithoutHeader, false, false},
  };
}

}  // namespace kytest
