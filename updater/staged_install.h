// Installs files from a staging folder inside the installation folder so that
// either all of them are in place or none: every replaced file is first moved
// to a backup folder of the update's own (inside the installation, so one
// volume, and out of reach of any entry name), then the staged file itself is
// renamed into its place (the file installed is the file verified, never a
// copy), and any failure puts the backups back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class StagedInstall {
 public:
  // `backups` is an empty folder that no entry can name.
  StagedInstall(std::filesystem::path staging, std::filesystem::path backups, std::filesystem::path installation);
  ~StagedInstall();

  // The canonical target of an entry, or empty when it would lie outside the installation folder.
  std::filesystem::path Target(const std::string& entryName) const;

  // Places the staged entry (a folder entry ends with '/'); false on any failure.
  bool Place(const std::string& entryName);
  // Keeps what was placed; the backups go with their folder.
  void Commit();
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
  struct Placed {
    std::filesystem::path target;
    std::filesystem::path backup;  // empty when nothing was replaced
  };
  std::filesystem::path staging_;
  std::filesystem::path backups_;
  std::filesystem::path installation_;
  std::vector<Placed> placed_;
  std::vector<std::filesystem::path> createdFolders_;
  bool finished_ = false;
  std::string error_;
  std::vector<NotRestored> notRestored_;

  bool CreateFolders(const std::filesystem::path& folder);
  std::string Relative(const std::filesystem::path& target) const;
};

// Files of the installation that an update never replaces when present.
bool IsKeptFile(const std::string& entryName);
