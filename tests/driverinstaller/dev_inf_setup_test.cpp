// DevInfSetup run as a program: its output byte for byte, its exit status, what
// pnputil received and what reached the simulated driver store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The exact text the installer prints when it gets no usable path; the tests compare the whole
// output to it, so it ends without a newline.
const char kUsage[] = "Argmument Error! DevInfSetup.exe [FullFilePath]";
// An INF the simulated pnputil accepts: a [Version] section with this signature, a class GUID and
// a catalog named beside it. The comments and the %Maker% string are kept because the test
// compares the stored oem0.inf to this text byte for byte.
const char kInf[] =
    "; camera driver package\n"
    "[Version]\n"
    "Signature   = \"$Windows NT$\"\n"
    "Class       = Camera\n"
    "ClassGuid   = {ca3e7ab9-b4c3-4ae6-8251-579ef933890f}\n"
    "Provider    = %Maker%\n"
    "CatalogFile = kyvero.cat   ; signed catalog\n"
    "\n"
    "[Strings]\n"
    "Maker = \"Kyvero\"\n";
// The catalog ends in two control bytes, so comparing the stored catalog shows that non-text bytes
// are copied unchanged.
const char kCatalog[] = "catalog bytes\x01\x02";

// Splits the record the simulated pnputil writes into its entries, each ended by a NUL byte. For
// example, "a\0-i\0" gives {"a", "-i"}. Text after the last NUL is dropped, and an empty record
// gives an empty list.
std::vector<std::string> SplitRecord(const std::string& record) {
  std::vector<std::string> entries;
  size_t start = 0;
  for (size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
    entries.push_back(record.substr(start, end - start));
  return entries;
}

// Lists the file names in the driver store, sorted so that comparisons don't depend on directory
// order. A store folder that is missing or unreadable sets the error code, which ends the loop and
// gives an empty list instead of throwing.
std::vector<std::string> StoreFiles(const fs::path& store) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The two lines the installer prints first for any path it accepts, before it starts pnputil.
std::string Header(const std::string& path) { return "Start PnP Driver Install...\nINF File Path: " + path + "\n"; }

// Each test gets its own temporary tree: a system folder holding the recording pnputil, an empty
// working folder, and paths for the store and the record. These paths reach the program only
// through environment variables.
class DevInfSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(system_);
    fs::create_directories(work_);
    // This copy in the system folder is the only pnputil the installer may start; one test removes
    // it to show that no other copy is used.
    fs::copy_file(KYVERO_PNPUTIL, system_ / "pnputil.exe");
  }

  // A package: the INF and its catalog in `folder`; answers the INF's path.
  std::string WritePackage(const std::string& folder, const std::string& inf = kInf) {
    // The catalog is written into the same folder as the INF, so the INF's CatalogFile entry finds
    // it beside the INF.
    temp_.Write(folder + "/kyvero.cat", kCatalog);
    return temp_.Write(folder + "/kyvero.inf", inf).string();
  }

  // Runs the installer in the working folder with the fixture's environment. KYVERO_PNPUTIL_CRASH
  // is removed unless a test sets it, so a value left in the caller's environment can't make
  // pnputil crash.
  kytest::ProgramRun Run(const std::vector<std::string>& arguments, std::map<std::string, std::string> extra = {},
                         const fs::path& program = KYVERO_DEV_INF_SETUP) {
    std::map<std::string, std::optional<std::string>> environment{
        {"KYVERO_SYSTEM_DIR", system_.string()},
        {"KYVERO_DRIVER_STORE", store_.string()},
        {"KYVERO_PNPUTIL_RECORD", record_.string()},
        {"KYVERO_PNPUTIL_CRASH", std::nullopt},
    };
    // Entries in `extra` replace defaults of the same name; for example, a different
    // KYVERO_DRIVER_STORE.
    for (auto& [name, value] : extra) environment[name] = value;
    return kytest::RunProgram(program, arguments, environment, work_);
  }

  // The arguments pnputil received, starting with the path it was started by.
  std::vector<std::string> Recorded() const { return SplitRecord(kytest::ReadFile(record_)); }

  // temp_ must stay declared before the paths below, because members are initialised in
  // declaration order and each path is built from it.
  kytest::TempDir temp_;
  const fs::path system_ = temp_ / "system";
  const fs::path store_ = temp_ / "store";
  const fs::path work_ = temp_ / "work";
  const fs::path record_ = temp_ / "record";
};

TEST_F(DevInfSetupTest, MissingOrEmptyPathPrintsTheUsageTextWithoutLineBreak) {
  // No argument, an empty first argument, and an empty first argument followed by another all
  // count as missing. The cases have 0, 1 and 2 arguments, so the trace tells them apart.
  const std::vector<std::vector<std::string>> cases = {{}, {""}, {"", "second.inf"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.size());
    auto run = Run(arguments);
    EXPECT_EQ(kUsage, run.output);
    EXPECT_EQ(255, run.status);
    // The record file only appears when pnputil runs, so its absence shows pnputil was never
    // started.
    EXPECT_FALSE(fs::exists(record_)) << "pnputil ran";
  }
}

