/*
 * Checks the SDK's spdlog logger: its console line pattern, the KX_ macro prefix built from
 * QualifiedFunctionName, and SetSdkLogFile. SetSdkLogFile is checked for creating the folder,
 * refusing folders it cannot create or write with runtime_error, replacing the earlier file sink,
 * applying the stored level, rotating files, and staying usable while another thread logs. Tests
 * call SdkLogger() again after each SetSdkLogFile, because the logger it returns can change. The
 * fixture rebuilds the logger at level 2 before and after every test.
 */
#include "core/logging/sdk_logger.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "sdk/sdk_console_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class SdkLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Fresh(); }
  static void Fresh() {
    // The level is stored before the rebuild so that the new logger starts at it. With level 2,
    // info is shown and debug is dropped.
    SetSdkLogLevel(2);
    ReleaseSdkLogger();
    EnsureSdkLogger();
  }
  kytest::TempDir dir;
};

TEST_F(SdkLoggerTest, ConsoleLineFollowsPatternAndDebugIsDropped) {
  kytest::CaptureSdkConsole();
  SdkLogger()->info("hello {}", 42);
  SdkLogger()->debug("not shown");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] hello 42)" +
                                                 kytest::kCapturedLineEnd)))
      << out;
}

TEST_F(SdkLoggerTest, MacroPrefixesQualifiedFunctionAndLine) {
  struct Probe {
    // A static member of a local struct gives a pretty name ending in ::Probe::Run. The macro
    // prefixes it, then the line, in brackets.
    static void Run() { KX_WARN("value {}", 7); }
  };
  kytest::CaptureSdkConsole();
  Probe::Run();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(
      std::regex_search(out, std::regex(R"(\[warning\] \[[^\]]*Probe::Run\]\[\d+\] value 7)" + kytest::kCapturedLineEnd)))
      << out;
}

TEST(QualifiedFunctionNameTest, CutsReturnTypeAndParameters) {
  struct Case {
    const char* pretty;
    const char* expected;
  } cases[] = {
      {"int KxCameraManagerWin::InitialCameraDevice(int)", "KxCameraManagerWin::InitialCameraDevice"},
      {"std::vector<std::pair<int, int> > Foo::Bar(const int&) const", "Foo::Bar"},
      {"void Free()", "Free"},
      {"void {anonymous}::T_Test::TestBody()::Probe::Run()", "{anonymous}::T_Test::TestBody()::Probe::Run"},
      {"void Foo<T>::Bar(T) [with T = std::pair<int, int>]", "Foo<T>::Bar"},
      {"static void KyLogger::Info(KyLogger*, const char*, ...)", "KyLogger::Info"},
      // Lambdas log under the function that holds them, however deep.
      {"KcStartFWDownload(int, const char*)::<lambda()>", "KcStartFWDownload"},
      {"int KcGetPAXSBootdataHeaderV3FromFile(char*, char*)::<lambda()>::<lambda(int)>",
       "KcGetPAXSBootdataHeaderV3FromFile"},
      {"int KxPAXIFirmwareUpgrade::UpgradeSensorFW(std::string, std::function<void(int)>)::<lambda(uint16_t)>",
       "KxPAXIFirmwareUpgrade::UpgradeSensorFW"},
  };
  // Return types, parameters, const and "[with ...]" suffixes are cut. Lambda suffixes are cut
  // back to the enclosing function.
  for (const auto& c : cases) EXPECT_EQ(QualifiedFunctionName(c.pretty), c.expected) << c.pretty;
}

TEST_F(SdkLoggerTest, MissingFolderTwoLevelsDeepIsCreatedAndGetsTheFile) {
  fs::path folder = dir / "a/b";
  // Inside the capture, so that the new logger's console sink writes into it.
  testing::internal::CaptureStdout();
  SetSdkLogFile(folder.string(), 5242880, 3);
  SdkLogger()->info("to file and console");
  std::string console = testing::internal::GetCapturedStdout();
  // No test.tmp may be left in the new folder.
  EXPECT_FALSE(fs::exists(folder / "test.tmp"));
  // File lines end in \r\n.
  EXPECT_NE(kytest::ReadFile(folder / "kylog.log").find("to file and console\r\n"), std::string::npos);
  EXPECT_NE(console.find("to file and console"), std::string::npos);
}

