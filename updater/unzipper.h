// The updater's worker: ends the viewer, installs the verified update archive,
// records the new version and starts the viewer again. It leaves the archive
// in the user's folder for the restarted viewer to remove.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <filesystem>
#include <functional>

#include "core/archive_entry_check.h"

class Unzipper : public QThread {
  Q_OBJECT

 public:
  // How the worker waits; tests pass one that does not sleep.
  using WaitFunction = std::function<void(int milliseconds)>;

  explicit Unzipper(QObject* parent = nullptr);

  void setWaitFunction(WaitFunction wait);
  // Called with the folder of the staged files once every one is verified,
  // before any is placed; tests look at what was verified. Replaced files
  // wait in its sibling "backup" until the staging folder is removed.
  void setVerifiedHook(std::function<void(const std::filesystem::path& staging)> hook);
  // Records the version in the installer's uninstall entry; silently nothing when the entry does not open.
  void writeInstalledVersion(const QString& version);

  static QString archivePath();
  // The updater's own log in the installation folder: the only folder the
  // elevated updater writes that its user cannot (no link can redirect it).
  static constexpr const char* kLogName = kUpdaterLogName;

 signals:
  void updateMsgChanged(QString msg);
  void updateProgressChanged(int progress);

 protected:
  void run() override;

 private:
  enum class Outcome { Installed, NotVerifiable, Failed };
  Outcome install(const QString& archive, const QString& installation);
  void log(const QString& installation, const QString& line);

  WaitFunction wait_;
  std::function<void(const std::filesystem::path&)> verifiedHook_;
  QStringList notRestored_;
};
