#include "core/util/file_replacement.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/file_system.h"
#include "platform/native_path.h"

namespace {

// A name no other replacement of this or another process picks at the same time.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  char text[32];
  std::snprintf(text, sizeof text, ".%08x%04x.part", seed, counter.fetch_add(1) & 0xFFFF);
  return text;
}

// The data on the disk before the name changes, so that a cut in power
// cannot leave the target named but empty.
bool FlushToDisk(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(handle) != FALSE;
  CloseHandle(handle);
  return flushed;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target) : target_(platform::NativePath(target)) {
  newFile_ = target_;
  newFile_ += UniqueSuffix();
}

FileReplacement::~FileReplacement() { Discard(); }

bool FileReplacement::Open(std::ios::openmode mode) {
  Discard();
  out_.open(newFile_, mode | std::ios::out | std::ios::trunc);
  pending_ = out_.is_open();
  return pending_;
}

bool FileReplacement::Commit() {
  if (!pending_) return false;
  out_.flush();
  out_.close();
  // Replacing leaves the target whole either way: the old file or the new one.
  const bool moved = !out_.fail() && FlushToDisk(newFile_) &&
                     MoveFileExW(newFile_.wstring().c_str(), target_.wstring().c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (moved) {
    pending_ = false;
    return true;
  }
  Discard();
  return false;
}

void FileReplacement::Discard() {
  if (out_.is_open()) out_.close();
  if (!pending_) return;
  pending_ = false;
  std::error_code error;
  std::filesystem::remove(newFile_, error);
}
