// What identifies a file's content: its size and SHA-256. An undo checks it
// before it touches a file, so that it never puts back or removes a file that
// is no longer the one the update placed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct FileIdentity {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
  bool operator==(const FileIdentity&) const = default;
};

// The hex digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);

// Nothing when the file cannot be read whole.
std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& file);
