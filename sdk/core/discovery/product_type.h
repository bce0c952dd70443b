// Which of the maker's camera series a device name belongs to, from the
// `products` lists of the configuration file.
#pragma once

#include <string>

#include "core/config/config_file.h"

// A KX_CAMERA_PRODUCT_TYPE: ZTI for a ZTI name, ZTS for a ZTS name, generic
// otherwise. A `products` value matches when it occurs in the name
// (case-sensitive) or is empty.
int GetProductType(const std::string& deviceName, const ConfigMap& configMap);
