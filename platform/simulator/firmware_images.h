// Firmware files the simulated hardware accepts, made the way the maker's
// tools lay them out: boot images for the USB controller (its flash
// programmer and a camera firmware, told apart by the identification block
// the controller looks for), and sensor firmware files for the two module
// families. The build writes one of each beside the viewer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "simulator/boot_data_header_bytes.h"

namespace kysim {

// "CY" boot image with one section opening with the identification block.
KYVERO_EXPORT std::vector<uint8_t> FlashProgrammerImage();
KYVERO_EXPORT std::vector<uint8_t> CameraFirmwareImage(std::array<uint8_t, 4> version);

// A ZTI module's boot-data file: the header, then content up to `size` bytes.
KYVERO_EXPORT std::vector<uint8_t> ZtiSensorFile(HeaderV3Fields header, size_t size);
// A ZTS module's firmware file: BinInfo, the control image (its first four
// bytes the module's version) for flash address 0, and the boot data (the
// header, then content) for flash address 0x10000.
KYVERO_EXPORT std::vector<uint8_t> ZtsSensorFile(std::array<uint8_t, 4> moduleVersion, HeaderV3Fields header,
                                                 size_t controlLength, size_t bootDataLength);

}  // namespace kysim
