// Registers of the image sensor behind the AP1302 image processor, reached
// through the processor's advanced-I2C engine, and the sensor's unique fuse
// id. Every access goes through the camera's own register and header
// operations behind Ap1302Bus, so one implementation serves both camera series.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/isp/ap1302_bus.h"

// The processor's advanced-I2C engine and the sensor facts behind it, shared
// with the older camera interface, which polls and logs in its own way.
namespace ap1302 {
constexpr uint16_t kChipIdRegister = 0x0000;
constexpr uint16_t kAdvI2cData = 0x60A4;
constexpr uint16_t kAdvI2cCommand = 0x60AC;  // command on write, status on read
constexpr uint16_t kAdvI2cBusyMask = 0x0007;
constexpr uint16_t kStateRegister = 0x601A;
constexpr uint16_t kStandbyBit = 0x0200;
constexpr uint16_t kWakeCommand = 0x0380;

inline constexpr uint16_t kSensorIds[] = {0x20, 0x6C, 0x6E};
constexpr uint16_t kSensorChipIdRegister = 0x3000;
constexpr uint16_t kSensorOtpRecordRegister = 0x304C;
constexpr uint16_t kSensorOtpRecordValue = 0x0100;
constexpr uint16_t kSensorOtpControlRegister = 0x304A;
constexpr uint16_t kSensorOtpControlValue = 0x0210;
// Where the sensor's eight fuse words start, by its chip id.
constexpr uint16_t FuseBase(uint16_t chipId) { return (chipId == 0x2557 || chipId == 0x0F56) ? 0x34C0 : 0x3800; }

struct RegisterValue {
  uint16_t reg;
  uint16_t value;
};
// The engine's register writes that start a sensor read or write, in order.
std::array<RegisterValue, 7> SensorReadSequence(uint16_t sensorId, uint16_t reg);
std::array<RegisterValue, 7> SensorWriteSequence(uint16_t sensorId, uint16_t reg, uint16_t value);
}  // namespace ap1302

class KxAP1302 {
 public:
  // The bus outlives this object.
  explicit KxAP1302(Ap1302Bus& bus);
  virtual ~KxAP1302();

  int AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value);
  int AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value);
  // 32 upper-case hexadecimal digits: from the V3 boot-data header when it
  // carries the id, else from the sensor's fuse registers.
  int GetSensorUniqueID(std::string& id);
  // The same id from the sensor's fuse registers only, whatever the header
  // says: for a header about to be sealed, whose own id may be anyone's.
  int GetSensorUniqueIDFromSensor(std::string& id);

 private:
  enum class PollLog { None, Bus, Status };
  using RegisterValue = ap1302::RegisterValue;

  // Reads the engine's status until its low 3 bits are 0; false after `reads` reads.
  bool WaitEngineIdle(std::string_view operation, int reads, PollLog log);
  // Reads the processor's chip id to see that it answers, with the read's log lines.
  bool CheckIspId(std::string_view operation);
  // The transaction's register writes in order; false at the first that fails.
  bool WriteSequence(std::string_view operation, const RegisterValue* writes, size_t count);
  // The fuse read-out, with its lines in the operation's name.
  int ReadFuseId(std::string_view operation, std::string& id);
  void Sleep(std::chrono::milliseconds duration) const;
  const std::string& DeviceName() const;

  Ap1302Bus& bus_;
};
