#include "app/viewer_settings.h"

#include <spdlog/spdlog.h>

#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace {

QSettings store() { return QSettings("Quorlane", "KyveroViewer"); }

int readInt(const char* key) { return store().value(key).toInt(); }
bool readBool(const char* key) { return store().value(key).toBool(); }
void write(const char* key, const QVariant& value) { store().setValue(key, value); }

void logSwitch(const char* text, bool value) {
  spdlog::info("{}", QString(text).arg(value ? 1 : 0).toStdString());
}

}  // namespace

ViewerSettings::ViewerSettings(QObject* parent) : QObject(parent) {}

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

void writeSettingsDefaults(const QString& version) {
  QSettings settings("Quorlane", "KyveroViewer");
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
