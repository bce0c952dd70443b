// The updater's platform pieces over the stand-in: version resources, code
// signatures, the uninstall entry in the registry, and ending processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/code_signer.h"
#include "core/file_version_info.h"
#include "core/process_control.h"
#include "core/uninstall_entry.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/version_info.h"
#include "platform/wide_text.h"
#include "support/temp_dir.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using kytest::FixtureBytes;
using kytest::FixturePath;

std::wstring W(const fs::path& path) { return platform::WideFromNarrow(path.string()); }

// A case reads the named fixture in place, or, when content is set, a temporary file of that name
// holding the content; loads and productVersion are the expected results.
struct VersionCase {
  std::string file;
  std::string content;  // written to a temporary file when not empty
  bool loads;
  std::wstring productVersion;
};

TEST(FileVersionInfo, ReadsTheFirstTranslationsValues) {
  kytest::TempDir dir;
  std::string viewer = FixtureBytes("viewer.exe");
  std::string changedOffset = viewer;
  changedOffset[0x3C] = '\x7F';  // header offset far outside the file
  // The cases cover both fixtures with a version resource, programs without one, the viewer cut to
  // 1024 and to 400 bytes, a broken header offset, text that only begins with "MZ", and a file
  // that does not exist.
  const VersionCase cases[] = {
      {"viewer.exe", {}, true, L"25.07.1"},
      {"viewer_signed.exe", {}, true, L"25.07.1"},
      {"no_version.exe", {}, false, L""},
      {"library.dll", {}, false, L""},
      {"truncated.exe", viewer.substr(0, 1024), false, L""},
      {"headers_only.exe", viewer.substr(0, 400), false, L""},
      {"bad_offset.exe", changedOffset, false, L""},
      {"text.exe", "MZ not a program", false, L""},
      {"missing.exe", {}, false, L""},
  };
  for (const auto& c : cases) {
    // With no content the fixture folder is used, so "missing.exe" is looked up there and is
    // absent.
    fs::path path = c.content.empty() ? FixturePath(c.file) : dir.Write(c.file, c.content);
    FileVersionInfo info;
    EXPECT_EQ(c.loads, info.load(W(path))) << c.file;
    // Checked after failed loads too: value() must answer an empty string when nothing was loaded.
    EXPECT_EQ(c.productVersion, info.value(L"ProductVersion")) << c.file;
    if (c.loads) {
      // The first translation is language 0x0409 with code page 0x04b0 (1200, UTF-16).
      EXPECT_EQ(0x040904b0u, info.translation()) << c.file;
      EXPECT_EQ(L"Quorlane", info.value(L"CompanyName"));
      EXPECT_EQ(L"", info.value(L"NoSuchValue"));
    }
  }
}

TEST(FileVersionInfo, QueryKeysIgnoreCaseAndTheRootGivesTheFixedPart) {
  std::wstring path = W(FixturePath("viewer.exe"));
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  // Sized in DWORDs plus one so the buffer holds at least size bytes and stays 4-byte aligned; a
  // size of 1001 gives 251 DWORDs, 1004 bytes.
  std::vector<DWORD> block(size / sizeof(DWORD) + 1);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  // The root "\\" yields the fixed part, 13 DWORDs of 4 bytes, beginning with its signature.
  ASSERT_EQ(52u, length);
  uint32_t signature = 0;
  std::memcpy(&signature, value, 4);
  EXPECT_EQ(0xFEEF04BDu, signature);
  // Both the path words and the translation's hex digits are written in another case than the
  // file's, and the lookup still succeeds.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\stringfileinfo\\040904B0\\productversion", &value, &length));
  EXPECT_EQ(L"25.07.1", std::wstring(static_cast<wchar_t*>(value)));
  // A translation the file does not carry is not found.
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\04070000\\ProductVersion", &value, &length));
  // A block too small is refused, not overrun.
  EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
}

// A publisher of std::nullopt means no valid signature is expected; changeAByte tests a copy with
// one byte flipped.
struct SignatureCase {
  std::string file;
  bool changeAByte;
  std::optional<std::wstring> publisher;
};

