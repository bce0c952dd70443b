// The registry: opening a key and setting its values.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/windows_base.h"

#if !defined(_WIN32)

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr DWORD ERROR_INVALID_NAME = 123;

// The stand-in keeps the registry in folders: a key is a folder below the
// root named by KYVERO_REGISTRY_ROOT (a folder per predefined key, such as
// "HKEY_LOCAL_MACHINE"), a value is a file in it. Opening never creates a key;
// without the root no key opens. A string value's file holds its UTF-8 text
// without the terminating zero; other types hold their bytes.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegCloseKey(HKEY key);

#endif  // _WIN32
