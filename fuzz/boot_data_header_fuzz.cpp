// The boot-data header records: any bytes give a record, its texts and checksums, or a refusal.
#include <cstddef>
#include <cstdint>
#include <span>

#include "firmware/boot_data_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  BootdataHeaderVersion(bytes);
  if (auto header = ParseKxHeaderV3(bytes)) {
    HeaderText(header->ProductName);
    HeaderText(header->LensID);
    SensorFuseIdText(*header);
    ComputeFixChecksum(*header);
    ComputeTotalChecksum(*header);
  }
  if (auto header = ParseKxHeaderV2(bytes)) {
    HeaderText(header->ProductName);
    BootdataChecksum(HeaderBytes(*header));
  }
  BootdataChecksum(bytes);
  return 0;
}
