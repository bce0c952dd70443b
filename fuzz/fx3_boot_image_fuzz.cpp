// The USB controller's boot image: any bytes give sections inside the input or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "firmware/fx3_boot_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto code = Fx3BootImage::I2CSizeCode(bytes)) Fx3BootImage::I2CDeviceSize(*code);
  Fx3BootImage image;
  if (image.Parse(bytes) == Fx3BootImage::Status::Ok) {
    uint64_t sum = 0;
    for (const Fx3Section& section : image.Sections()) {
      // What the RAM download sends must lie inside the input.
      if (section.offset + section.length > size) std::abort();
      for (size_t i = 0; i < section.length; ++i) sum += bytes[section.offset + i];
    }
    if (sum == 0xFFFFFFFFFFFFFFFFull) std::abort();
  }
  return 0;
}
