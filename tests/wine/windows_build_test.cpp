// What only the Windows build can show: narrow path texts in the active code
// page, the Windows forms of the configuration candidates, and the 32-bit long
// of the UVC interface.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "core/config/config_file.h"
#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// The wide text in the active code page; empty when the code page cannot hold it.
std::string InActiveCodePage(const std::wstring& wide) {
  BOOL lossy = FALSE;
  int count = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
  if (count <= 0 || lossy) return {};
  std::string narrow(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), count, nullptr, nullptr);
  return narrow;
}

class WindowsLogFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseSdkLogger();
    EnsureSdkLogger();
  }
};

TEST_F(WindowsLogFileTest, FolderWithNonAsciiNameGetsTheFileUnderItsOwnName) {
  kytest::TempDir dir;
  const std::wstring leaf = L"Protokolle-\u00e9t\u00e9";
  const std::string narrowLeaf = InActiveCodePage(leaf);
  if (narrowLeaf.empty()) GTEST_SKIP() << "code page " << GetACP() << " cannot hold the folder name";
  // A Windows path: backslashes, text in the active code page.
  const std::string folder = InActiveCodePage(dir.Path().wstring()) + "\\" + narrowLeaf;

  ASSERT_EQ(0, KxSetLogFile(folder));
  SdkLogger()->info("line in a non-ASCII folder");
  SdkLogger()->flush();

  const std::filesystem::path expected = dir.Path() / leaf / L"kylog.log";
  EXPECT_TRUE(std::filesystem::exists(expected)) << "code page " << GetACP();
  EXPECT_NE(std::string::npos, kytest::ReadFile(expected).find("line in a non-ASCII folder"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / leaf / L"test.tmp"));
  // Nothing landed under a misread name beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(1, entries);
}

TEST(WindowsConfigFileTest, CandidatesUseWindowsForms) {
  const std::vector<std::string> candidates = GetConfigFileCandidates();
  ASSERT_GE(candidates.size(), 4u);
  const std::string besideExecutable = GetExecutableDirectory() + "\\KxConfig.conf";
  EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), besideExecutable));
  // "X:\...": the module path as the loader reports it.
  ASSERT_GE(besideExecutable.size(), 3u);
  EXPECT_EQ(':', besideExecutable[1]);
  EXPECT_EQ('\\', besideExecutable[2]);
  EXPECT_EQ("config\\KxConfig.conf", candidates[candidates.size() - 4]);
  EXPECT_EQ("C:\\Program Files\\kyverosdk\\bin\\KxConfig.conf", candidates.back());
}

// Every long value fits the device's 32-bit controls here; the range check
// for wider longs must leave the usual handle check in charge.
TEST(WindowsUvcInterfaceTest, LongValuesAtBothEndsReachTheHandleCheck) {
  static_assert(sizeof(long) == 4, "64-bit Windows keeps long at 32 bits");
  for (long value : {std::numeric_limits<long>::min(), std::numeric_limits<long>::max()}) {
    kytest::LogCapture capture({SdkLogger()});
    EXPECT_EQ(-1, KxSetUVCImageProcessing(nullptr, KX_UVC_BRIGHTNESS, value, 0));
    EXPECT_TRUE(capture.Contains(spdlog::level::err, "Invalid Camera Pointer")) << value;
  }
}

}  // namespace
