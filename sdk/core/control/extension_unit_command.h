// The maker's vendor commands: controls of the camera's UVC extension unit,
// sent as Kernel Streaming property requests on the unit's topology node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com.h"
#include "platform/kernel_streaming.h"

// One vendor request, filled by the caller.
struct ExtensionUnitCommand {
  uint8_t unit = 0;         // extension-unit node id
  uint8_t selector = 0;     // control selector, 1 to 12
  uint8_t request = 0;      // UVC_SET_CUR or UVC_GET_CUR
  uint16_t length = 0;      // number of data bytes
  uint8_t* data = nullptr;  // bytes to send, or the buffer that receives the reply (at least length bytes)
};

constexpr uint8_t UVC_SET_CUR = 0x01;
constexpr uint8_t UVC_GET_CUR = 0x81;

// The unit: its property set, its topology node; the property id is the selector.
inline constexpr GUID EXTENSION_UNIT_PROPERTY_SET = {
    0x6FF33D97, 0x7A1F, 0x4C0D, {0xB2, 0xD2, 0x59, 0xFB, 0x17, 0x89, 0x64, 0xC5}};
constexpr uint8_t EXTENSION_UNIT_NODE = 2;
constexpr ULONG EXTENSION_UNIT_SET_FLAGS = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
constexpr ULONG EXTENSION_UNIT_GET_FLAGS = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001

// Selectors. Multi-byte numbers in the data are big-endian unless noted.
constexpr uint8_t XU_FIRMWARE_VERSION = 1;  // GET 4: USB-controller firmware a.b.c.d
constexpr uint8_t XU_BOOT_LOADER_MODE = 2;  // SET 1 (1): restart as the boot loader
constexpr uint8_t XU_RESET_UVC = 3;         // SET 1 (1): restart the UVC function
constexpr uint8_t XU_SENSOR_UNIQUE_ID = 4;  // GET 16: sensor unique id
constexpr uint8_t XU_ISP_REGISTER = 5;      // SET 5, then GET 5 to read: image-processor register
constexpr uint8_t XU_I2C_TUNNEL = 6;        // SET 256/512, then GET of the same size to read
constexpr uint8_t XU_OSP_PROFILE_FLAG = 7;  // SET 1: 0 disable, 1 enable, 2 save current settings
constexpr uint8_t XU_FRAME_INFO = 8;        // GET 8: u32 frame count, u32 time stamp
// 9 to 11 are not used.
constexpr uint8_t XU_BSL_MODE = 12;  // SET 1: 1 boot-strap loader, 0 application

constexpr uint16_t XU_FIRMWARE_VERSION_LENGTH = 4;
constexpr uint16_t XU_COMMAND_LENGTH = 1;
constexpr uint16_t XU_SENSOR_UNIQUE_ID_LENGTH = 16;
constexpr uint16_t XU_FRAME_INFO_LENGTH = 8;

// Image-processor register packet: write [0x00, reg hi, reg lo, value hi, value lo];
// read: SET [0x01, reg hi, reg lo, 0, 0], then GET 5 with the value in bytes 3 and 4.
constexpr uint16_t XU_ISP_REGISTER_LENGTH = 5;
constexpr uint8_t XU_ISP_REGISTER_WRITE = 0x00;
constexpr uint8_t XU_ISP_REGISTER_READ = 0x01;
constexpr size_t XU_ISP_REGISTER_VALUE_OFFSET = 3;

// I2C tunnel packet, zero-filled before use:
//   0      address << 1, bit 0 set for a read
//   1      register width w (1, 2, or 4)
//   2      register, w bytes big-endian
//   2 + w  data length n, 2 bytes big-endian
//   4 + w  data: written bytes, or where the camera puts the read bytes
constexpr uint16_t I2C_TUNNEL_SMALL_BUFFER = 256;
constexpr uint16_t I2C_TUNNEL_LARGE_BUFFER = 512;
constexpr size_t I2C_TUNNEL_ADDRESS_OFFSET = 0;
constexpr size_t I2C_TUNNEL_WIDTH_OFFSET = 1;
constexpr size_t I2C_TUNNEL_REGISTER_OFFSET = 2;
constexpr size_t I2C_TUNNEL_HEADER_BYTES = 4;  // without the register
constexpr size_t I2CTunnelLengthOffset(size_t width) { return I2C_TUNNEL_REGISTER_OFFSET + width; }
constexpr size_t I2CTunnelDataOffset(size_t width) { return I2C_TUNNEL_HEADER_BYTES + width; }
// Largest w + n that a buffer of the size carries.
constexpr size_t I2CTunnelCapacity(size_t bufferSize) { return bufferSize - I2C_TUNNEL_HEADER_BYTES; }

// Whether a register address fits the packet's `width` bytes: only the low
// bytes are sent, so a wider one would reach another register.
constexpr bool I2CRegisterFitsWidth(uint32_t reg, size_t width) {
  return width >= 4 || reg < (uint32_t{1} << (8 * width));
}

// Writes the header of a tunnel packet; the register goes in the low `width`
// bytes of `reg`, big-endian. The caller checks width and length against the buffer.
inline void WriteI2CTunnelHeader(uint8_t* packet, uint8_t address, bool read, uint8_t width, uint32_t reg,
                                 uint16_t length) {
  packet[I2C_TUNNEL_ADDRESS_OFFSET] = static_cast<uint8_t>((address << 1) | (read ? 1 : 0));
  packet[I2C_TUNNEL_WIDTH_OFFSET] = width;
  for (size_t i = 0; i < width; ++i) {
    size_t shift = 8 * (width - 1 - i);
    packet[I2C_TUNNEL_REGISTER_OFFSET + i] = shift < 32 ? static_cast<uint8_t>(reg >> shift) : 0;
  }
  packet[I2CTunnelLengthOffset(width)] = static_cast<uint8_t>(length >> 8);
  packet[I2CTunnelLengthOffset(width) + 1] = static_cast<uint8_t>(length & 0xFF);
}
