// Stand-in for SetupCopyOEMInfW over a simulated driver store: a folder named
// by KYVERO_DRIVER_STORE. A package is checked as the store checks it (a
// [Version] section with the NT signature, Class, ClassGuid and a CatalogFile
// lying beside the INF) and kept as oem<N>.inf with its catalog as oem<N>.cat.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "linux/inf_version.h"
#include "platform/native_path.h"
#include "platform/setupapi.h"
#include "platform/wide_text.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case EEXIST:
      return ERROR_DIRECTORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Writes a file whole under a temporary name, then moves it into place, so
// that the store never holds a part of a file.
int WriteWhole(const fs::path& path, const std::string& content) {
  fs::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return errno != 0 ? errno : EACCES;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      int error = errno != 0 ? errno : EIO;
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return error;
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) fs::remove(temporary, ec);
  return ec.value();
}

// Holds the store's lock for the life of the object: two installers at once
// must not take the same oem<N> name.
class StoreLock {
 public:
  explicit StoreLock(const fs::path& store) : fd_(open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Checks the package as the store would and answers its INF and catalog contents.
DWORD CheckPackage(const fs::path& infPath, std::string& inf, std::string& catalog) {
  std::error_code ec;
  if (!fs::is_regular_file(infPath, ec)) return ERROR_FILE_NOT_FOUND;
  auto infContent = ReadWhole(infPath);
  if (!infContent) return ERROR_ACCESS_DENIED;
  auto version = platform_linux::ReadInfVersionSection(*infContent);
  if (!version || !platform_linux::InfTextEquals((*version)["signature"], "$Windows NT$")) return ERROR_WRONG_INF_STYLE;
  if ((*version)["class"].empty() || !platform_linux::IsInfGuidText((*version)["classguid"]))
    return ERROR_NO_ASSOCIATED_CLASS;
  // The catalog is a file name beside the INF, never a path elsewhere.
  const std::string catalogName = (*version)["catalogfile"];
  if (catalogName.empty() || catalogName.find_first_of("/\\") != std::string::npos || catalogName == "." ||
      catalogName == "..")
    return ERROR_NO_CATALOG_FOR_OEM_INF;
  const fs::path catalogPath = infPath.parent_path() / catalogName;
  if (!fs::is_regular_file(catalogPath, ec)) return ERROR_NO_CATALOG_FOR_OEM_INF;
  auto catalogContent = ReadWhole(catalogPath);
  if (!catalogContent) return ERROR_ACCESS_DENIED;
  inf = std::move(*infContent);
  catalog = std::move(*catalogContent);
  return ERROR_SUCCESS;
}

// The number of a stored INF's name "oem<N>.inf"; nullopt for other names.
std::optional<unsigned> StoredNumber(const std::string& fileName) {
  if (fileName.size() < 8 || fileName.compare(0, 3, "oem") != 0 ||
      fileName.compare(fileName.size() - 4, 4, ".inf") != 0)
    return std::nullopt;
  const std::string digits = fileName.substr(3, fileName.size() - 7);
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<unsigned>(std::stoul(digits));
}

// Adds the package to the store (or finds it there) and answers its oem<N> name.
DWORD AddToStore(const fs::path& store, const std::string& inf, const std::string& catalog, std::string& name) {
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec) return ErrorOfErrno(ec.value());
  if (!fs::is_directory(store, ec)) return ERROR_DIRECTORY;
  StoreLock lock(store);
  if (!lock.Held()) return ErrorOfErrno(errno);

  std::set<unsigned> taken;
  for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
    auto number = StoredNumber(it->path().filename().string());
    if (!number) continue;
    taken.insert(*number);
    const std::string stem = "oem" + std::to_string(*number);
    if (ReadWhole(store / (stem + ".inf")) == inf && ReadWhole(store / (stem + ".cat")) == catalog) {
      name = stem + ".inf";
      return ERROR_SUCCESS;
    }
  }
  if (ec) return ErrorOfErrno(ec.value());

  unsigned n = 0;
  while (taken.count(n) != 0) ++n;
  const std::string stem = "oem" + std::to_string(n);
  // The catalog first: a package is in the store once its INF is.
  if (int error = WriteWhole(store / (stem + ".cat"), catalog)) return ErrorOfErrno(error);
  if (int error = WriteWhole(store / (stem + ".inf"), inf)) {
    fs::remove(store / (stem + ".cat"), ec);
    return ErrorOfErrno(error);
  }
  name = stem + ".inf";
  return ERROR_SUCCESS;
}

}  // namespace

BOOL SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR, DWORD oemSourceMediaType, DWORD copyStyle,
                      PWSTR destinationInfFileName, DWORD destinationInfFileNameSize, PDWORD requiredSize,
                      PWSTR* destinationInfFileNameComponent) {
  if (sourceInfFileName == nullptr || *sourceInfFileName == L'\0' || oemSourceMediaType > SPOST_PATH)
    return Fail(ERROR_INVALID_PARAMETER);
  if (copyStyle != 0) return Fail(ERROR_INVALID_FLAGS);

  std::string inf;
  std::string catalog;
  if (DWORD error = CheckPackage(platform::NativePath(platform::NarrowFromWide(sourceInfFileName)), inf, catalog))
    return Fail(error);

  const char* configured = std::getenv("KYVERO_DRIVER_STORE");
  if (configured == nullptr || *configured == '\0') return Fail(ERROR_PATH_NOT_FOUND);
  std::error_code ec;
  const fs::path store = fs::absolute(platform::NativePath(configured), ec);
  if (ec) return Fail(ERROR_PATH_NOT_FOUND);
  std::string name;
  if (DWORD error = AddToStore(store, inf, catalog, name)) return Fail(error);

  // The answer is the stored INF's full path, as the store names it.
  const std::wstring stored = platform::WideFromNarrow((store / name).string());
  if (stored.empty()) return Fail(ERROR_INVALID_DATA);
  const DWORD length = static_cast<DWORD>(stored.size() + 1);
  if (requiredSize != nullptr) *requiredSize = length;
  if (destinationInfFileName != nullptr) {
    if (destinationInfFileNameSize < length) return Fail(ERROR_INSUFFICIENT_BUFFER);
    stored.copy(destinationInfFileName, stored.size());
    destinationInfFileName[stored.size()] = L'\0';
    if (destinationInfFileNameComponent != nullptr)
      *destinationInfFileNameComponent = destinationInfFileName + (stored.size() - name.size());
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
