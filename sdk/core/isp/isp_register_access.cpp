/*
 * Holds the non-template helpers the ISP engines share. Two of them log refusals of a value
 * outside a range or of an access in standby. The others move a 2-byte big-endian word or an
 * 8-byte time stamp through the bus's I2C tunnel, and each turns any bus failure into -1.
 */
#include "core/isp/isp_register_access.h"

#include <array>

#include <fmt/format.h>

#include "core/isp/isp_fixed_point.h"
#include "core/isp/isp_register_bus.h"
#include "core/logging/sdk_logger.h"

void LogIspRangeRefusal(const char* message, bool floating, double minimum, double maximum,
                        std::string_view function, int line) {
  // The message needs placeholders for function, line, minimum and maximum in that order. For an
  // integer control the ends are cast to int64_t, so they print without decimals.
  if (floating) {
    SdkLogger()->error(fmt::runtime(message), function, line, minimum, maximum);
  } else {
    SdkLogger()->error(fmt::runtime(message), function, line, static_cast<int64_t>(minimum),
                       static_cast<int64_t>(maximum));
  }
}

void LogIspStandbyRefusal(const char* standbyMessage, std::string_view function, int line) {
  SdkLogger()->error(fmt::runtime(standbyMessage), function, line);
}

int ReadTunnelWord(IspRegisterBus& bus, uint16_t reg, uint16_t& word) {
  std::array<uint8_t, 2> bytes{};
  // On a failed tunnel read, word keeps its value.
  if (bus.TunnelRead(reg, 2, bytes.data()) != 0) return -1;
  // The first byte is the high byte: 0x12 0x34 gives 0x1234.
  word = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return 0;
}

int WriteTunnelWord(IspRegisterBus& bus, uint16_t reg, uint16_t word) {
  const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
  // Any non-zero result of the bus becomes -1.
  return bus.TunnelWrite(reg, 2, bytes.data()) == 0 ? 0 : -1;
}

int ReadTunnelTimestamp(IspRegisterBus& bus, uint16_t reg, float& seconds) {
  std::array<uint8_t, 8> bytes{};
  if (bus.TunnelRead(reg, 8, bytes.data()) != 0) return -1;
  seconds = DecodeTimestamp(bytes.data());
  return 0;
}
