/*
 * Checks the byte layout WriteI2CTunnelHeader writes and the helpers that give where tunnel data
 * starts and how much of it fits.
 */
#include "core/control/extension_unit_command.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ExtensionUnitCommandTest, TunnelHeaderPutsTheRegisterBigEndianInItsWidth) {
  struct Case {
    uint8_t address;
    bool read;
    uint8_t width;
    uint32_t reg;
    uint16_t length;
    std::vector<uint8_t> header;
  };
  // Traced from the cases: the first byte's low bit is set for a read (0x91) and clear for a write
  // (0x90). The second byte is the width, then the register big-endian in width bytes (width 1
  // keeps only 0x34), then the length as two big-endian bytes.
  const Case cases[] = {
      {0x48, true, 2, 0x3100, 2, {0x91, 0x02, 0x31, 0x00, 0x00, 0x02}},
      {0x48, false, 2, 0x3116, 2, {0x90, 0x02, 0x31, 0x16, 0x00, 0x02}},
      {0x54, true, 1, 0x1234, 0x0101, {0xA9, 0x01, 0x34, 0x01, 0x01}},  // one byte: the low byte
      {0x48, true, 4, 0xF0001234, 2, {0x91, 0x04, 0xF0, 0x00, 0x12, 0x34, 0x00, 0x02}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packet(16, 0);
    WriteI2CTunnelHeader(packet.data(), c.address, c.read, c.width, c.reg, c.length);
    EXPECT_EQ(c.header, std::vector<uint8_t>(packet.begin(), packet.begin() + static_cast<long>(c.header.size())));
    EXPECT_EQ(c.header.size(), I2CTunnelDataOffset(c.width));
    // The byte after the header stays zero, so the header writes exactly
    // I2CTunnelDataOffset(width) bytes: 6, 5 and 8 for widths 2, 1 and 4.
    EXPECT_EQ(0, packet[c.header.size()]);
  }
  EXPECT_EQ(252u, I2CTunnelCapacity(I2C_TUNNEL_SMALL_BUFFER));
  EXPECT_EQ(508u, I2CTunnelCapacity(I2C_TUNNEL_LARGE_BUFFER));
}

}  // namespace
