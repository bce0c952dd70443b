// Helpers of the recording tests: simulated frames, a small tmpfs that fills
// up, and a file-size limit.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <QDir>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/frame_generator.h"
#include "viewer/support/test_frames.h"

namespace kytest {

inline kysim::NativeMediaType mediaType(KX_IMAGE_FORMAT format, int width, int height, int rate = 30) {
  static const char* const fourccs[] = {"YUY2", "UYVY", "NV12", "MJPG"};
  const char* code = fourccs[static_cast<int>(format) - 1];
  kysim::NativeMediaType type;
  type.subtype = kysim::VideoSubtypeFromFourcc(kysim::Fourcc(code[0], code[1], code[2], code[3]));
  type.width = static_cast<uint32_t>(width);
  type.height = static_cast<uint32_t>(height);
  type.frameRateNumerator = static_cast<uint32_t>(rate);
  return type;
}

// Frames 0 .. count-1 of the simulated camera's picture.
inline std::vector<CapturedFrame> simulatorFrames(KX_IMAGE_FORMAT format, int width, int height, int count) {
  kysim::FrameGenerator generator;
  const kysim::NativeMediaType type = mediaType(format, width, height);
  std::vector<CapturedFrame> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(toCaptured(generator.Generate(type, static_cast<uint64_t>(i)), width, height, format));
  return frames;
}

// A 1 MiB tmpfs mounted on a folder for the life of the object.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const QString& folder) : folder_(folder) {
    QDir().mkpath(folder_);
    if (::mount("tmpfs", folder_.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  std::string error() const { return error_; }

 private:
  QString folder_;
  bool mounted_ = false;
  std::string error_;
};

// Files of the process may not grow past `bytes` while the object lives; a
// write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (set_) setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

}  // namespace kytest
