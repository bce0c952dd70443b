// Reading the boot-data header records out of raw bytes and the values that
// are derived from them (texts, fuse id, checksums). Every read is bounded by
// the record or the span it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kx_header.h"

inline constexpr std::size_t kKxHeaderV2Size = sizeof(KxHeaderV2);
inline constexpr std::size_t kKxHeaderV3Size = sizeof(KxHeaderV3);

// Byte offsets of the header's checksummed ranges: FixChecksum covers the
// bytes before it, TotalChecksum the bytes before it.
inline constexpr std::size_t kKxHeaderV3FixChecksumOffset = 101;
inline constexpr std::size_t kKxHeaderV3TotalChecksumOffset = 123;

// The version byte of the header at the start of the bytes; empty for no bytes.
std::optional<uint8_t> BootdataHeaderVersion(std::span<const uint8_t> bytes);

// The record at the start of the bytes when there are enough of them and the
// version byte matches; trailing bytes are ignored.
std::optional<KxHeaderV2> ParseKxHeaderV2(std::span<const uint8_t> bytes);
std::optional<KxHeaderV3> ParseKxHeaderV3(std::span<const uint8_t> bytes);

// The record's own bytes, for checksums and byte-wise copies.
std::span<const uint8_t> HeaderBytes(const KxHeaderV2& header);
std::span<const uint8_t> HeaderBytes(const KxHeaderV3& header);

// A text field up to its first zero byte; a field without one (erased memory
// reads 0xFF throughout) gives the whole field and never more.
std::string HeaderText(std::span<const char> field);

// The 16 fuse-id bytes as 32 upper-case hexadecimal digits, the first byte first.
std::string SensorFuseIdText(const KxHeaderV3& header);

// Sum of the bytes as unsigned numbers, modulo 65535 (not 65536).
uint16_t BootdataChecksum(std::span<const uint8_t> bytes);

// FixChecksum over bytes 0 to 100 and TotalChecksum over bytes 0 to 122, as
// the record holds them now.
uint16_t ComputeFixChecksum(const KxHeaderV3& header);
uint16_t ComputeTotalChecksum(const KxHeaderV3& header);
