// Runs the system's pnputil on a driver package and waits for it to end.
#pragma once

#include <string>

#include "platform/windows_base.h"

// Adds the INF's package with "pnputil -i -a <INF>". pnputil is started by its
// full path in the system folder, never looked up through the search path,
// which begins with the program's own folder and the current folder. Answers
// ERROR_SUCCESS once pnputil has run and ended, whatever it reported;
// otherwise the system error that kept it from starting or being awaited.
DWORD RunPnpUtil(const std::wstring& infPath);
