// The stand-in's processes: starting, arguments, waits, exit codes, lookup of
// a program named without a folder, and the system folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "linux/handle_table.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Converts to wide text, so names such as "ümlaut" keep their characters through the wide API.
std::wstring W(const std::string& text) { return platform::WideFromNarrow(text); }

// Starts a program; the handles are closed by the caller.
bool Start(const wchar_t* application, std::wstring commandLine, PROCESS_INFORMATION& process,
           const wchar_t* folder = nullptr) {
  // cb must hold the structure's size.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  process = {};
  // commandLine is taken by value because CreateProcessW may write into the buffer it is given.
  // Handles are inherited and no environment block is passed.
  return CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                        &process) != FALSE;
}

DWORD RunToEnd(const wchar_t* application, const std::wstring& commandLine, const wchar_t* folder = nullptr) {
  PROCESS_INFORMATION process;
  // 0xFFFFFFFF marks a failed start. Both handles are closed after the wait, so handle-count
  // checks stay balanced.
  if (!Start(application, commandLine, process, folder)) return 0xFFFFFFFFu;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, INFINITE));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

fs::path WriteScript(const kytest::TempDir& temp, const std::string& name, const std::string& body) {
  // The shebang lets the platform run the file as a program, and owner_all gives the owner the
  // execute bit.
  fs::path script = temp.Write(name, "#!/bin/sh\n" + body + "\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(ProcessTest, ExitCodesAsThePlatformReportsThem) {
  const struct {
    const char* script;
    DWORD exitCode;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"kill -SEGV $$", 0xC0000005u},  // a crash: the access violation status
      {"kill -ABRT $$", 3},            // abort()
  };
  // Counting before and after shows that starting, waiting and closing leave no handle open.
  const size_t handles = platform_linux::OpenHandleCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // $$ is the shell's own pid, so each kill ends sh by that signal. A SEGV death is reported as
    // 0xC0000005, and ABRT as 3.
    EXPECT_EQ(c.exitCode, RunToEnd(L"/bin/sh", platform::BuildCommandLine({L"sh", L"-c", W(c.script)})));
  }
  EXPECT_EQ(handles, platform_linux::OpenHandleCount());
}

TEST(ProcessTest, ARunningProcessIsStillActiveUntilItEnds) {
  PROCESS_INFORMATION process;
  ASSERT_TRUE(Start(L"/bin/sleep", L"sleep 30", process));
  // A zero wait returns WAIT_TIMEOUT at once, and the thread handle stays unsignalled for 20 ms
  // while sleep runs.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process.hProcess, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process.hThread, 20));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(STILL_ACTIVE, code);

  // dwProcessId is used as the child's pid, so kill reaches it directly.
  ASSERT_EQ(0, kill(static_cast<pid_t>(process.dwProcessId), SIGKILL));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, INFINITE));
  // Once the process has ended, its thread handle is signalled as well.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hThread, 0));
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_NE(STILL_ACTIVE, code);
  EXPECT_TRUE(CloseHandle(process.hThread));
  EXPECT_TRUE(CloseHandle(process.hProcess));
  // A closed handle can no longer be waited on.
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(process.hProcess, 0));
}

TEST(ProcessTest, ArgumentsArriveAsQuotedAndTheFolderIsSet) {
  kytest::TempDir temp;
  const std::vector<std::wstring> arguments = {L"",      L"a b",  L"quote\"inside", L"$(touch canary)",
                                               L"end\\", L"\\\"", L"%PATH%",        L"ümlaut"};
  // "sh" fills $0, so "$@" is exactly the arguments list. printf ends each argument with a NUL,
  // which keeps the empty argument visible and lets the expected text be built the same way.
  std::vector<std::wstring> commandLine = {L"sh", L"-c", L"pwd > where; printf '%s\\0' \"$@\" > arguments", L"sh"};
  commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
  const std::wstring folder = W(temp.Str());
  EXPECT_EQ(0u, RunToEnd(L"/bin/sh", platform::BuildCommandLine(commandLine), folder.c_str()));

  EXPECT_EQ(temp.Str() + "\n", kytest::ReadFile(temp / "where"));
  std::string expected;
  for (const auto& argument : arguments) expected += platform::NarrowFromWide(argument) + '\0';
  EXPECT_EQ(expected, kytest::ReadFile(temp / "arguments"));
  // No canary means "$(touch canary)" reached sh as plain text and never ran. "%PATH%" must
  // likewise arrive unexpanded.
  EXPECT_FALSE(fs::exists(temp / "canary"));
}

