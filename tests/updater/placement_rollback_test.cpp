// Undoing a placement from its record, whatever step it was cut off at, and
// the update lock that keeps two updates, or an update and a repair, apart.
#include "core/placement_rollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "core/update_lock.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

class PlacementRollbackTest : public ::testing::Test {
 protected:
  fs::path installation;
  fs::path staging;

  void SetUp() override {
    std::mt19937_64 random(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    installation = fs::temp_directory_path() / ("kyvero-rollback-" + std::to_string(random()));
    staging = installation / (std::string(kStagingPrefix) + "test");
    fs::create_directories(staging / "backup");
    fs::create_directories(staging / "files");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(installation, ec);
  }

  static FileIdentity Identity(const std::string& bytes) { return {bytes.size(), Sha256Hex(bytes)}; }

  // The old installation: a viewer; the update replaces it and adds a library in a new folder.
  const PlacementRecord record{{"plugins"},
                               {{"KyveroViewer.exe", "files/KyveroViewer.exe", "backup/0", Identity("new viewer"),
                                 Identity("old viewer")},
                                {"plugins/new.dll", "files/plugins/new.dll", "", Identity("new library"), {}}}};
  static constexpr int kSteps = 4;

  // The state a placement cut off after `steps` of its file steps leaves when
  // the files are in use: each replaced file is renamed away as its backup,
  // then the new one into its place.
  void CutOffAfter(int steps) {
    Write(installation / "KyveroViewer.exe", "old viewer");
    Write(staging / "files/KyveroViewer.exe", "new viewer");
    Write(staging / "files/plugins/new.dll", "new library");
    ASSERT_EQ("", WritePlacementRecord(staging, record));
    const auto step = [&](int number, auto action) {
      if (steps >= number) action();
    };
    step(1, [&] { fs::create_directory(installation / "plugins"); });
    step(2, [&] { fs::rename(installation / "KyveroViewer.exe", staging / "backup/0"); });
    step(3, [&] { fs::rename(staging / "files/KyveroViewer.exe", installation / "KyveroViewer.exe"); });
    step(4, [&] { fs::rename(staging / "files/plugins/new.dll", installation / "plugins/new.dll"); });
  }

  void ExpectWhollyOld() {
    EXPECT_EQ("old viewer", Read(installation / "KyveroViewer.exe"));
    EXPECT_FALSE(fs::exists(installation / "plugins"));
  }
};

TEST_F(PlacementRollbackTest, UndoesAPlacementCutOffAtAnyStepAndAgainAfterItself) {
  for (int steps = 0; steps <= kSteps; ++steps) {
    SCOPED_TRACE(steps);
    fs::remove_all(installation / "plugins");
    fs::remove_all(staging);
    fs::create_directories(staging / "backup");
    CutOffAfter(steps);
    PlacementUndo undo = RollBackPlacement(record, staging, installation);
    EXPECT_TRUE(undo.unrestored.empty());
    EXPECT_EQ("", undo.stale);
    ExpectWhollyOld();
    // A rollback cut off in turn is undone by the next one.
    undo = RollBackPlacement(record, staging, installation);
    EXPECT_TRUE(undo.unrestored.empty());
    EXPECT_EQ("", undo.stale);
    ExpectWhollyOld();
  }
}

// A rollback cut off between its two renames of a replaced file (the new one
// moved out, the old one not yet back) is finished by the next.
TEST_F(PlacementRollbackTest, AnUndoCutOffBetweenItsRenamesIsFinishedByTheNext) {
  CutOffAfter(kSteps);
  fs::create_directories(staging / "undone");
  fs::rename(installation / "plugins/new.dll", staging / "undone/1");
  fs::rename(installation / "KyveroViewer.exe", staging / "undone/0");
  const LeftoverRepair repair = RepairLeftoverUpdate(installation);
  EXPECT_TRUE(repair.settled);
  EXPECT_TRUE(repair.problems.empty()) << repair.problems.front();
  ExpectWhollyOld();
  EXPECT_FALSE(fs::exists(staging));
}

// Another installation written over one cut off (a set-up program that knows
// nothing of staging folders): whatever step the cut came after and whatever
// the newer installation changed, no file of it is put back or removed, and
// the stale record goes.
TEST_F(PlacementRollbackTest, AnInstallationWrittenOverACutOneIsLeftAsItIs) {
  struct Change {
    const char* what;
    int cutAfter;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"a newer viewer over the placed one", 3, [&] { Write(installation / "KyveroViewer.exe", "newer viewer"); }},
      {"a newer viewer where none was placed yet", 2, [&] { Write(installation / "KyveroViewer.exe", "newer viewer"); }},
      {"a newer library over the added one", 4, [&] { Write(installation / "plugins/new.dll", "newer library"); }},
      {"a newer library where none was added yet", 3, [&] { Write(installation / "plugins/new.dll", "newer library"); }},
      {"the viewer removed with its backup", 2, [&] { fs::remove(staging / "backup/0"); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    fs::remove_all(installation);
    fs::create_directories(staging / "backup");
    CutOffAfter(change.cutAfter);
    Write(installation / "added by the newer.dll", "newer only");
    change.apply();
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(installation))
      if (entry.is_regular_file() && !Inside(entry.path(), staging))
        before[entry.path().lexically_relative(installation).generic_string()] = Read(entry.path());

    const LeftoverRepair repair = RepairLeftoverUpdate(installation);
    EXPECT_TRUE(repair.settled);
    EXPECT_TRUE(repair.problems.empty());
    ASSERT_EQ(1u, repair.done.size());
    EXPECT_NE(std::string::npos, repair.done[0].find("Left the installation as it is")) << repair.done[0];
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(installation))
      if (entry.is_regular_file())
        after[entry.path().lexically_relative(installation).generic_string()] = Read(entry.path());
    EXPECT_EQ(before, after);
    EXPECT_FALSE(fs::exists(staging));
  }
}

