// The ZTI sensor boot-data file: any bytes give an image that fits the EEPROM,
// begins with a whole version-2 or version-3 header, holds the content that
// header names past the header, and does not begin as a PAXS firmware file
// does; or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/boot_data_header.h"
#include "firmware/paxi_bootdata_file.h"
#include "firmware/paxs_firmware_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PaxiBootdataFile file;
  if (file.Parse(std::vector<uint8_t>(data, data + size)) != PaxiBootdataFile::Status::Ok) return 0;
  if (file.Content().size() > kPaxiEepromSize) std::abort();
  // The module boots from offset 0: an accepted image begins with a header it reads.
  if (!file.HeaderV2() && !file.HeaderV3()) std::abort();
  // A version-3 image holds its whole header and the content the header names.
  if (file.HeaderVersion() == 3 && !file.HeaderV3()) std::abort();
  if (PaxsFirmwareFile::BeginsLikeFirmwareFile(file.Content())) std::abort();
  if (auto header = file.HeaderV3()) {
    if (header->ContentOffset < sizeof(KxHeaderV3)) std::abort();
    if (static_cast<uint64_t>(header->ContentOffset) + header->ContentLength > file.Content().size()) std::abort();
    SensorFuseIdText(*header);
    ComputeFixChecksum(*header);
    ComputeTotalChecksum(*header);
  }
  if (auto header = file.HeaderV2()) {
    if (header->ContentOffset < sizeof(KxHeaderV2)) std::abort();
    if (static_cast<uint64_t>(header->ContentOffset) + header->ContentLength > file.Content().size()) std::abort();
    HeaderText(header->ProductName);
  }
  for (uint32_t offset = 0; offset < file.Content().size(); offset += 128) {
    if (!PaxiBootdataFile::Locate(offset)) std::abort();
  }
  return 0;
}
