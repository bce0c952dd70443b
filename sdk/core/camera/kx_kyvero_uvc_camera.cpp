/*
 * Talks to the camera through one UVC extension unit. Every request passes through
 * ExtensionUnitSet or ExtensionUnitGet, which hold the camera-wide recursive transaction mutex and
 * refuse requests while a sensor update runs. I2C access is tunnelled through a single selector: a
 * packet holding a header and data is SET, and for reads the same buffer is then read back with
 * GET. The tunnel's packet size depends on smallBufferMode_, which only GetUSBFirmwareVersion
 * sets, so Open reads the version before any other traffic. Header reads, UVC reset, FX3
 * programming mode and the profile firmware check sit on top of these.
 */
#include "core/camera/kx_kyvero_uvc_camera.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/control/camera_control.h"
#include "core/control/extension_unit_command.h"
#include "core/util/compare_version.h"
#include "core/logging/sdk_logger.h"
#include "kx_enums.h"

namespace {
// Register widths the tunnel carries for the generic transfers.
bool ValidRegisterWidth(uint8_t width) { return width == 1 || width == 2; }
// Newer firmware moves the tunnel to the small buffers.
uint16_t TunnelBufferSize(uint8_t smallBufferMode) {
  // The size sent on every tunnel SET and GET; both branches fit the large-buffer arrays used
  // below.
  return smallBufferMode ? I2C_TUNNEL_SMALL_BUFFER : I2C_TUNNEL_LARGE_BUFFER;
}
}  // namespace

KxKyveroUVCCamera::KxKyveroUVCCamera(const KxDeviceInfo& deviceInfo, uint16_t headerRegisterBase,
                                     uint8_t ispI2CAddress, uint8_t headerI2CAddress)
    : KxKyveroCamera(deviceInfo, ispI2CAddress, headerI2CAddress), headerRegisterBase_(headerRegisterBase) {}

// Order matters here: the refusal check, then the base open, then the version read that sizes the
// tunnel, then the flip read that goes through that tunnel.
int KxKyveroUVCCamera::Open() {
  // A new streamer would take the camera's source from under the update, and
  // the reads below would be refused and leave the tunnel size unknown.
  if (RefusedDuringSensorUpdate(KX_FUNCTION_NAME)) return -1;
  if (KxCamera::Open() != 0) return -1;
  std::string version;
  GetUSBFirmwareVersion(version);  // picks the tunnel's buffer size
  int flip = 0;
  int flag = 0;
  // A failed flip read keeps the previous flipDefault_ and Open still succeeds, just as a failed
  // version read is ignored above.
  if (GetISPImageProcessing(KX_ISP_FLIP_MODE, flip, flag) == 0) flipDefault_ = flip;
  return 0;
}

int KxKyveroUVCCamera::ExtensionUnitSet(uint8_t selector, uint8_t* data, uint16_t length) {
  // Every request passes here: none of another thread comes between a
  // sensor update's own, whatever call it belongs to.
  std::lock_guard lock(TransactionMutex());
  if (RefusedDuringSensorUpdate(KX_FUNCTION_NAME)) return -1;
  std::shared_ptr<CameraControl> control = Control();
  if (control == nullptr) return -1;
  ExtensionUnitCommand command{EXTENSION_UNIT_NODE, selector, UVC_SET_CUR, length, data};
  // Any nonzero result from the control object becomes -1.
  return control->SetExtensionUnit(command) == 0 ? 0 : -1;
}

int KxKyveroUVCCamera::ExtensionUnitGet(uint8_t selector, uint8_t* data, uint16_t length) {
  std::lock_guard lock(TransactionMutex());
  if (RefusedDuringSensorUpdate(KX_FUNCTION_NAME)) return -1;
  std::shared_ptr<CameraControl> control = Control();
  if (control == nullptr) return -1;
  ExtensionUnitCommand command{EXTENSION_UNIT_NODE, selector, UVC_GET_CUR, length, data};
  return control->GetExtensionUnit(command) == 0 ? 0 : -1;
}

