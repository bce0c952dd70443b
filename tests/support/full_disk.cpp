#include "support/full_disk.h"

#include <fstream>

#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace kytest {

FullDisk::FullDisk(const std::filesystem::path& folder) : folder_(folder) {
#if defined(__linux__)
  if (geteuid() != 0) {
    reason_ = "a tmpfs mount needs root";
    return;
  }
  std::filesystem::create_directories(folder_);
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4k") != 0) {
    reason_ = "mount not permitted";
    return;
  }
  mounted_ = true;
  // Fill it: no block is left for what a test writes.
  std::ofstream filler(folder_ / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  for (int i = 0; i < 4 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
#else
  reason_ = "a full disk is made with a Linux tmpfs mount";
#endif
}

FullDisk::~FullDisk() { Unmount(); }

void FullDisk::Unmount() {
#if defined(__linux__)
  if (mounted_) umount(folder_.c_str());
#endif
  mounted_ = false;
}

}  // namespace kytest
