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

// A small tmpfs over a folder for the life of the object, to be filled up to
// a chosen number of free blocks of 4 KiB. Needs Linux and root.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, int blocks);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Fills the disk, then frees whole blocks again.
  bool Fill(int freeBlocks);

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace kytest
