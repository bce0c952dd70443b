/*
 * Reads and writes the sensor configuration file and lists register fields by address. Read takes
 * the 35-byte header, then 4-byte records until the stream runs short. The writer emits the same
 * layout through a FileReplacement that Open must create first; Close puts it in place.
 * GroupFieldsByAddress and SensorConfigSectionsOfSeries tell a decoder which named fields start at
 * each address.
 */
#include "firmware/sensor_binary_config.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/native_path.h"

namespace {

// Text of a fixed-size field up to its first zero byte.
std::string FieldText(const char* data, std::size_t size) {
  // A field with no zero byte is taken whole.
  const char* end = std::find(data, data + size, '\0');
  return std::string(data, end);
}

}  // namespace

SensorBinaryConfig SensorBinaryConfig::Read(std::istream& in) {
  SensorBinaryConfig config;
  std::array<char, kHeaderSize> header{};
  in.read(header.data(), header.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  // Example: a 10-byte stream gives a name from those 10 bytes, an empty version and no records;
  // 25 bytes give a name from 20 bytes and a version from 5.
  config.deviceName_ = FieldText(header.data(), std::min(got, kDeviceNameSize));
  if (got > kDeviceNameSize) config.version_ = FieldText(header.data() + kDeviceNameSize, got - kDeviceNameSize);
  if (got < kHeaderSize) return config;

  std::array<char, kRecordSize> record{};
  // The address is little-endian and the value big-endian: bytes 00 41 12 34 give address 0x4100
  // and value 0x1234. The gcount check drops a final piece of 1 to 3 bytes.
  while (in.read(record.data(), record.size()) && in.gcount() == static_cast<std::streamsize>(kRecordSize)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    const auto address = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    config.registers_[address] = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
  }
  return config;
}

SensorBinaryConfig SensorBinaryConfig::Parse(std::span<const uint8_t> bytes) {
  // Copies the bytes into a string stream and reads them as a file would be read.
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return Read(in);
}

uint16_t SensorBinaryConfig::Register(uint16_t address) const {
  auto found = registers_.find(address);
  return found == registers_.end() ? 0 : found->second;
}

std::vector<uint8_t> SensorBinaryConfig::EncodeHeader(const std::string& deviceName) {
  std::vector<uint8_t> header(kHeaderSize, 0);
  // The last byte of the name field stays zero, so a reader always finds the end.
  std::memcpy(header.data(), deviceName.data(), std::min(deviceName.size(), kDeviceNameSize - 1));
  const std::string_view version = kToolVersion;
  // kToolVersion has 9 characters, so the last 6 bytes of the version field stay zero.
  std::memcpy(header.data() + kDeviceNameSize, version.data(), std::min(version.size(), kVersionSize));
  return header;
}

bool SensorBinaryConfigWriter::Open(const std::string& path) {
  // WriteHeader and WriteRecord use file_ directly, so Open must have run first.
  file_ = std::make_unique<FileReplacement>(path);
  return file_->Open(std::ios::binary);
}

bool SensorBinaryConfigWriter::WriteHeader(const std::string& deviceName) {
  const std::vector<uint8_t> header = SensorBinaryConfig::EncodeHeader(deviceName);
  file_->Stream().write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  return file_->Stream().good();
}

bool SensorBinaryConfigWriter::WriteRecord(uint16_t address, const uint8_t bytes[2]) {
  // bytes[0] is stored third, so Read takes it as the high byte: a read that returned 12 34 at
  // 0x4100 comes back as 0x1234.
  const char record[SensorBinaryConfig::kRecordSize] = {static_cast<char>(address & 0xFF),
                                                        static_cast<char>(address >> 8), static_cast<char>(bytes[0]),
                                                        static_cast<char>(bytes[1])};
  file_->Stream().write(record, sizeof record);
  return file_->Stream().good();
}

// False when Open was never called.
bool SensorBinaryConfigWriter::Close() { return file_ != nullptr && file_->Commit(); }

SensorConfigGrouping GroupFieldsByAddress(std::span<const SensorConfigSection> sections) {
  SensorConfigGrouping grouping;
  for (const SensorConfigSection& section : sections) {
    // Copies the map so it can be sorted by field name, which gives a fixed order within each
    // section.
    std::vector<std::pair<std::string, RegisterField>> fields(section.map->begin(), section.map->end());
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, field] : fields) grouping[field.address].push_back({section.name, name, field});
  }
  return grouping;
}

std::vector<SensorConfigSection> SensorConfigSectionsOfSeries(const std::string& series) {
  if (series == "ZTI") {
    return {{"CameraProfile", &StreamingRegisterMap(RegisterMapVariant::ZTI)},
            {"ISPProfiles", &IspRegisterMap(RegisterMapVariant::ZTI)},
            {"ISPHeader", &BootdataHeaderFieldMap(RegisterMapVariant::ZTI)}};
  }
  // ZTS and PAXS share one list; ZTI has no CameraInfo section and uses the ZTI variants of the
  // maps.
  if (series == "ZTS" || series == "PAXS") {
    return {{"CameraInfo", &FirmwareInfoRegisterMap()},
            {"CameraProfile", &StreamingRegisterMap(RegisterMapVariant::ZTS)},
            {"ISPProfiles", &IspRegisterMap(RegisterMapVariant::ZTS)},
            {"ISPHeader", &BootdataHeaderFieldMap(RegisterMapVariant::ZTS)}};
  }
  return {};
}
