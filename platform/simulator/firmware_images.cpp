/*
 * Builds firmware files as byte vectors. Boot images get one section that opens with the
 * identification tag, a role byte, three zero bytes and the version. Sensor files start from the
 * bytes HeaderV3Bytes makes, and the ZTS file puts a small index and a control image before that
 * boot data. Fill pads every part with a seeded pattern, so two images of equal size still differ.
 */
#include "simulator/firmware_images.h"

#include <algorithm>
#include <utility>

#include "simulator/sensor_module_mcu.h"
#include "simulator/usb_controller.h"

namespace kysim {

namespace {

constexpr uint32_t kLoadAddress = 0x40003000;  // the controller's code RAM

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Bytes that differ from image to image, so that a stray copy shows.
void Fill(std::vector<uint8_t>& out, size_t size, uint8_t seed) {
  // Appends only: bytes already in `out` count toward `size`, and nothing is added when it is
  // already that long. Byte i is i * 37 + seed, so with seed 0x11 index 0 gives 0x11 and index 1
  // gives 0x36.
  for (size_t i = out.size(); i < size; ++i) out.push_back(static_cast<uint8_t>(i * 37 + seed));
}

std::vector<uint8_t> BootImage(uint8_t role, std::array<uint8_t, 4> version, uint32_t words) {
  std::vector<uint8_t> section(kImageIdTag.begin(), kImageIdTag.end());
  section.insert(section.end(), {role, 0, 0, 0});
  section.insert(section.end(), version.begin(), version.end());
  Fill(section, static_cast<size_t>(words) * 4, role);
  // Control byte: 64 KiB EEPROM size code; image type: a normal firmware.
  std::vector<uint8_t> image{'C', 'Y', 0x1C, 0xB0};
  // Length of the section in 32-bit words; Fill has padded the section to words * 4 bytes.
  PutLe32(image, words);
  PutLe32(image, kLoadAddress);
  image.insert(image.end(), section.begin(), section.end());
  // A zero word count after the section, then the entry address, end the image.
  PutLe32(image, 0);
  PutLe32(image, kLoadAddress);  // the entry point
  return image;
}

std::vector<uint8_t> BootData(HeaderV3Fields header, size_t size, uint8_t seed) {
  header.contentLength = size > header.contentOffset ? static_cast<uint32_t>(size - header.contentOffset) : 0;
  std::vector<uint8_t> bytes = HeaderV3Bytes(header);
  // The header is cut or zero-padded to contentOffset, never past `size` unless the header itself
  // is longer. For example, offset 256 and size 1024 give 256 header bytes and 768 patterned
  // content bytes, and contentLength is 768; the final resize trims a file shorter than its
  // header.
  bytes.resize(std::min<size_t>(header.contentOffset, std::max(size, bytes.size())), 0);
  Fill(bytes, size, seed);
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::vector<uint8_t> FlashProgrammerImage() { return BootImage(kImageRoleFlashProgrammer, {1, 0, 0, 0}, 0x380); }

std::vector<uint8_t> CameraFirmwareImage(std::array<uint8_t, 4> version) {
  return BootImage(kImageRoleCameraFirmware, version, 0x500);
}

std::vector<uint8_t> ZtiSensorFile(HeaderV3Fields header, size_t size) {
  return BootData(std::move(header), size, 0x11);
}

std::vector<uint8_t> ZtsSensorFile(std::array<uint8_t, 4> moduleVersion, HeaderV3Fields header, size_t controlLength,
                                   size_t bootDataLength) {
  // The index is the four version bytes and four little-endian words, 20 bytes, ahead of the
  // control image.
  std::vector<uint8_t> file(moduleVersion.begin(), moduleVersion.end());  // BinVersion
  PutLe32(file, kModuleControlImageAddress);
  PutLe32(file, static_cast<uint32_t>(controlLength));
  PutLe32(file, kModuleBootDataAddress);
  PutLe32(file, static_cast<uint32_t>(bootDataLength));
  std::vector<uint8_t> control(moduleVersion.begin(), moduleVersion.end());
  Fill(control, controlLength, 0x5C);
  control.resize(controlLength);
  file.insert(file.end(), control.begin(), control.end());
  const std::vector<uint8_t> bootData = BootData(std::move(header), bootDataLength, 0x2D);
  file.insert(file.end(), bootData.begin(), bootData.end());
  return file;
}

}  // namespace kysim
