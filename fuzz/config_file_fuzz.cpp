// The SDK configuration file: any bytes parse to a map or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/config/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser reads a file by its path, so the input is written to one.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kyvero_config_fuzz_" + std::to_string(::getpid()) + ".conf")).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ConfigMap map;
  ParseConfigFile(path, map);
  for (const auto& [section, keys] : map) {
    for (const auto& [key, values] : keys) {
      for (const auto& value : values) SplitString(value, ',');
    }
  }
  return 0;
}
