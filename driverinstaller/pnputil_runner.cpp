#include "pnputil_runner.h"

#include "platform/command_line.h"
#include "platform/process.h"

DWORD RunPnpUtil(const std::wstring& infPath) {
  UINT needed = GetSystemDirectoryW(nullptr, 0);
  if (needed == 0) return GetLastError();
  std::wstring folder(needed, L'\0');
  UINT length = GetSystemDirectoryW(folder.data(), needed);
  if (length == 0) return GetLastError();
  if (length >= needed) return ERROR_INSUFFICIENT_BUFFER;
  folder.resize(length);

  const std::wstring program = folder + L"\\pnputil.exe";
  // Each argument quoted, so that the path arrives whole whatever it holds.
  std::wstring commandLine = platform::BuildCommandLine({program, L"-i", L"-a", infPath});
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // Inherited handles let pnputil write to our output also when it is a pipe.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return GetLastError();
  CloseHandle(process.hThread);
  DWORD result = ERROR_SUCCESS;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
    result = GetLastError();
    if (result == ERROR_SUCCESS) result = ERROR_GEN_FAILURE;
  }
  CloseHandle(process.hProcess);
  return result;
}
