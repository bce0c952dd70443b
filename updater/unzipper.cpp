#include "unzipper.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/archive_entry_check.h"
#include "core/code_signer.h"
#include "core/durable_files.h"
#include "core/file_version_info.h"
#include "core/placement_rollback.h"
#include "core/process_control.h"
#include "core/uninstall_entry.h"
#include "core/update_lock.h"
#include "core/staged_install.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kProcessEndTimeout = 10000;

fs::path PathOf(const QString& text) { return fs::path(text.toStdU16String()); }

// Copies one entry's bytes out; QuaZip checks the CRC when the entry is closed.
bool ExtractEntry(QuaZip& zip, const QString& name, const fs::path& destination) {
  if (!zip.setCurrentFile(name, QuaZip::csSensitive)) return false;
  QuaZipFile entry(&zip);
  if (!entry.open(QIODevice::ReadOnly)) return false;
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  bool written = static_cast<bool>(out);
  char buffer[65536];
  while (written) {
    qint64 count = entry.read(buffer, sizeof(buffer));
    if (count < 0) written = false;
    if (count <= 0) break;
    written = static_cast<bool>(out.write(buffer, count));
  }
  entry.close();
  out.close();
  return written && out && entry.getZipError() == UNZ_OK;
}

std::string ReadStaged(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Unzipper::Unzipper(QObject* parent)
    : QThread(parent), wait_([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }) {}

void Unzipper::setWaitFunction(WaitFunction wait) { wait_ = std::move(wait); }

void Unzipper::setVerifiedHook(std::function<void(const fs::path&)> hook) { verifiedHook_ = std::move(hook); }

void Unzipper::log(const QString& installation, const QString& line) {
  QFile file(installation + "/" + kLogName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
  file.write((QDateTime::currentDateTime().toString(Qt::ISODate) + " " + line + "\n").toUtf8());
}

QString Unzipper::archivePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/setup/kyveroviewersetup.zip";
}

void Unzipper::writeInstalledVersion(const QString& version) {
  WriteUninstallEntry((QStringLiteral("KyveroViewer ") + version).toStdWString(), version.toStdWString());
}

Unzipper::Outcome Unzipper::install(const QString& archive, const QString& installation) {
  QuaZip zip(archive);
  if (!zip.open(QuaZip::mdUnzip)) return Outcome::NotVerifiable;
  const QList<QuaZipFileInfo64> infos = zip.getFileInfoList64();
  if (zip.getZipError() != UNZ_OK) return Outcome::NotVerifiable;

  std::vector<ArchiveEntry> entries;
  for (const auto& info : infos) entries.push_back({info.name.toStdString(), info.isSymbolicLink()});
  if (!CheckArchiveEntries(entries).empty()) return Outcome::NotVerifiable;

  // Staging lies inside the installation, as protected as it and on its volume:
  // each verified file is renamed into its place, never copied after the check,
  // and each replaced file waits in the staging folder's backups until the end.
  QTemporaryDir staging(installation + "/" + kStagingPrefix + "XXXXXX");
  if (!staging.isValid()) {
    log(installation, QStringLiteral("Update failed: cannot create a staging folder in the installation"));
    return Outcome::Failed;
  }
  staging.setAutoRemove(false);
  const fs::path stagingRoot = fs::weakly_canonical(PathOf(staging.path()));
  struct RemoveStaging {
    Unzipper* self;
    const fs::path& folder;
    const QString& installation;
    ~RemoveStaging() {
      // A replaced file that could not be put back has its only copy in the backups.
      if (!self->notRestored_.isEmpty()) {
        self->log(installation, QStringLiteral("The replaced files not restored are kept in ") +
                                    QString::fromStdString((folder / "backup").string()));
        return;
      }
      const std::string error = RemoveStagingFolder(folder);
      if (!error.empty())
        self->log(installation, QStringLiteral("Cannot remove the staging folder ") + QString::fromStdString(error));
    }
  } removeStaging{this, stagingRoot, installation};

  const fs::path stagingPath = stagingRoot / "files";
  std::error_code ec;
  if (!fs::create_directory(stagingPath, ec) || !fs::create_directory(stagingRoot / "backup", ec)) {
    log(installation, QStringLiteral("Update failed: cannot create a staging folder in the installation"));
    return Outcome::Failed;
  }
  StagedInstall placement(stagingRoot, PathOf(installation));
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry.name);
    const fs::path target = placement.Target(entry.name);
    if (target.empty()) return Outcome::NotVerifiable;
    // Nothing may land in the staging folder itself.
    const auto [end, rest] = std::mismatch(stagingRoot.begin(), stagingRoot.end(), target.begin(), target.end());
    if (end == stagingRoot.end()) return Outcome::NotVerifiable;
    bool folder = entry.name.back() == '/';
    if (folder) continue;
    fs::path staged = stagingPath / fs::path(entry.name);
    if (!ExtractEntry(zip, QString::fromStdString(entry.name), staged)) return Outcome::NotVerifiable;
    if (NeedsSignature(entry.name) && !IsSignedByExpectedPublisher(staged.wstring())) return Outcome::NotVerifiable;
    if (IsQmldir(entry.name)) {
      const std::string problem = CheckQmldir(ReadStaged(staged));
      if (!problem.empty()) {
        log(installation, QString::fromStdString("Refused " + entry.name + ": " + problem));
        return Outcome::NotVerifiable;
      }
    }
  }
  zip.close();
  if (verifiedHook_) verifiedHook_(stagingPath);

  auto failed = [&](const std::string& why) {
    log(installation, QStringLiteral("Update failed: ") + QString::fromStdString(why));
    placement.Rollback();
    for (const auto& file : placement.NotRestoredFiles()) {
      log(installation, QStringLiteral("Not restored: ") + QString::fromStdString(file.name) + ": " +
                            QString::fromStdString(file.reason));
      notRestored_.append(QString::fromStdString(file.name));
    }
    return Outcome::Failed;
  };
  // The staged files are on the disk before any of them is placed: a file
  // system may commit a rename before the data of the file renamed.
  for (const auto& name : names) {
    if (name.back() == '/') continue;
    const std::string error = FlushFile(stagingPath / fs::path(name));
    if (!error.empty()) return failed("cannot write " + error);
  }
  if (!placement.Record(names)) return failed(placement.Error());

  const int count = static_cast<int>(entries.size());
  for (int i = 0; i < count; ++i) {
    if (!placement.Place(entries[static_cast<size_t>(i)].name)) return failed(placement.Error());
    emit updateProgressChanged(i * 100 / count);
  }
  if (!placement.Commit()) return failed(placement.Error());
  return Outcome::Installed;
}

