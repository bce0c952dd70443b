// The viewer's user preferences in the per-user settings store of
// "Quorlane"/"KyveroViewer". Every call opens a fresh settings object, so each
// read sees the latest write of any other code.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>

class ViewerSettings : public QObject {
  Q_OBJECT

 public:
  explicit ViewerSettings(QObject* parent = nullptr);

  Q_INVOKABLE QString getImagePath() const;
  Q_INVOKABLE QString getVideoPath() const;
  Q_INVOKABLE QString getSettingValue(QString setting) const;
  Q_INVOKABLE int getFocusAlgo() const;
  Q_INVOKABLE int getGridTool() const;
  Q_INVOKABLE int getEnableViewer() const;
  Q_INVOKABLE int getImageFormat() const;
  Q_INVOKABLE int getPreferredFormat() const;
  Q_INVOKABLE bool getAutoRefresh() const;
  Q_INVOKABLE bool getAutoCheckUpdate() const;
  Q_INVOKABLE bool getPopUpUpdate() const;
  Q_INVOKABLE bool getBetaUpdate() const;

  Q_INVOKABLE void setFocusAlgo(int algo);
  Q_INVOKABLE void setGridTool(int tool);
  Q_INVOKABLE void setEnableViewer(int viewer);
  Q_INVOKABLE void setImageFormat(int format);
  Q_INVOKABLE void setPreferredFormat(int preferredFormat);
  Q_INVOKABLE void setAutoRefresh(bool autoRefresh);
  Q_INVOKABLE void setAutoCheckUpdate(bool autoCheckUpdate);
  Q_INVOKABLE void setPopUpUpdate(bool popUpUpdate);
  Q_INVOKABLE void setBetaUpdate(bool betaUpdate);
  void setSkipVersion(const QString& version);
  Q_INVOKABLE void setImagePath(QString path);
  Q_INVOKABLE void setVideoPath(QString path);

  // NETWORK_REQUEST of "./settings.ini"; true when the file or the key is absent.
  Q_INVOKABLE bool allowConnectNetwork() const;

 signals:
  // A change of the key was not saved (logged each time; said once while
  // writes keep failing).
  void notSaved(QString key);

 private:
  void write(const char* key, const QVariant& value);

  bool lastWritten_ = true;
};

// Makes a change to the settings store and writes it: the settings file is
// afterwards the old one or a whole new one, never one cut by a full disk.
// A failed write is logged; the result says whether the change was stored.
bool writeSettings(const std::function<void(QSettings&)>& change);

// Writes the start-up defaults: keys whose stored text is empty get their
// default again, and betaUpdate follows the running version every time.
void writeSettingsDefaults(const QString& version);
