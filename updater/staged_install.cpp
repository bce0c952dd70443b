/*
 * Places staged files into an installation folder one entry at a time, remembering each move so it
 * can be undone. Place creates missing parent folders, renames an existing file to a numbered
 * backup, then renames the staged file into the target, logging each success in placed_. Commit
 * forgets that log. Rollback walks it backwards, renaming backups over targets or removing added
 * files, then removes the created folders; the destructor runs it when neither was called.
 */
#include "staged_install.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// True only when the non-empty components of folder start path and path has one more: "C:/app/x"
// is inside "C:/app", while "C:/app" itself and "C:/application" are not.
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
  // Only ASCII letters are folded, so "Settings.INI" matches, but "conf/settings.ini" does not.
  return folded == "settings.ini";
}

StagedInstall::StagedInstall(fs::path staging, fs::path backups, fs::path installation)
    : staging_(std::move(staging)), backups_(std::move(backups)), installation_(std::move(installation)) {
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

bool StagedInstall::CreateFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Missing levels are collected deepest first and created shallowest first.
  for (fs::path at = folder; !at.empty() && at != installation_ && !fs::exists(at, ec); at = at.parent_path())
    missing.push_back(at);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) || ec) {
      error_ = "cannot create " + it->string() + ": " + ec.message();
      return false;
    }
    createdFolders_.push_back(*it);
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
  if (!entryName.empty() && entryName.back() == '/') return CreateFolders(target);
  std::error_code ec;
  // A kept file that exists is left untouched and not logged, so Rollback never removes it.
  if (IsKeptFile(entryName) && fs::exists(target, ec)) return true;
  if (!CreateFolders(target.parent_path())) return false;

  fs::path source = staging_ / fs::path(entryName);
  Placed placed{target, {}};
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      error_ = target.string() + " is a folder";
      return false;
    }
    // Numbered, not named after the file: no entry of the archive can be taken for a backup.
    placed.backup = backups_ / std::to_string(placed_.size());
    fs::rename(target, placed.backup, ec);
    if (ec) {
      error_ = "cannot move " + target.string() + " aside: " + ec.message();
      return false;
    }
  }
  // The verified file itself moves: nothing can change it between the check and its place.
  fs::rename(source, target, ec);
  if (ec) {
    error_ = "cannot replace " + target.string() + ": " + ec.message();
    std::error_code restored;
    // The failed entry is not in placed_, so its backup is put back here; Rollback would not see
    // it.
    if (!placed.backup.empty()) fs::rename(placed.backup, target, restored);
    if (restored) notRestored_.push_back({Relative(target), restored.message()});
    return false;
  }
  placed_.push_back(placed);
  return true;
}

void StagedInstall::Commit() {
  placed_.clear();
  createdFolders_.clear();
  finished_ = true;
}

void StagedInstall::Rollback() {
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    std::error_code ec;
    if (!it->backup.empty()) {
      // A rename over the new file puts the old one back in one step.
      fs::rename(it->backup, it->target, ec);
    } else {
      fs::remove(it->target, ec);
    }
    if (ec) notRestored_.push_back({Relative(it->target), ec.message()});
  }
  std::error_code ignored;
  // Reverse order removes child folders before their parents; a folder still holding files stays,
  // as the error is ignored.
  for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) fs::remove(*it, ignored);
  placed_.clear();
  createdFolders_.clear();
  finished_ = true;
}

std::string StagedInstall::Relative(const fs::path& target) const {
  return target.lexically_relative(installation_).generic_string();
}
