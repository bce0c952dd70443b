/*
 * Ends running programs by file name and starts programs in three ways. The ending is detached
 * from the viewer's state, the caller being one of several. EndProcessesNamed first gathers
 * matching process ids from a snapshot, closes it, then terminates and waits for each. The three
 * starters each build the same one-argument command line. They differ only in whose rights the
 * child gets: the caller's, a copy of the desktop shell's token, or elevation through the
 * platform's prompt. Every handle opened is closed before returning, so no child is tracked
 * afterwards.
 */
#include "core/process_control.h"

#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"

bool EndProcessesNamed(const std::wstring& exeName, unsigned timeoutMilliseconds) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  std::vector<DWORD> matching;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // The comparison is exact wide-string equality against the snapshot's bare file name, with no
    // path, so "Viewer.exe" does not match "viewer.exe".
    if (exeName == entry.szExeFile) matching.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);

  bool allEnded = true;
  for (DWORD id : matching) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    // A process that exited after the snapshot or refuses these rights is skipped and leaves the
    // result true.
    if (process == nullptr) continue;
    // Exit code 9, as the installer's own update tools use.
    if (!TerminateProcess(process, 9) || WaitForSingleObject(process, timeoutMilliseconds) != WAIT_OBJECT_0)
      allEnded = false;
    CloseHandle(process);
  }
  return allEnded;
}

bool StartDetachedProgram(const std::wstring& program, const std::wstring& workingFolder) {
  // CreateProcessW may write into the command line buffer, hence a non-const string; the child
  // sees only its own quoted name as its arguments.
  std::wstring commandLine = platform::QuoteCommandLineArgument(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process))
    return false;
  // Both handles go at once: the caller neither waits for nor controls the child, which keeps
  // running.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool StartProgramAsDesktopUser(const std::wstring& program, const std::wstring& workingFolder) {
  // The shell window belongs to the desktop user's shell process; without one there is no user to
  // start as.
  HWND shell = GetShellWindow();
  if (shell == nullptr) return false;
  DWORD shellProcessId = 0;
  GetWindowThreadProcessId(shell, &shellProcessId);
  if (shellProcessId == 0) return false;
  HANDLE shellProcess = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellProcessId);
  if (shellProcess == nullptr) return false;
  HANDLE shellToken = nullptr;
  const BOOL opened = OpenProcessToken(shellProcess, TOKEN_DUPLICATE, &shellToken);
  CloseHandle(shellProcess);
  if (!opened) return false;
  HANDLE token = nullptr;
  const DWORD access = TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT |
                       TOKEN_ADJUST_SESSIONID;
  // CreateProcessWithTokenW needs a primary token, hence TokenPrimary; the shell token is only
  // opened for duplication.
  const BOOL duplicated = DuplicateTokenEx(shellToken, access, nullptr, SecurityImpersonation, TokenPrimary, &token);
  CloseHandle(shellToken);
  if (!duplicated) return false;

  std::wstring commandLine = platform::QuoteCommandLineArgument(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessWithTokenW(token, 0, program.c_str(), commandLine.data(), 0, nullptr,
                                               workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                                               &process);
  CloseHandle(token);
  if (!started) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool StartProgramElevated(const std::wstring& program, const std::wstring& workingFolder) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Synchronous: the caller may quit at once.
  info.fMask = SEE_MASK_NOASYNC;
  // No lpParameters is set, so the elevated program also starts without arguments.
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpDirectory = workingFolder.empty() ? nullptr : workingFolder.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}
