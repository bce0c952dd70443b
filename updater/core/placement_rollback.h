// Undoing a placement from its record, in the updater that fails and in any
// later run or viewer start that finds the staging folder of one cut off.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/placement_record.h"

// Staging folders lie in the installation and are named by this prefix.
constexpr const char* kStagingPrefix = ".kyvero-update-";

// Writes the record into the staging folder; it is on the disk, in whole or
// not at all, when this returns empty. Otherwise why it failed.
std::string WritePlacementRecord(const std::filesystem::path& staging, const PlacementRecord& record);

struct UnrestoredFile {
  std::string name;  // relative to the installation folder
  std::string reason;
};

// Puts back every replaced file whose backup is there and removes every added
// file that was placed, then the created folders that are empty. It can run
// again over its own result: backups are copied back by a second name, never
// used up. Lists the files it could not put back.
std::vector<UnrestoredFile> RollBackPlacement(const PlacementRecord& record, const std::filesystem::path& staging,
                                              const std::filesystem::path& installation);

// Removes a staging folder whose placement is undone or whole: its record
// first, so that no later run undoes the placement again.
std::string RemoveStagingFolder(const std::filesystem::path& staging);

struct LeftoverRepair {
  // False while a placement is still being made by another updater, or one
  // left over could not be undone: then the update archive stays.
  bool settled = true;
  std::vector<std::string> unrestored;  // files that could not be put back, relative to the installation
  std::vector<std::string> done;
  std::vector<std::string> problems;
};

// For a caller that holds the update lock: undoes every placement that a run
// cut off left in the installation, and removes the staging folders of runs
// cut off before their placement began or after it was whole.
LeftoverRepair RepairLeftoverPlacements(const std::filesystem::path& installation);
// The same for the viewer's start: only when something was left, and under
// the update lock.
LeftoverRepair RepairLeftoverUpdate(const std::filesystem::path& installation);
