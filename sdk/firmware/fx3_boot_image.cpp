/*
 * Checks and indexes a boot image held in memory. Parse walks section headers from byte 4 and
 * records each section's address, offset and length, until a zero-length header supplies the entry
 * point. Parse resets the object first, so a failure leaves nothing from an earlier parse. The
 * static size-code helpers read the control byte for EEPROM targets.
 */
#include "firmware/fx3_boot_image.h"

namespace {

constexpr std::size_t kSectionsStart = 4;
constexpr std::size_t kSectionHeader = 8;

uint32_t Le32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::optional<uint8_t> Fx3BootImage::I2CSizeCode(std::span<const uint8_t> bytes) {
  if (bytes.size() < 3) return std::nullopt;
  // Bits 1 to 3 of byte 2: 0x0E gives 7, 0x04 gives 2.
  return static_cast<uint8_t>((bytes[2] >> 1) & 0x7);
}

uint32_t Fx3BootImage::I2CDeviceSize(uint8_t code) {
  switch (code) {
    case 2: return 4 * 1024;
    case 3: return 8 * 1024;
    case 4: return 16 * 1024;
    case 5: return 32 * 1024;
    case 6:
    case 7: return 64 * 1024;
    default: return 0;
  }
}

Fx3BootImage::Status Fx3BootImage::Parse(std::span<const uint8_t> bytes) {
  *this = Fx3BootImage{};
  if (bytes.empty()) return Status::Empty;
  if (bytes.size() < 2 || bytes[0] != 'C' || bytes[1] != 'Y') return Status::InvalidSignature;
  std::vector<Fx3Section> sections;
  uint64_t at = kSectionsStart;
  for (;;) {
    // A file that ends without a zero-length header ends up here too; at is 64-bit, so adding 8
    // cannot wrap.
    if (at + kSectionHeader > bytes.size()) return Status::IncorrectLength;
    const uint64_t words = Le32(bytes, static_cast<std::size_t>(at));
    const uint32_t address = Le32(bytes, static_cast<std::size_t>(at + 4));
    at += kSectionHeader;
    if (words == 0) {
      sections_ = std::move(sections);
      entry_ = address;
      return Status::Ok;
    }
    // 64-bit: a length near 4 G words must not wrap round to a short section.
    const uint64_t length = words * 4;
    if (at + length > bytes.size()) return Status::IncorrectLength;
    // The first header sits at 4, so its data starts at 12: 3 words give a 12-byte section at
    // offset 12, and the next header is read at 24.
    sections.push_back({address, static_cast<std::size_t>(at), static_cast<std::size_t>(length)});
    at += length;
  }
}