TEST_F(DevInfSetupTest, AddsAPackageFromAFolderWithBlanksOnceOnly) {
  const std::string inf = WritePackage("driver files/camera package");
  // The first package added to an empty store gets the name oem0.inf.
  const std::string expected = Header(inf) + "Adding driver package: " + inf + "\nDriver package added: oem0.inf\n";

  auto first = Run({inf});
  EXPECT_EQ(expected, first.output);
  EXPECT_EQ(0, first.status);
  // pnputil is started by its full path in the system folder, and the path with blanks arrives as
  // one argument after -i -a.
  EXPECT_EQ((std::vector<std::string>{(system_ / "pnputil.exe").string(), "-i", "-a", inf}), Recorded());
  EXPECT_EQ(kInf, kytest::ReadFile(store_ / "oem0.inf"));
  EXPECT_EQ(kCatalog, kytest::ReadFile(store_ / "oem0.cat"));

  // The same package again keeps its name and adds no copy.
  auto again = Run({inf});
  EXPECT_EQ(expected, again.output);
  EXPECT_EQ(0, again.status);
  // After the second run the store still holds only the first pair of files.
  EXPECT_EQ((std::vector<std::string>{"oem0.cat", "oem0.inf"}), StoreFiles(store_));

  // Another package takes the next name.
  std::string other = kInf;
  // An appended comment changes the bytes but not the INF's meaning. That is enough for the store
  // to take it as another package, named oem1.
  other += "; revision 2\n";
  const std::string second = WritePackage("second", other);
  EXPECT_EQ(Header(second) + "Adding driver package: " + second + "\nDriver package added: oem1.inf\n",
            Run({second}).output);
  EXPECT_EQ(other, kytest::ReadFile(store_ / "oem1.inf"));
}

