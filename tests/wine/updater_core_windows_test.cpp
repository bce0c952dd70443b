// The updater's platform pieces on the real Windows API (under Wine): the
// version resource of the fixture program reads as the stand-in reads it.
#include <gtest/gtest.h>

#include <string>

#include "core/file_version_info.h"
#include "core/uninstall_entry.h"

namespace {

// A Linux path of the source tree as Wine's Z: drive names it.
std::wstring SeedPath(const char* name) {
  std::string path = std::string(KYVERO_PE_SEEDS) + "/" + name;
  std::wstring windows = L"Z:";
  for (char c : path) windows.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return windows;
}

TEST(FileVersionInfoWindows, ReadsTheFirstTranslationsValues) {
  FileVersionInfo info;
  ASSERT_TRUE(info.load(SeedPath("viewer.exe")));
  EXPECT_EQ(0x040904b0u, info.translation());
  EXPECT_EQ(L"25.07.1", info.value(L"ProductVersion"));
  EXPECT_EQ(L"Quorlane", info.value(L"CompanyName"));
  EXPECT_EQ(L"", info.value(L"NoSuchValue"));
}

TEST(FileVersionInfoWindows, AProgramWithoutAResourceDoesNotLoad) {
  FileVersionInfo info;
  EXPECT_FALSE(info.load(SeedPath("no_version.exe")));
  EXPECT_EQ(L"", info.value(L"ProductVersion"));
  EXPECT_FALSE(info.load(SeedPath("missing.exe")));
}

TEST(UninstallEntryWindows, AMissingKeyIsNotCreated) {
  EXPECT_FALSE(WriteUninstallEntry(L"KyveroViewer 1", L"1"));
}

}  // namespace
