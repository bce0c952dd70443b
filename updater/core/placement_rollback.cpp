/*
 * Writes the placement record durably and, from a record read back, undoes a placement that was
 * cut off partway. RollBackPlacement first judges every step by what is now at its target,
 * comparing size and SHA-256 with the record. If it meets foreign content, it stops with nothing
 * touched. Otherwise it undoes steps in reverse order and removes the created folders, children
 * first. RepairLeftoverPlacements does this for each staging folder and removes every folder that
 * settles. RepairLeftoverUpdate first takes the update lock.
 */
#include "core/placement_rollback.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "core/durable_files.h"
#include "core/update_lock.h"

namespace fs = std::filesystem;

namespace {

// Record paths are UTF-8 whatever the platform's narrow code page is.
fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Present, or not known to be absent: nothing is undone on a guess.
bool Present(const fs::path& path) {
  std::error_code ec;
  // symlink_status judges a link itself, not what it points to.
  const fs::file_status status = fs::symlink_status(path, ec);
  return fs::exists(status) || (ec && ec != std::errc::no_such_file_or_directory);
}

std::optional<PlacementRecord> ReadPlacementRecord(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // Reads one byte past the limit, so an oversized record reaches the parser too long and is
  // refused there, rather than cut down to a prefix that might parse.
  text.resize(kMaxPlacementRecordSize + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParsePlacementRecord(text);
}

std::vector<fs::path> StagingFolders(const fs::path& installation) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(installation, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    // Names are compared as UTF-8 bytes against the prefix. Only real folders count, since
    // symlink_status does not report a link to a folder as a folder.
    const std::u8string prefix(reinterpret_cast<const char8_t*>(kStagingPrefix));
    std::error_code statusError;
    if (name.rfind(prefix, 0) == 0 && fs::is_directory(it->symlink_status(statusError))) folders.push_back(it->path());
  }
  return folders;
}

// A name in `folder` that is not taken, made of `base` and a number.
fs::path FreeName(const fs::path& folder, const std::string& base) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Tries base.0 to base.999. When none is free, it returns an empty path, which the caller treats
  // as failure.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path name = folder / (base + "." + std::to_string(attempt));
    if (!Present(name)) return name;
  }
  return {};
}

}  // namespace

std::string WritePlacementRecord(const fs::path& staging, const PlacementRecord& record) {
  const std::string text = FormatPlacementRecord(record);
  // Parsing the formatted text checks that every path can be recorded before anything is written;
  // a text that does not read back is never written.
  if (!ParsePlacementRecord(text)) return "a file name of the update cannot be recorded";
  const fs::path written = staging / (std::string(kPlacementRecordName) + ".new");
  {
    // Writes under a separate name, then renames over the record only after the data is flushed.
    // The record on the disk is therefore always either the old one or the new one, whole.
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return "cannot write " + PathText(written);
  }
  std::string error = FlushFile(written);
  if (error.empty()) error = ReplaceDurably(written, staging / kPlacementRecordName);
  // The staging folder's own entry, made just before.
  if (error.empty()) error = FlushFolder(staging.parent_path());
  return error;
}

PlacementUndo RollBackPlacement(const PlacementRecord& record, const fs::path& staging, const fs::path& installation) {
  PlacementUndo undo;
  // What each step needs, judged for all before any file is touched.
  enum class Action { None, PutBack, MoveBack, TakeOut };
  std::vector<Action> actions(record.steps.size(), Action::None);
  for (std::size_t i = 0; i < record.steps.size(); ++i) {
    const PlacementStep& step = record.steps[i];
    const fs::path target = installation / FromUtf8(step.target);
    // A recorded backup counts only while its file is still in the staging folder.
    const bool backedUp = !step.backup.empty() && Present(staging / FromUtf8(step.backup));
    if (!Present(target)) {
      // Renamed away, not yet replaced: only its backup can come back.
      if (backedUp) {
        actions[i] = Action::MoveBack;
      } else if (step.backup.empty()) {
        actions[i] = Action::None;
      } else {
        // A backup was recorded, but neither it nor the target exists. The installation no longer
        // matches the record, so the whole undo is abandoned.
        undo.stale = step.target;
        break;
      }
      continue;
    }
    std::error_code ec;
    if (step.backup.empty() && fs::is_directory(fs::symlink_status(target, ec))) continue;  // never placed: only files are
    const std::optional<FileIdentity> found = IdentifyFile(target);
    if (!found) {
      undo.unrestored.push_back({step.target, "cannot be read"});
      continue;
    }
    // For a replaced file, content equal to the placed file with its backup present is put back.
    // Content equal to the replaced file needs nothing. Placed content with the backup gone cannot
    // be restored. Anything else is content the update never placed, which stops the whole undo.
    if (*found == step.placed && (step.backup.empty() || backedUp)) {
      actions[i] = step.backup.empty() ? Action::TakeOut : Action::PutBack;
    } else if (step.replaced && *found == *step.replaced) {
      actions[i] = Action::None;  // not replaced yet, or put back already
    } else if (*found == step.placed) {
      undo.unrestored.push_back({step.target, "its backup is gone"});
    } else {
      undo.stale = step.target;
      break;
    }
  }
  // A stale target empties the unrestored list too, since nothing was undone; the caller then
  // removes the record.
  if (!undo.stale.empty()) {
    undo.unrestored.clear();
    return undo;
  }

  const fs::path undone = staging / "undone";
  // Undoes the last placed step first, the reverse of the placement order.
  for (std::size_t n = record.steps.size(); n-- > 0;) {
    const PlacementStep& step = record.steps[n];
    const fs::path target = installation / FromUtf8(step.target);
    const fs::path backup = staging / FromUtf8(step.backup);
    std::string error;
    if (actions[n] == Action::PutBack) {
      // A second name of the backup goes over the file in one step, so the
      // target is never absent and the backup stays for a run after this one;
      // a file in use is renamed away first instead.
      const fs::path restoring = FreeName(undone, "restoring-" + std::to_string(n));
      // LinkFile gives the backup a second name in undone, and ReplaceDurably puts that name over
      // the target in one step. If any part fails, the fallback below runs.
      if (!restoring.empty() && LinkFile(restoring, backup).empty() && ReplaceDurably(restoring, target).empty())
        continue;
      // The fallback renames the target into undone first. If that fails, the step is reported and
      // the target is left as it is.
      if (MoveAway(target, undone, std::to_string(n), error).empty()) {
        undo.unrestored.push_back({step.target, error});
        continue;
      }
      if (Present(backup)) error = MoveDurably(backup, target);
    } else if (actions[n] == Action::MoveBack) {
      error = MoveDurably(backup, target);
    } else if (actions[n] == Action::TakeOut) {
      // A file that the placement added is renamed into undone rather than deleted.
      MoveAway(target, undone, std::to_string(n), error);
    }
    if (!error.empty()) undo.unrestored.push_back({step.target, error});
  }
  // Created folders are removed children first, each only when it is now empty, so anything else
  // placed in them stays.
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    const fs::path folder = installation / FromUtf8(*it);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec &&
        fs::remove(folder, ec))
      FlushFolder(folder.parent_path());
  }
  return undo;
}

