#include "core/durable_files.h"

#include <system_error>

#include "platform/file_system.h"
#include "platform/system_error_text.h"

namespace fs = std::filesystem;

namespace {

std::string Failure(const fs::path& path) { return PathText(path) + ": " + platform::SystemErrorText(GetLastError()); }

std::string Flush(const fs::path& path, DWORD flags) {
  HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure(path);
  std::string error;
  if (!FlushFileBuffers(handle)) error = Failure(path);
  CloseHandle(handle);
  return error;
}

}  // namespace

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string FlushFile(const fs::path& file) { return Flush(file, FILE_ATTRIBUTE_NORMAL); }

// A folder opens only with backup semantics.
std::string FlushFolder(const fs::path& folder) { return Flush(folder, FILE_FLAG_BACKUP_SEMANTICS); }

std::string ReplaceDurably(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Failure(to);
  return {};
}

std::string LinkFile(const fs::path& link, const fs::path& existing) {
  if (!CreateHardLinkW(link.wstring().c_str(), existing.wstring().c_str(), nullptr)) return Failure(existing);
  return {};
}

std::string RemoveDurably(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return PathText(file) + ": " + ec.message();
  return FlushFolder(file.parent_path());
}
