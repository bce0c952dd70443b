// The sensor module boot-strap loader's unlock password, a setting of the
// configuration file: section "ZTS", key "bsl_password", 64 hexadecimal
// digits. It is never logged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/config/config_file.h"
#include "firmware/bsl_packet.h"

using BslPassword = std::array<uint8_t, kBslPasswordSize>;

// The module's factory password: every byte 0xFF.
BslPassword DefaultBslPassword();

// The password the map holds, the default when it holds none, or empty
// (after an error line that names the key only) when the value is malformed.
std::optional<BslPassword> BslPasswordFromConfig(const ConfigMap& config);

// Reads the configuration file as every reader of it does, then as above.
std::optional<BslPassword> LoadBslPassword();
