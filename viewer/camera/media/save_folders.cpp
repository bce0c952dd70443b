/*
 * A missing folder is created only when the path, after cleanPath, equals the platform's writable
 * standard location, so "/home/u/Pictures/" matches "/home/u/Pictures". A path that already exists
 * succeeds at once, and an empty or other path fails.
 */
#include "camera/media/save_folders.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QStandardPaths>

namespace save_folders {
namespace {

bool prepare(const QString& path, QStandardPaths::StandardLocation location) {
  if (path.isEmpty()) return false;
  if (QDir(path).exists()) return true;
  const QString standard = QStandardPaths::writableLocation(location);
  if (standard.isEmpty() || QDir::cleanPath(path) != QDir::cleanPath(standard)) return false;
  if (!QDir().mkpath(path)) {
    spdlog::error("Can't create default folder {}", path.toStdString());
    return false;
  }
  spdlog::info("Create default folder {}", path.toStdString());
  return true;
}

}  // namespace

bool prepareImageFolder(const QString& path) { return prepare(path, QStandardPaths::PicturesLocation); }
bool prepareVideoFolder(const QString& path) { return prepare(path, QStandardPaths::MoviesLocation); }

}  // namespace save_folders
