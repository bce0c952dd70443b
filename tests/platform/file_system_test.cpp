// The stand-in's rules for files, as the platform's: a running program or a
// loaded library (under any of its names) is renamed away, never replaced or
// deleted; and only an elevated process changes the administrators' folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::wstring W(const fs::path& path) { return platform::WideFromNarrow(path.string()); }

struct Outcome {
  bool done;
  DWORD error;
};

Outcome Replace(const fs::path& from, const fs::path& to) {
  const bool done = MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  return {done, done ? ERROR_SUCCESS : GetLastError()};
}

Outcome Delete(const fs::path& file) {
  const bool done = DeleteFileW(W(file).c_str()) != FALSE;
  return {done, done ? ERROR_SUCCESS : GetLastError()};
}

TEST(FileSystemTest, AProgramOrLibraryInUseIsRenamedAwayNeverReplacedOrDeleted) {
  kytest::TempDir dir;
  // A running program: a copy of sleep, waiting; and a library this process loaded.
  const fs::path program = dir / "program";
  fs::copy_file("/bin/sleep", program);
  const fs::path library = dir / "library.dll";
  // A copy of a plain system library: a second copy of an instrumented one of ours would
  // register its globals twice under AddressSanitizer.
  void* zlib = dlopen("libz.so.1", RTLD_NOW);
  ASSERT_NE(nullptr, zlib);
  Dl_info found{};
  ASSERT_NE(0, dladdr(dlsym(zlib, "zlibVersion"), &found));
  fs::copy_file(found.dli_fname, library);
  ASSERT_NE(nullptr, dlopen(library.c_str(), RTLD_NOW));
  fs::create_hard_link(program, dir / "second name");
  std::wstring commandLine = L"program 60";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(W(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));

  struct Case {
    const char* target;
    bool inUse;
  };
  for (const Case& c : {Case{"program", true}, Case{"second name", true}, Case{"library.dll", true},
                        Case{"plain.txt", false}}) {
    SCOPED_TRACE(c.target);
    dir.Write("plain.txt", "plain");
    const fs::path target = dir / c.target;
    const fs::path replacement = dir.Write("new", "new");
    const Outcome replaced = Replace(replacement, target);
    EXPECT_EQ(!c.inUse, replaced.done);
    EXPECT_EQ(c.inUse ? ERROR_ACCESS_DENIED : ERROR_SUCCESS, replaced.error);
    if (!c.inUse) continue;
    const Outcome deleted = Delete(target);
    EXPECT_FALSE(deleted.done);
    EXPECT_EQ(ERROR_ACCESS_DENIED, deleted.error);
    // Renamed away and back, it is still in use under its name.
    EXPECT_TRUE(MoveFileExW(W(target).c_str(), W(dir / "away").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_TRUE(MoveFileExW(W(dir / "away").c_str(), W(target).c_str(), 0));
    EXPECT_EQ(ERROR_ACCESS_DENIED, Replace(replacement, target).error);
  }
  EXPECT_TRUE(Delete(dir / "plain.txt").done);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Delete(dir / "plain.txt").error);

  ASSERT_TRUE(TerminateProcess(process.hProcess, 9));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Once it has ended, its file is an ordinary one.
  EXPECT_TRUE(Replace(dir.Write("new", "new"), dir / "program").done);
  EXPECT_TRUE(Delete(dir / "second name").done);
}

TEST(FileSystemTest, OnlyAnElevatedProcessChangesTheAdministratorsFolder) {
  kytest::TempDir dir;
  const fs::path admin = dir / "Program Files/Kyvero";
  fs::create_directories(admin);
  dir.Write("Program Files/Kyvero/installed.dll", "installed");
  const fs::path outside = dir.Write("outside.txt", "outside");
  kytest::ScopedEnv folder{"KYVERO_ADMIN_FOLDER", admin.c_str()};
  for (const char* elevated : {"0", "1"}) {
    SCOPED_TRACE(elevated);
    kytest::ScopedEnv elevation{"KYVERO_ELEVATED", elevated};
    const bool may = std::string(elevated) == "1";
    const DWORD expected = may ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    // Reading is for everyone.
    HANDLE read = CreateFileW(W(admin / "installed.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, read);
    CloseHandle(read);
    HANDLE created = CreateFileW(W(admin / "lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_EQ(may, created != INVALID_HANDLE_VALUE);
    if (created != INVALID_HANDLE_VALUE)
      CloseHandle(created);
    else
      EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    const bool linked = CreateHardLinkW(W(admin / "link.dll").c_str(), W(outside).c_str(), nullptr) != FALSE;
    EXPECT_EQ(may, linked);
    const Outcome moved = Replace(dir.Write("new.dll", "new"), admin / "installed.dll");
    EXPECT_EQ(expected, moved.error);
    const Outcome movedOut = Replace(admin / "installed.dll", dir / "taken.dll");
    EXPECT_EQ(expected, movedOut.error);
    if (movedOut.done) fs::rename(dir / "taken.dll", admin / "installed.dll");
    EXPECT_EQ(expected, Delete(admin / "installed.dll").error);
    // Outside it, nothing changes.
    EXPECT_TRUE(Replace(dir.Write("other", "other"), outside).done);
  }
}

}  // namespace
