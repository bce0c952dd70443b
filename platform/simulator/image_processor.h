// The camera's image processor: one register file, reached on ZTI cameras by
// extension-unit selector 5 and by the I2C tunnel at 0x3D, on ZTS cameras
// through the sensor module's 0xF000 window. Besides plain registers it has
// a state register with standby and wake, a frame counter and a time stamp
// that advance with every delivered frame and reset through their bits, and
// an advanced-I2C engine that runs transactions on its second bus, where the
// image sensor sits.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/export.h"
#include "simulator/i2c_bus.h"
#include "simulator/image_sensor.h"
#include "simulator/register_device.h"
#include "simulator/stream_format.h"

namespace kysim {

constexpr uint8_t kImageProcessorAddress = 0x3D;

// Registers with behaviour of their own.
constexpr uint16_t kIspChipIdRegister = 0x0000;
constexpr uint16_t kIspFrameCountRegister = 0x0002;  // count in the high byte
constexpr uint16_t kIspStateRegister = 0x601A;
constexpr uint16_t kIspStandbyBit = 0x0200;
constexpr uint16_t kIspWakeCommand = 0x0380;
constexpr uint16_t kIspResetRegister = 0x6126;
constexpr uint16_t kIspResetTimestampBit = 0x0100;
constexpr uint16_t kIspResetFrameCountBit = 0x0200;
constexpr uint16_t kIspTimestampRegister = 0x6128;  // 8 bytes
constexpr uint16_t kIspChipId = 0x0265;

// The stream registers.
constexpr uint16_t kIspWidthRegister = 0x2000;
constexpr uint16_t kIspHeightRegister = 0x2002;
constexpr uint16_t kIspPixelFormatRegister = 0x2012;  // code in the low byte
constexpr uint16_t kIspFrameRateRegister = 0x2020;    // frames per second in the high byte
constexpr uint16_t kIspThroughputRegister = 0x6132;   // MB/s in bits 15 to 6

// The advanced-I2C engine.
constexpr uint16_t kAdvI2cReadId = 0x60A0;   // read: sensor id | 0x0300
constexpr uint16_t kAdvI2cReadReg = 0x60A2;  // read: sensor register; write: value
constexpr uint16_t kAdvI2cWriteId = 0x60A4;  // write: sensor id | 0xF300
constexpr uint16_t kAdvI2cTarget = 0x60A6;   // read: where the result goes; write: sensor register
constexpr uint16_t kAdvI2cCommand = 0x60AC;  // write: command; read: status
constexpr uint16_t kAdvI2cReadCommand = 0x6032;
constexpr uint16_t kAdvI2cWriteCommand = 0x0301;
constexpr uint16_t kAdvI2cStatusBusy = 0x0001;   // low 3 bits 0: idle
constexpr uint16_t kAdvI2cStatusError = 0x0008;  // the last transaction was not acknowledged

class KYVERO_EXPORT ImageProcessor : public RegisterDevice {
 public:
  // With the registers of a camera that has just started: chip id, 1920x1080
  // at 30 frames per second and the controls at their defaults. The stream
  // registers keep these until a stream starts.
  ImageProcessor();
  // A register's value when the camera starts (0 for one without a start value).
  static uint16_t StartWord(uint16_t reg);

  // The processor's second bus, keyed by the sensor id its registers carry.
  I2cBus& SensorBus() { return sensorBus_; }
  std::shared_ptr<ImageSensor> AttachSensor(uint8_t id, uint16_t chipId, std::array<uint16_t, 8> fuseWords);
  std::shared_ptr<ImageSensor> Sensor(uint8_t id) const;

  // Standby: the state register's bit 0x0200. Writing 0x0380 wakes the
  // processor after `reads` further reads of the state register (0: the
  // next read already shows it awake; -1: it never wakes).
  void SetStandby(bool standby);
  bool Standby() const;
  void SetWakeReads(int reads);

  // Advanced-I2C engine knobs: the next `reads` status reads report busy
  // whatever runs (-1 for ever, 0 clears), and each transaction keeps the
  // engine busy for `reads` status reads before it completes.
  void SetAdvancedI2cBusy(int reads);
  void SetAdvancedI2cLatency(int reads);

  // A stream of the format starts: the stream registers hold it, after the
  // stream's end too, until the next one starts.
  void StartStream(const StreamFormat& format);

  // One frame left the camera; AdvanceFrames is the same for tests.
  void FrameDelivered(std::chrono::nanoseconds frameDuration) { AdvanceFrames(1, frameDuration); }
  void AdvanceFrames(uint32_t frames, std::chrono::nanoseconds frameDuration);
  uint8_t FrameCount() const;
  double TimestampSeconds() const;

 protected:
  bool IsReadOnly(uint32_t address) const override;
  void BeforeRead(uint32_t reg) override;
  void AfterWrite(uint32_t reg, uint16_t value) override;

 private:
  void StartTransaction(uint16_t command);
  void RunTransaction();
  uint16_t EngineStatus();

  I2cBus sensorBus_;
  // Guarded by DeviceMutex().
  int wakeReads_ = 0;
  int wakeRemaining_ = 0;
  bool waking_ = false;
  int busyReads_ = 0;
  int latency_ = 0;
  int pendingReads_ = 0;
  uint16_t pendingCommand_ = 0;  // 0: none
  bool lastFailed_ = false;
};

}  // namespace kysim