std::string RemoveStagingFolder(const fs::path& staging) {
  // The record goes first and durably. A cut during the tree removal then leaves a folder without
  // a record, which a later repair only removes.
  std::string error = RemoveDurably(staging / kPlacementRecordName);
  if (!error.empty()) return error;
  return RemoveTree(staging);
}

LeftoverRepair RepairLeftoverPlacements(const fs::path& installation) {
  LeftoverRepair repair;
  for (const fs::path& staging : StagingFolders(installation)) {
    const fs::path recordPath = staging / kPlacementRecordName;
    if (Present(recordPath)) {
      const std::optional<PlacementRecord> record = ReadPlacementRecord(recordPath);
      if (!record) {
        // An unreadable record is never guessed at; the folder stays with its files.
        repair.settled = false;
        repair.pending.push_back(PathText(staging.filename()));
        repair.problems.push_back("Cannot read the record of the update cut off in " + PathText(staging));
        continue;
      }
      const PlacementUndo undo = RollBackPlacement(*record, staging, installation);
      if (!undo.stale.empty()) {
        // The record no longer describes the installation, so it is dropped and the folder is
        // removed below.
        repair.done.push_back("Left the installation as it is: " + undo.stale +
                              " is no longer the file placed by the update cut off in " + PathText(staging) +
                              "; its record is removed");
      } else if (!undo.unrestored.empty()) {
        repair.settled = false;
        repair.pending.push_back(PathText(staging.filename()));
        for (const auto& file : undo.unrestored) {
          repair.unrestored.push_back(file.name);
          repair.problems.push_back("Not restored: " + file.name + ": " + file.reason + " (kept in " +
                                    PathText(staging) + ")");
        }
        // A folder with files not restored is kept whole, so its backups remain for a later try.
        continue;
      } else {
        repair.done.push_back("Undid the update cut off in " + PathText(staging));
      }
    } else {
      // Cut off before its placement began, or after it was whole.
      repair.done.push_back("Removed the staging folder left by an update: " + PathText(staging));
    }
    const std::string error = RemoveStagingFolder(staging);
    if (!error.empty()) repair.problems.push_back("Cannot remove the staging folder " + error);
  }
  return repair;
}

LeftoverRepair RepairLeftoverUpdate(const fs::path& installation) {
  const std::vector<fs::path> folders = StagingFolders(installation);
  // With no staging folder, the lock is not taken at all.
  if (folders.empty()) return {};
  UpdateLock lock(installation);
  if (lock.state() != UpdateLock::State::Held) {
    LeftoverRepair repair;
    for (const fs::path& staging : folders)
      if (Present(staging / kPlacementRecordName)) repair.pending.push_back(PathText(staging.filename()));
    // Folders without a record change nothing: the next updater run removes them.
    if (repair.pending.empty()) return repair;
    repair.settled = false;
    // Only a lock failure other than Busy asks for an updater run.
    repair.needsUpdater = lock.state() != UpdateLock::State::Busy;
    repair.problems.push_back(lock.state() == UpdateLock::State::Busy ? std::string("Another update is running")
                                                                        : "Cannot lock the update: " + lock.error());
    return repair;
  }
  LeftoverRepair repair = RepairLeftoverPlacements(installation);
  // Any folder still pending asks for an updater run.
  repair.needsUpdater = !repair.settled;
  return repair;
}
