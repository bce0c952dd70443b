/*
 * Ends QSaveFile writes so that a failure at any stage leaves the target file untouched and
 * reports the first error text.
 */
#include "camera/util/save_file.h"

namespace {

bool cancel(QSaveFile& file, QString* error) {
  if (error != nullptr) *error = file.errorString();
  file.cancelWriting();
  file.commit();  // closes the cancelled temporary; the target is not touched
  return false;
}

}  // namespace

bool commitSaveFile(QSaveFile& file, QString* error) {
  // A file that is not open fails without touching error.
  if (!file.isOpen()) return false;
  if (!file.flush() || file.error() != QFileDevice::NoError) return cancel(file, error);
  if (file.commit()) return true;
  if (error != nullptr) *error = file.errorString();
  return false;
}

bool writeAndCommitSaveFile(QSaveFile& file, const QByteArray& bytes, QString* error) {
  // A short write cancels before any flush, so the partial bytes never reach the target.
  if (file.write(bytes) != bytes.size()) return cancel(file, error);
  return commitSaveFile(file, error);
}