// Locking keeps this read from overlapping the write in GetUSBFirmwareVersion.
uint8_t KxKyveroUVCCamera::GetSmallBufferMode() const {
  std::lock_guard lock(TransactionMutex());
  return smallBufferMode_;
}

int KxKyveroUVCCamera::GetUSBFirmwareVersion(std::string& version) {
  std::lock_guard lock(TransactionMutex());
  std::array<uint8_t, XU_FIRMWARE_VERSION_LENGTH> bytes{};
  // A zero first byte is treated as no version, like a failed read.
  if (ExtensionUnitGet(XU_FIRMWARE_VERSION, bytes.data(), XU_FIRMWARE_VERSION_LENGTH) != 0 || bytes[0] == 0) {
    SdkLogger()->error("UVC: Get Firmware Version Fail");
    return -1;
  }
  version = fmt::format("{:02d}.{:02d}.{:02d}.{:02d}", bytes[0], bytes[1], bytes[2], bytes[3]);
  // Firmware from 24 on (or minor above 11) moves the tunnel to 256-byte buffers.
  smallBufferMode_ = (bytes[0] > 23 || bytes[1] > 11) ? 1 : 0;
  return 0;
}

int KxKyveroUVCCamera::GenericI2CRead(uint8_t address, uint8_t registerWidth, uint16_t reg, uint16_t length,
                                      uint8_t* buffer) {
  std::lock_guard lock(TransactionMutex());
  const uint16_t bufferSize = TunnelBufferSize(smallBufferMode_);
  // The sum is widened to size_t so a length near 65535 cannot wrap before it is compared with the
  // tunnel's capacity for the current buffer size.
  if (buffer == nullptr || !ValidRegisterWidth(registerWidth) ||
      registerWidth + static_cast<size_t>(length) > I2CTunnelCapacity(bufferSize)) {
    return -1;
  }
  // A register value wider than registerWidth bytes is refused and logged in hex.
  if (!I2CRegisterFitsWidth(reg, registerWidth)) {
    SdkLogger()->error("UVC: Generic I2C Read Fail: register 0x{:x} does not fit a width of {} byte(s)", reg,
                       registerWidth);
    return -1;
  }
  if (TunnelRead(address, registerWidth, reg, length, buffer) != 0) {
    SdkLogger()->error("UVC: Generic I2C Read Fail");
    return -1;
  }
  return 0;
}

int KxKyveroUVCCamera::GenericI2CWrite(uint8_t address, uint8_t registerWidth, uint16_t reg, uint8_t length,
                                       const uint8_t* data) {
  std::lock_guard lock(TransactionMutex());
  const uint16_t bufferSize = TunnelBufferSize(smallBufferMode_);
  if (data == nullptr || !ValidRegisterWidth(registerWidth) ||
      registerWidth + static_cast<size_t>(length) > I2CTunnelCapacity(bufferSize)) {
    return -1;
  }
  if (!I2CRegisterFitsWidth(reg, registerWidth)) {
    SdkLogger()->error("UVC: Generic I2C Write Fail: register 0x{:x} does not fit a width of {} byte(s)", reg,
                       registerWidth);
    return -1;
  }
  if (TunnelWrite(address, registerWidth, reg, length, data) != 0) {
    SdkLogger()->error("UVC: Generic I2C Write Fail");
    return -1;
  }
  return 0;
}

