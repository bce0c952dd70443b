/*
 * Checks KyLogger: it reads LogPath from logs/kycfg.ini under the current folder, writes to the
 * console when that file is missing, and joins LogPath straight onto kylog.txt. It also checks
 * level gating, the cut of long messages, whole lines from concurrent callers, debugger output and
 * the process-wide instance. Each test switches the current folder to a temporary one, because the
 * settings are found relative to it. Output is checked only after the logger's scope closes,
 * because destruction drains its queue.
 */
#include "core/logging/ky_logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "simulator/simulated_system.h"
#include "support/temp_dir.h"

namespace {

class KyLoggerTest : public ::testing::Test {
 protected:
  // Resetting before and after keeps the simulated debugger state and its captured output from
  // leaking between tests.
  void SetUp() override { kysim::SimulatedSystem::Instance().Reset(); }
  void TearDown() override { kysim::SimulatedSystem::Instance().Reset(); }

  // Writes logs/kycfg.ini under the test folder with the given LogPath.
  void WriteSettings(const std::string& logPath) { dir.Write("logs/kycfg.ini", "[KyLog]\nLogPath=" + logPath + "\n"); }

  kytest::TempDir dir;
};

TEST_F(KyLoggerTest, WithoutSettingsFileOnlyTheConsoleIsWritten) {
  kytest::ScopedCurrentDir cwd(dir.Path());
  testing::internal::CaptureStdout();
  {
    KyLogger logger;
    EXPECT_EQ(logger.LogFilePath(), "");
    KyLogger::Info(&logger, "[%s][%d] hello %s", "Fn", 12, "console");
  }  // destruction drains the queue
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[KyLog] [info] [Fn][12] hello console"), std::string::npos) << out;
  // With no settings file, no log file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "kylog.txt"));
}

TEST_F(KyLoggerTest, LogPathIsJoinedToTheFileNameWithoutASeparator) {
  struct Case {
    std::string value;
    std::string file;
  } cases[] = {
      {(dir / "folder").string() + "/", (dir / "folder/kylog.txt").string()},
      {(dir / "folder").string(), (dir / "folderkylog.txt").string()},
  };
  kytest::ScopedCurrentDir cwd(dir.Path());
  for (const auto& c : cases) {
    WriteSettings(c.value);
    {
      KyLogger logger;
      EXPECT_EQ(logger.LogFilePath(), c.file);
      KyLogger::Error(&logger, "into %s", "the file");
    }
    EXPECT_NE(kytest::ReadFile(c.file).find("[error] into the file"), std::string::npos) << c.file;
  }
}

TEST_F(KyLoggerTest, LevelGatesDebugMessages) {
  kytest::ScopedCurrentDir cwd(dir.Path());
  // An empty LogPath puts kylog.txt in the current folder.
  WriteSettings("");
  {
    KyLogger logger;
    // The starting level drops debug, level 1 lets it through, and level 9 blocks even errors.
    KyLogger::Debug(&logger, "first debug");
    logger.SetLevel(1);
    KyLogger::Debug(&logger, "second debug");
    logger.SetLevel(9);
    KyLogger::Error(&logger, "not at off");
  }
  std::string text = kytest::ReadFile(dir / "kylog.txt");
  EXPECT_EQ(text.find("first debug"), std::string::npos);
  EXPECT_NE(text.find("second debug"), std::string::npos);
  EXPECT_EQ(text.find("not at off"), std::string::npos);
}

TEST_F(KyLoggerTest, LongMessageIsCutAt4095Characters) {
  kytest::ScopedCurrentDir cwd(dir.Path());
  WriteSettings("");
  {
    KyLogger logger;
    std::string text(5000, 'x');
    KyLogger::Info(&logger, "%s", text.c_str());
    KyLogger::Info(&logger, "after");
  }
  std::string file = kytest::ReadFile(dir / "kylog.txt");
  // A 5000-character message keeps exactly 4095 of them, and the next message is still written.
  EXPECT_NE(file.find(std::string(4095, 'x')), std::string::npos);
  EXPECT_EQ(file.find(std::string(4096, 'x')), std::string::npos);
  EXPECT_NE(file.find("after"), std::string::npos);
}

TEST_F(KyLoggerTest, ConcurrentCallersEachWriteWholeLines) {
  kytest::ScopedCurrentDir cwd(dir.Path());
  WriteSettings("");
  constexpr int kLines = 500;
  {
    KyLogger logger;
    auto work = [&](char tag) {
      std::string body(300, tag);
      for (int i = 0; i < kLines; ++i) KyLogger::Info(&logger, "%c%d:%s", tag, i, body.c_str());
    };
    std::thread a(work, 'a'), b(work, 'b');
    a.join();
    b.join();
  }
  std::istringstream lines(kytest::ReadFile(dir / "kylog.txt"));
  // The tag and the body letter must match on each line, so a line built from parts of both
  // threads' messages fails. 500 lines from each thread make 1000 in total.
  std::regex whole(R"(.*\[info\] ([ab])\d+:(a{300}|b{300})\r?)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
    EXPECT_EQ(m[1].str()[0], m[2].str()[0]);
  }
  EXPECT_EQ(count, 2 * kLines);
}

TEST_F(KyLoggerTest, DebuggerGetsMessagesOnlyWhileAttached) {
  kytest::ScopedCurrentDir cwd(dir.Path());
  auto& system = kysim::SimulatedSystem::Instance();
  {
    KyLogger logger;
    KyLogger::Info(&logger, "unseen");
    // Flushing delivers "unseen" before a debugger is attached, so it cannot reach the debugger
    // output.
    logger.Logger()->flush();
  }
  system.SetDebuggerAttached(true);
  {
    KyLogger logger;
    KyLogger::Warn(&logger, "seen by debugger");
  }
  auto output = system.DebuggerOutput();
  ASSERT_EQ(output.size(), 1u);
  EXPECT_NE(output[0].find("[warning] seen by debugger"), std::string::npos);
}

TEST_F(KyLoggerTest, ProcessWideLoggerIsReplacedAndNullLoggerIsIgnored) {
  kytest::ScopedCurrentDir cwd(dir.Path());
  KyLogger::Create();
  KyLogger* first = KyLogger::Instance();
  ASSERT_NE(first, nullptr);
  KyLogger::Create();
  EXPECT_NE(KyLogger::Instance(), nullptr);
  // The instance is registered in spdlog under the name KyLog, and Create replaces the registered
  // logger.
  EXPECT_EQ(spdlog::get("KyLog"), KyLogger::Instance()->Logger());
  KyLogger::Destroy();
  EXPECT_EQ(KyLogger::Instance(), nullptr);
  // Once Destroy has run, the macro must not fail when there is no instance.
  KY_INFO("dropped without a logger %d", 1);
}

}  // namespace
