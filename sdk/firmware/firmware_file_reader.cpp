#include "firmware/firmware_file_reader.h"

#include <fstream>
#include <iterator>

#include "platform/native_path.h"

std::optional<std::vector<uint8_t>> ReadFirmwareFile(const std::string& path) {
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return bytes;
}
