// A sensor configuration file as a readable profile document: the series
// comes from the stored device name and the configuration file's products
// lists, every named field of that series is decoded from the stored registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/config/config_file.h"
#include "firmware/sensor_binary_config.h"

// The configuration section whose "products" list has a value occurring in
// the device name (an empty value matches every name); "" when none does.
// Sections are examined in name order, then "ZTS", then "ZTI", and the last
// match wins, so a name in both series' lists is ZTI as discovery has it.
std::string ProductOfDeviceName(const std::string& deviceName, const ConfigMap& config);
// The same with the configuration file the SDK finds; "" without one.
std::string ProductOfDeviceName(const std::string& deviceName);

// 8-bit text as Latin-1 in UTF-8 (ASCII unchanged), so that any stored
// bytes make valid JSON text.
std::string Latin1ToUtf8(const std::string& text);

class SensorConfigDecoder {
 public:
  explicit SensorConfigDecoder(SensorBinaryConfig config);

  // The document of the series' sections ("" or an unknown series: none),
  // finished with the fixed members, as pretty-printed JSON (4-space indent).
  // Sections and their fields come in name order, so one file always gives
  // the same text.
  std::string Decode(const std::string& series);

  // One field's value: fixed point, header, or raw (code position, pixel format text, number).
  rapidjson::Value DecodeFieldValue(const SensorConfigField& field);
  // A fixed-point control as the interface's integer (value x 10).
  int DecodeFixedPointField(const SensorConfigField& field) const;
  rapidjson::Value DecodeHeaderField(const SensorConfigField& field);
  // "UVCProfiles" (all 0) and the five texts of a profile document.
  void FinishSensorConfigJson();

 private:
  // reg(A): the stored value, 0 without a record.
  uint16_t Reg(uint32_t address) const;
  // The words the field touches from its address on.
  std::vector<uint16_t> Words(const RegisterField& field) const;
  // Byte i of the header memory from the field's address (0: high half of reg(A)).
  uint8_t HeaderByte(uint16_t address, unsigned i) const;
  rapidjson::Value Text(const std::string& text);

  SensorBinaryConfig config_;
  rapidjson::Document document_;
};

// A bound on the configuration file read into memory (four million records).
inline constexpr std::size_t kSensorConfigFileLimit = 16u << 20;

// Decodes the configuration file into the JSON file: 0, or -1 with a log line
// when the input cannot be read whole (a folder, a device, a read error, more
// than the bound), when the output is the input file, or when the output
// cannot be written. The output is touched only after the input was read and
// decoded, so a failed call leaves an existing output file alone.
int DecodeSensorConfig(const std::string& configPath, const std::string& jsonPath);
