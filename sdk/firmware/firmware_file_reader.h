// Reading a whole firmware or boot-data file into memory, within a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FirmwareFileRead {
  Ok,
  CannotOpen,  // missing, unreadable, or not a regular file (a device, a folder)
  TooLarge     // more bytes than the limit; nothing was read
};

// Reads the file at a narrow Windows path into `bytes` when it is a regular
// file of at most `limit` bytes. The size is checked before any byte is read,
// and a file that grows while it is read is refused too.
FirmwareFileRead ReadFirmwareFile(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes);
