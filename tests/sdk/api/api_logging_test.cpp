// The exported logging functions and the greeting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

class ApiLoggingTest : public ::testing::Test {
 protected:
  // Each test starts at INFO, so a level set by an earlier test does not carry over.
  void SetUp() override { KxSetLogLevel(KX_LOG_INFO); }
  void TearDown() override {
    // Back to the console-only logger at its load-time level.
    SetSdkLogLevel(KX_LOG_INFO);
    // Releasing and then ensuring rebuilds the logger, dropping any file sink a test added.
    ReleaseSdkLogger();
    EnsureSdkLogger();
  }
};

TEST_F(ApiLoggingTest, HelloLogsTheGreetingAndTheVersion) {
  kytest::LogCapture capture({SdkLogger()});
  HelloKyveroSDK();
  const auto entries = capture.Entries();
  // The greeting is exactly two info lines: the greeting first, then the version.
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(spdlog::level::info, entries[0].level);
  EXPECT_EQ("Hello KyveroSDK!", entries[0].text);
  EXPECT_EQ(spdlog::level::info, entries[1].level);
  EXPECT_EQ("Version: 25.06.0.1", entries[1].text);
}

TEST_F(ApiLoggingTest, LevelOutsideTheListIsKeptButLeavesTheLiveLoggerAlone) {
  KxSetLogLevel(KX_LOG_WARN);
  EXPECT_EQ(spdlog::level::warn, SdkLogger()->level());

  // 9 is not a known level: it is stored, but the live logger keeps WARN.
  KxSetLogLevel(static_cast<KX_LOG_LEVEL>(9));
  EXPECT_EQ(spdlog::level::warn, SdkLogger()->level());
  EXPECT_EQ(9, GetStoredSdkLogLevel());

  KxSetLogLevel(KX_LOG_DEBUG);
  EXPECT_EQ(spdlog::level::debug, SdkLogger()->level());
  KxSetLogLevel(KX_LOG_OFF);
  EXPECT_EQ(spdlog::level::off, SdkLogger()->level());
}

TEST_F(ApiLoggingTest, LogFileInAFolderReceivesTheLoggersLines) {
  kytest::TempDir dir;
  const std::string folder = dir.Str() + "/logs";
  // The logs folder does not exist yet; the call creates it and writes kylog.log inside.
  ASSERT_EQ(0, KxSetLogFile(folder));
  HelloKyveroSDK();
  // Flushed so the file holds the greeting before it is read.
  SdkLogger()->flush();
  const std::string text = kytest::ReadFile(std::filesystem::path(folder) / "kylog.log");
  EXPECT_NE(std::string::npos, text.find("Hello KyveroSDK!"));
}

TEST_F(ApiLoggingTest, LogFileThatCannotBeMadeIsReportedAsMinusOne) {
  kytest::TempDir dir;
  // A plain file sits where the folder would go, so the folder cannot be created.
  dir.Write("occupied", "a file where the folder would go");
  kytest::LogCapture capture({SdkLogger()});
  EXPECT_EQ(-1, KxSetLogFile(dir.Str() + "/occupied/logs"));
  EXPECT_TRUE(capture.Contains(spdlog::level::err, "Failed to set log file: "));
}

}  // namespace
