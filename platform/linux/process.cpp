// Stand-in for processes: CreateProcessW starts the program with posix_spawn,
// and its process and thread handles are waitable objects in the handle table.
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linux/handle_table.h"
#include "platform/command_line.h"
#include "platform/native_path.h"
#include "platform/wide_text.h"

// The environment of this process; StartProgram copies it into each child, first dropping the
// marker variables it rewrites.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Windows reports a crash by the exception's status and abort() by 3.
DWORD ExitCodeOf(int status) {
  // A normal exit passes its status through, so exit(7) gives 7. A status that is neither an exit
  // nor a signal gives 1, and so does any signal not listed below, SIGKILL and SIGTERM among them.
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (!WIFSIGNALED(status)) return 1;
  switch (WTERMSIG(status)) {
    case SIGABRT:
      return 3;
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;  // access violation
    case SIGILL:
      return 0xC000001Du;  // illegal instruction
    case SIGFPE:
      return 0xC0000094u;  // integer divide by zero
    default:
      return 1;
  }
}

// What the started program's process and thread handles wait for. A reaper
// thread collects the child as soon as it ends, whether or not a handle is
// still open, so that no zombie stays behind.
struct ProcessState {
  std::mutex mutex;
  std::condition_variable ended;
  // done and exitCode are written together under the mutex, and only by the reaper thread.
  // exitCode stays STILL_ACTIVE until the child has been collected.
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;

