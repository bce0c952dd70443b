// The updater's worker: ends the viewer, installs the verified update archive,
// records the new version and starts the viewer again.
#pragma once

#include <QString>
#include <QThread>
#include <functional>

class Unzipper : public QThread {
  Q_OBJECT

 public:
  // How the worker waits; tests pass one that does not sleep.
  using WaitFunction = std::function<void(int milliseconds)>;

  explicit Unzipper(QObject* parent = nullptr);

  void setWaitFunction(WaitFunction wait);
  // Records the version in the installer's uninstall entry; silently nothing when the entry does not open.
  void writeInstalledVersion(const QString& version);

  static QString archivePath();

 signals:
  void updateMsgChanged(QString msg);
  void updateProgressChanged(int progress);

 protected:
  void run() override;

 private:
  enum class Outcome { Installed, NotVerifiable, Failed };
  Outcome install(const QString& archive, const QString& installation);

  WaitFunction wait_;
};
