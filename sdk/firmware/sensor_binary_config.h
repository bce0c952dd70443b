// The sensor configuration file: a camera's sensor-module register values as
// a plain list of records after a 35-byte header, written by the cameras'
// export and read back, without a camera, by the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/isp/register_map.h"
#include "core/util/file_replacement.h"

class SensorBinaryConfig {
 public:
  static constexpr std::size_t kDeviceNameSize = 20;
  static constexpr std::size_t kVersionSize = 15;
  static constexpr std::size_t kHeaderSize = kDeviceNameSize + kVersionSize;
  static constexpr std::size_t kRecordSize = 4;
  static constexpr const char* kToolVersion = "25.06.0.1";

  // Reads to the end of the stream. A header cut short leaves the texts with
  // what was there; a trailing piece shorter than a record is ignored; a later
  // record for an address replaces an earlier one. Never fails.
  static SensorBinaryConfig Read(std::istream& in);
  static SensorBinaryConfig Parse(std::span<const uint8_t> bytes);

  // Texts up to their first zero byte, as stored (8-bit, not necessarily UTF-8).
  const std::string& DeviceName() const { return deviceName_; }
  const std::string& Version() const { return version_; }
  // Register address -> value (the record's two bytes read big-endian).
  const std::map<uint16_t, uint16_t>& Registers() const { return registers_; }
  // Stored value, 0 for an address without a record.
  uint16_t Register(uint16_t address) const;

  // The 35-byte header: the name cut to 19 characters and zero-padded, then the tool version.
  static std::vector<uint8_t> EncodeHeader(const std::string& deviceName);

 private:
  std::string deviceName_;
  std::string version_;
  std::map<uint16_t, uint16_t> registers_;
};

// Writes a sensor configuration file record by record. Every step reports
// whether the stream is still good, so that a full disk stops the export.
// The file is written beside the path and takes its place at Close only:
// an export that stops early leaves a file already there as it was.
class SensorBinaryConfigWriter {
 public:
  // Starts the new file in the path's folder; false when it cannot be made.
  bool Open(const std::string& path);
  bool WriteHeader(const std::string& deviceName);
  // The address little-endian, then the register's two bytes as the I2C read returned them.
  bool WriteRecord(uint16_t address, const uint8_t bytes[2]);
  // Puts the whole file in the path's place; false when anything written did
  // not reach it or it could not be put there.
  bool Close();

 private:
  std::unique_ptr<FileReplacement> file_;
};

// One named field of a section, as listed at its address.
struct SensorConfigField {
  std::string section;
  std::string name;
  RegisterField field;
};

struct SensorConfigSection {
  const char* name;
  const RegisterFieldMap* map;
};

using SensorConfigGrouping = std::unordered_map<uint16_t, std::vector<SensorConfigField>>;

// Register address -> the fields that start there, in the order of the
// sections and, inside a section, of the field names (the maps themselves
// have no order).
SensorConfigGrouping GroupFieldsByAddress(std::span<const SensorConfigSection> sections);

// The named sections of a camera series: "ZTI"; "ZTS" or "PAXS" (the module's
// register window); none for any other series.
std::vector<SensorConfigSection> SensorConfigSectionsOfSeries(const std::string& series);
