// The microcontroller of a ZTS camera's sensor module at I2C address 0x48.
// In application mode it answers with 16-bit register addresses: firmware
// information from 0x3000 (version bytes first), the ISP control window
// 0x3100-0x318F with its own standby, reset bits, time stamp and frame
// counter, the boot data from 0x4000 (headed by the boot-data header) and
// further memory; with 32-bit register addresses 0xF000xxxx it forwards to
// register xxxx of the image processor on the module's own bus. Extension-
// unit selector 12 switches it into its boot-strap loader, where none of
// that answers: the loader takes packets (0x80, length, core, CRC-32) with the
// first two bytes as the register address, acknowledges each with one byte
// and then answers with its reply at any register. Its 256 KiB flash holds
// the control image at 0x0 and the boot data at 0x10000; the application
// shows the control image's first four bytes as its version and the boot
// data's header at 0x4000, and starts only over a control image that is not
// erased.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/export.h"
#include "simulator/i2c_bus.h"
#include "simulator/register_device.h"
#include "simulator/stream_format.h"

namespace kysim {

class ImageProcessor;

constexpr uint8_t kModuleMcuAddress = 0x48;
constexpr uint16_t kModuleFirmwareVersionRegister = 0x3000;  // 4 bytes
constexpr uint16_t kModuleSensorChipIdRegister = 0x3008;
constexpr uint16_t kModuleWindowFirst = 0x3100;
constexpr uint16_t kModuleWindowLast = 0x318E;
// The window's stream registers.
constexpr uint16_t kModuleWidthRegister = 0x3100;
constexpr uint16_t kModuleHeightRegister = 0x3102;
constexpr uint16_t kModulePixelFormatRegister = 0x3104;  // code in the low byte
constexpr uint16_t kModuleThroughputRegister = 0x3108;   // MB/s, the whole register
constexpr uint16_t kModuleFrameRateRegister = 0x310A;    // frames per second, the whole register
constexpr uint16_t kModuleStateRegister = 0x3176;  // high byte 0: standby
constexpr uint16_t kModuleResetRegister = 0x3184;
constexpr uint16_t kModuleResetTimestampBit = 0x0100;
constexpr uint16_t kModuleResetFrameCountBit = 0x0200;
constexpr uint16_t kModuleTimestampRegister = 0x3186;   // 8 bytes
constexpr uint16_t kModuleFrameCountRegister = 0x318E;  // count in the high byte
constexpr uint16_t kModuleHeaderRegister = 0x4000;
constexpr uint16_t kModuleProfileRegister = 0x4100;
constexpr uint32_t kModuleIspWindow = 0xF0000000u;  // high half of a 32-bit register address

constexpr uint32_t kModuleFlashSize = 0x40000;
constexpr uint32_t kModuleControlImageAddress = 0x0;
constexpr uint32_t kModuleBootDataAddress = 0x10000;
constexpr size_t kModuleBslPasswordSize = 32;

// Acknowledgement bytes and reply status codes of the loader.
constexpr uint8_t kBslAckOk = 0x00;
constexpr uint8_t kBslAckHeaderIncorrect = 0x51;
constexpr uint8_t kBslAckChecksumIncorrect = 0x52;
constexpr uint8_t kBslAckPacketSizeZero = 0x53;
constexpr uint8_t kBslAckPacketSizeWrong = 0x54;
constexpr uint8_t kBslAckUnknownError = 0x55;
constexpr uint8_t kBslStatusOk = 0x00;
constexpr uint8_t kBslStatusLocked = 0x01;
constexpr uint8_t kBslStatusPasswordError = 0x02;
constexpr uint8_t kBslStatusUnknownCommand = 0x04;
constexpr uint8_t kBslStatusInvalidRange = 0x05;

enum class ModuleMode { Application, BootStrapLoader };

class KYVERO_EXPORT SensorModuleMcu : public RegisterDevice {
 public:
  // A control-window register's value when the module starts (0 for one without a start value).
  static uint16_t StartWord(uint16_t reg);
  // Running its application with the control window at the module's start values.
  SensorModuleMcu(std::array<uint8_t, 4> firmwareVersion, uint16_t sensorChipId);

