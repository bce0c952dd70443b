// The controller's part of the application update: the viewer-version
// document, the skipped version, the download and the hand-over to the
// updater program or the full setup program.
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>

#include "app/kyvero_viewer.h"
#include "camera/slot/camera_info.h"
#include "camera/firmware/download_tool.h"
#include "core/code_signer.h"
#include "core/placement_rollback.h"
#include "core/process_control.h"

namespace {

QString setupFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/setup"; }

void logInfo(const QString& text) { spdlog::info("{}", text.toStdString()); }

QString runningVersion() { return QCoreApplication::applicationVersion(); }

const QString kUpdateArchive = QStringLiteral("kyveroviewersetup.zip");
// The unsettled placements for which the start handed over to the elevated
// updater: when the next start finds them still there, the updater could not
// settle them, and the user is told instead of the updater started again.
const QString kSettlingMark = QStringLiteral("kyveroviewerupdate.settling");

QString unfinishedUpdate;

}  // namespace

// The same fetch as the firmware documents: the one server setting, the
// transfer time-out and the redirect rules; a failure keeps the last document.
void KyveroViewer::checkUpdate() {
  fetchDocument("/.kyveroviewer/.kyveroviewer.json", "Start to check update", "Fetch update config file completed",
                &KyveroViewer::updateInfoChanged,
                [this](const QByteArray& text) { updateInfo_ = QJsonDocument::fromJson(text).object(); });
}

QJsonObject KyveroViewer::chosenUpdateEntry() const {
  const char* key = settings_.getBetaUpdate() ? "kyveroviewer_windows_x64_beta" : "kyveroviewer_windows_x64";
  return updateInfo_.value(key).toObject();
}

void KyveroViewer::setSkipVersion() {
  settings_.setSkipVersion(chosenUpdateEntry().value("version").toString());
}

bool KyveroViewer::needsFullSetup(const QJsonObject& entry) const {
  const QString running = runningVersion();
  const QString minimum = entry.value("support_update_min_version").toString();
  return compareVersion(running.toStdString(), minimum.toStdString()) < 0 ||
         running.contains("beta") != settings_.getBetaUpdate();
}

void KyveroViewer::removeUpdateArchive() { removeUpdateArchiveAfterRepair(); }

LeftoverRepair KyveroViewer::removeUpdateArchiveAfterRepair() {
  const QString archive = setupFolder() + "/" + kUpdateArchive;
  // An update cut off while placing its files is undone first; until it is,
  // or while the updater still runs, its archive stays for the updater.
  const QString installation = QCoreApplication::applicationDirPath();
  const LeftoverRepair repair = RepairLeftoverUpdate(std::filesystem::path(installation.toStdU16String()));
  for (const auto& line : repair.done) logInfo(QString::fromStdString(line));
  for (const auto& line : repair.problems) spdlog::warn("{}", line);
  if (!repair.settled) {
    spdlog::warn("{}", QString("Kept the update archive %1: the update in %2 is not settled").arg(archive, installation).toStdString());
    return repair;
  }
  const QFileInfo info(archive);
  // A link is removed itself, never what it points to.
  if (!info.exists() && !info.isSymLink()) return repair;
  QFile file(archive);
  if (file.remove())
    logInfo(QString("Removed the update archive %1").arg(archive));
  else
    spdlog::warn("{}", QString("Can't remove the update archive %1: %2").arg(archive, file.errorString()).toStdString());
  return repair;
}

