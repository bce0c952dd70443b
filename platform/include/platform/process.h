// Processes: starting a program, waiting for it and reading its exit code
// (waits and CloseHandle come from windows_base.h), and the system folder.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/windows_base.h"

#if !defined(_WIN32)

constexpr DWORD STILL_ACTIVE = 259;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The stand-in starts the program directly with the arguments parsed from
// `commandLine` by the platform's rules (platform/command_line.h). Without an
// application name the first argument names the program, looked up as the
// platform does: the program's own folder, the current folder, the system
// folder, then PATH. The child shares the caller's standard streams; an
// environment block and STARTUPINFO's redirections are not served.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// The stand-in's system folder is the one named by KYVERO_SYSTEM_DIR, else the
// folder where the build puts the stand-in system tools (pnputil.exe).
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

#endif  // _WIN32
