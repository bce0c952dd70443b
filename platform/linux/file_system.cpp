// Stand-in for opening plain files and folders by name, FlushFileBuffers,
// MoveFileExW and CreateHardLinkW over the POSIX calls.
#include "linux/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/file_system.h"
#include "platform/native_path.h"
#include "platform/wide_text.h"

namespace platform_linux {
namespace {

std::mutex observerMutex;
FileCallObserver& Observer() {
  static FileCallObserver* observer = new FileCallObserver();
  return *observer;
}

void Notify(const FileCall& call) {
  FileCallObserver observer;
  {
    std::lock_guard lock(observerMutex);
    observer = Observer();
  }
  if (observer) observer(call);
}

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

class PlainFile : public HandleObject {
 public:
  PlainFile(int fd, std::string path, bool deleteOnClose)
      : fd_(fd), path_(std::move(path)), deleteOnClose_(deleteOnClose) {}
  ~PlainFile() override {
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

std::string NarrowPath(LPCWSTR name) {
  return name == nullptr ? std::string() : platform::NativePath(platform::NarrowFromWide(name)).string();
}

std::string Folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  struct stat info {};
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
    int fd = open(path.c_str(), mode, 0644);
    if (fd < 0) {
      error = ErrorFromErrno(errno);
      return nullptr;
    }
    const bool exclusive = (request.shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) == 0;
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      error = ErrorFromErrno(errno);
      close(fd);
      return nullptr;
    }
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev)
      return std::make_shared<PlainFile>(fd, path, (request.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    close(fd);
  }
  error = ERROR_SHARING_VIOLATION;
  return nullptr;
}

void SetFileCallObserver(FileCallObserver observer) {
  std::lock_guard lock(observerMutex);
  Observer() = std::move(observer);
}

}  // namespace platform_linux

using namespace platform_linux;

BOOL FlushFileBuffers(HANDLE file) {
  auto plain = std::dynamic_pointer_cast<PlainFile>(LookupHandle(file));
  if (!plain) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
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
  Notify({"move", to, from, flags});
  const unsigned replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : RENAME_NOREPLACE;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replace) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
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
  if (::link(existing.c_str(), link.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
