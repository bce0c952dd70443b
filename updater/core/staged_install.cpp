#include "core/staged_install.h"

#include <algorithm>
#include <set>
#include <optional>
#include <system_error>

#include "core/durable_files.h"
#include "core/placement_rollback.h"

namespace fs = std::filesystem;

namespace {

bool Inside(const fs::path& path, const fs::path& folder) {
  auto pathIt = path.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it, ++pathIt) {
    if (it->empty()) continue;  // a trailing separator
    if (pathIt == path.end() || *pathIt != *it) return false;
  }
  return pathIt != path.end();
}

}  // namespace

bool IsKeptFile(const std::string& entryName) {
  std::string folded = entryName;
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return folded == "settings.ini";
}

StagedInstall::StagedInstall(fs::path staging, fs::path installation)
    : root_(std::move(staging)), installation_(std::move(installation)) {
  std::error_code ec;
  fs::path canonical = fs::canonical(installation_, ec);
  if (!ec) installation_ = canonical;
}

StagedInstall::~StagedInstall() {
  if (!finished_) Rollback();
}

fs::path StagedInstall::Target(const std::string& entryName) const {
  std::string name = entryName;
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name.empty()) return {};
  std::error_code ec;
  // Resolves links already in the installation, so none can lead out of it.
  fs::path target = fs::weakly_canonical(installation_ / fs::path(name), ec);
  if (ec || !Inside(target, installation_)) return {};
  return target;
}

bool StagedInstall::Record(const std::vector<std::string>& entryNames) {
  std::set<fs::path> plannedFolders;
  std::set<fs::path> plannedFiles;
  std::error_code ec;
  for (const std::string& name : entryNames) {
    const fs::path target = Target(name);
    if (target.empty()) {
      error_ = name + ": outside the installation folder";
      return false;
    }
    const bool folderEntry = name.back() == '/';
    std::vector<fs::path> missing;
    for (fs::path at = folderEntry ? target : target.parent_path();
         !at.empty() && at != installation_ && !plannedFolders.count(at) && !fs::exists(at, ec); at = at.parent_path())
      missing.push_back(at);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      plannedFolders.insert(*it);
      record_.folders.push_back(Relative(*it));
    }
    if (folderEntry || (IsKeptFile(name) && fs::exists(target, ec))) continue;
    if (plannedFiles.count(target)) {
      error_ = name + ": placed twice";
      return false;
    }
    const fs::file_status status = fs::symlink_status(target, ec);
    const bool replaces = fs::exists(status) && !fs::is_directory(status);
    // Numbered, not named after the file: no entry of the archive can be taken for a backup.
    PlacementStep step{Relative(target), "files/" + fs::path(name).generic_string(),
                       replaces ? "backup/" + std::to_string(record_.steps.size()) : std::string(), {}, {}};
    const std::optional<FileIdentity> placed = IdentifyFile(root_ / step.source);
    if (!placed) {
      error_ = "cannot read " + PathText(root_ / step.source);
      return false;
    }
    step.placed = *placed;
    if (replaces) {
      step.replaced = IdentifyFile(target);
      if (!step.replaced) {
        error_ = "cannot read " + PathText(target);
        return false;
      }
    }
    stepOfEntry_[name] = record_.steps.size();
    record_.steps.push_back(std::move(step));
    plannedFiles.insert(target);
  }
  const std::string error = WritePlacementRecord(root_, record_);
  if (!error.empty()) {
    error_ = "cannot record the placement: " + error;
    return false;
  }
  recorded_ = true;
  return true;
}

bool StagedInstall::CreateFolders(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> chain;
  for (fs::path at = folder; !at.empty() && at != installation_; at = at.parent_path()) chain.push_back(at);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (createdFolders_.count(*it)) continue;
    // A folder that is there already, made meanwhile too, is as good as one
    // made here; it is not this update's to remove.
    const bool created = fs::create_directory(*it, ec);
    if (ec) {
      error_ = "cannot create " + it->string() + ": " + ec.message();
      return false;
    }
    if (!created) {
      std::erase(record_.folders, Relative(*it));
      continue;
    }
    createdFolders_.insert(*it);
    const std::string error = FlushFolder(it->parent_path());
    if (!error.empty()) {
      error_ = "cannot write " + error;
      return false;
    }
  }
  if (!fs::is_directory(folder, ec)) {
    error_ = folder.string() + " is not a folder";
    return false;
  }
  return true;
}

bool StagedInstall::Place(const std::string& entryName) {
  fs::path target = Target(entryName);
  if (target.empty()) {
    error_ = entryName + ": outside the installation folder";
    return false;
  }
  if (!recorded_) {
    error_ = "the placement is not recorded";
    return false;
  }
  if (!entryName.empty() && entryName.back() == '/') return CreateFolders(target);
  const auto found = stepOfEntry_.find(entryName);
  if (found == stepOfEntry_.end()) return true;  // a kept file
  const PlacementStep& step = record_.steps[found->second];
  if (!CreateFolders(target.parent_path())) return false;

  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::is_directory(status)) {
    error_ = target.string() + " is a folder";
    return false;
  }
  if (!step.backup.empty()) {
    if (!fs::exists(status)) {
      error_ = target.string() + " went away during the update";
      return false;
    }
    // The backup is a second name of the file: the target stays in place until
    // the new file replaces it in one step.
    std::string error = LinkFile(root_ / step.backup, target);
    if (error.empty()) error = FlushFolder((root_ / step.backup).parent_path());
    if (!error.empty()) {
      error_ = "cannot keep the replaced " + error;
      return false;
    }
    // The verified file itself moves: nothing can change it between the check and its place.
    error = ReplaceDurably(root_ / step.source, target);
    if (error.empty()) return true;
    // A running program or a loaded library (the updater's own among them) is
    // not replaced, only renamed away: then the new file goes into the free name.
    std::string movedError;
    if (MoveAway(target, root_ / "away", std::to_string(found->second), movedError).empty()) {
      error_ = "cannot replace " + error;
      return false;
    }
  } else if (fs::exists(status)) {
    error_ = target.string() + " appeared during the update";
    return false;
  }
  const std::string error = MoveDurably(root_ / step.source, target);
  if (!error.empty()) {
    error_ = "cannot place " + error;
    return false;
  }
  return true;
}

bool StagedInstall::Commit() {
  const std::string error = RemoveDurably(root_ / kPlacementRecordName);
  if (!error.empty()) {
    error_ = "cannot finish the placement: " + error;
    return false;
  }
  finished_ = true;
  return true;
}

void StagedInstall::Rollback() {
  finished_ = true;
  if (!recorded_) return;
  // Nobody else places files while the lock is held: the undo finds only its own.
  const PlacementUndo undo = RollBackPlacement(record_, root_, installation_);
  for (const auto& file : undo.unrestored) notRestored_.push_back({file.name, file.reason});
  if (!undo.stale.empty()) notRestored_.push_back({undo.stale, "changed during the update"});
}

std::string StagedInstall::Relative(const fs::path& target) const {
  return target.lexically_relative(installation_).generic_string();
}
