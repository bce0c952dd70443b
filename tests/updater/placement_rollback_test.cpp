// Undoing a placement from its record, whatever step it was cut off at, and
// the update lock that keeps two updates, or an update and a repair, apart.
#include "core/placement_rollback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

  // The old installation: a viewer; the update replaces it and adds a library in a new folder.
  const PlacementRecord record{{"plugins"},
                               {{"KyveroViewer.exe", "files/KyveroViewer.exe", "backup/0"},
                                {"plugins/new.dll", "files/plugins/new.dll", ""}}};

  // The state a placement cut off after `steps` of its file steps leaves.
  void CutOffAfter(int steps) {
    Write(installation / "KyveroViewer.exe", "old viewer");
    Write(staging / "files/KyveroViewer.exe", "new viewer");
    Write(staging / "files/plugins/new.dll", "new library");
    ASSERT_EQ("", WritePlacementRecord(staging, record));
    const auto step = [&](int number, auto action) {
      if (steps >= number) action();
    };
    step(1, [&] { fs::create_directory(installation / "plugins"); });
    step(2, [&] { fs::create_hard_link(installation / "KyveroViewer.exe", staging / "backup/0"); });
    step(3, [&] { fs::rename(staging / "files/KyveroViewer.exe", installation / "KyveroViewer.exe"); });
    step(4, [&] { fs::rename(staging / "files/plugins/new.dll", installation / "plugins/new.dll"); });
  }

  void ExpectWhollyOld() {
    EXPECT_EQ("old viewer", Read(installation / "KyveroViewer.exe"));
    EXPECT_FALSE(fs::exists(installation / "plugins"));
  }
};

TEST_F(PlacementRollbackTest, UndoesAPlacementCutOffAtAnyStepAndAgainAfterItself) {
  for (int steps = 0; steps <= 4; ++steps) {
    SCOPED_TRACE(steps);
    fs::remove_all(installation / "plugins");
    fs::remove_all(staging);
    fs::create_directories(staging / "backup");
    CutOffAfter(steps);
    EXPECT_TRUE(RollBackPlacement(record, staging, installation).empty());
    ExpectWhollyOld();
    // A rollback cut off in turn is undone by the next one.
    EXPECT_TRUE(RollBackPlacement(record, staging, installation).empty());
    ExpectWhollyOld();
  }
}

TEST_F(PlacementRollbackTest, NamesAReplacedFileWhoseBackupIsGoneAndKeepsWhatIsNotItsOwn) {
  CutOffAfter(4);
  fs::remove(staging / "backup/0");
  // Something of another's in the created folder keeps the folder.
  Write(installation / "plugins/other.dll", "other");
  const auto unrestored = RollBackPlacement(record, staging, installation);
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
  EXPECT_TRUE(repair.problems.empty());
  EXPECT_EQ(2u, repair.done.size());
  ExpectWhollyOld();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(unrecorded));
  EXPECT_FALSE(fs::exists(installation / UpdateLock::kName));
}

TEST_F(PlacementRollbackTest, ARecordThatCannotBeReadLeavesEverythingAndIsNotSettled) {
  CutOffAfter(3);
  Write(staging / kPlacementRecordName, "KyveroViewerUpdater placement 1\nfile 16:KyveroViewer.exe");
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