TEST(CodeSigner, NamesThePublisherOnlyOfAValidCodeSigningSignature) {
  kytest::TempDir dir;
  // A valid signature names its publisher even when that is another publisher; an untrusted chain,
  // a certificate without code-signing use, no signature, changed bytes or a missing file all give
  // std::nullopt.
  const SignatureCase cases[] = {
      {"viewer_signed.exe", false, L"" KYVERO_PINNED_PUBLISHER},
      {"library_signed.dll", false, L"" KYVERO_PINNED_PUBLISHER},
      {"viewer_other_publisher.exe", false, L"Another Publisher"},
      {"viewer_untrusted.exe", false, std::nullopt},
      {"viewer_no_usage.exe", false, std::nullopt},
      {"viewer.exe", false, std::nullopt},
      {"viewer_signed.exe", true, std::nullopt},
      {"missing.exe", false, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::path path = FixturePath(c.file);
    if (c.changeAByte) {
      std::string bytes = FixtureBytes(c.file);
      bytes[0x200] ^= 0x01;  // inside the code, covered by the signed digest
      path = dir.Write("changed_" + c.file, bytes);
    }
    EXPECT_EQ(c.publisher, VerifiedPublisher(W(path))) << c.file << (c.changeAByte ? " changed" : "");
  }
  // The test program is unsigned: updates must come from the pinned publisher.
  EXPECT_EQ(platform::WideFromNarrow(KYVERO_PINNED_PUBLISHER), ExpectedPublisher());
  EXPECT_TRUE(IsSignedByExpectedPublisher(W(FixturePath("viewer_signed.exe"))));
  // A valid signature from another publisher is still refused, since only the pinned name is
  // accepted.
  EXPECT_FALSE(IsSignedByExpectedPublisher(W(FixturePath("viewer_other_publisher.exe"))));
}

TEST(CodeSigner, UntrustedWithoutTheTestRoot) {
  // With the trusted roots replaced, the signed viewer is no longer trusted while the "untrusted"
  // one now names the pinned publisher, so trust follows the root file the variable names.
  kytest::ScopedEnv roots("KYVERO_TRUSTED_ROOTS", (FixturePath("other_root.pem")).c_str());
  EXPECT_EQ(std::nullopt, VerifiedPublisher(W(FixturePath("viewer_signed.exe"))));
  EXPECT_EQ(std::optional<std::wstring>(L"" KYVERO_PINNED_PUBLISHER),
            VerifiedPublisher(W(FixturePath("viewer_untrusted.exe"))));
}

class UninstallEntryTest : public ::testing::Test {
 protected:
  kytest::TempDir dir;
  // Members are built in declaration order, so dir exists before its path is put into
  // KYVERO_REGISTRY_ROOT.
  kytest::ScopedEnv root{"KYVERO_REGISTRY_ROOT", dir.Str().c_str()};
  // Keys are folders below the root and values are files, so the uninstall key's backslashes
  // become folder separators under HKEY_LOCAL_MACHINE.
  fs::path KeyFolder() {
    std::string path = platform::NarrowFromWide(UninstallKeyPath());
    for (char& c : path)
      if (c == '\\') c = '/';
    return dir.Path() / "HKEY_LOCAL_MACHINE" / path;
  }
};

TEST_F(UninstallEntryTest, SetsBothValuesOfAnExistingKey) {
  fs::create_directories(KeyFolder());
  // The key folder is made first: writing succeeds only into a key that already exists.
  EXPECT_TRUE(WriteUninstallEntry(L"KyveroViewer 25.07.1", L"25.07.1"));
  EXPECT_EQ("KyveroViewer 25.07.1", kytest::ReadFile(KeyFolder() / "DisplayName"));
  EXPECT_EQ("25.07.1", kytest::ReadFile(KeyFolder() / "DisplayVersion"));
}

TEST_F(UninstallEntryTest, NeverCreatesTheKey) {
  EXPECT_FALSE(WriteUninstallEntry(L"KyveroViewer 25.07.1", L"25.07.1"));
  EXPECT_FALSE(fs::exists(KeyFolder()));
  EXPECT_FALSE(fs::exists(dir.Path() / "HKEY_LOCAL_MACHINE"));
}

TEST_F(UninstallEntryTest, RegistryNamesStayInsideTheirKey) {
  fs::create_directories(dir.Path() / "HKEY_LOCAL_MACHINE" / "SOFTWARE");
  HKEY key = nullptr;
  // A key path that climbs out with ".." is refused as an invalid name.
  EXPECT_EQ(ERROR_INVALID_NAME, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\..\\..", 0, KEY_SET_VALUE, &key));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_SET_VALUE, &key));
  const wchar_t text[] = L"x";
  // Value names holding path parts are refused the same way, so no file can land outside the key's
  // folder.
  EXPECT_EQ(ERROR_INVALID_NAME,
            RegSetValueExW(key, L"../escape", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)));
  EXPECT_EQ(ERROR_INVALID_NAME, RegSetValueExW(key, L"..", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  // A key opened only for reading takes no values.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, &key));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)));
  RegCloseKey(key);
  // Snapshot counts folders as entries; the two are HKEY_LOCAL_MACHINE and SOFTWARE, so none of
  // the refused calls left a value file behind.
  EXPECT_EQ(kytest::Snapshot(dir.Path()).size(), 2u);  // the two folders only
}

TEST(UninstallEntry, NothingOpensWithoutARegistryRoot) {
  kytest::ScopedEnv root("KYVERO_REGISTRY_ROOT", nullptr);
  EXPECT_FALSE(WriteUninstallEntry(L"KyveroViewer 1", L"1"));
}

// A sleeping program under the given name.
HANDLE StartSleeper(const fs::path& program) {
  // The program path is repeated as the first word of the command line, so sleep reads 30 as its
  // argument; the caller owns the returned process handle, and nullptr means it did not start.
  std::wstring commandLine = W(program) + L" 30";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(W(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

TEST(ProcessControl, EndsOnlyProcessesOfExactlyThatName) {
  kytest::TempDir dir;
  // Two copies whose names differ only in letter case show that the name is matched exactly.
  fs::copy_file("/bin/sleep", dir / "KyveroViewer.exe");
  fs::copy_file("/bin/sleep", dir / "kyveroviewer.exe");
  HANDLE viewer = StartSleeper(dir / "KyveroViewer.exe");
  HANDLE other = StartSleeper(dir / "kyveroviewer.exe");
  ASSERT_NE(nullptr, viewer);
  ASSERT_NE(nullptr, other);

  EXPECT_TRUE(EndProcessesNamed(L"KyveroViewer.exe", 5000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(viewer, 5000));
  // A wait of zero confirms the other sleeper still runs.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(other, 0));

  // The test ends the other sleeper itself, so that no process outlives the test.
  EXPECT_TRUE(TerminateProcess(other, 9));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 5000));
  CloseHandle(viewer);
  CloseHandle(other);
}

TEST(ProcessControl, SnapshotNamesTheProgramFileNotTheShortCommandName) {
  kytest::TempDir dir;
  // Longer than the kernel's 15-character command name.
  fs::path program = dir / "AVeryLongProgramName.exe";
  fs::copy_file("/bin/sleep", program);
  HANDLE process = StartSleeper(program);
  ASSERT_NE(nullptr, process);
  // The match uses the full program file name, not a shortened one.
  EXPECT_TRUE(EndProcessesNamed(L"AVeryLongProgramName.exe", 5000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 5000));
  CloseHandle(process);
  EXPECT_EQ(nullptr, OpenProcess(PROCESS_TERMINATE, FALSE, 0));
}

TEST(ProcessControl, PlatformProgramsGoToTheRunnerOrDoNotStart) {
  kytest::TempDir dir;
  fs::path program = dir.Write("KyveroViewer.exe", FixtureBytes("viewer.exe"));
  {
    kytest::ScopedEnv runner("KYVERO_PE_RUNNER", nullptr);
    // Without a runner a program in this format cannot start, and the failure is reported as
    // ERROR_BAD_EXE_FORMAT.
    EXPECT_FALSE(StartDetachedProgram(W(program)));
    EXPECT_EQ(ERROR_BAD_EXE_FORMAT, GetLastError());
  }
  fs::path log = dir / "starts.log";
  kytest::ScopedEnv runner("KYVERO_PE_RUNNER", KYVERO_START_RECORDER);
  kytest::ScopedEnv recorder("KYVERO_RECORDER_LOG", log.c_str());
  // The working folder is fixed so that the recorded line can be predicted: the caller, the
  // canonical working folder and the program path, separated by tabs.
  kytest::ScopedCurrentDir here(dir.Path());
  ASSERT_TRUE(StartDetachedProgram(W(program)));
  // The start is detached, so the log is polled for up to 500 times 10 ms, five seconds, before
  // the comparison.
  for (int i = 0; i < 500 && kytest::RecordedStarts(log).empty(); ++i) Sleep(10);
  EXPECT_EQ(std::vector<std::string>{"caller\t" + fs::canonical(dir.Path()).string() + "\t" + program.string()},
            kytest::RecordedStarts(log));
}

}  // namespace
