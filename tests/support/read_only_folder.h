// A folder that takes no new file, for write-failure tests. As root (CI)
// permissions do not stop a write, so a read-only tmpfs is mounted over it;
// otherwise its permissions are taken away. Both undone on destruction.
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace kytest
