#include "app/viewer_settings.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>
#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

QSettings store() { return QSettings("Quorlane", "KyveroViewer"); }

int readInt(const char* key) { return store().value(key).toInt(); }
bool readBool(const char* key) { return store().value(key).toBool(); }

// The settings file's values read afresh: through a second name of the file
// (a hard link), as Qt answers reads of a name it has just written from memory.
bool fileHolds(const QString& path, const QSettings& written) {
#ifdef _WIN32
  Q_UNUSED(path);
  Q_UNUSED(written);
  return true;
#else
  static std::atomic<int> checks{0};
  const QString second = path + ".check-" + QString::number(QCoreApplication::applicationPid()) + "-" +
                         QString::number(++checks);
  if (::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) != 0) return false;
  bool same = false;
  {
    const QSettings onDisk(second, QSettings::IniFormat);
    const QStringList keys = written.allKeys();
    same = onDisk.status() == QSettings::NoError && onDisk.allKeys().size() == keys.size();
    for (const QString& key : keys) {
      if (!same) break;
      const QVariant value = written.value(key);
      const QVariant stored = onDisk.value(key);
      // The file holds text: a number or a switch reads back as its text.
      same = value.typeId() == QMetaType::QStringList ? stored.toStringList() == value.toStringList()
                                                      : stored.toString() == value.toString();
    }
  }
  QFile::remove(second);
  return same;
#endif
}

}  // namespace

bool writeSettings(const std::function<void(QSettings&)>& change) {
  QSettings current("Quorlane", "KyveroViewer");
  const QString path = current.fileName();
#ifdef _WIN32
  const bool file = false;  // the registry writes each value by itself
#else
  const bool file = current.format() == QSettings::NativeFormat && QFileInfo(path).isAbsolute();
#endif
  bool written = false;
  if (!file) {
    change(current);
    current.sync();
    written = current.status() == QSettings::NoError;
  } else {
    // This Qt renames its new settings file over the old one even when writing
    // it failed (a full disk), and keeps a change it could not write pending
    // for whichever settings object syncs next. So the settings file itself
    // is never written through QSettings: the whole new content goes to a
    // file of its own, which replaces the old one only when it reads back whole.
    static std::atomic<int> writes{0};
    const QString fresh = path + ".new-" + QString::number(QCoreApplication::applicationPid()) + "-" +
                          QString::number(++writes);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
      QSettings next(fresh, QSettings::IniFormat);
      const QStringList keys = current.allKeys();
      for (const QString& key : keys) next.setValue(key, current.value(key));
      change(next);
      next.sync();
      written = next.status() == QSettings::NoError && fileHolds(fresh, next);
    }
    if (written) {
      // Qt rereads the file when its size or time changed: the time must, to the millisecond.
      const QDateTime old = QFileInfo(path).lastModified();
      QFile replacement(fresh);
      if (old.isValid() && QFileInfo(fresh).lastModified() <= old && replacement.open(QIODevice::ReadOnly))
        replacement.setFileTime(old.addMSecs(1), QFileDevice::FileModificationTime);
      replacement.close();
      written = ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
    }
    if (!written) QFile::remove(fresh);
  }
  if (!written) spdlog::error("{}", QString("Write settings failed: %1").arg(path).toStdString());
  return written;
}

namespace {

void logSwitch(const char* text, bool value) {
  spdlog::info("{}", QString(text).arg(value ? 1 : 0).toStdString());
}

}  // namespace

ViewerSettings::ViewerSettings(QObject* parent) : QObject(parent) {}

void ViewerSettings::write(const char* key, const QVariant& value) {
  const bool written = writeSettings([&](QSettings& settings) { settings.setValue(key, value); });
  // Said once while writes keep failing: the log has every one.
  if (!written && lastWritten_) emit notSaved(QString::fromLatin1(key));
  lastWritten_ = written;
}

QString ViewerSettings::getImagePath() const { return store().value("imagePath").toString(); }
QString ViewerSettings::getVideoPath() const { return store().value("videoPath").toString(); }
QString ViewerSettings::getSettingValue(QString setting) const { return store().value(setting).toString(); }