TEST(ProcessTest, FailuresToStartAnswerTheSystemError) {
  kytest::TempDir temp;
  temp.Write("not-a-program", "plain text");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  const std::wstring missing = W((temp / "missing.exe").string());
  const std::wstring folderAsProgram = W(temp.Str());
  const std::wstring textFile = W((temp / "not-a-program").string());
  const std::wstring noFolder = W((temp / "no folder").string());
  // The literal's own terminator follows the written NUL, so the block ends in two NULs.
  char environment[] = "A=1\0";
  const struct {
    const char* name;
    const wchar_t* application;
    const wchar_t* folder;
    void* environment;
    bool startup;
    DWORD error;
  } cases[] = {
      {"missing program", missing.c_str(), nullptr, nullptr, true, ERROR_FILE_NOT_FOUND},
      {"folder as program", folderAsProgram.c_str(), nullptr, nullptr, true, ERROR_ACCESS_DENIED},
      {"not executable", textFile.c_str(), nullptr, nullptr, true, ERROR_ACCESS_DENIED},
      {"missing current folder", L"/bin/sh", noFolder.c_str(), nullptr, true, ERROR_DIRECTORY},
      {"environment block", L"/bin/sh", nullptr, environment, true, ERROR_NOT_SUPPORTED},
      {"no startup information", L"/bin/sh", nullptr, nullptr, false, ERROR_INVALID_PARAMETER},
      {"nothing to run", nullptr, nullptr, nullptr, true, ERROR_INVALID_PARAMETER},
  };
  const size_t handles = platform_linux::OpenHandleCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring commandLine = L"program -x";
    PROCESS_INFORMATION process{};
    // Clearing the error first stops a stale code from passing the check.
    SetLastError(ERROR_SUCCESS);
    // With no application the command line is null too, so there is nothing to run.
    EXPECT_FALSE(CreateProcessW(c.application, c.application ? commandLine.data() : nullptr, nullptr, nullptr, FALSE, 0,
                                c.environment, c.folder, c.startup ? &startup : nullptr, &process));
    EXPECT_EQ(c.error, GetLastError());
  }
  // Failed starts must open no handle.
  EXPECT_EQ(handles, platform_linux::OpenHandleCount());

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 0;
  // An event handle is rejected as not being a process.
  EXPECT_FALSE(GetExitCodeProcess(event, &code));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  CloseHandle(event);
}

// Named without a folder, a program is looked up: the current folder comes
// before the system folder, and ".exe" is added to a name without extension.
TEST(ProcessTest, AProgramWithoutFolderIsLookedUpAsThePlatformDoes) {
  kytest::TempDir temp;
  const fs::path system = temp / "system";
  const fs::path current = temp / "current";
  WriteScript(temp, "system/tool.exe", "exit 21");
  WriteScript(temp, "system/other.exe", "exit 22");
  WriteScript(temp, "current/tool.exe", "exit 23");
  kytest::ScopedEnv systemDir("KYVERO_SYSTEM_DIR", system.c_str());
  kytest::ScopedCurrentDir inCurrent(current);

  // tool is found in the current folder before the system folder (23), with ".exe" added to the
  // bare name. other exists only in the system folder (22), and its quotes are removed before
  // lookup.
  EXPECT_EQ(23u, RunToEnd(nullptr, L"tool -x"));
  EXPECT_EQ(23u, RunToEnd(nullptr, L"tool.exe"));
  EXPECT_EQ(22u, RunToEnd(nullptr, L"\"other\" a b"));
  // With an application name nothing is looked up.
  PROCESS_INFORMATION process;
  // A relative application name is not searched for, and the current folder has no other.exe, so
  // the start fails.
  EXPECT_FALSE(Start(L"other.exe", L"other.exe", process));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(Start(nullptr, L"absent", process));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(ProcessTest, SystemFolderComesFromTheEnvironmentOrTheBuild) {
  {
    kytest::ScopedEnv systemDir("KYVERO_SYSTEM_DIR", "/opt/ümlaut/system32");
    const std::wstring expected = W("/opt/ümlaut/system32");
    // A null buffer returns the length plus one for the terminator. A buffer one short returns the
    // same, and a large enough buffer returns the length without the terminator.
    EXPECT_EQ(expected.size() + 1, GetSystemDirectoryW(nullptr, 0));
    std::vector<WCHAR> small(expected.size());
    EXPECT_EQ(expected.size() + 1, GetSystemDirectoryW(small.data(), static_cast<UINT>(small.size())));
    std::vector<WCHAR> buffer(expected.size() + 1);
    ASSERT_EQ(expected.size(), GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size())));
    EXPECT_EQ(expected, std::wstring(buffer.data()));
  }
  // With the variable unset, the folder comes from the build: an absolute path whose last part is
  // tools.
  kytest::ScopedEnv unset("KYVERO_SYSTEM_DIR", nullptr);
  WCHAR buffer[4096];
  UINT length = GetSystemDirectoryW(buffer, 4096);
  ASSERT_GT(length, 0u);
  const fs::path folder = platform::NarrowFromWide(std::wstring(buffer, length));
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_EQ("tools", folder.filename());
}

}  // namespace
