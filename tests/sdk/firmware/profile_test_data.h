// Fixture files of the profile tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "firmware/osp_profile_record.h"

namespace kytest {

// Reads the named fixture whole and in binary, so line ends and bytes stay as stored. A file that
// cannot be opened gives an empty string.
inline std::string ReadDataFile(const std::string& name) {
  std::ifstream in(std::string(KYVERO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline OSPProfileRecord RecordFile(const std::string& name) {
  const std::string bytes = ReadDataFile(name);
  OSPProfileRecord record;
  // At most kSize bytes are copied. A shorter file leaves the rest of the record as a fresh record
  // holds it.
  for (size_t i = 0; i < bytes.size() && i < OSPProfileRecord::kSize; ++i) record.Data()[i] = static_cast<uint8_t>(bytes[i]);
  return record;
}

// Bytes 0 to 77 summed into 78-79, as the module stores them.
inline void SealRecord(OSPProfileRecord& record) {
  const int sum = record.ComputedChecksum();
  // The low byte of the sum goes to 78 and the high byte to 79.
  record.Data()[78] = static_cast<uint8_t>(sum);
  record.Data()[79] = static_cast<uint8_t>(sum >> 8);
}

}  // namespace kytest