TEST_F(SdkLoggerTest, FolderThatCannotBeCreatedThrowsAndKeepsPreviousLogger) {
  // A plain file in the path makes creating the folder below it fail.
  dir.Write("plain-file", "x");
  auto before = SdkLogger();
  std::string folder = (dir / "plain-file/sub").string();
  try {
    SetSdkLogFile(folder, 5242880, 3);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to create log folder: " + folder);
  }
  // On failure the earlier logger pointer stays in place.
  EXPECT_EQ(SdkLogger(), before);
}

TEST_F(SdkLoggerTest, ReadOnlyFolderIsRefusedAndLoggingGoesOn) {
#if !defined(__linux__)
  GTEST_SKIP() << "a read-only folder is made with a Linux tmpfs mount";
#else
  if (geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
  fs::path folder = dir / "ro";
  fs::create_directories(folder);
  // A read-only tmpfs mount needs root, so the test is skipped without it.
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) GTEST_SKIP() << "mount not permitted";
  std::string message;
  try {
    SetSdkLogFile(folder.string(), 5242880, 3);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  // Unmounting before the checks removes the mount whatever the outcome.
  umount(folder.c_str());
  EXPECT_EQ(message, "Log folder is not writable: " + folder.string());
  testing::internal::CaptureStdout();
  SdkLogger()->info("still here");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("still here"), std::string::npos);
#endif
}

TEST_F(SdkLoggerTest, SecondFolderTakesOverAndConsoleShowsEachMessageOnce) {
  SetSdkLogFile((dir / "one").string(), 5242880, 3);
  SdkLogger()->info("first message");
  testing::internal::CaptureStdout();
  SetSdkLogFile((dir / "two").string(), 5242880, 3);
  SdkLogger()->info("second message");
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(kytest::ReadFile(dir / "one/kylog.log").find("second message"), std::string::npos);
  EXPECT_NE(kytest::ReadFile(dir / "two/kylog.log").find("second message"), std::string::npos);
  // find and rfind agree only when the message appears once, which shows the first logger's
  // console sink no longer writes.
  EXPECT_EQ(console.find("second message"), console.rfind("second message"));
  EXPECT_NE(console.find("second message"), std::string::npos);
}

TEST_F(SdkLoggerTest, StoredLevelAppliesToLaterLoggersOnlyWhenValid) {
  SetSdkLogLevel(6);
  SetSdkLogFile(dir.Str(), 5242880, 3);
  EXPECT_EQ(SdkLogger()->level(), spdlog::level::off);

  SetSdkLogLevel(3);
  EXPECT_EQ(SdkLogger()->level(), spdlog::level::warn);
  // Level 7 is stored but not applied: the current logger stays at warn, and the next one built
  // gets info.
  SetSdkLogLevel(7);
  EXPECT_EQ(GetStoredSdkLogLevel(), 7);
  EXPECT_EQ(SdkLogger()->level(), spdlog::level::warn);
  SetSdkLogFile(dir.Str(), 5242880, 3);
  EXPECT_EQ(SdkLogger()->level(), spdlog::level::info);
}

TEST_F(SdkLoggerTest, FileIsRotatedKeepingThreeOlderFiles) {
  SetSdkLogFile(dir.Str(), 4096, 3);
  std::string line(200, 'r');
  // 200 lines of over 200 bytes against a 4096-byte limit force many rotations, yet only kylog.1
  // to kylog.3 are kept.
  for (int i = 0; i < 200; ++i) SdkLogger()->info("{}", line);
  EXPECT_TRUE(fs::exists(dir / "kylog.log"));
  EXPECT_TRUE(fs::exists(dir / "kylog.3.log"));
  EXPECT_FALSE(fs::exists(dir / "kylog.4.log"));
  EXPECT_LE(fs::file_size(dir / "kylog.log"), 4096u);
}

TEST_F(SdkLoggerTest, LoggingWhileAnotherThreadSwapsTheFile) {
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  // The writer logs at debug, below info, so its messages are dropped; the loop only fetches and
  // uses the logger while it is being swapped.
  spdlog::set_level(spdlog::level::info);
  std::thread writer([&] {
    while (!stop) {
      SdkLogger()->debug("busy {}", written.load());
      ++written;
    }
  });
  while (written.load() == 0) std::this_thread::yield();
  // The last pass uses i = 49, and 49 % 3 = 1, so later messages go to folder 1.
  for (int i = 0; i < 50; ++i) SetSdkLogFile((dir / std::to_string(i % 3)).string(), 5242880, 3);
  stop = true;
  writer.join();
  EXPECT_GT(written.load(), 0);
  SdkLogger()->info("after the swaps");
  EXPECT_NE(kytest::ReadFile(dir / "1/kylog.log").find("after the swaps"), std::string::npos);
}

}  // namespace
