// Files a user or a program may hand to a sensor module's update: each
// family's own, the other family's, the USB-controller image, a renamed random
// file and files cut inside their headers, with the families that take each.
#pragma once

#include <algorithm>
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
  // 4 KiB of anything behind a version byte.
  const auto noiseAfter = [&](uint8_t version) {
    std::vector<uint8_t> bytes(noise.begin(), noise.begin() + 0x1000);
    bytes[0] = version;
    return bytes;
  };
  // A version-2 image whose header names content up to 0xFF00, with 0x400 bytes there.
  kysim::HeaderV2Fields pastEnd = v2Header;
  pastEnd.contentOffset = 0x100;
  pastEnd.contentLength = 0xFE00;
  std::vector<uint8_t> ztiV2PastEnd = kysim::HeaderV2Bytes(pastEnd);
  ztiV2PastEnd.resize(0x400, 0x5C);
  // Version-3 images whose content, and the profile record behind it, begin inside the header.
  kysim::HeaderV3Fields insideHeader = ztiHeader;
  insideHeader.contentOffset = 0;
  insideHeader.contentLength = 0x40;
  std::vector<uint8_t> ztiInsideHeader = kysim::HeaderV3Bytes(insideHeader);
  ztiInsideHeader.resize(0x600, 0x5C);
  kysim::HeaderV2Fields v2InsideHeader = v2Header;
  v2InsideHeader.contentOffset = 0x40;
  v2InsideHeader.contentLength = 0x100;
  std::vector<uint8_t> ztiV2InsideHeader = kysim::HeaderV2Bytes(v2InsideHeader);
  ztiV2InsideHeader.resize(0x400, 0x5C);
  // ZTS files of module version 2.x and 3.x, whose first bytes read as a ZTI
  // header too. Their control images hold zeros where such a header keeps its
  // content length (a firmware's vector table may), so that as a header they
  // name content that fits even when cut.
  const auto ztsOfMajor = [&](uint8_t major) {
    std::vector<uint8_t> bytes = kysim::ZtsSensorFile({major, 4, 1, 0}, ztsHeader, kControl, 0x500);
    std::fill_n(bytes.begin() + 117, 4, uint8_t{0});
    std::fill_n(bytes.begin() + 138, 4, uint8_t{0});
    return bytes;
  };
  const std::vector<uint8_t> zts2 = ztsOfMajor(2);
  const std::vector<uint8_t> zts3 = ztsOfMajor(3);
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
      {"ZTS file cut by one byte", cut(zts, zts.size() - 1), false, false},
      {"ZTS file cut in half", cut(zts, zts.size() / 2), false, false},
      {"ZTS file of version 2.x cut by one byte", cut(zts2, zts2.size() - 1), false, false},
      {"ZTS file of version 2.x cut in half", cut(zts2, zts2.size() / 2), false, false},
      {"ZTS file of version 3.x cut by one byte", cut(zts3, zts3.size() - 1), false, false},
      {"ZTS file of version 3.x cut in half", cut(zts3, zts3.size() / 2), false, false},
      {"ZTI version-2 file whose content lies past its end", ztiV2PastEnd, false, false},
      {"ZTI file whose content begins inside its header", ztiInsideHeader, false, false},
      {"ZTI version-2 file whose content begins inside its header", ztiV2InsideHeader, false, false},
      {"4 KiB of anything beginning with 2", noiseAfter(2), false, false},
      {"4 KiB of anything beginning with 3", noiseAfter(3), false, false},
  };
}

}  // namespace kytest
