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
  const fs::file_status status = fs::symlink_status(path, ec);
  return fs::exists(status) || (ec && ec != std::errc::no_such_file_or_directory);
}

std::optional<PlacementRecord> ReadPlacementRecord(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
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
    const std::u8string prefix(reinterpret_cast<const char8_t*>(kStagingPrefix));
    std::error_code statusError;
    if (name.rfind(prefix, 0) == 0 && fs::is_directory(it->symlink_status(statusError))) folders.push_back(it->path());
  }
  return folders;
}

}  // namespace

std::string WritePlacementRecord(const fs::path& staging, const PlacementRecord& record) {
  const std::string text = FormatPlacementRecord(record);
  if (!ParsePlacementRecord(text)) return "a file name of the update cannot be recorded";
  const fs::path written = staging / (std::string(kPlacementRecordName) + ".new");
  {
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

std::vector<UnrestoredFile> RollBackPlacement(const PlacementRecord& record, const fs::path& staging,
                                              const fs::path& installation) {
  std::vector<UnrestoredFile> unrestored;
  const fs::path restoring = staging / "restoring";
  for (auto it = record.steps.rbegin(); it != record.steps.rend(); ++it) {
    const fs::path target = installation / FromUtf8(it->target);
    const fs::path source = staging / FromUtf8(it->source);
    std::error_code ec;
    if (!it->backup.empty()) {
      const fs::path backup = staging / FromUtf8(it->backup);
      if (Present(backup)) {
        // A second name of the backup goes over the file in one step: the
        // target is never absent, and the backup stays for a run after this.
        fs::remove(restoring, ec);
        std::string error = LinkFile(restoring, backup);
        if (error.empty()) error = ReplaceDurably(restoring, target);
        if (!error.empty()) {
          fs::remove(restoring, ec);
          unrestored.push_back({it->target, error});
        }
      } else if (!Present(source)) {
        unrestored.push_back({it->target, "its backup is gone"});
      }
    } else if (!Present(source) && Present(target)) {
      // Added by this placement: its staged file was moved there.
      std::string error = RemoveDurably(target);
      if (!error.empty()) unrestored.push_back({it->target, error});
    }
  }
  for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
    const fs::path folder = installation / FromUtf8(*it);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec) && !ec &&
        fs::remove(folder, ec))
      FlushFolder(folder.parent_path());
  }
  return unrestored;
}

std::string RemoveStagingFolder(const fs::path& staging) {
  std::string error = RemoveDurably(staging / kPlacementRecordName);
  if (!error.empty()) return error;
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return PathText(staging) + ": " + ec.message();
  return {};
}

LeftoverRepair RepairLeftoverPlacements(const fs::path& installation) {
  LeftoverRepair repair;
  for (const fs::path& staging : StagingFolders(installation)) {
    const fs::path recordPath = staging / kPlacementRecordName;
    if (Present(recordPath)) {
      const std::optional<PlacementRecord> record = ReadPlacementRecord(recordPath);
      if (!record) {
        repair.settled = false;
        repair.problems.push_back("Cannot read the record of the update cut off in " + PathText(staging));
        continue;
      }
      const std::vector<UnrestoredFile> unrestored = RollBackPlacement(*record, staging, installation);
      if (!unrestored.empty()) {
        repair.settled = false;
        for (const auto& file : unrestored) {
          repair.unrestored.push_back(file.name);
          repair.problems.push_back("Not restored: " + file.name + ": " + file.reason + " (kept in " +
                                    PathText(staging) + ")");
        }
        continue;
      }
      repair.done.push_back("Undid the update cut off in " + PathText(staging));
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
  if (StagingFolders(installation).empty()) return {};
  UpdateLock lock(installation);
  if (lock.state() != UpdateLock::State::Held) {
    LeftoverRepair repair;
    repair.settled = false;
    repair.problems.push_back(lock.state() == UpdateLock::State::Busy ? std::string("Another update is running")
                                                                        : "Cannot lock the update: " + lock.error());
    return repair;
  }
  return RepairLeftoverPlacements(installation);
}