  // Returns WAIT_OBJECT_0 once done is seen within the time given, otherwise WAIT_TIMEOUT. The
  // process and thread handles share one state, so both become signalled together.
  DWORD Wait(DWORD milliseconds) {
    std::unique_lock lock(mutex);
    return platform_linux::WaitUntil(ended, lock, milliseconds, [this] { return done; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
};

// The child's process handle. It shares its ProcessState with the thread handle and the reaper
// thread, so the state lives as long as any one of them.
class ProcessObject final : public platform_linux::HandleObject {
 public:
  ProcessObject(std::shared_ptr<ProcessState> state, pid_t pid) : state_(std::move(state)), pid_(pid) {}
  DWORD Wait(DWORD milliseconds) override { return state_->Wait(milliseconds); }
  // Null once the child has been reaped, so that a reused id is never signalled.
  pid_t LivePid() {
    std::lock_guard lock(state_->mutex);
    return state_->done ? 0 : pid_;
  }
  // Reads under the mutex; it gives STILL_ACTIVE while the child runs and its converted status
  // afterwards.
  DWORD ExitCode() {
    std::lock_guard lock(state_->mutex);
    return state_->exitCode;
  }

 private:
  std::shared_ptr<ProcessState> state_;
  pid_t pid_;
};

// The program's one thread ends with it.
class ThreadObject final : public platform_linux::HandleObject {
 public:
  explicit ThreadObject(std::shared_ptr<ProcessState> state) : state_(std::move(state)) {}
  DWORD Wait(DWORD milliseconds) override { return state_->Wait(milliseconds); }

 private:
  std::shared_ptr<ProcessState> state_;
};

// Maps an errno value from posix_spawn or kill to a platform error; any value not listed becomes
// ERROR_GEN_FAILURE.
DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Only '/' is checked, so the name must already have passed through NativePath.
bool HasFolder(const std::string& name) { return name.find('/') != std::string::npos; }

// A result of 0, or one not smaller than the buffer (the size-needed form), means the folder did
// not fit. The empty path returned then is skipped by FindProgram.
fs::path SystemFolder() {
  WCHAR buffer[MAX_PATH * 4];
  UINT length = GetSystemDirectoryW(buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return {};
  return platform::NativePath(platform::NarrowFromWide(std::wstring(buffer, length)));
}

// A program named without a folder is looked up as the platform does; ".exe"
// is added to a name without an extension.
fs::path FindProgram(const std::string& name) {
  // A name with a folder is returned as it is, relative to the current directory, and is not
  // checked for existence here.
  if (HasFolder(name)) return name;
  std::string file = name;
  // "tool" becomes "tool.exe", while "tool.txt" is left as it is.
  if (fs::path(file).extension().empty() && (file.empty() || file.back() != '.')) file += ".exe";
  // The search order is this program's folder, the current directory, the system folder, then each
  // PATH entry in turn; the first regular file found wins.
  std::vector<fs::path> folders;
  char self[4096];
  if (GetModuleFileNameA(nullptr, self, sizeof(self)) != 0) folders.push_back(fs::path(self).parent_path());
  std::error_code ec;
  // If current_path fails it yields an empty path, which the loop below skips.
  folders.push_back(fs::current_path(ec));
  folders.push_back(SystemFolder());
  if (const char* path = std::getenv("PATH")) {
    std::string entries = path;
    size_t start = 0;
    // Splits PATH on ':'. Empty entries, as in "a::b" or after a trailing colon, are dropped
    // rather than standing for the current directory.
    for (;;) {
      size_t end = entries.find(':', start);
      std::string entry = entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!entry.empty()) folders.push_back(entry);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    fs::path candidate = folder / file;
    // Folders, missing files and lookups that set ec all count as not found, so the search moves
    // on.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  // An empty path makes StartProgram fail with ERROR_FILE_NOT_FOUND.
  return {};
}

// A program file of the platform: the DOS header's magic.
bool IsPlatformProgram(const fs::path& program) {
  // Only the first two bytes are read. A file that cannot be opened counts as no platform program,
  // and posix_spawn later reports its own error for it.
  std::FILE* file = std::fopen(program.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[2] = {};
  bool pe = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  std::fclose(file);
  return pe;
}

// Another process of the machine, opened by id. It is not our child, so its
// end is seen by polling: gone from /proc, or a zombie waiting for its parent.
// The fields of /proc/<pid>/stat after the command name (state first); empty when gone.
// The name is in parentheses and may hold any character, so the last ')' ends it.
std::string StatFields(const std::string& pid) {
  std::FILE* file = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
  if (file == nullptr) return {};
  char buffer[512] = {};
  // At most 511 bytes are read; the fields used here sit near the start.
  size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, file);
  std::fclose(file);
  std::string stat(buffer, length);
  size_t close = stat.rfind(')');
  // For "123 (a b) S 1 ..." the last ')' is at index 8, so the result is "S 1 ...". It is empty
  // when there is no ')' or nothing follows it.
  return close == std::string::npos || close + 2 >= stat.size() ? std::string() : stat.substr(close + 2);
}

bool ProcessEnded(pid_t pid) {
  std::string fields = StatFields(std::to_string(pid));
  // A missing stat file, state Z or state X counts as ended; "S 1 ..." means the process is still
  // there.
  return fields.empty() || fields[0] == 'Z' || fields[0] == 'X';
}

class OpenedProcess final : public platform_linux::HandleObject {
 public:
  explicit OpenedProcess(pid_t pid) : pid_(pid) {}
  // Polls every 5 ms, because a process that is not our child cannot be collected with waitpid.
  // With INFINITE the deadline is never checked; with 0 the process is checked once before timing
  // out.
  DWORD Wait(DWORD milliseconds) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      if (ProcessEnded(pid_)) return WAIT_OBJECT_0;
      if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

// One process as it was when the snapshot was taken; later changes are not seen.
struct SnapshotEntry {
  DWORD processId;
  DWORD parentId;
  std::wstring exeFile;
};

// next is the index Process32NextW hands out next, and Process32FirstW sets it back to 0.
class Snapshot final : public platform_linux::HandleObject {
 public:
  std::vector<SnapshotEntry> entries;
  size_t next = 0;
};

// The program's file name from /proc/<pid>/exe; a deleted program keeps its
// name with " (deleted)" behind it.
std::string ExeFileOf(const std::string& pid) {
  std::error_code ec;
  fs::path target = fs::read_symlink("/proc/" + pid + "/exe", ec);
  if (ec) return {};
  std::string name = target.filename().string();
  const std::string deleted = " (deleted)";
  // "app (deleted)" gives "app". The name must be longer than the suffix, so " (deleted)" on its
  // own is kept.
  if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
    name.resize(name.size() - deleted.size());
  return name;
}

DWORD ParentOf(const std::string& pid) {
  std::string fields = StatFields(pid);
  if (fields.size() < 3) return 0;
  // The fields start with the state, a space, then the parent's id at index 2, so "S 1 ..." gives
  // 1. Fewer than three characters give 0.
  return static_cast<DWORD>(std::strtoul(fields.c_str() + 2, nullptr, 10));
}

BOOL FillEntry(const SnapshotEntry& from, LPPROCESSENTRY32W entry) {
  // The caller's dwSize must cover the whole structure. It is kept after the rest is zeroed.
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = entry->dwSize;
  *entry = {};
  entry->dwSize = size;
  entry->cntUsage = 1;
  entry->th32ProcessID = from.processId;
  entry->cntThreads = 1;
  entry->th32ParentProcessID = from.parentId;
  // The name is cut to MAX_PATH - 1 units so that the terminator written next still fits in
  // szExeFile.
  size_t length = std::min<size_t>(from.exeFile.size(), MAX_PATH - 1);
  from.exeFile.copy(entry->szExeFile, length);
  entry->szExeFile[length] = L'\0';
  return TRUE;
}

}  // namespace

namespace {

// Inherited keeps the parent's elevation marker. Dropped removes it. Granted removes it and then
// sets it to 1.
enum class Elevation { Inherited, Dropped, Granted };

// Every way of starting a program; `startedAs` and the elevation go into the child's environment.
BOOL StartProgram(LPCWSTR applicationName, LPWSTR commandLine, LPVOID environment, LPCWSTR currentDirectory,
                  LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation, const char* startedAs,
                  Elevation elevation = Elevation::Inherited) {
  if (startupInfo == nullptr || processInformation == nullptr ||
      (applicationName == nullptr && commandLine == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A caller's environment block is refused, because the child always gets this process's
  // environment with the markers rewritten.
  if (environment != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }

  std::vector<std::wstring> arguments;
  if (commandLine != nullptr) arguments = platform::SplitCommandLine(commandLine);
  // An empty or blank command line falls back to the application name as the only argument,
  // argv[0].
  if (arguments.empty()) {
    if (applicationName == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    arguments.push_back(applicationName);
  }

  // With an application name the program is exactly that file, never looked up.
  fs::path program;
  if (applicationName != nullptr) {
    program = platform::NativePath(platform::NarrowFromWide(applicationName));
  } else {
    // Without an application name, the first argument is the program and is looked up with
    // FindProgram.
    program = FindProgram(platform::NativePath(platform::NarrowFromWide(arguments.front())).string());
    if (program.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string folder;
  if (currentDirectory != nullptr) {
    folder = platform::NativePath(platform::NarrowFromWide(currentDirectory)).string();
    std::error_code ec;
    // The folder is checked before spawning, so a missing folder gives ERROR_DIRECTORY instead of
    // a spawn error.
    if (!fs::is_directory(folder, ec)) {
      posix_spawn_file_actions_destroy(&actions);
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    // Only the child changes to this folder; the caller's current directory stays as it was.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }

  std::vector<std::string> narrow;
  if (IsPlatformProgram(program)) {
    const char* runner = std::getenv("KYVERO_PE_RUNNER");
    if (runner == nullptr || *runner == '\0') {
      posix_spawn_file_actions_destroy(&actions);
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return FALSE;
    }
    // The runner gets the program's path in front of the arguments after argv[0].
    narrow.push_back(runner);
    std::error_code ec;
    // The path is made absolute before the child changes folder, so it still names the same file
    // there.
    narrow.push_back(fs::absolute(program, ec).string());
    // For "app.exe -v" the child's arguments become the runner, the absolute path of app.exe, then
    // "-v".
    arguments.erase(arguments.begin());
    // posix_spawn does not search PATH, so the runner variable must hold a path the child can
    // reach from the current directory.
    program = runner;
  }
  narrow.reserve(narrow.size() + arguments.size());
  for (const auto& argument : arguments) narrow.push_back(platform::NarrowFromWide(argument));
  std::vector<char*> argv;
  // The pointers in argv point into narrow, which must stay alive and unchanged until posix_spawn
  // returns.
  for (auto& argument : narrow) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> variables;
  const std::string mark = "KYVERO_STARTED_AS=";
  const std::string elevated = "KYVERO_ELEVATED=";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // Any inherited started-as mark is dropped, so the child sees exactly the one added below.
    if (std::strncmp(*variable, mark.c_str(), mark.size()) == 0) continue;
    if (elevation != Elevation::Inherited && std::strncmp(*variable, elevated.c_str(), elevated.size()) == 0) continue;
    variables.emplace_back(*variable);
  }
  // CreateProcessW, for example, gives the child "KYVERO_STARTED_AS=caller".
  variables.push_back(mark + startedAs);
  if (elevation == Elevation::Granted) variables.push_back(elevated + "1");
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns its error number directly instead of setting errno.
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    SetLastError(ErrorOfErrno(error));
    return FALSE;
  }

  auto state = std::make_shared<ProcessState>();
  // The reaper waits for this pid only and retries when interrupted. If waitpid fails for any
  // other reason, the exit code becomes 1. The thread is detached and holds the state by
  // shared_ptr, so the state outlives every handle.
  std::thread([state, pid] {
    int status = 0;
    pid_t reaped;
    do {
      reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    std::lock_guard lock(state->mutex);
    state->exitCode = reaped == pid ? ExitCodeOf(status) : 1;
    state->done = true;
    state->ended.notify_all();
  }).detach();

  // Both handles share the state. The thread id repeats the pid because the one thread object is
  // tied to the process.
  processInformation->hProcess = platform_linux::InsertHandle(std::make_shared<ProcessObject>(state, pid));
  processInformation->hThread = platform_linux::InsertHandle(std::make_shared<ThreadObject>(state));
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// A token of the stand-in: only its kind matters.
class TokenObject : public platform_linux::HandleObject {
 public:
  explicit TokenObject(TOKEN_TYPE type) : type_(type) {}
  TOKEN_TYPE Type() const { return type_; }

 private:
  TOKEN_TYPE type_;
};

// Any address serves as the shell's window: it is only compared.
char shellWindow;

}  // namespace

// The security attributes, inherit flag and creation flags are ignored, and the child is marked as
// started by "caller".
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  return StartProgram(applicationName, commandLine, environment, currentDirectory, startupInfo, processInformation,
                      "caller");
}

HWND GetShellWindow() {
  const char* shell = std::getenv("KYVERO_DESKTOP_SHELL");
  // The value "none" makes the call report no shell window; any other value, or none at all, gives
  // the fixed address.
  if (shell != nullptr && std::strcmp(shell, "none") == 0) return nullptr;
  return reinterpret_cast<HWND>(&shellWindow);
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  // Only the address handed out by GetShellWindow is accepted, and the shell is reported as this
  // process itself.
  if (window == nullptr || window != reinterpret_cast<HWND>(&shellWindow)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return static_cast<DWORD>(getpid());
}

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  // Any valid handle of any kind gives a new impersonation token; the access asked for is ignored.
  if (token == nullptr || !platform_linux::LookupHandle(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = platform_linux::InsertHandle(std::make_shared<TokenObject>(TokenImpersonation));
  return TRUE;
}

BOOL DuplicateTokenEx(HANDLE existingToken, DWORD, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL,
                      TOKEN_TYPE tokenType, PHANDLE newToken) {
  // Only a token handle can be duplicated. The copy takes whatever type the caller asks for.
  if (newToken == nullptr || !std::dynamic_pointer_cast<TokenObject>(platform_linux::LookupHandle(existingToken))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *newToken = platform_linux::InsertHandle(std::make_shared<TokenObject>(tokenType));
  return TRUE;
}

BOOL CreateProcessWithTokenW(HANDLE token, DWORD, LPCWSTR applicationName, LPWSTR commandLine, DWORD,
                             LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                             LPPROCESS_INFORMATION processInformation) {
  auto object = std::dynamic_pointer_cast<TokenObject>(platform_linux::LookupHandle(token));
  // OpenProcessToken only makes impersonation tokens, so a primary token here must come from
  // DuplicateTokenEx with TokenPrimary. The child starts with the elevation marker dropped.
  if (!object || object->Type() != TokenPrimary) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return StartProgram(applicationName, commandLine, environment, currentDirectory, startupInfo, processInformation,
                      "desktop user", Elevation::Dropped);
}

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
  if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW) || info->lpFile == nullptr ||
      info->lpVerb == nullptr || std::wstring(info->lpVerb) != L"runas") {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* answer = std::getenv("KYVERO_ELEVATION_ANSWER");
  // The value "refuse" answers the elevation prompt with a refusal, which the caller sees as
  // ERROR_CANCELLED.
  if (answer != nullptr && std::strcmp(answer, "refuse") == 0) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  // The file is quoted as argv[0] and the parameters are added unchanged; StartProgram then splits
  // the whole line again.
  std::wstring commandLine = platform::QuoteCommandLineArgument(info->lpFile);
  if (info->lpParameters != nullptr && *info->lpParameters != L'\0') commandLine += L" " + std::wstring(info->lpParameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!StartProgram(info->lpFile, commandLine.data(), nullptr, info->lpDirectory, &startup, &process, "elevated",
                    Elevation::Granted))
    return FALSE;
  // The thread handle is always closed. The process handle goes to the caller only with
  // SEE_MASK_NOCLOSEPROCESS.
  CloseHandle(process.hThread);
  if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0)
    info->hProcess = process.hProcess;
  else
    CloseHandle(process.hProcess);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  // Only handles of children started here have an exit code; a handle from OpenProcess gives
  // ERROR_INVALID_HANDLE.
  auto object = std::dynamic_pointer_cast<ProcessObject>(platform_linux::LookupHandle(process));
  if (!object || exitCode == nullptr) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  const char* configured = std::getenv("KYVERO_SYSTEM_DIR");
  // A non-empty KYVERO_SYSTEM_DIR overrides the built-in folder. With a 10-character folder, a
  // size of 11 copies it and returns 10, while a size of 10 returns 11.
  std::wstring folder =
      platform::WideFromNarrow(configured != nullptr && *configured != '\0' ? configured : KYVERO_STAND_IN_SYSTEM_DIR);
  // Like the platform: the length without the terminator, or the size needed with it.
  if (buffer == nullptr || size <= folder.size()) return static_cast<UINT>(folder.size() + 1);
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = L'\0';
  return static_cast<UINT>(folder.size());
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  // An id of 0, or one whose process has ended, is refused. The access and inherit arguments are
  // ignored.
  if (processId == 0 || ProcessEnded(static_cast<pid_t>(processId))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return platform_linux::InsertHandle(std::make_shared<OpenedProcess>(static_cast<pid_t>(processId)));
}

// The exit code argument is ignored. SIGKILL ends the process, so a child's code then becomes 1
// through ExitCodeOf.
BOOL TerminateProcess(HANDLE process, UINT) {
  pid_t pid = 0;
  auto handle = platform_linux::LookupHandle(process);
  if (auto opened = std::dynamic_pointer_cast<OpenedProcess>(handle)) {
    pid = opened->Pid();
  } else if (auto child = std::dynamic_pointer_cast<ProcessObject>(handle)) {
    pid = child->LivePid();
    if (pid == 0) return TRUE;  // already ended
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (kill(pid, SIGKILL) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  if ((flags & TH32CS_SNAPPROCESS) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<Snapshot>();
  std::error_code ec;
  // If /proc cannot be read, the snapshot stays empty but is still returned as a valid handle.
  for (const auto& item : fs::directory_iterator("/proc", ec)) {
    std::string name = item.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // Kernel threads have no program; the platform lists them by name, we leave them out.
    std::string exe = ExeFileOf(name);
    if (exe.empty()) continue;
    // The name holds only digits here, so stoul reads the whole of it.
    snapshot->entries.push_back({static_cast<DWORD>(std::stoul(name)), ParentOf(name), platform::WideFromNarrow(exe)});
  }
  return platform_linux::InsertHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  auto object = std::dynamic_pointer_cast<Snapshot>(platform_linux::LookupHandle(snapshot));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->next = 0;
  // Rewinds the snapshot, then reports its first entry just as Process32NextW would.
  return Process32NextW(snapshot, entry);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  auto object = std::dynamic_pointer_cast<Snapshot>(platform_linux::LookupHandle(snapshot));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // next advances even when FillEntry rejects the entry structure.
  return FillEntry(object->entries[object->next++], entry);
}
