// Processes: starting a program, waiting for it and reading its exit code
// (waits and CloseHandle come from windows_base.h), and the system folder.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/windows_base.h"

#if defined(_WIN32)
#include <shellapi.h>
#include <tlhelp32.h>
#else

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
// folder, then PATH. A program file of the platform (it starts with "MZ")
// cannot run here: it goes to the runner named by KYVERO_PE_RUNNER, which gets
// the program's path followed by the arguments; without a runner the start
// fails with ERROR_BAD_EXE_FORMAT. The child shares the caller's standard streams; an
// environment block and STARTUPINFO's redirections are not served.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// The stand-in's system folder is the one named by KYVERO_SYSTEM_DIR, else the
// folder where the build puts the stand-in system tools (pnputil.exe).
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// Opening and ending other processes.
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;

// The stand-in opens any live process of this machine; waiting on the handle
// waits for its end.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// The stand-in ends the process with SIGKILL; the exit code is not passed on.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Process snapshots. The stand-in lists /proc; szExeFile is the file name of
// the process's program (not the kernel's shortened command name).
constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

// Starting a program as the desktop's user: the shell's window, its process,
// that process's token and a primary copy of it.
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
using PHANDLE = HANDLE*;

enum SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous,
  SecurityIdentification,
  SecurityImpersonation,
  SecurityDelegation
};
enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation };

// The stand-in has a desktop shell unless KYVERO_DESKTOP_SHELL is "none"; its
// process is the caller's own, and a token is a handle that remembers its kind.
HWND GetShellWindow();
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, LPSECURITY_ATTRIBUTES tokenAttributes,
                      SECURITY_IMPERSONATION_LEVEL impersonationLevel, TOKEN_TYPE tokenType, PHANDLE newToken);
// The stand-in needs a primary token and then starts as CreateProcessW does.
// The child's environment says who started it: KYVERO_STARTED_AS is "desktop
// user" here, "elevated" for ShellExecuteExW and "caller" for CreateProcessW.
// A child of CreateProcessW keeps the caller's elevation (KYVERO_ELEVATED,
// platform/file_system.h); the desktop user's is never elevated.
BOOL CreateProcessWithTokenW(HANDLE token, DWORD logonFlags, LPCWSTR applicationName, LPWSTR commandLine,
                             DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                             LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);

// Starting a program with the "runas" verb: the platform asks the user for
// administrator's rights and starts it elevated.
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;
constexpr int SW_SHOWNORMAL = 1;
constexpr DWORD ERROR_CANCELLED = 1223;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  void* hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// The stand-in serves only the verb "runas" on a program file: the user's
// answer is KYVERO_ELEVATION_ANSWER, "refuse" failing with ERROR_CANCELLED
// and anything else consenting; the program starts as CreateProcessW starts
// it, in lpDirectory, with lpParameters split as a command line, elevated
// (KYVERO_ELEVATED=1, KYVERO_STARTED_AS "elevated").
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);

#endif  // _WIN32
