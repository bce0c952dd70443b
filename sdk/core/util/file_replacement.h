// A file that takes the place of another only once it is whole: it is
// written beside its target under a name of its own and moved over the
// target at the end. Until then, and whenever any step fails, the target
// stays as it was; a replacement dropped without a commit takes its new file
// away again.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

class FileReplacement {
 public:
  // target: a narrow Windows path, as callers hand the SDK paths.
  explicit FileReplacement(const std::string& target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the new file in the target's folder; false when the folder takes none.
  bool Open(std::ios::openmode mode = std::ios::binary);
  std::ofstream& Stream() { return out_; }
  // Writes the new file to the disk and moves it over the target (which it
  // replaces, or creates). False when a write or the move failed: the target
  // is then as it was and the new file is gone.
  bool Commit();

  const std::filesystem::path& NewFile() const { return newFile_; }

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path newFile_;
  std::ofstream out_;
  bool pending_ = false;
};