void Unzipper::run() {
  const QString installation = QDir::currentPath();
  const QString viewer = installation + "/KyveroViewer.exe";

  // One update at a time, taken before any viewer is ended: a second run
  // leaves the installation, the viewers and the archive to the first.
  UpdateLock lock(PathOf(installation));
  if (lock.state() == UpdateLock::State::Busy) {
    log(installation, QStringLiteral("Update not started: another update is running"));
    emit updateMsgChanged(QStringLiteral("Another update is running."));
    wait_(2000);
    if (auto* application = QCoreApplication::instance())
      QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
    return;
  }
  const bool locked = lock.state() == UpdateLock::State::Held;
  if (!locked)
    log(installation, QStringLiteral("Update failed: cannot lock the installation: ") +
                          QString::fromStdString(lock.error()));

  // Files of a viewer that did not end may still be in use: then nothing is replaced.
  const bool viewersEnded = locked && EndProcessesNamed(L"KyveroViewer.exe", kProcessEndTimeout);
  wait_(500);

  // A run cut off in its placement is undone before anything else changes.
  // One that cannot be undone keeps its record and backups, and nothing is
  // installed over it: a later undo would put its old files over the new ones.
  bool settled = locked;
  if (locked) {
    const LeftoverRepair repair = RepairLeftoverPlacements(PathOf(installation));
    for (const auto& line : repair.done) log(installation, QString::fromStdString(line));
    for (const auto& line : repair.problems) log(installation, QString::fromStdString(line));
    for (const auto& name : repair.unrestored) notRestored_.append(QString::fromStdString(name));
    settled = repair.settled;
  }

  const QString archive = archivePath();
  Outcome outcome = Outcome::NotVerifiable;
  if (QFile::exists(archive)) {
    if (locked && !viewersEnded) log(installation, QStringLiteral("Update failed: a running KyveroViewer did not end"));
    if (locked && !settled) log(installation, QStringLiteral("Update failed: an update cut off earlier is not undone"));
    outcome = viewersEnded && settled ? install(archive, installation) : Outcome::Failed;
  }

  if (outcome == Outcome::Installed) {
    emit updateProgressChanged(100);
    emit updateMsgChanged(QStringLiteral("Update Successful."));
    FileVersionInfo info;
    QString version;
    if (info.load(viewer.toStdWString())) version = QString::fromStdWString(info.value(L"ProductVersion"));
    writeInstalledVersion(version);
  } else if (outcome == Outcome::Failed && !notRestored_.isEmpty()) {
    emit updateMsgChanged(QStringLiteral("Update failed. Not restored: ") + notRestored_.join(", "));
    wait_(2000);
  } else {
    emit updateMsgChanged(outcome == Outcome::Failed ? QStringLiteral("Update failed.")
                                                     : QStringLiteral("Unable to verify the update files."));
    wait_(2000);
  }

  lock.Release();
  // The archive stays: it lies in a folder its user controls, where a link
  // could turn an administrator's delete onto any file. The viewer, running
  // as that user, removes it when it starts.
  wait_(1000);
  // As the desktop's user, never with the updater's own (administrator's) rights.
  if (!StartProgramAsDesktopUser(viewer.toStdWString(), installation.toStdWString())) {
    emit updateMsgChanged(QStringLiteral("Please start KyveroViewer again."));
    wait_(2000);
  }
  if (auto* application = QCoreApplication::instance())
    QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}
