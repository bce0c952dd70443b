/*
 * Makes a fresh, uniquely named file in a folder and can fill it with a bounded copy of another
 * file. The copy is read whole into memory before the target is reserved, so an oversized source
 * creates no file.
 */
#include "camera/firmware/own_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

QString reserveOwnFile(const QString& folder, const QString& stem, const QString& suffix) {
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return "";
  // QTemporaryFile replaces the XXXXXX with unique characters: stem "fw" and suffix "img" give a
  // name like fw-XXXXXX.img with those characters filled in.
  QTemporaryFile file(QDir(folder).absoluteFilePath(stem + "-XXXXXX." + suffix));
  // Without this, the file would be deleted when the object goes out of scope.
  file.setAutoRemove(false);
  if (!file.open()) return "";
  const QString path = file.fileName();
  file.close();
  return path;
}

QString copyToOwnFile(const QString& path, const QString& folder, const QString& stem, const QString& suffix,
                      qint64 maxBytes, QString* error) {
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) {
    *error = "it cannot be read";
    return "";
  }
  // One byte past the bound tells a file that grew since it was opened.
  const QByteArray bytes = source.read(maxBytes + 1);
  if (bytes.size() > maxBytes) {
    *error = QString("it is larger than %1 bytes").arg(maxBytes);
    return "";
  }
  const QString own = reserveOwnFile(folder, stem, suffix);
  QFile copy(own);
  // Any failed step removes the reserved file, so a failure leaves no empty file behind.
  if (own.isEmpty() || !copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.flush()) {
    *error = "no copy could be written in " + folder;
    copy.close();
    if (!own.isEmpty()) QFile::remove(own);
    return "";
  }
  return own;
}
