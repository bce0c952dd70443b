/*
 * Wraps Windows file calls so that each step of an update is on the disk when it returns. Each
 * step returns an empty text on success, and otherwise the path and the system's message. Flushes
 * open the file or folder by handle and call FlushFileBuffers. Renames use MOVEFILE_WRITE_THROUGH,
 * so the call returns only after the move is flushed. Removing a single file or a whole tree ends
 * by flushing the parent folder, so that the removal itself is recorded.
 */
#include "core/durable_files.h"

#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_error_text.h"

namespace fs = std::filesystem;

namespace {

// Reads GetLastError, so it must run directly after the failing call, before any other call can
// change that value.
std::string Failure(const fs::path& path) { return PathText(path) + ": " + platform::SystemErrorText(GetLastError()); }

std::string Flush(const fs::path& path, DWORD flags) {
  // FlushFileBuffers needs write access. The wide sharing lets the flush open files that are held
  // open elsewhere.
  HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failure(path);
  std::string error;
  // The handle is closed even when the flush fails, and the flush error is kept for the return.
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

std::string MoveDurably(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_WRITE_THROUGH)) return Failure(from);
  return {};
}

fs::path MoveAway(const fs::path& file, const fs::path& folder, const std::string& name, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = PathText(folder) + ": " + ec.message();
    return {};
  }
  // Tries name first, then name.1 up to name.999.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path to = folder / (attempt == 0 ? name : name + "." + std::to_string(attempt));
    if (MoveFileExW(file.wstring().c_str(), to.wstring().c_str(), MOVEFILE_WRITE_THROUGH)) {
      error.clear();
      return to;
    }
    const DWORD code = GetLastError();
    error = Failure(file);
    // Only a taken name moves on to the next number. Any other failure returns empty at once, with
    // error describing it.
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) return {};
  }
  // All thousand names are taken: returns empty, with error from the last attempt.
  return {};
}

std::string RemoveDurably(const fs::path& file) {
  if (!DeleteFileW(file.wstring().c_str())) {
    const DWORD code = GetLastError();
    // A file or folder that is already gone counts as removed, and the parent folder is still
    // flushed.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return Failure(file);
  }
  return FlushFolder(file.parent_path());
}

std::string RemoveTree(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> files;
  std::vector<fs::path> folders{folder};
  // Gathers first and deletes afterwards, so the iteration never walks over entries it has
  // removed. Folders are listed in visiting order, with parents before their children.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code statusError;
    // A link to a folder is not counted as a folder, so nothing inside it is queued; the link goes
    // to the file deletions.
    if (it->is_directory(statusError) && !it->is_symlink(statusError))
      folders.push_back(it->path());
    else
      files.push_back(it->path());
  }
  // A top folder that is already gone is not an error; the existence check below decides the
  // result.
  if (ec && ec != std::errc::no_such_file_or_directory) return PathText(folder) + ": " + ec.message();
  std::string stays;
  for (const auto& file : files)
    if (!DeleteFileW(file.wstring().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
      stays += (stays.empty() ? "" : "; ") + Failure(file);
  // Deepest first: a folder goes once it is empty.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    std::error_code removeError;
    // A failed folder removal is not reported here. Only the top folder is checked afterwards, and
    // only when no file stayed.
    fs::remove(*it, removeError);
  }
  if (!stays.empty()) return stays;
  // symlink_status judges a top folder that is a link by itself, not by its target.
  if (fs::exists(fs::symlink_status(folder, ec))) return PathText(folder) + ": not removed";
  return FlushFolder(folder.parent_path());
}
