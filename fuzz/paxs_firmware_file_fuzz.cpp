// The ZTS sensor firmware file: any bytes give two images inside the input or a refusal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/bsl_packet.h"
#include "firmware/paxs_firmware_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PaxsFirmwareFile file;
  if (file.Parse(std::vector<uint8_t>(data, data + size)) != PaxsFirmwareFile::Status::Ok) return 0;
  const BinInfo& info = file.Info();
  if (file.ControlImage().size() != info.ControlLen || file.BootdataImage().size() != info.BootdataLen) std::abort();
  // Something to program in each image, and room for the boot data's header.
  if (info.ControlLen == 0 || info.BootdataLen < sizeof(KxHeaderV3)) std::abort();
  // What the upgrade checks with CRCs, block by block as it verifies.
  BslCrc32(file.ControlImage());
  for (size_t offset = 0; offset < file.BootdataImage().size(); offset += 0x10000) {
    BslCrc32(file.BootdataImage().subspan(offset, std::min<size_t>(0x10000, file.BootdataImage().size() - offset)));
  }
  // The boot-data image begins with a version-3 header whose content lies inside it.
  const auto header = file.BootdataHeader();
  if (!header || static_cast<uint64_t>(header->ContentOffset) + header->ContentLength > info.BootdataLen) std::abort();
  return 0;
}
