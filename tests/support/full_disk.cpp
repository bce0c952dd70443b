/*
 * Mounts a small tmpfs over a test folder on Linux when running as root, so that writes into it
 * run out of space. FullDisk fills its 4 KiB mount at once and keeps in reason_ why no mount was
 * made. SmallDisk sizes its mount in blocks and leaves a chosen number free through Fill. Both
 * unmount in their destructors.
 */
#include "support/full_disk.h"

#include <algorithm>
#include <fstream>

#if defined(__linux__)
#include <fcntl.h>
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
  // "size=4k" caps the mount at one 4 KiB block; when the mount fails, mounted_ stays false and
  // the destructor unmounts nothing.
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4k") != 0) {
    reason_ = "mount not permitted";
    return;
  }
  mounted_ = true;
  // Fill it: no block is left for what a test writes.
  std::ofstream filler(folder_ / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  // Offers four 4096-byte blocks, more than the mount holds, and stops early once the stream
  // reports a failure.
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
  // Clearing the flag makes a second call, or the destructor after an early Unmount, skip umount.
  mounted_ = false;
}

SmallDisk::SmallDisk(const std::filesystem::path& folder, int blocks) : folder_(folder) {
#if defined(__linux__)
  std::filesystem::create_directories(folder_);
  // Blocks are 4 KiB each: blocks = 3 gives "size=12k".
  const std::string size = "size=" + std::to_string(blocks * 4) + "k";
  // Not being root and a refused mount both leave mounted_ false, with no reason recorded.
  mounted_ = geteuid() == 0 && mount("tmpfs", folder_.c_str(), "tmpfs", 0, size.c_str()) == 0;
#else
  (void)blocks;
#endif
}

SmallDisk::~SmallDisk() {
#if defined(__linux__)
  if (mounted_) umount(folder_.c_str());
#endif
}

bool SmallDisk::Fill(int freeBlocks) {
#if defined(__linux__)
  const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  off_t size = 0;
  while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += 4096;
  // Writes whole blocks until one comes up short, then truncates to free freeBlocks of them: with
  // 10 blocks written and freeBlocks = 2, the file shrinks to 32768 bytes. A count larger than
  // what was written clamps the length to zero.
  const bool freed = ::ftruncate(fd, std::max<off_t>(0, size - off_t{4096} * freeBlocks)) == 0;
  ::close(fd);
  return freed;
#else
  (void)freeBlocks;
  return false;
#endif
}

}  // namespace kytest
