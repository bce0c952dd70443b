// Reading a whole firmware or boot-data file into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file's bytes, read from a narrow Windows path; empty when it cannot be
// opened or read.
std::optional<std::vector<uint8_t>> ReadFirmwareFile(const std::string& path);
