// Registers of the image sensor behind the AP1302 image processor, reached
// through the processor's advanced-I2C engine, and the sensor's unique fuse
// id. Every access goes through the owning camera's own register and header
// operations, so one implementation serves both camera series.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KxKyveroCamera;

class KxAP1302 {
 public:
  // camera: register and header access; owner: names the device in log lines.
  // Both normally point to the same camera, which outlives this object.
  KxAP1302(KxKyveroCamera* camera, KxKyveroCamera* owner);
  virtual ~KxAP1302();

  int AP1302SensorRegisterRead(uint16_t sensorId, uint16_t reg, uint16_t& value);
  int AP1302SensorRegisterWrite(uint16_t sensorId, uint16_t reg, uint16_t value);
  // 32 upper-case hexadecimal digits: from the V3 boot-data header when it
  // carries the id, else from the sensor's fuse registers.
  int GetSensorUniqueID(std::string& id);

 private:
  enum class PollLog { None, Bus, Status };
  struct RegisterValue {
    uint16_t reg;
    uint16_t value;
  };

  // Reads the engine's status until its low 3 bits are 0; false after `reads` reads.
  bool WaitEngineIdle(std::string_view operation, int reads, PollLog log);
  // Reads the processor's chip id to see that it answers, with the read's log lines.
  bool CheckIspId(std::string_view operation);
  // The transaction's register writes in order; false at the first that fails.
  bool WriteSequence(std::string_view operation, const RegisterValue* writes, size_t count);
  void Sleep(std::chrono::milliseconds duration) const;
  const std::string& DeviceName() const;

  KxKyveroCamera* camera_;
  KxKyveroCamera* owner_;
};
