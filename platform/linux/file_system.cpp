// Stand-in for opening plain files and folders by name, FlushFileBuffers,
// MoveFileExW, CreateHardLinkW and DeleteFileW over the POSIX calls, with the
// platform's rules for files in use and for the administrators' folder.
#include "linux/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/file_system.h"
#include "platform/native_path.h"
#include "platform/wide_text.h"

namespace platform_linux {
namespace {

// Guards the observer: SetFileCallObserver writes it and Notify reads it, both under this lock.
std::mutex observerMutex;
FileCallObserver& Observer() {
  // Created on first use and never deleted, so it is still there for any call reported while
  // statics are being destroyed.
  static FileCallObserver* observer = new FileCallObserver();
  return *observer;
}

// A copy is taken under the lock and called after the lock is released. An observer may therefore
// call SetFileCallObserver itself, and a replacement made while it runs does not affect this call.
void Notify(const FileCall& call) {
  FileCallObserver observer;
  {
    std::lock_guard lock(observerMutex);
    observer = Observer();
  }
  if (observer) observer(call);
}

// Anything not listed maps to ERROR_ACCESS_DENIED. EWOULDBLOCK is what a non-blocking flock
// returns when another opener's lock conflicts, hence the sharing violation.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
      return ERROR_GEN_FAILURE;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Owns the descriptor, whether of a file or a folder; path_ is used for the observer's reports and
// for delete on close.
class PlainFile : public HandleObject {
 public:
  PlainFile(int fd, std::string path, bool deleteOnClose)
      : fd_(fd), path_(std::move(path)), deleteOnClose_(deleteOnClose) {}
  ~PlainFile() override {
    // The name is unlinked before the descriptor is closed.
    if (deleteOnClose_) unlink(path_.c_str());
    close(fd_);
  }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  bool deleteOnClose_;
};

// A null name becomes an empty string, which every caller rejects as an invalid parameter.
std::string NarrowPath(LPCWSTR name) {
  return name == nullptr ? std::string() : platform::NativePath(platform::NarrowFromWide(name)).string();
}

// Returns the parent of a path: "/a/b" gives "/a", "/a" gives "/", and a bare "b" gives ".".
std::string Folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether any process runs the file as its program or has it mapped (a loaded
// library), whatever name it was opened by.
bool InUseAsProgram(const std::string& path) {
  struct stat file {};
  // Because lstat is used, a symbolic link, a folder or a missing file is never in use.
  if (lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  // Only a program or a library can be running or loaded: a data file is never
  // looked for in every process's mappings (a scan that is slow with many processes).
  std::string name = path.substr(path.find_last_of('/') + 1);
  // The name is lowercased so that ".EXE" and ".Dll" match; ".so" is searched anywhere, so a
  // versioned name such as "libx.so.1" counts.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto endsWith = [&name](const char* tail) {
    const std::string t(tail);
    return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
  };
  // Any execute bit, for owner, group or others, makes the file worth the scan.
  if ((file.st_mode & 0111) == 0 && !endsWith(".exe") && !endsWith(".dll") && name.find(".so") == std::string::npos)
    return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool inUse = false;
  while (!inUse) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    // Only the numeric entries of /proc are processes; the rest are skipped.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    struct stat program {};
    // Files are compared by device and inode rather than by name.
    if (stat((folder + "/exe").c_str(), &program) == 0 && program.st_dev == file.st_dev &&
        program.st_ino == file.st_ino) {
      inUse = true;
      break;
    }
    // "start-end perms offset major:minor inode path"
    std::ifstream maps(folder + "/maps");
    std::string line;
    while (!inUse && std::getline(maps, line)) {
      // A loaded image is mapped executable; other mappings of the file are data.
      const auto perms = line.find(' ');
      // perms is the index of the first space, so perms + 3 is the third letter of a field such as
      // "r-xp", the execute flag.
      if (perms == std::string::npos || line.size() < perms + 4 || line[perms + 3] != 'x') continue;
      unsigned major = 0, minor = 0;
      unsigned long long inode = 0;
      // The scan skips the address range, the permissions and the offset, then reads the device as
      // hexadecimal major:minor and the inode as a decimal; both must match. A process whose maps
      // cannot be read yields no lines and is passed over.
      if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode == file.st_ino &&
          makedev(major, minor) == file.st_dev)
        inUse = true;
    }
  }
  closedir(proc);
  return inUse;
}

// Whether this process may not change `path`: it lies in the administrators'
// folder and the process is not elevated.
bool AdminOnly(const std::string& path) {
  // Without KYVERO_ADMIN_FOLDER there is no protected folder, and KYVERO_ELEVATED set exactly to
  // "1" lifts the restriction.
  const char* folder = std::getenv("KYVERO_ADMIN_FOLDER");
  if (folder == nullptr || *folder == '\0') return false;
  const char* elevated = std::getenv("KYVERO_ELEVATED");
  if (elevated != nullptr && std::strcmp(elevated, "1") == 0) return false;
  std::error_code ec;
  // Both paths are canonicalised, so a path given through a link or with ".." is compared by where
  // it leads; an error code still set after the second call makes the path admin-only.
  const std::filesystem::path admin = std::filesystem::weakly_canonical(folder, ec);
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  if (ec) return true;
  auto at = target.begin();
  // Paths are compared step by step, not as text: with the folder /srv/admin, /srv/admin/x is
  // inside but /srv/administrators is not. Empty steps, as from a trailing slash, are skipped.
  for (const auto& step : admin) {
    if (step.empty()) continue;
    if (at == target.end() || *at != step) return false;
    ++at;
  }
  return true;
}

// An fsync on the folder itself makes a rename within it durable.
bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

std::shared_ptr<HandleObject> OpenPlainFile(const OpenRequest& request, DWORD& error) {
  const std::string path = platform::NativePath(request.name).string();
  const bool folder = (request.flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  int mode = O_CLOEXEC;
  const bool writes = (request.access & GENERIC_WRITE) != 0;
  const bool reads = (request.access & GENERIC_READ) != 0;
  // Both bits open the file for reading and writing, write alone for writing only, and anything
  // else, no bits included, opens it read-only.
  mode |= writes && reads ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (request.creation) {
    case CREATE_NEW:
      mode |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      mode |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      mode |= O_CREAT;
      break;
    case OPEN_EXISTING:
      break;
    default:
      error = ERROR_INVALID_PARAMETER;
      return nullptr;
  }
  // Writing, or any creation mode that may create or truncate, is refused in the admin folder
  // before the disk is touched; a read of an existing file is let through.
  if ((writes || request.creation != OPEN_EXISTING) && AdminOnly(path)) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  struct stat info {};
  // An existing folder needs FILE_FLAG_BACKUP_SEMANTICS and is then opened read-only, whatever
  // access or creation was asked.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // A folder opens only as a folder; the platform's folder handle may flush it.
    if (!folder) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    mode = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  }
  // A file that another opener removed (delete on close) between the open and
  // the lock is opened again, so that a lock never holds a name no longer there.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // New files get mode 0644, less the process umask.
    int fd = open(path.c_str(), mode, 0644);
    if (fd < 0) {
      error = ErrorFromErrno(errno);
      return nullptr;
    }
    // Any share flag takes a shared lock and none takes an exclusive one. With LOCK_NB a conflict
    // fails at once as a sharing violation instead of waiting, and shared holders never conflict
    // with one another, whatever access they asked.
    const bool exclusive = (request.shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) == 0;
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      error = ErrorFromErrno(errno);
      close(fd);
      return nullptr;
    }
    struct stat opened {};
    struct stat named {};
    // The descriptor must still be the file the name shows. If the name is gone or now names
    // another file, the descriptor is closed and the open is tried again, creating the file anew
    // where the mode allows.
    if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev)
      return std::make_shared<PlainFile>(fd, path, (request.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    close(fd);
  }
  // Reached only after eight mismatches in a row.
  error = ERROR_SHARING_VIOLATION;
  return nullptr;
}