TEST_F(DevInfSetupTest, EveryPathReachesPnpUtilUnchangedAsOneArgument) {
  struct Case {
    const char* folder;
    bool realPackage;  // the folder can hold a package (no '\', which the stand-in reads as a separator)
  };
  // The real folders hold shell and cmd metacharacters. If any path went through a shell, the
  // command substitutions would create a file named canary.
  const Case cases[] = {
      {"quote\"inside", true},
      {"semi;colon", true},
      {"and & ampersand", true},
      {"$(touch canary)", true},
      {"`touch canary`", true},
      {"%PATH% and %SystemRoot%", true},
      {"escaped \\\" quote", false},
      {"ends with backslash\\", false},
      {"two \\\\\" and tab\there", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Removed for each case, so Recorded() shows only this case's call.
    fs::remove(record_);
    std::string inf;
    if (c.realPackage) {
      inf = WritePackage(c.folder);
    } else {
      inf = (temp_ / "missing").string() + "/" + c.folder;
    }
    auto run = Run({inf});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ((std::vector<std::string>{(system_ / "pnputil.exe").string(), "-i", "-a", inf}), Recorded());
    // Compares only the start of the output, because the result line differs when the package is
    // missing; rfind at position 0 tests for a prefix.
    ASSERT_EQ(0u, run.output.rfind(Header(inf) + "Adding driver package: " + inf + "\n", 0)) << run.output;
    if (c.realPackage) {
      EXPECT_NE(std::string::npos, run.output.find("Driver package added: oem")) << run.output;
    }
  }
  // A canary in either folder would mean some path had run through a shell.
  EXPECT_FALSE(fs::exists(work_ / "canary"));
  EXPECT_FALSE(fs::exists(temp_ / "canary"));
}

TEST_F(DevInfSetupTest, OnlyTheFirstArgumentIsUsed) {
  const std::string inf = WritePackage("pkg");
  // The extra arguments are ignored; the record shows that only the INF path reaches pnputil.
  auto run = Run({inf, "/other/second.inf", "-x"});
  EXPECT_EQ(Header(inf) + "Adding driver package: " + inf + "\nDriver package added: oem0.inf\n", run.output);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ((std::vector<std::string>{(system_ / "pnputil.exe").string(), "-i", "-a", inf}), Recorded());
}

// pnputil ran and reported the failure: that is success for the installer.
TEST_F(DevInfSetupTest, RefusedPackagesAndAnUnwritableStoreEndWithZero) {
  // `catalog` says whether kyvero.cat is written beside the INF; `error` is the message pnputil
  // reports for that case.
  struct Case {
    const char* name;
    std::string inf;
    bool catalog;
    const char* error;
  };
  // Pieces for INFs that each break one rule while keeping the rest valid.
  const std::string signature = "[Version]\nSignature=\"$Windows NT$\"\n";
  const std::string guid = "ClassGuid={ca3e7ab9-b4c3-4ae6-8251-579ef933890f}\n";
  const Case cases[] = {
      {"no Version section",
       "[Strings]\nSignature=\"$Windows NT$\"\nClass=Camera\n" + guid + "CatalogFile=kyvero.cat\n", true,
       "The INF file is not of the type specified in the function call. (0xE0000100)"},
      {"other signature", "[Version]\nSignature=\"$Chicago$\"\nClass=Camera\n" + guid + "CatalogFile=kyvero.cat\n",
       true, "The INF file is not of the type specified in the function call. (0xE0000100)"},
      {"no class guid", signature + "Class=Camera\nCatalogFile=kyvero.cat\n", true,
       "The INF or the device information set or element does not have an associated install class. (0xE0000200)"},
      {"catalog missing", kInf, false,
       "The third-party INF does not contain digital signature information. (0xE000022F)"},
      {"catalog outside the folder", signature + "Class=Camera\n" + guid + "CatalogFile=..\\kyvero.cat\n", true,
       "The third-party INF does not contain digital signature information. (0xE000022F)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so a catalog written for one case is never beside another
    // case's INF.
    const std::string folder = std::string("refused/") + c.name;
    const std::string inf = temp_.Write(folder + "/kyvero.inf", c.inf).string();
    if (c.catalog) temp_.Write(folder + "/kyvero.cat", kCatalog);
    auto run = Run({inf});
    // pnputil's message is relayed after a fixed prefix, and the exit status stays 0.
    EXPECT_EQ(Header(inf) + "Adding driver package: " + inf + "\nFailed to add the driver package: " + c.error + "\n",
              run.output);
    EXPECT_EQ(0, run.status);
    EXPECT_TRUE(StoreFiles(store_).empty());
  }

  // A file where the store's folder should be.
  const std::string inf = WritePackage("good");
  // A plain file at the store path makes pnputil fail with a directory error, which is still
  // relayed with status 0.
  temp_.Write("store-file", "not a folder");
  auto run = Run({inf}, {{"KYVERO_DRIVER_STORE", (temp_ / "store-file").string()}});
  EXPECT_EQ(Header(inf) + "Adding driver package: " + inf +
                "\nFailed to add the driver package: The directory name is invalid. (0x0000010B)\n",
            run.output);
  EXPECT_EQ(0, run.status);
}

TEST_F(DevInfSetupTest, WithoutPnpUtilInTheSystemFolderNoOtherOneRuns) {
  fs::remove(system_ / "pnputil.exe");
  // Recording copies where a search would look: the working folder, beside
  // the program, and on PATH.
  const fs::path app = temp_ / "app";
  const fs::path onPath = temp_ / "bin";
  fs::create_directories(app);
  fs::create_directories(onPath);
  // The installer runs from app, so a search beside the program would find the recording copy
  // there.
  fs::copy_file(KYVERO_DEV_INF_SETUP, app / "DevInfSetup");
  for (const fs::path& folder : {work_, app, onPath}) {
    fs::copy_file(KYVERO_PNPUTIL, folder / "pnputil.exe");
    // Both spellings, with and without .exe, so a lookup by either name would find a copy.
    fs::copy_file(KYVERO_PNPUTIL, folder / "pnputil");
  }
  const std::string inf = WritePackage("pkg");
  // bin goes first on PATH, with ':' as the separator of the POSIX process running the test.
  const std::string path = onPath.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");

  auto run = Run({inf}, {{"PATH", path}}, app / "DevInfSetup");
  // Status 254 with this message shows that pnputil was looked for only in the system folder.
  EXPECT_EQ(Header(inf) + "pnputil could not be started: The system cannot find the file specified.\n", run.output);
  EXPECT_EQ(254, run.status);
  EXPECT_FALSE(fs::exists(record_)) << "a pnputil outside the system folder ran";
  EXPECT_TRUE(StoreFiles(store_).empty());

  // A system folder that does not exist either.
  auto missing = Run({inf}, {{"KYVERO_SYSTEM_DIR", (temp_ / "no such folder").string()}});
  EXPECT_EQ(254, missing.status);
  EXPECT_EQ(0u, missing.output.find(Header(inf) + "pnputil could not be started: ")) << missing.output;
}

TEST_F(DevInfSetupTest, ACrashingPnpUtilStillCountsAsRun) {
  const std::string inf = WritePackage("pkg");
  // The crashing pnputil prints nothing, yet the installer exits with 0 after the header alone.
  // The record shows that pnputil received the usual arguments, and the store stays empty.
  auto run = Run({inf}, {{"KYVERO_PNPUTIL_CRASH", "1"}});
  EXPECT_EQ(Header(inf), run.output);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ((std::vector<std::string>{(system_ / "pnputil.exe").string(), "-i", "-a", inf}), Recorded());
  EXPECT_TRUE(StoreFiles(store_).empty());
}

}  // namespace
