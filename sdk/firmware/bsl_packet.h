// The sensor module's boot-strap loader packets: a host packet is 0x80, the
// core's length (u16 little-endian), the core (command and data) and the
// core's CRC-32 (little-endian). Replies are parsed with their lengths checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

inline constexpr uint8_t kBslHeader = 0x80;
inline constexpr uint8_t kBslAck = 0x00;
inline constexpr uint8_t kBslUnlock = 0x21;
inline constexpr uint8_t kBslMassErase = 0x15;
inline constexpr uint8_t kBslProgramData = 0x20;
inline constexpr uint8_t kBslStandaloneVerification = 0x26;
inline constexpr uint8_t kBslMessageReply = 0x3B;
inline constexpr uint8_t kBslVerificationReply = 0x32;
inline constexpr std::size_t kBslPasswordSize = 32;
inline constexpr std::size_t kBslMaxProgramData = 128;
inline constexpr std::size_t kBslMessageReplySize = 9;
inline constexpr std::size_t kBslVerificationReplySize = 12;

// CRC-32 with the reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF
// and no final inversion.
uint32_t BslCrc32(std::span<const uint8_t> bytes);

// The whole packet around a core.
std::vector<uint8_t> BuildBslPacket(std::span<const uint8_t> core);
std::vector<uint8_t> BslUnlockCore(std::span<const uint8_t, kBslPasswordSize> password);
std::vector<uint8_t> BslProgramCore(uint32_t address, std::span<const uint8_t> data);
std::vector<uint8_t> BslVerificationCore(uint32_t address, uint32_t length);

// A command reply: R0 0x08, R1-R2 length, R3 response command, R4 status, R5-R8 CRC.
struct BslMessageReply {
  uint8_t command;
  uint8_t status;
};

// A verification reply: V3 the response command, V4-V7 the range's CRC-32.
struct BslVerificationReply {
  uint8_t command;
  uint32_t crc;
};

class BslReply {
 public:
  // Empty when the bytes are shorter than the reply.
  static std::optional<BslMessageReply> ParseMessage(std::span<const uint8_t> bytes);
  static std::optional<BslVerificationReply> ParseVerification(std::span<const uint8_t> bytes);
  // A command succeeded only with status 0, whatever the response command.
  static bool Accepted(const BslMessageReply& reply) { return reply.status == 0; }
};
