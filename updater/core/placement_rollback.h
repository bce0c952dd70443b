// Undoing a placement from its record, in the updater that fails and in any
// later run or viewer start that finds the staging folder of one cut off.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/placement_record.h"

// Staging folders lie in the installation and are named by this prefix. No
// entry of an update archive can name one (core/archive_entry_check.h): every
// file in one, its record above all, is the updater's own.
constexpr const char* kStagingPrefix = ".kyvero-update-";

// Writes the record into the staging folder; it is on the disk, in whole or
// not at all, when this returns empty. Otherwise why it failed.
std::string WritePlacementRecord(const std::filesystem::path& staging, const PlacementRecord& record);

struct UnrestoredFile {
  std::string name;  // relative to the installation folder
  std::string reason;
};

struct PlacementUndo {
  std::vector<UnrestoredFile> unrestored;
  // When not empty, a file (relative to the installation) that is neither what
  // the placement left there nor what it replaced: the installation changed
  // after the placement was cut off (a newer one written over it), and nothing
  // was undone.
  std::string stale;
};

// Puts back every replaced file and moves every added file out of the
// installation (into the staging folder's "undone"), then removes the created
// folders that are empty; each only while the file in place is still the one
// the placement put there (by its size and SHA-256), and only when every file
// of the placement is in a state the placement could have left. Files are
// renamed, never replaced or deleted, so that a running program or a loaded
// library is undone too. It can run again over its own result, and over a
// run of itself cut off at any step.
PlacementUndo RollBackPlacement(const PlacementRecord& record, const std::filesystem::path& staging,
                                const std::filesystem::path& installation);

// Removes a staging folder whose placement is undone or whole: its record
// first, so that no later run undoes the placement again. What is still in use
// (the old image of a running updater) stays for a later run to remove.
std::string RemoveStagingFolder(const std::filesystem::path& staging);

struct LeftoverRepair {
  // False while a placement is still being made by another updater, or one
  // left over could not be undone: then the update archive stays.
  bool settled = true;
  // Not settled, and not because another update runs: this process may not
  // settle it (for the viewer: it may not write the installation).
  bool needsUpdater = false;
  // Staging folders (names) whose placement is not settled.
  std::vector<std::string> pending;
  std::vector<std::string> unrestored;  // files that could not be put back, relative to the installation
  std::vector<std::string> done;
  std::vector<std::string> problems;
};

// For a caller that holds the update lock: undoes every placement that a run
// cut off left in the installation, and removes the staging folders of runs
// cut off before their placement began or after it was whole.
LeftoverRepair RepairLeftoverPlacements(const std::filesystem::path& installation);
// The same for the viewer's start: only when a placement was left, and under
// the update lock. Staging folders without a record are left to the next
// updater run when the lock cannot be taken.
LeftoverRepair RepairLeftoverUpdate(const std::filesystem::path& installation);
