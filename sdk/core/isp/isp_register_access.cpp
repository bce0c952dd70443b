#include "core/isp/isp_register_access.h"

#include <array>

#include <fmt/format.h>

#include "core/camera/kx_kyvero_camera.h"
#include "core/isp/isp_fixed_point.h"
#include "core/logging/sdk_logger.h"

namespace {
constexpr uint8_t kRegisterWidth = 2;  // 16-bit register addresses behind the tunnel
}  // namespace

void LogIspRangeRefusal(const char* message, bool floating, double minimum, double maximum,
                        std::string_view function, int line) {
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

int ReadTunnelWord(KxKyveroCamera& camera, uint16_t reg, uint16_t& word) {
  std::array<uint8_t, 2> bytes{};
  if (camera.GenericI2CRead(camera.GetISPI2CAddress(), kRegisterWidth, reg, 2, bytes.data()) != 0) return -1;
  word = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return 0;
}

int WriteTunnelWord(KxKyveroCamera& camera, uint16_t reg, uint16_t word) {
  const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)};
  return camera.GenericI2CWrite(camera.GetISPI2CAddress(), kRegisterWidth, reg, 2, bytes.data()) == 0 ? 0 : -1;
}

int ReadTunnelTimestamp(KxKyveroCamera& camera, uint16_t reg, float& seconds) {
  std::array<uint8_t, 8> bytes{};
  if (camera.GenericI2CRead(camera.GetISPI2CAddress(), kRegisterWidth, reg, 8, bytes.data()) != 0) return -1;
  seconds = DecodeTimestamp(bytes.data());
  return 0;
}
