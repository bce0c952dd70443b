// A folder that takes no new file, for write-failure tests. As root (CI)
// permissions do not stop a write, so a read-only tmpfs is mounted over it;
// otherwise its permissions are taken away. Both undone on destruction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/full_disk.h"

namespace kytest {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool ReadOnly() const { return mounted_ || chmodded_; }
  // Why the folder still takes files; empty when it does not.
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool chmodded_ = false;
  std::string reason_;
};

// A folder made to refuse new files in the way named: "read-only" or "full";
// any other state leaves it as it is.
class RefusingFolder {
 public:
  RefusingFolder(const std::filesystem::path& folder, const std::string& state);

  // Why the folder is not as asked (the test skips); empty when it is.
  std::string Unready() const;

 private:
  std::unique_ptr<ReadOnlyFolder> readOnly_;
  std::unique_ptr<FullDisk> full_;
};

}  // namespace kytest
