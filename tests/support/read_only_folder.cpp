/*
 * Makes a folder refuse new files and undoes this in the destructor. As root on Linux it mounts a
 * 64 KiB read-only tmpfs over the folder; otherwise it clears the folder's write bits. Each
 * failure is kept as text in reason_. RefusingFolder builds a ReadOnlyFolder or a FullDisk from a
 * state name and reports the text of whichever is not ready.
 */
#include "support/read_only_folder.h"

#include <system_error>

#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kytest {

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    reason_ = "cannot make the folder: " + error.message();
    return;
  }
#if defined(__linux__)
  // Root ignores permission bits, so only the mount makes writes fail; a refused mount returns
  // without trying the permissions.
  if (geteuid() == 0) {
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0)
      mounted_ = true;
    else
      reason_ = std::string("read-only mount refused: ") + std::strerror(errno);
    return;
  }
#endif
  using std::filesystem::perms;
  // Sets mode 0555: every write bit is cleared, while reading and listing stay allowed.
  std::filesystem::permissions(folder_, perms::owner_read | perms::owner_exec | perms::group_read |
                                            perms::group_exec | perms::others_read | perms::others_exec,
                               error);
  if (error)
    reason_ = "cannot take the write permission away: " + error.message();
  else
    chmodded_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
#if defined(__linux__)
  // MNT_DETACH detaches the mount even while a file below it is still open.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
#endif
  if (chmodded_) {
    std::error_code ignored;
    // Adds back only the owner's write bit, so the folder's contents can be deleted again.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
  }
}

RefusingFolder::RefusingFolder(const std::filesystem::path& folder, const std::string& state) {
  if (state == "read-only") readOnly_ = std::make_unique<ReadOnlyFolder>(folder);
  if (state == "full") full_ = std::make_unique<FullDisk>(folder);
}

// Also empty when the state named neither kind, since neither member is then made.
std::string RefusingFolder::Unready() const {
  if (readOnly_ && !readOnly_->ReadOnly()) return readOnly_->Reason();
  if (full_ && !full_->Mounted()) return full_->Reason();
  return {};
}

}  // namespace kytest
