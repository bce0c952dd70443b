// Installs files from a staging folder inside the installation folder so that
// either all of them are in place or none, also across a power cut or a
// killed process: the placement is recorded on the disk before its first
// rename (core/placement_record.h), with what identifies each file placed and
// each file replaced; every replaced file is renamed away into a backup folder
// of the update's own (inside the installation, so one volume, and out of
// reach of any entry name), then the staged file itself is renamed into its
// place (the file installed is the file verified, never a copy), and any
// failure puts the backups back. Renaming away, never replacing or deleting,
// is what the platform allows for a program that runs or a library that is
// loaded: the updater's own among them. Each step is on the disk before the
// next relies on it, and the files themselves say how far it came.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/placement_record.h"

class StagedInstall {
 public:
  // `staging` holds the staged files in "files" and an empty "backup" that no entry can name.
  StagedInstall(std::filesystem::path staging, std::filesystem::path installation);
  ~StagedInstall();

  // The canonical target of an entry, or empty when it would lie outside the installation folder.
  std::filesystem::path Target(const std::string& entryName) const;

  // Records what placing the entries (in this order) will do; false on any failure.
  bool Record(const std::vector<std::string>& entryNames);
  // Places a recorded entry (a folder entry ends with '/'); false on any failure.
  bool Place(const std::string& entryName);
  // Keeps what was placed: once its record is gone from the disk, no later
  // run undoes it; the backups go with the staging folder. False when the
  // record stays, after which Rollback() undoes the placement.
  bool Commit();
  // Puts back every replaced file and removes what was added. What could not
  // be put back is listed in NotRestored().
  void Rollback();

  struct NotRestored {
    std::string name;    // relative to the installation folder
    std::string reason;
  };
  const std::vector<NotRestored>& NotRestoredFiles() const { return notRestored_; }
  const std::string& Error() const { return error_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path installation_;
  PlacementRecord record_;
  std::map<std::string, size_t> stepOfEntry_;
  std::set<std::filesystem::path> createdFolders_;
  bool recorded_ = false;
  bool finished_ = false;
  std::string error_;
  std::vector<NotRestored> notRestored_;

  bool CreateFolders(const std::filesystem::path& folder);
  std::string Relative(const std::filesystem::path& target) const;
};

// Files of the installation that an update never replaces when present.
bool IsKeptFile(const std::string& entryName);