bool KyveroViewer::settleUpdateAtStart() {
  const LeftoverRepair repair = removeUpdateArchiveAfterRepair();
  const QString mark = setupFolder() + "/" + kSettlingMark;
  if (!repair.needsUpdater) {
    if (repair.settled) QFile::remove(mark);
    return false;
  }
  // The viewer may not settle it (it may not write the installation): only the updater, elevated, can.
  QStringList pendingNames;
  for (const auto& name : repair.pending) pendingNames << QString::fromStdString(name);
  const QByteArray pending = pendingNames.join('\n').toUtf8();
  const QString installation = QCoreApplication::applicationDirPath();
  const QString updater = QDir::toNativeSeparators(installation + "/KyveroViewerUpdater.exe");
  QFile previous(mark);
  const bool triedBefore = previous.open(QIODevice::ReadOnly) && previous.readAll() == pending;
  previous.close();
  // Asked once per start at most: after a failed settlement the user is told, and the next start asks again.
  QFile::remove(mark);
  if (!triedBefore) {
    QDir().mkpath(setupFolder());
    QFile next(mark);
    if (next.open(QIODevice::WriteOnly) && next.write(pending) == pending.size() && next.flush()) {
      next.close();
      if (StartProgramElevated(updater.toStdWString(), QDir::toNativeSeparators(installation).toStdWString())) {
        logInfo(QString("Started %1 with administrator's rights to settle the update cut off").arg(updater));
        return true;
      }
      QFile::remove(mark);
      spdlog::warn("{}", QString("Can't start %1 with administrator's rights").arg(updater).toStdString());
    } else {
      spdlog::warn("{}", QString("Can't write %1: %2").arg(mark, next.errorString()).toStdString());
    }
  } else {
    spdlog::warn("{}", QString("The updater did not settle the update cut off in %1").arg(installation).toStdString());
  }
  unfinishedUpdate = QString(
                         "The last update did not finish. To finish it, start KyveroViewer again and allow "
                         "KyveroViewerUpdater to make changes, or run %1 as administrator.")
                         .arg(updater);
  return false;
}

QString KyveroViewer::unfinishedUpdateText() const { return unfinishedUpdate; }

void KyveroViewer::runAppUpdater() {
  removeUpdateArchive();
  const QJsonObject entry = chosenUpdateEntry();
  logInfo(QString("Start to download KyveroViewer_%1").arg(entry.value("version").toString()));
  const bool fullSetup = needsFullSetup(entry);
  auto* tool = fullSetup ? new DownloadTool(entry.value("url").toString(), setupFolder(), "kyveroviewersetup.exe")
                         : new DownloadTool(entry.value("update_url").toString(), setupFolder(), kUpdateArchive);
  connect(tool, &DownloadTool::sigProgress, this, &KyveroViewer::onUpdateDownloadProgress);
  connect(tool, &DownloadTool::sigDownloadFinished, this, &KyveroViewer::onUpdateDownloadFinished);
  connect(tool, &DownloadTool::sigDownloadFailed, this, &KyveroViewer::onUpdateDownloadFailed);
  // The tool has no parent: it goes when its download has ended.
  connect(tool, &DownloadTool::sigDownloadFinished, tool, &QObject::deleteLater);
  connect(tool, &DownloadTool::sigDownloadFailed, tool, &QObject::deleteLater);
  tool->startDownload();
}

void KyveroViewer::onUpdateDownloadProgress(qlonglong, qlonglong, double progress) {
  emit updaterReplyProgress(QString::number(static_cast<int>(std::round(progress * 100))));
}

void KyveroViewer::onUpdateDownloadFinished(QString path) {
  emit updaterReplyProgress("100");
  logInfo("Download completed!");
  // The controller is the timer's context: a controller already gone must not be called.
  QTimer::singleShot(50, this, [this, path] { launchDownloadedUpdate(path); });
}

void KyveroViewer::onUpdateDownloadFailed() {
  logInfo("Download failed!");
  emit updaterFailed();
}

void KyveroViewer::launchDownloadedUpdate(QString path) {
  bool started = false;
  if (needsFullSetup(chosenUpdateEntry())) {
    // A downloaded program runs only when it carries our own publisher's valid signature.
    if (!IsSignedByExpectedPublisher(QDir::toNativeSeparators(path).toStdWString())) {
      logInfo(QString("Unable to verify the setup program %1").arg(path));
      emit updaterFailed();
      return;
    }
    started = StartDetachedProgram(QDir::toNativeSeparators(path).toStdWString());
  } else {
    // The updater installs into its working folder: the viewer's own program folder.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString updater = folder + "/KyveroViewerUpdater.exe";
    started = StartDetachedProgram(QDir::toNativeSeparators(updater).toStdWString(),
                                   QDir::toNativeSeparators(folder).toStdWString());
  }
  // Quitting with nothing started would leave the user without a viewer and without an update.
  if (!started) {
    logInfo(QString("Can't start the update from %1").arg(path));
    emit updaterFailed();
    return;
  }
  if (quitApplication_)
    quitApplication_();
  else
    QCoreApplication::quit();
}
