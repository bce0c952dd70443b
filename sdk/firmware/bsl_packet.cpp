/*
 * Frames commands for the boot-strap loader. Each *Core function builds a command byte followed by
 * its little-endian arguments. BuildBslPacket wraps a core with the header byte, a 16-bit length
 * and the core's CRC-32, taken from a table computed at compile time. The BslReply parsers read
 * fixed byte positions out of a reply once its length is checked.
 */
#include "firmware/bsl_packet.h"

#include <algorithm>
#include <array>

namespace {

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  // Lowest byte first: 0x12345678 appends 78 56 34 12.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Eight shifts per table entry, XORing in the reflected polynomial whenever the low bit before
    // the shift is 1.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

uint32_t BslCrc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // One table lookup per byte, indexed by the low byte of crc XOR the input byte; an empty span
  // returns 0xFFFFFFFF unchanged.
  for (uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::vector<uint8_t> BuildBslPacket(std::span<const uint8_t> core) {
  std::vector<uint8_t> packet;
  packet.reserve(core.size() + 7);
  packet.push_back(kBslHeader);
  // The length counts only the core and keeps its low 16 bits: a 3-byte core gives 03 00.
  packet.push_back(static_cast<uint8_t>(core.size()));
  packet.push_back(static_cast<uint8_t>(core.size() >> 8));
  packet.insert(packet.end(), core.begin(), core.end());
  // The CRC covers the core alone, so a 5-byte core gives a 12-byte packet (1 + 2 + 5 + 4).
  PutLe32(packet, BslCrc32(core));
  return packet;
}

std::vector<uint8_t> BslUnlockCore(std::span<const uint8_t, kBslPasswordSize> password) {
  std::vector<uint8_t> core(1 + password.size());
  core[0] = kBslUnlock;
  std::copy(password.begin(), password.end(), core.begin() + 1);
  return core;
}

std::vector<uint8_t> BslProgramCore(uint32_t address, std::span<const uint8_t> data) {
  std::vector<uint8_t> core;
  core.reserve(5 + data.size());
  core.push_back(kBslProgramData);
  PutLe32(core, address);
  for (uint8_t byte : data) core.push_back(byte);
  return core;
}

std::vector<uint8_t> BslVerificationCore(uint32_t address, uint32_t length) {
  std::vector<uint8_t> core;
  core.push_back(kBslStandaloneVerification);
  PutLe32(core, address);
  PutLe32(core, length);
  return core;
}

std::optional<BslMessageReply> BslReply::ParseMessage(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBslMessageReplySize) return std::nullopt;
  // Byte 3 is the response command and byte 4 the status; the trailing bytes are not used.
  return BslMessageReply{bytes[3], bytes[4]};
}

std::optional<BslVerificationReply> BslReply::ParseVerification(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBslVerificationReplySize) return std::nullopt;
  uint32_t crc = 0;
  // Bytes 4 to 7 are assembled lowest byte first.
  for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(bytes[4 + i]) << (8 * i);
  return BslVerificationReply{bytes[3], crc};
}
