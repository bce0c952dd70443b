/*
 * Writes the viewer's display name and version into the installer's uninstall key in the 64-bit
 * registry view. The key path is built from an installer id fixed at build time, and the build
 * stops when that id is not defined.
 */
#include "core/uninstall_entry.h"

#include "platform/registry.h"
#include "platform/wide_text.h"

#ifndef KYVERO_INSTALLER_ID
#error "KYVERO_INSTALLER_ID names the installer's id"
#endif

namespace {

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The size counts the terminating zero.
  DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), size) == ERROR_SUCCESS;
}

}  // namespace

std::wstring UninstallKeyPath() {
  return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + platform::WideFromNarrow(KYVERO_INSTALLER_ID) +
         L"}_is1";
}

bool WriteUninstallEntry(const std::wstring& displayName, const std::wstring& displayVersion) {
  HKEY key = nullptr;
  std::wstring path = UninstallKeyPath();
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  // The && stops at the first failed value, and the key is closed either way.
  bool written = SetText(key, L"DisplayName", displayName) && SetText(key, L"DisplayVersion", displayVersion);
  RegCloseKey(key);
  return written;
}
