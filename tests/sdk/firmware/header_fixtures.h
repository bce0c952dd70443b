// Boot-data headers and PAXS firmware files built in code, so that each test
// shows the bytes that matter.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/boot_data_header.h"
#include "firmware/paxs_firmware_file.h"
#include "kx_header.h"
#include "support/boot_data_header_samples.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline KxHeaderV2 SampleV2() { return kytest::SampleHeaderV2(); }
inline KxHeaderV3 SampleV3() { return kytest::SampleHeaderV3(); }

// The sample whose content ends at `end` (the sample's own ends at 0xF080),
// so that an image of `end` bytes or more holds all of it.
inline KxHeaderV3 SampleV3EndingAt(uint32_t end) {
  KxHeaderV3 h = SampleV3();
  h.ContentLength = end - h.ContentOffset;
  h.TotalChecksum = ComputeTotalChecksum(h);
  return h;
}

// The sample as a header with no content after it: an image of just the
// header holds all it names.
inline KxHeaderV3 SampleV3WithoutContent() {
  KxHeaderV3 h = SampleV3();
  h.ContentOffset = sizeof(KxHeaderV3);
  h.ContentLength = 0;
  h.FixChecksum = ComputeFixChecksum(h);
  h.TotalChecksum = ComputeTotalChecksum(h);
  return h;
}

// The version-2 sample whose content begins right behind it and ends at `end`.
inline KxHeaderV2 SampleV2EndingAt(uint32_t end) {
  KxHeaderV2 h = SampleV2();
  h.ContentOffset = sizeof(KxHeaderV2);
  h.ContentLength = end - h.ContentOffset;
  return h;
}

template <typename Header>
Bytes ToBytes(const Header& header) {
  auto span = HeaderBytes(header);
  return Bytes(span.begin(), span.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes Filler(std::size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A version-2 image of `size` bytes (a header at least): the header names
// the content up to the image's end.
inline Bytes ImageV2(std::size_t size, uint8_t seed = 0x11) {
  Bytes bytes = ToBytes(SampleV2EndingAt(static_cast<uint32_t>(size)));
  const Bytes content = Filler(size - bytes.size(), seed);
  bytes.insert(bytes.end(), content.begin(), content.end());
  return bytes;
}

inline void PutLe32(Bytes& bytes, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 20-byte block as the file holds it.
inline Bytes BinInfoBytes(const uint8_t (&version)[4], uint32_t controlAddr, uint32_t controlLen,
                          uint32_t bootdataAddr, uint32_t bootdataLen) {
  Bytes block(20);
  std::memcpy(block.data(), version, 4);
  PutLe32(block, 4, controlAddr);
  PutLe32(block, 8, controlLen);
  PutLe32(block, 12, bootdataAddr);
  PutLe32(block, 16, bootdataLen);
  return block;
}

// A PAXS firmware file whose block names the given images' real lengths.
inline Bytes PaxsFile(const Bytes& control, const Bytes& bootdata) {
  const uint8_t version[4] = {1, 2, 3, 4};
  return Concat({BinInfoBytes(version, 0x00000000, static_cast<uint32_t>(control.size()), 0x00008000,
                              static_cast<uint32_t>(bootdata.size())),
                 control, bootdata});
}

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace fixtures
