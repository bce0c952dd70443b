// Placing files that are in use, as the platform allows it: the running
// updater's own program and a library it has loaded can be renamed away but
// not replaced or deleted. A copy of this test program, started from the
// installation and holding a library loaded from there, stands for the
// updater; the placement renames both away and their new copies into place,
// an undo puts them back, and what stays in use is removed by a later run.
#include "core/staged_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "core/durable_files.h"
#include "core/file_identity.h"
#include "core/placement_rollback.h"
#include "platform/process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProgram = "KyveroViewerUpdater.exe";
constexpr const char* kLibrary = "held.dll";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A program file, also where the platform wants it marked as one.
void WriteProgram(const fs::path& path, const std::string& bytes) {
  Write(path, bytes);
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

fs::path ThisProgram() {
#if defined(_WIN32)
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return fs::path(std::wstring(path, length));
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

bool LoadHeldLibrary(const fs::path& path) {
#if defined(_WIN32)
  return LoadLibraryW(path.wstring().c_str()) != nullptr;
#else
  return dlopen(path.c_str(), RTLD_NOW) != nullptr;
#endif
}

void SetHoldFolder(const fs::path& folder) {
#if defined(_WIN32)
  _putenv_s("KYVERO_HOLD_FOLDER", folder.string().c_str());
#else
  setenv("KYVERO_HOLD_FOLDER", folder.c_str(), 1);
#endif
}

bool WaitFor(const fs::path& file) {
  for (auto waited = 0ms; waited < 60s; waited += 10ms) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Not a test of its own: the program a holder starts runs only this.
TEST(StagedInstallHolder, DISABLED_HoldsItsProgramAndALibrary) {
  const char* folder = std::getenv("KYVERO_HOLD_FOLDER");
  ASSERT_NE(nullptr, folder);
  ASSERT_TRUE(LoadHeldLibrary(fs::path(folder) / kLibrary));
  Write(fs::path(folder) / "ready", "");
  WaitFor(fs::path(folder) / "release");
}

// The installation's updater program, started from there, with its library loaded.
class Holder {
 public:
  explicit Holder(const fs::path& installation) : folder_(installation) {
    fs::remove(folder_ / "ready");
    fs::remove(folder_ / "release");
    SetHoldFolder(folder_);
    const std::wstring program = (folder_ / kProgram).wstring();
    std::wstring commandLine =
        L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=StagedInstallHolder.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder_.wstring().c_str(), &startup, &process) != FALSE;
    if (!started_) return;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    started_ = WaitFor(folder_ / "ready");
  }
  ~Holder() { End(); }

  bool started() const { return started_; }
  void End() {
    if (process_ == nullptr) return;
    Write(folder_ / "release", "");
    WaitForSingleObject(process_, 60000);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  fs::path folder_;
  HANDLE process_ = nullptr;
  bool started_ = false;
};

class StagedInstallInUseTest : public ::testing::Test {
 protected:
  fs::path installation;
  std::string program;
  std::string library;

  void SetUp() override {
    std::mt19937_64 random(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    installation = fs::temp_directory_path() / ("kyvero-in-use-" + std::to_string(random()));
    fs::create_directories(installation);
    program = Read(ThisProgram());
    library = Read(KYVERO_HELD_LIBRARY);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(library.empty());
    WriteProgram(installation / kProgram, program);
    Write(installation / kLibrary, library);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(installation, ec);
  }

  // A staging folder holding new copies: the old bytes and a mark, still a program and a library.
  fs::path Stage(const std::string& name, const std::string& mark) {
    const fs::path staging = installation / (std::string(kStagingPrefix) + name);
    WriteProgram(staging / "files" / kProgram, Read(installation / kProgram) + mark);
    Write(staging / "files" / kLibrary, Read(installation / kLibrary) + mark);
    fs::create_directories(staging / "backup");
    return staging;
  }

  void Update(const std::string& name, const std::string& mark) {
    const fs::path staging = Stage(name, mark);
    const std::string newProgram = Read(staging / "files" / kProgram);
    const std::string newLibrary = Read(staging / "files" / kLibrary);
    {
      StagedInstall placement(staging, installation);
      ASSERT_TRUE(placement.Record({kProgram, kLibrary})) << placement.Error();
      ASSERT_TRUE(placement.Place(kProgram)) << placement.Error();
      ASSERT_TRUE(placement.Place(kLibrary)) << placement.Error();
      ASSERT_TRUE(placement.Commit()) << placement.Error();
    }
    EXPECT_EQ(newProgram, Read(installation / kProgram));
    EXPECT_EQ(newLibrary, Read(installation / kLibrary));
    // The old images are still in use: they stay, and only they.
    const std::string stays = RemoveStagingFolder(staging);
    EXPECT_NE(std::string::npos, stays.find(PathText(staging / "backup"))) << stays;
    EXPECT_FALSE(fs::exists(staging / kPlacementRecordName));
    EXPECT_FALSE(fs::exists(staging / "files" / kProgram));
  }
};

TEST_F(StagedInstallInUseTest, ReplacesTheRunningProgramAndItsLoadedLibraryAndAgainAfterThat) {
  {
    Holder holder(installation);
    ASSERT_TRUE(holder.started());
    Update("first", "first update");
    // The updater's next run is not blocked by what its last one left.
    holder.End();
  }
  const LeftoverRepair repair = RepairLeftoverPlacements(installation);
  EXPECT_TRUE(repair.settled);
  EXPECT_TRUE(repair.problems.empty()) << repair.problems.front();
  EXPECT_FALSE(fs::exists(installation / (std::string(kStagingPrefix) + "first")));
  // The new copies run and are replaced in turn.
  Holder holder(installation);
  ASSERT_TRUE(holder.started());
  Update("second", "second update");
}

// Cut off after any of its renames, with the old program and library still
// running from there: the next run puts both back and removes what it placed.
TEST_F(StagedInstallInUseTest, APlacementCutOffAtAnyStepIsUndone) {
  Holder holder(installation);
  ASSERT_TRUE(holder.started());
  for (int cut = 0; cut <= 4; ++cut) {
    SCOPED_TRACE(cut);
    const fs::path staging = Stage("cut" + std::to_string(cut), "new");
    PlacementRecord record;
    for (const std::string name : {kProgram, kLibrary}) {
      PlacementStep step{name, "files/" + name, "backup/" + std::to_string(record.steps.size()), {}, {}};
      step.placed = *IdentifyFile(staging / step.source);
      step.replaced = IdentifyFile(installation / name);
      record.steps.push_back(step);
    }
    ASSERT_EQ("", WritePlacementRecord(staging, record));
    // As a placement does it: each old file renamed away, then the new one into its place.
    int done = 0;
    for (const auto& step : record.steps) {
      if (done++ < cut) {
        ASSERT_EQ("", MoveDurably(installation / step.target, staging / step.backup));
      }
      if (done++ < cut) {
        ASSERT_EQ("", MoveDurably(staging / step.source, installation / step.target));
      }
    }
    const LeftoverRepair repair = RepairLeftoverPlacements(installation);
    EXPECT_TRUE(repair.settled);
    EXPECT_TRUE(repair.unrestored.empty());
    EXPECT_EQ(program, Read(installation / kProgram));
    EXPECT_EQ(library, Read(installation / kLibrary));
    // Second names of what runs may stay; the record does not.
    EXPECT_FALSE(fs::exists(staging / kPlacementRecordName));
  }
  // Once the program has ended, the next run removes what stayed.
  holder.End();
  const LeftoverRepair repair = RepairLeftoverPlacements(installation);
  EXPECT_TRUE(repair.problems.empty()) << repair.problems.front();
  for (const auto& entry : fs::directory_iterator(installation))
    EXPECT_NE(0u, entry.path().filename().string().rfind(kStagingPrefix, 0)) << entry.path();
}

}  // namespace
