#include "firmware/firmware_file_reader.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/native_path.h"

FirmwareFileRead ReadFirmwareFile(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const std::filesystem::path native = platform::NativePath(path);
  std::error_code error;
  // A device such as /dev/zero or a pipe has no size to check and may never end.
  if (!std::filesystem::is_regular_file(native, error)) return FirmwareFileRead::CannotOpen;
  const std::uintmax_t size = std::filesystem::file_size(native, error);
  if (error) return FirmwareFileRead::CannotOpen;
  if (size > limit) return FirmwareFileRead::TooLarge;
  std::ifstream file(native, std::ios::binary);
  if (!file.is_open()) return FirmwareFileRead::CannotOpen;
  try {
    // One byte more than the limit tells a file that grew since its size was read.
    std::vector<uint8_t> content(static_cast<std::size_t>(size) + 1);
    file.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (file.bad()) return FirmwareFileRead::CannotOpen;
    const auto got = static_cast<std::size_t>(file.gcount());
    // It grew while we read it: what we hold is not the whole file.
    if (got > size) return got > limit ? FirmwareFileRead::TooLarge : FirmwareFileRead::CannotOpen;
    content.resize(got);
    bytes = std::move(content);
  } catch (const std::bad_alloc&) {
    return FirmwareFileRead::CannotOpen;
  }
  return FirmwareFileRead::Ok;
}
