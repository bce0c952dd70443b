// The host side of a maker camera's extension unit, as the camera receives
// it: selector 5 register records and selector 6 tunnel packets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "simulator/extension_unit.h"

namespace kytest {

// It never deletes unit_, so the unit must outlive this host.
class ExtensionUnitHost {
 public:
  explicit ExtensionUnitHost(kysim::ExtensionUnit* unit) : unit_(unit) {}

  HRESULT WriteRegister(uint16_t reg, uint16_t value) {
    // A register record is an op byte (0 writes), the register, then the value, both big-endian:
    // register 0x1234 and value 0xABCD give 00 12 34 AB CD.
    uint8_t record[5] = {0x00, High(reg), Low(reg), High(value), Low(value)};
    return unit_->Set(5, record, 5);
  }

  HRESULT ReadRegister(uint16_t reg, uint16_t* value) {
    uint8_t record[5] = {0x01, High(reg), Low(reg), 0x00, 0x00};
    // A read takes two steps: Set with op 1 selects the register, then Get on the same selector
    // returns the record with the value in bytes 3 and 4.
    HRESULT hr = unit_->Set(5, record, 5);
    if (FAILED(hr)) return hr;
    hr = unit_->Get(5, record, 5);
    if (SUCCEEDED(hr)) *value = static_cast<uint16_t>((record[3] << 8) | record[4]);
    return hr;
  }

  // The register value or 0xDEAD when the read failed.
  uint16_t Register(uint16_t reg) {
    uint16_t value = 0;
    // A register that really holds 0xDEAD cannot be told apart from a failed read.
    return SUCCEEDED(ReadRegister(reg, &value)) ? value : 0xDEAD;
  }

  HRESULT I2cWrite(uint8_t address, int width, uint32_t reg, const std::vector<uint8_t>& data) {
    // The 7-bit address is shifted left, with the low bit 0 for a write and 1 for a read: address
    // 0x36 gives 0x6C and 0x6D.
    auto packet = Packet(static_cast<uint8_t>(address << 1), width, reg, data.size());
    // The data follows the 4+width header bytes and must fit in TunnelSize() minus that header.
    std::copy(data.begin(), data.end(), packet.begin() + 4 + width);
    return unit_->Set(6, packet.data(), static_cast<uint32_t>(packet.size()));
  }

  HRESULT I2cRead(uint8_t address, int width, uint32_t reg, size_t length, std::vector<uint8_t>* data) {
    auto packet = Packet(static_cast<uint8_t>(address << 1 | 1), width, reg, length);
    HRESULT hr = unit_->Set(6, packet.data(), static_cast<uint32_t>(packet.size()));
    if (FAILED(hr)) return hr;
    hr = unit_->Get(6, packet.data(), static_cast<uint32_t>(packet.size()));
    // The reply payload is read from the same offset, so length must also fit in the packet.
    if (SUCCEEDED(hr)) data->assign(packet.begin() + 4 + width, packet.begin() + 4 + width + static_cast<long>(length));
    return hr;
  }

  // A 2-byte register through the tunnel, or 0xDEAD when the read failed.
  uint16_t I2cWord(uint8_t address, int width, uint32_t reg) {
    std::vector<uint8_t> bytes;
    if (FAILED(I2cRead(address, width, reg, 2, &bytes))) return 0xDEAD;
    // The two bytes are big-endian.
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  }

  HRESULT I2cWriteWord(uint8_t address, int width, uint32_t reg, uint16_t value) {
    return I2cWrite(address, width, reg, {High(value), Low(value)});
  }

  HRESULT SetModuleMode(uint8_t mode) { return unit_->Set(12, &mode, 1); }

 private:
  static uint8_t High(uint16_t value) { return static_cast<uint8_t>(value >> 8); }
  static uint8_t Low(uint16_t value) { return static_cast<uint8_t>(value); }

  std::vector<uint8_t> Packet(uint8_t first, int width, uint32_t reg, size_t length) {
    // Every packet is TunnelSize() bytes, zero-padded. Width 2, register 0x3000 and length 2 give
    // a, 2, 30, 00, 00, 02, then the payload.
    std::vector<uint8_t> packet(unit_->TunnelSize(), 0);
    packet[0] = first;
    packet[1] = static_cast<uint8_t>(width);
    for (int i = 0; i < width; ++i) packet[2 + i] = static_cast<uint8_t>(reg >> (8 * (width - 1 - i)));
    packet[2 + width] = static_cast<uint8_t>(length >> 8);
    packet[3 + width] = static_cast<uint8_t>(length);
    return packet;
  }

  kysim::ExtensionUnit* unit_;
};

}  // namespace kytest
