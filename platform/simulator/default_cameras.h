// The cameras a program finds plugged when the simulated system starts, from
// the environment variable KYVERO_SIMULATED_CAMERAS.
#pragma once

#include <vector>

#include "platform/export.h"
#include "simulator/camera_device.h"

namespace kysim {

// The cameras a KYVERO_SIMULATED_CAMERAS value names, in its order: a
// comma-separated list of "zti", "zts" and "generic" (any case, blanks around
// names allowed; other names are skipped). Unset (null) means one camera of
// each kind; "none" or an empty value means none. Each is its kind's default
// camera; a repeated maker camera is numbered (NumberCamera).
KYVERO_EXPORT std::vector<CameraConfig> DefaultCameraConfigs(const char* value);

// Makes config the number-th camera of its kind (1 for the first, which stays as
// it is): a maker camera's serial number ends in the number (three digits) and
// its sensor unique id (header fuse id, extension-unit UID, sensor fuse words)
// carries it in its last two bytes. Generic cameras have no serial and no id.
KYVERO_EXPORT void NumberCamera(CameraConfig& config, int number);

}  // namespace kysim
