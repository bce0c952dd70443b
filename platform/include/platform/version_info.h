// Version resources of program files.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/windows_base.h"

#if defined(_WIN32)
#include <winver.h>
#else

using PUINT = UINT*;

// The stand-in reads the version resource of a platform program file (PE)
// with every offset checked. The block GetFileVersionInfoW fills holds the
// resource followed by room where VerQueryValueW puts a text value as wide
// text, so the size asked for is three times the resource's.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

#endif  // _WIN32