void SetFileCallObserver(FileCallObserver observer) {
  std::lock_guard lock(observerMutex);
  // Notify skips an observer that tests false, so setting an empty one stops the reports.
  Observer() = std::move(observer);
}

}  // namespace platform_linux

using namespace platform_linux;

BOOL FlushFileBuffers(HANDLE file) {
  // Any handle that is not a PlainFile, file or folder, fails as invalid.
  auto plain = std::dynamic_pointer_cast<PlainFile>(LookupHandle(file));
  if (!plain) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The flush is reported before fsync, so the observer also sees flushes that fail.
  Notify({"flush", plain->Path(), {}, 0});
  if (fsync(plain->Fd()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  const std::string from = NarrowPath(existingFileName);
  const std::string to = NarrowPath(newFileName);
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The move is reported before the checks, so refused moves are seen too; the target goes first
  // and the source second.
  Notify({"move", to, from, flags});
  if (AdminOnly(from) || AdminOnly(to)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A program or library in use is renamed away, never replaced.
  if ((flags & MOVEFILE_REPLACE_EXISTING) != 0 && InUseAsProgram(to)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Without MOVEFILE_REPLACE_EXISTING, RENAME_NOREPLACE makes an existing target fail with EEXIST,
  // reported as ERROR_ALREADY_EXISTS.
  const unsigned replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : RENAME_NOREPLACE;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replace) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    // Write-through syncs the target's folder and, when it differs, the source's folder, so that
    // both the new entry and the removal of the old one reach the disk before returning.
    const bool synced = SyncFolder(Folder(to)) && (Folder(from) == Folder(to) || SyncFolder(Folder(from)));
    if (!synced) {
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CreateHardLinkW(LPCWSTR fileName, LPCWSTR existingFileName, LPSECURITY_ATTRIBUTES) {
  const std::string link = NarrowPath(fileName);
  const std::string existing = NarrowPath(existingFileName);
  if (link.empty() || existing.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Notify({"link", link, existing, 0});
  // Only the new link's path is checked against the admin folder; the existing file's path is not.
  if (AdminOnly(link)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A new name that already exists fails with EEXIST and is reported as ERROR_ALREADY_EXISTS.
  if (::link(existing.c_str(), link.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  const std::string path = NarrowPath(fileName);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Notify({"delete", path, {}, 0});
  struct stat info {};
  // With lstat, a symbolic link to a folder is not a folder, so the link itself is unlinked.
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A running program or a loaded library cannot be deleted; it can still be renamed through
  // MoveFileExW without MOVEFILE_REPLACE_EXISTING.
  if (AdminOnly(path) || InUseAsProgram(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
