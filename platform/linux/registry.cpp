// Stand-in for the registry: keys are folders, values are files.
#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "linux/handle_table.h"
#include "platform/wide_text.h"

namespace {

namespace fs = std::filesystem;

class KeyObject final : public platform_linux::HandleObject {
 public:
  explicit KeyObject(fs::path folder, REGSAM access) : folder(std::move(folder)), access(access) {}
  fs::path folder;
  REGSAM access;
};

// Only the two predefined roots have a name; any other handle yields null, which callers read as a
// handle to look up in the handle table.
const char* PredefinedName(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  return nullptr;
}

// A name part may not leave its key: no separator, no "." or "..".
bool SafePart(const std::string& part) {
  // Empty parts are refused here, so callers that allow empty path segments must skip them first;
  // an embedded NUL is refused too, since the path would end at it once handed to the operating
  // system.
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
         part.find('\0') == std::string::npos;
}

// The folder of a key, or empty when the handle is no key.
fs::path FolderOf(HKEY key, REGSAM* access) {
  // A predefined root maps to the root folder joined with the root's name, e.g. a root of /tmp/reg
  // gives /tmp/reg/HKEY_CURRENT_USER; with the variable unset or empty there is no root and the
  // empty path is returned.
  if (const char* name = PredefinedName(key)) {
    const char* root = std::getenv("KYVERO_REGISTRY_ROOT");
    if (root == nullptr || *root == '\0') return {};
    // Predefined roots grant every access bit, so a value written straight under a root passes the
    // KEY_SET_VALUE check.
    if (access) *access = ~0u;
    return fs::path(root) / name;
  }
  // A handle that resolves to some other object type fails the cast and counts as no key.
  auto object = std::dynamic_pointer_cast<KeyObject>(platform_linux::LookupHandle(key));
  if (!object) return {};
  if (access) *access = object->access;
  return object->folder;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  fs::path folder = FolderOf(key, nullptr);
  // A predefined root with no configured folder reports the key as absent, while an unknown handle
  // reports an invalid handle.
  if (folder.empty()) return PredefinedName(key) ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
  std::string path = subKey ? platform::NarrowFromWide(subKey) : std::string();
  size_t start = 0;
  // The subkey is split on backslashes and empty pieces are skipped, so "A\\B\" and "A\B" open the
  // same folder; an absent or empty subkey opens the parent's own folder.
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      if (!SafePart(part)) return ERROR_INVALID_NAME;
      folder /= part;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::error_code ec;
  // Keys are never created here: only an existing directory opens, and the error_code overload
  // turns filesystem errors into a false result.
  if (!fs::is_directory(folder, ec)) return ERROR_FILE_NOT_FOUND;
  *result = static_cast<HKEY>(platform_linux::InsertHandle(std::make_shared<KeyObject>(folder, desired)));
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  REGSAM access = 0;
  fs::path folder = FolderOf(key, &access);
  if (folder.empty()) return ERROR_INVALID_HANDLE;
  if ((access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  // The unnamed default value is kept as "@", as the registry's own export files write it.
  std::string name = valueName && *valueName ? platform::NarrowFromWide(valueName) : std::string("@");
  // Backslashes are refused in value names as well, because each value is one file directly in the
  // key's folder.
  if (!SafePart(name) || name.find('\\') != std::string::npos) return ERROR_INVALID_NAME;

  std::string bytes;
  if (type == REG_SZ) {
    // The size counts bytes of wide text, the terminating zero included when the caller gave it.
    size_t count = size / sizeof(WCHAR);
    const WCHAR* text = reinterpret_cast<const WCHAR*>(data);
    while (count > 0 && text[count - 1] == L'\0') --count;
    bytes = platform::NarrowFromWide(std::wstring(text, count));
  } else if (size > 0) {
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  fs::path file = folder / name;
  // The value is written to a sibling ".writing" file and then renamed over the real name, so
  // readers see the old content or the new, never a partial file.
  fs::path temporary = folder / (name + ".writing");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed, so this one check covers both, and the
    // partial temporary file is removed.
    if (!out.flush()) {
      std::error_code ec;
      fs::remove(temporary, ec);
      return ERROR_ACCESS_DENIED;
    }
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  // The temporary file is removed so it does not linger among the values; the error_code is simply
  // overwritten by the remove.
  if (ec) {
    fs::remove(temporary, ec);
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  // Closing a predefined root does nothing and succeeds; a second close of the same table handle
  // fails as invalid.
  if (PredefinedName(key)) return ERROR_SUCCESS;
  return platform_linux::RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