TEST_F(PlacementRollbackTest, NamesAReplacedFileWhoseBackupIsGoneAndKeepsWhatIsNotItsOwn) {
  CutOffAfter(4);
  fs::remove(staging / "backup/0");
  // Something of another's in the created folder keeps the folder.
  Write(installation / "plugins/other.dll", "other");
  const auto unrestored = RollBackPlacement(record, staging, installation).unrestored;
  ASSERT_EQ(1u, unrestored.size());
  EXPECT_EQ("KyveroViewer.exe", unrestored[0].name);
  EXPECT_EQ("other", Read(installation / "plugins/other.dll"));
  EXPECT_FALSE(fs::exists(installation / "plugins/new.dll"));
}

TEST_F(PlacementRollbackTest, TheRepairUndoesARecordedPlacementAndRemovesUnrecordedStagingFolders) {
  CutOffAfter(3);
  const fs::path unrecorded = installation / (std::string(kStagingPrefix) + "before");
  Write(unrecorded / "files/KyveroViewer.exe", "staged only");
  const LeftoverRepair repair = RepairLeftoverUpdate(installation);
  EXPECT_TRUE(repair.settled);
  EXPECT_FALSE(repair.needsUpdater);
  EXPECT_TRUE(repair.problems.empty());
  EXPECT_EQ(2u, repair.done.size());
  ExpectWhollyOld();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(unrecorded));
  EXPECT_FALSE(fs::exists(installation / UpdateLock::kName));
}

TEST_F(PlacementRollbackTest, ARecordThatCannotBeReadLeavesEverythingAndIsNotSettled) {
  CutOffAfter(3);
  Write(staging / kPlacementRecordName, "KyveroViewerUpdater placement 2\nfile 16:KyveroViewer.exe");
  const LeftoverRepair repair = RepairLeftoverUpdate(installation);
  EXPECT_FALSE(repair.settled);
  ASSERT_EQ(1u, repair.problems.size());
  EXPECT_EQ("new viewer", Read(installation / "KyveroViewer.exe"));
  EXPECT_EQ("old viewer", Read(staging / "backup/0"));
}

TEST_F(PlacementRollbackTest, OneHolderOfTheLockAtATime) {
  CutOffAfter(3);
  {
    UpdateLock first(installation);
    ASSERT_EQ(UpdateLock::State::Held, first.state());
    UpdateLock second(installation);
    EXPECT_EQ(UpdateLock::State::Busy, second.state());
    // While an update runs its staging folder is no leftover: the repair waits.
    const LeftoverRepair repair = RepairLeftoverUpdate(installation);
    EXPECT_FALSE(repair.settled);
    EXPECT_EQ("new viewer", Read(installation / "KyveroViewer.exe"));
    EXPECT_TRUE(fs::exists(staging / kPlacementRecordName));
  }
  EXPECT_FALSE(fs::exists(installation / UpdateLock::kName));
  UpdateLock again(installation);
  EXPECT_EQ(UpdateLock::State::Held, again.state());
  again.Release();
  // Nothing left: no lock is taken, so a viewer that may not write its folder starts as before.
  fs::remove_all(staging);
  EXPECT_TRUE(RepairLeftoverUpdate(installation).settled);
  EXPECT_FALSE(fs::exists(installation / UpdateLock::kName));
}

TEST_F(PlacementRollbackTest, ALockThatCannotBeTakenIsAFailureNotAnotherUpdate) {
  UpdateLock lock(installation / "missing");
  EXPECT_EQ(UpdateLock::State::Failed, lock.state());
  EXPECT_NE(std::string::npos, lock.error().find(UpdateLock::kName)) << lock.error();
}

}  // namespace
