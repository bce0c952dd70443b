/*
 * Tries names in turn until the system creates a fresh file, telling a name clash apart from a
 * folder that refuses the write.
 */
#include "camera/util/new_file.h"

#include <cerrno>

namespace {

constexpr int kMaxNameCounter = 1000;

}  // namespace

bool createNewFile(QFile& file, const QString& folder, const QString& stem, const QString& extension,
                   int* systemError) {
  // The tried names are stem, then stem-1 up to stem-999; when all are taken the result is EEXIST.
  for (int counter = 0; counter < kMaxNameCounter; ++counter) {
    const QString name = counter == 0 ? stem : stem + "-" + QString::number(counter);
    file.setFileName(folder + "/" + name + "." + extension);
    // Cleared first so an error left by an earlier call is not reported; when open leaves it at
    // zero, EIO is reported.
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
    const int refusal = errno != 0 ? errno : EIO;
    if (!file.exists()) {  // not a clash: the folder cannot be written
      if (systemError != nullptr) *systemError = refusal;
      return false;
    }
  }
  if (systemError != nullptr) *systemError = EEXIST;
  return false;
}
