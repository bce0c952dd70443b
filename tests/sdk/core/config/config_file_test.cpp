/*
 * Tests for the configuration reader. ParseConfigFile turns a file's lines into a map from section
 * to key to value list, and it adds to whatever the map already holds. SplitString breaks a value
 * at commas. GetConfigFileCandidates builds the ordered list of paths to try, and FindConfigFile
 * returns the first one that exists, or an empty string when none does. A lookup runs candidates,
 * then FindConfigFile, then ParseConfigFile.
 */
#include "core/config/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "sdk/sdk_console_capture.h"

namespace {

using Values = std::vector<std::string>;

TEST(ConfigFileTest, LineRulesGiveTheExpectedMap) {
  // Traced from the cases: a header must end in "]", so "[ZTI] " is not a header and the keys
  // after it stay in section "". A key line splits at its first " = " with nothing trimmed.
  // "products=ABC" and an empty value add nothing, and any line starting with "/" is skipped.
  struct Case {
    const char* name;
    std::string text;
    ConfigMap expected;
  } cases[] = {
      {"key before first header", "products = A\n[ZTI]\n", {{"", {{"products", {"A"}}}}}},
      {"empty inner item kept, trailing comma dropped", "[ZTS]\nproducts = 1234,,ABCD,\n",
       {{"ZTS", {{"products", {"1234", "", "ABCD"}}}}}},
      {"header with trailing blank ignored", "[ZTI] \nproducts = A\n", {{"", {{"products", {"A"}}}}}},
      {"no blanks around sign, empty value", "[ZTI]\nproducts=ABC\nproducts = \n", {}},
      {"repeated section collects in file order", "[ZTI]\nproducts = A,B\n[ZTS]\nproducts = X\n[ZTI]\nproducts = C\n",
       {{"ZTI", {{"products", {"A", "B", "C"}}}}, {"ZTS", {{"products", {"X"}}}}}},
      {"comments", "// products = X\n/products = Y\n[ZTI]\n", {}},
      {"nothing trimmed", "[ my sec ]\nkey  =  a, b\n", {{" my sec ", {{"key ", {" a", " b"}}}}}},
      {"CR LF line ends", "[ZTI]\r\nproducts = A,B\r\n", {{"ZTI", {{"products", {"A", "B"}}}}}},
      {"empty section name", "[]\nk = v\n", {{"", {{"k", {"v"}}}}}},
      {"value keeps further separators", "[S]\nk = a = b\n", {{"S", {{"k", {"a = b"}}}}}},
      {"leading empty item", "[S]\nk = ,x\n", {{"S", {{"k", {"", "x"}}}}}},
  };
  for (const auto& c : cases) {
    kytest::TempDir dir;
    auto path = dir.Write("KxConfig.conf", c.text);
    ConfigMap map;
    // ParseConfigFile returns 0 on success, and the case name labels any mismatch.
    EXPECT_EQ(ParseConfigFile(path.string(), map), 0) << c.name;
    EXPECT_EQ(map, c.expected) << c.name;
  }
}

// The parsed "B" goes after the "A" already in the map, so parsing several files accumulates
// values rather than replacing them.
TEST(ConfigFileTest, ParseAddsToTheGivenMap) {
  kytest::TempDir dir;
  auto path = dir.Write("a.conf", "[ZTI]\nproducts = B\n");
  ConfigMap map{{"ZTI", {{"products", {"A"}}}}};
  ASSERT_EQ(ParseConfigFile(path.string(), map), 0);
  EXPECT_EQ(map["ZTI"]["products"], (Values{"A", "B"}));
}

// A missing path and a folder both return -1, each logs its own error, and the map is left
// untouched.
TEST(ConfigFileTest, MissingOrUnreadableFileFails) {
  kytest::TempDir dir;
  ConfigMap map;
  kytest::CaptureSdkConsole();
  EXPECT_EQ(ParseConfigFile((dir / "absent.conf").string(), map), -1);
  EXPECT_EQ(ParseConfigFile(dir.Str(), map), -1);  // exists, but a folder is no file to open
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[error] Failed to get Config file"), std::string::npos);
  EXPECT_NE(out.find("[error] Failed to open the Config file"), std::string::npos);
  EXPECT_TRUE(map.empty());
}

// An empty string gives no items and a lone separator gives one empty item. A trailing separator
// is dropped, while inner empty items stay.
TEST(ConfigFileTest, SplitStringItemRule) {
  EXPECT_EQ(SplitString("", ','), Values{});
  EXPECT_EQ(SplitString(",", ','), Values{""});
  EXPECT_EQ(SplitString("a,,b,", ','), (Values{"a", "", "b"}));
}

TEST(ConfigFileTest, CandidatesInOrderWithEnvironmentFirst) {
  std::string exeDir = GetExecutableDirectory();
  {
    kytest::ScopedEnv env("KYVEROSDK_CONFIG_PATH", "/etc/kx");
    // With the variable set, its folder joined with a backslash is tried first, ahead of the
    // "config" folder, the program's folder, the bare name and the fixed install path.
    EXPECT_EQ(GetConfigFileCandidates(),
              (Values{"/etc/kx\\KxConfig.conf", "config\\KxConfig.conf", exeDir + "\\KxConfig.conf", "KxConfig.conf",
                      "C:\\Program Files\\kyverosdk\\bin\\KxConfig.conf"}));
  }
  kytest::ScopedEnv unset("KYVEROSDK_CONFIG_PATH", nullptr);
  // With the variable unset, its entry disappears and four candidates remain, starting with the
  // "config" folder.
  EXPECT_EQ(GetConfigFileCandidates().front(), "config\\KxConfig.conf");
  EXPECT_EQ(GetConfigFileCandidates().size(), 4u);
  // the folder of the running test program (sdk_core_tests, or its Windows build's .exe)
  bool programFound = false;
  for (const auto& entry : std::filesystem::directory_iterator(exeDir))
    programFound = programFound || entry.path().filename().string().rfind("sdk_core_tests", 0) == 0;
  EXPECT_TRUE(programFound) << exeDir;
}

TEST(ConfigFileTest, EnvironmentFolderWinsOverCurrentFolder) {
  // The current folder also holds a file, reachable through the bare-name candidate, yet the
  // environment folder's file wins because it comes earlier in the list.
  kytest::TempDir dir;
  dir.Write("env/KxConfig.conf", "[ZTI]\nproducts = FROM_ENV\n");
  dir.Write("cwd/KxConfig.conf", "[ZTI]\nproducts = FROM_CWD\n");
  kytest::ScopedCurrentDir cwd(dir / "cwd");
  kytest::ScopedEnv env("KYVEROSDK_CONFIG_PATH", (dir / "env").string().c_str());
  std::string found = FindConfigFile(GetConfigFileCandidates());
  ConfigMap map;
  ASSERT_EQ(ParseConfigFile(found, map), 0);
  EXPECT_EQ(map["ZTI"]["products"], Values{"FROM_ENV"});
}

TEST(ConfigFileTest, NothingFoundLogsAllCandidates) {
  kytest::TempDir dir;
  kytest::ScopedCurrentDir cwd(dir.Path());
  kytest::CaptureSdkConsole();
  // When no candidate exists the result is empty, and the error lists every candidate joined by ",
  // ".
  EXPECT_EQ(FindConfigFile({"a\\x.conf", "b.conf"}), "");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[error] Config file not found at: a\\x.conf, b.conf"),
            std::string::npos);
}

}  // namespace
