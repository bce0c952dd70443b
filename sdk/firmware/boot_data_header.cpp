/*
 * Turns raw boot-data bytes into header records and derives values from them. ParseHeader copies a
 * record out only after checking the span's length and its version byte, and HeaderBytes views a
 * record as bytes again. The checksum functions sum a leading prefix of that byte view. The text
 * and fuse-id helpers read fixed-size fields without going past them.
 */
#include "firmware/boot_data_header.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename Header>
std::optional<Header> ParseHeader(std::span<const uint8_t> bytes, uint8_t version) {
  // Checking the size first keeps bytes[0] and the copy inside the span, and an empty span fails
  // here before bytes[0] is read.
  if (bytes.size() < sizeof(Header) || bytes[0] != version) return std::nullopt;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof(Header));
  return header;
}

}  // namespace

std::optional<uint8_t> BootdataHeaderVersion(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  return bytes[0];
}

std::optional<KxHeaderV2> ParseKxHeaderV2(std::span<const uint8_t> bytes) { return ParseHeader<KxHeaderV2>(bytes, 2); }

std::optional<KxHeaderV3> ParseKxHeaderV3(std::span<const uint8_t> bytes) { return ParseHeader<KxHeaderV3>(bytes, 3); }

std::span<const uint8_t> HeaderBytes(const KxHeaderV2& header) {
  return {reinterpret_cast<const uint8_t*>(&header), sizeof(header)};
}

std::span<const uint8_t> HeaderBytes(const KxHeaderV3& header) {
  return {reinterpret_cast<const uint8_t*>(&header), sizeof(header)};
}

std::string HeaderText(std::span<const char> field) {
  auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

std::string SensorFuseIdText(const KxHeaderV3& header) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(sizeof(header.SensorFuseID) * 2);
  for (uint8_t byte : header.SensorFuseID) {
    // Each byte gives two digits, high nibble first: 0x3A gives "3A".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

uint16_t BootdataChecksum(std::span<const uint8_t> bytes) {
  uint64_t sum = 0;
  for (uint8_t byte : bytes) sum += byte;
  // Sums modulo 65535, so bytes summing to 65535 give 0 and bytes summing to 65536 give 1.
  return static_cast<uint16_t>(sum % 65535);
}

uint16_t ComputeFixChecksum(const KxHeaderV3& header) {
  // first(offset) keeps bytes 0 to offset-1, so the checksum field itself and everything after it
  // stay out of the sum.
  return BootdataChecksum(HeaderBytes(header).first(kKxHeaderV3FixChecksumOffset));
}

uint16_t ComputeTotalChecksum(const KxHeaderV3& header) {
  return BootdataChecksum(HeaderBytes(header).first(kKxHeaderV3TotalChecksumOffset));
}
