// The installer's uninstall entry of the viewer.
#pragma once

#include <string>

// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{<installer id>}_is1".
std::wstring UninstallKeyPath();

// Sets "DisplayName" and then "DisplayVersion" in the existing key under
// HKEY_LOCAL_MACHINE (64-bit view); never creates it. False when the key does
// not open or a value cannot be set (stopping at the first failure).
bool WriteUninstallEntry(const std::wstring& displayName, const std::wstring& displayVersion);
