// The configuration file beside a program, found by the program itself when
// it runs from a folder whose path is longer than the platform's classic
// 260-character limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "driverinstaller/program_run.h"
#include "support/temp_dir.h"

namespace {

// The value of the line "key=value" the probe printed; empty when it printed none.
std::string Field(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Folder names of CJK characters (three bytes each), each under the file
// system's 255-byte limit for one name.
std::string CjkName(size_t characters) {
  std::string name;
  for (size_t i = 0; i < characters; ++i) name += "\xE7\x9B\xB8";  // U+76F8
  return name;
}

TEST(ConfigLookupProgramTest, ProgramInALongFolderFindsTheFileBesideItAndNoOther) {
  struct Case {
    const char* name;
    size_t folderBytes;  // at least; the temporary folder adds its own
  } cases[] = {
      {"short folder", 0},
      {"folder just past the classic limit", 261},
      {"folder of about 300 bytes", 300},
      {"folder far past it", 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kytest::TempDir dir;
    std::filesystem::path folder = dir / "parent";
    while (folder.string().size() < c.folderBytes) {
      folder /= CjkName(std::min<size_t>(80, 1 + (c.folderBytes - folder.string().size()) / 3));
    }
    folder /= "bin";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "config_lookup_probe";
    std::filesystem::copy_file(KYVERO_CONFIG_LOOKUP_PROBE, program);
    dir.Write(std::filesystem::relative(folder / "KxConfig.conf", dir.Path()).string(),
              "[ZTI]\nproducts = BESIDE_THE_PROGRAM\n");
    // Where a folder cut from a truncated path would point.
    for (std::filesystem::path up = folder.parent_path(); up != dir.Path(); up = up.parent_path()) {
      dir.Write(std::filesystem::relative(up / "KxConfig.conf", dir.Path()).string(), "[ZTI]\nproducts = PARENT\n");
    }
    std::filesystem::create_directories(dir / "elsewhere");
    const kytest::ProgramRun run =
        kytest::RunProgram(program, {}, {{"KYVEROSDK_CONFIG_PATH", std::nullopt}}, dir / "elsewhere");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_EQ(folder.string(), Field(run.output, "folder"));
    EXPECT_EQ(folder.string() + "\\KxConfig.conf", Field(run.output, "found"));
    EXPECT_EQ("BESIDE_THE_PROGRAM;", Field(run.output, "products"));
  }
}

}  // namespace