// This performs no checks of its own; the callers validate width, length and buffer. The lock is
// held across SET and GET so that no other request reaches the unit between them.
int KxKyveroUVCCamera::TunnelRead(uint8_t address, uint8_t registerWidth, uint32_t reg, uint16_t length,
                                  uint8_t* buffer) {
  std::lock_guard lock(TransactionMutex());
  const uint16_t bufferSize = TunnelBufferSize(smallBufferMode_);
  std::array<uint8_t, I2C_TUNNEL_LARGE_BUFFER> packet{};
  // The packet array is zeroed and sized for the large buffer, but only bufferSize bytes of it are
  // sent.
  WriteI2CTunnelHeader(packet.data(), address, true, registerWidth, reg, length);
  if (ExtensionUnitSet(XU_I2C_TUNNEL, packet.data(), bufferSize) != 0 ||
      ExtensionUnitGet(XU_I2C_TUNNEL, packet.data(), bufferSize) != 0) {
    return -1;
  }
  // The data sits where this request asked for it; the reply's own width
  // byte is the device's to get wrong and never moves where we read.
  std::memcpy(buffer, packet.data() + I2CTunnelDataOffset(registerWidth), length);
  return 0;
}

int KxKyveroUVCCamera::TunnelWrite(uint8_t address, uint8_t registerWidth, uint32_t reg, uint16_t length,
                                   const uint8_t* data) {
  std::lock_guard lock(TransactionMutex());
  const uint16_t bufferSize = TunnelBufferSize(smallBufferMode_);
  std::array<uint8_t, I2C_TUNNEL_LARGE_BUFFER> packet{};
  WriteI2CTunnelHeader(packet.data(), address, false, registerWidth, reg, length);
  // The data goes right after the header, at an offset that depends on the register width.
  std::memcpy(packet.data() + I2CTunnelDataOffset(registerWidth), data, length);
  return ExtensionUnitSet(XU_I2C_TUNNEL, packet.data(), bufferSize) == 0 ? 0 : -1;
}

int KxKyveroUVCCamera::GetHeaderVersion(uint8_t* version) {
  // One byte at the header base, using 2-byte register addressing.
  return GenericI2CRead(headerI2CAddress_, 2, headerRegisterBase_, 1, version);
}

int KxKyveroUVCCamera::GetBootdataHeaderV2(std::unique_ptr<KxHeaderV2>& header) {
  // The whole record is read in one tunnel transfer, so a record larger than the tunnel's capacity
  // fails the size check.
  return GenericI2CRead(headerI2CAddress_, 2, headerRegisterBase_, sizeof(KxHeaderV2),
                        reinterpret_cast<uint8_t*>(header.get()));
}

int KxKyveroUVCCamera::GetBootdataHeaderV3(std::unique_ptr<KxHeaderV3>& header) {
  return GenericI2CRead(headerI2CAddress_, 2, headerRegisterBase_, sizeof(KxHeaderV3),
                        reinterpret_cast<uint8_t*>(header.get()));
}

// The transaction lock and the refusal check are applied inside ExtensionUnitSet.
int KxKyveroUVCCamera::ResetUVC() {
  std::lock_guard lock(TransactionMutex());
  uint8_t reset = 1;
  if (ExtensionUnitSet(XU_RESET_UVC, &reset, XU_COMMAND_LENGTH) != 0) {
    SdkLogger()->error("UVC: Reset UVC Fail");
    return -1;
  }
  return 0;
}

int KxKyveroUVCCamera::GotoFX3ProgramMode() {
  std::lock_guard lock(TransactionMutex());
  if (RefusedDuringSensorUpdate(KX_FUNCTION_NAME)) return -1;
  std::shared_ptr<CameraControl> control = Control();
  // An open camera is needed: both the streamer and the control object must exist.
  if (Streamer() == nullptr || control == nullptr) return -1;
  return fx3Programmer_.GotoFX3ProgramMode(*control);
}

int KxKyveroUVCCamera::CheckProfileFirmware(bool versionRead, const std::string& version, const char* firmware,
                                            const char* minimum, std::string_view function, int line) {
  // function and line are used only in the log messages.
  if (!versionRead) {
    SdkLogger()->error("[{}][{}] Get {} firmware version failed.", function, line, firmware);
    return -1;
  }
  // A version equal to the limit passes.
  if (CompareVersion(version, minimum) == -1) {
    SdkLogger()->error("[{}][{}] OSP profile only support {} firmware version higher than {}.", function, line,
                       firmware, minimum);
    return -1;
  }
  return 0;
}
