// Bookkeeping of the SetupAPI stand-in that tests look at.
#pragma once

#include <cstddef>

namespace platform_linux {

// Device information sets made and not yet destroyed, for leak checks.
size_t OpenDeviceInfoSetCount();

}  // namespace platform_linux
