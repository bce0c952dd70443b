// The ZTI sensor boot-data file: any bytes give an image that fits the EEPROM or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/boot_data_header.h"
#include "firmware/paxi_bootdata_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PaxiBootdataFile file;
  if (file.Parse(std::vector<uint8_t>(data, data + size)) != PaxiBootdataFile::Status::Ok) return 0;
  if (file.Content().size() > kPaxiEepromSize) std::abort();
  file.HeaderVersion();
  if (auto header = file.HeaderV3()) {
    SensorFuseIdText(*header);
    ComputeFixChecksum(*header);
    ComputeTotalChecksum(*header);
  }
  if (auto header = file.HeaderV2()) HeaderText(header->ProductName);
  for (uint32_t offset = 0; offset < file.Content().size(); offset += 128) {
    if (!PaxiBootdataFile::Locate(offset)) std::abort();
  }
  return 0;
}
