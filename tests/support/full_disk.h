// A folder on a full disk, for write-failure tests: a small tmpfs mounted over
// it and filled up, unmounted again on destruction. Needs Linux and root;
// elsewhere, or when the mount is refused, Reason() says why there is none.
#pragma once

#include <filesystem>
#include <string>

namespace kytest {

class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& folder);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Why the folder is not on a full disk; empty when it is.
  const std::string& Reason() const { return reason_; }
  // Unmounts early (idempotent).
  void Unmount();

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kytest