  bool Write(uint32_t reg, int regWidth, const uint8_t* data, size_t length) override;
  bool Read(uint32_t reg, int regWidth, uint8_t* data, size_t length) override;

  // The module's own bus, with the image processor at 0x3D.
  I2cBus& ModuleBus() { return moduleBus_; }
  void AttachImageProcessor(std::shared_ptr<ImageProcessor> isp);

  ModuleMode Mode() const { return mode_.load(); }
  // Entering the loader locks it; leaving it starts the application only
  // over a control image that is not erased, else the loader stays.
  void SetMode(ModuleMode mode);

  // Version and header go to the flash images too, so the application shows
  // them again after a trip through the loader.
  std::array<uint8_t, 4> FirmwareVersion() const;
  void SetFirmwareVersion(std::array<uint8_t, 4> version);
  void SetBootDataHeader(const std::vector<uint8_t>& header);

  // The boot-strap loader.
  void SetBslPassword(const std::array<uint8_t, kModuleBslPasswordSize>& password);
  bool BslUnlocked() const;
  std::vector<uint8_t> Flash(uint32_t address, size_t length) const;
  void LoadFlash(uint32_t address, const std::vector<uint8_t>& bytes);
  // Every packet the loader received, whole, oldest first.
  std::vector<std::vector<uint8_t>> BslPackets() const;
  void ClearBslPackets();
  // Fault knobs, counted in packets from now (1 the next one): the packet is
  // acknowledged with `ack` and not run; its reply carries `status` and it is
  // not run; a program packet stores the byte at `address` wrong; after
  // `packets` more packets the loader answers nothing until it is entered again.
  void NackBslPacket(int packet, uint8_t ack = kBslAckUnknownError);
  void FailBslCommand(int packet, uint8_t status);
  void CorruptFlashByte(uint32_t address);
  void SilenceBslAfter(int packets);

  // A stream of the format starts: the window's stream registers hold it,
  // after the stream's end too, until the next one starts.
  void StartStream(const StreamFormat& format);

  // Standby: the high byte of 0x3176 is 0.
  void SetStandby(bool standby);
  bool Standby() const;

  // One frame left the camera; AdvanceFrames is the same for tests.
  void FrameDelivered(std::chrono::nanoseconds frameDuration) { AdvanceFrames(1, frameDuration); }
  void AdvanceFrames(uint32_t frames, std::chrono::nanoseconds frameDuration);
  uint8_t FrameCount() const;
  double TimestampSeconds() const;

 protected:
  bool IsReadOnly(uint32_t address) const override;
  void AfterWrite(uint32_t reg, uint16_t value) override;

 private:
  // The boot-strap loader's side of the tunnel.
  bool BootLoaderWrite(uint32_t reg, int regWidth, const uint8_t* data, size_t length);
  bool BootLoaderRead(uint32_t reg, int regWidth, uint8_t* data, size_t length);

  // Runs a checked packet's core; the reply goes out after the acknowledgement.
  void RunBslCommand(const std::vector<uint8_t>& core, uint8_t forcedStatus);
  void MessageReply(uint8_t status);
  bool ControlImageErased() const;

  I2cBus moduleBus_;
  std::atomic<ModuleMode> mode_{ModuleMode::Application};

  mutable std::mutex bslMutex_;
  std::vector<uint8_t> flash_;
  bool flashChanged_ = false;  // the application shows the flash images anew when it starts
  std::array<uint8_t, kModuleBslPasswordSize> bslPassword_;
  bool bslUnlocked_ = false;
  std::optional<uint8_t> pendingAck_;
  std::vector<uint8_t> pendingReply_;
  std::vector<std::vector<uint8_t>> bslPackets_;
  int bslPacketCount_ = 0;  // since the module was made
  int nackAt_ = 0;
  uint8_t nackCode_ = kBslAckUnknownError;
  int failAt_ = 0;
  uint8_t failStatus_ = 0;
  std::optional<uint32_t> corruptAddress_;
  int silentAfter_ = 0;  // packet count after which the loader is silent; 0 never
  bool silent_ = false;
};

}  // namespace kysim