int ViewerSettings::getFocusAlgo() const { return readInt("focusAlgo"); }
int ViewerSettings::getGridTool() const { return readInt("gridTool"); }
int ViewerSettings::getEnableViewer() const { return readInt("enableViewer"); }
int ViewerSettings::getImageFormat() const { return readInt("imageFormat"); }
int ViewerSettings::getPreferredFormat() const { return readInt("preferredFormat"); }

bool ViewerSettings::getAutoRefresh() const { return readBool("autoRefresh"); }
bool ViewerSettings::getAutoCheckUpdate() const { return readBool("autoCheckUpdate"); }
bool ViewerSettings::getPopUpUpdate() const { return readBool("popUpUpdate"); }
bool ViewerSettings::getBetaUpdate() const { return readBool("betaUpdate"); }

void ViewerSettings::setFocusAlgo(int algo) { write("focusAlgo", algo); }
void ViewerSettings::setGridTool(int tool) { write("gridTool", tool); }
void ViewerSettings::setEnableViewer(int viewer) { write("enableViewer", viewer); }
void ViewerSettings::setImageFormat(int format) { write("imageFormat", format); }
void ViewerSettings::setPreferredFormat(int preferredFormat) { write("preferredFormat", preferredFormat); }

void ViewerSettings::setAutoRefresh(bool autoRefresh) {
  logSwitch("Set auto refresh to %1", autoRefresh);
  write("autoRefresh", autoRefresh);
}

void ViewerSettings::setAutoCheckUpdate(bool autoCheckUpdate) {
  logSwitch("Set auto check update to %1", autoCheckUpdate);
  write("autoCheckUpdate", autoCheckUpdate);
}

void ViewerSettings::setPopUpUpdate(bool popUpUpdate) {
  logSwitch("Set pop-up notifications to %1", popUpUpdate);
  write("popUpUpdate", popUpUpdate);
}

void ViewerSettings::setSkipVersion(const QString& version) { write("skipVersion", version); }

void ViewerSettings::setBetaUpdate(bool betaUpdate) {
  logSwitch("Set beta updates to %1", betaUpdate);
  write("betaUpdate", betaUpdate);
}

void ViewerSettings::setImagePath(QString path) {
  spdlog::info("{}", QString("Set save image path to %1").arg(path).toStdString());
  write("imagePath", path);
}

void ViewerSettings::setVideoPath(QString path) {
  spdlog::info("{}", QString("Set save video path to %1").arg(path).toStdString());
  write("videoPath", path);
}

bool ViewerSettings::allowConnectNetwork() const {
  QSettings ini("./settings.ini", QSettings::IniFormat);
  if (!ini.contains("NETWORK_REQUEST")) return true;
  const QVariant value = ini.value("NETWORK_REQUEST");
  if (value.isNull()) return true;
  // INI values are text: empty, "0" and "false" in any case read as false.
  const bool allowed = value.toBool();
  if (!allowed) spdlog::info("Disabled ./settings.ini/NETWORK_REQUEST");
  return allowed;
}

namespace {

void writeDefaults(QSettings& settings, const QString& version) {
  auto writeWhenEmpty = [&settings](const char* key, const QVariant& value) {
    if (settings.value(key).toString().isEmpty()) settings.setValue(key, value);
  };
  writeWhenEmpty("imagePath", QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
  writeWhenEmpty("videoPath", QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
  writeWhenEmpty("focusAlgo", 0);
  writeWhenEmpty("gridTool", 0);
  writeWhenEmpty("autoRefresh", 1);
  writeWhenEmpty("autoCheckUpdate", 1);
  writeWhenEmpty("popUpUpdate", 1);
  settings.setValue("betaUpdate", version.contains("beta") ? 1 : 0);
  writeWhenEmpty("imageFormat", 0);
  writeWhenEmpty("enableViewer", 4);
  writeWhenEmpty("preferredFormat", 0);
}

}  // namespace

void writeSettingsDefaults(const QString& version) {
  writeSettings([&version](QSettings& settings) { writeDefaults(settings, version); });
}
