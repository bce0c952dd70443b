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

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline KxHeaderV2 SampleV2() {
  KxHeaderV2 h{};
  h.HeaderVersion = 2;
  h.ContentOffset = 0x0100;
  std::strcpy(h.ProductName, "ZTI-V2-CAM");
  h.ProductVersion = 1;
  std::strcpy(h.HeadInfo, "HEAD-A");
  h.LensVersion = 12;
  h.ContentVersion = 3;
  h.ContentChecksum = 0xCAFEBABE;
  h.ContentLength = 0x0001F000;
  h.PllBootdataLength = 0x0204;
  return h;
}

inline KxHeaderV3 SampleV3() {
  KxHeaderV3 h{};
  h.HeaderVersion = 3;
  h.ContentOffset = 0x0080;
  h.SensorType[0] = 'C';
  h.SensorType[1] = 'P';
  for (int i = 0; i < 16; ++i) h.SensorFuseID[i] = static_cast<uint8_t>(0xA0 + i);
  std::strcpy(h.ProductName, "ZTS-V3-CAM");
  std::strcpy(h.LensID, "LENS-7");
  h.QLFWVersion[0] = 24;
  h.QLFWVersion[1] = 7;
  h.VendorFWVersion = 3;
  h.CustomNumber = 0;
  const uint8_t date[6] = {24, 6, 30, 23, 59, 58};
  std::memcpy(h.BuildDate, date, sizeof(date));
  h.MIPIDataRate = 800;
  h.ContentLength = 0x0000F000;
  h.ContentChecksum = 0x1234;
  h.FixChecksum = ComputeFixChecksum(h);
  h.TotalChecksum = ComputeTotalChecksum(h);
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
