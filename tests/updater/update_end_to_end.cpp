// The whole update, as separate programs: a staged installation holds the
// built updater, a driver standing in for the viewer (the real controller),
// a signed "KyveroViewer.exe" with a version resource and settings.ini; an
// HTTPS server on 127.0.0.1 serves the document and the archive.
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "support/loopback_server/loopback_http_server.h"
#include "support/loopback_server/test_certificates.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray fixture(const QString& name) { return readAll(QStringLiteral(KYVERO_UPDATE_FIXTURES "/") + name); }

QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString path = it.next();
    files[QDir(folder).relativeFilePath(path)] = readAll(path);
  }
  return files;
}

QByteArray zip(const QList<QPair<QString, QByteArray>>& entries) {
  QTemporaryDir dir;
  QString path = dir.filePath("a.zip");
  QuaZip archive(path);
  if (!archive.open(QuaZip::mdCreate)) return {};
  for (const auto& [name, bytes] : entries) {
    QuaZipFile file(&archive);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name))) return {};
    file.write(bytes);
    file.close();
  }
  archive.close();
  return readAll(path);
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  kytest::TestCertificates certificates_;
  kytest::LoopbackHttpServer https_;
  QString installation_, data_, keyFolder_, log_;
  QByteArray archive_;

  QString archivePath() const { return data_ + "/Quorlane/KyveroViewer/setup/kyveroviewersetup.zip"; }

  QStringList starts() const { return QString::fromUtf8(readAll(log_)).split('\n', Qt::SkipEmptyParts); }

  // Runs the driver from another working folder and waits for the restarted viewer.
  void runUpdate() {
    https_.setFile("/update.zip", archive_);
    QFile::remove(log_);
    QProcess driver;
    driver.setWorkingDirectory(root_.filePath("elsewhere"));
    driver.start(installation_ + "/update_driver", {});
    // The server answers from this thread's event loop while the driver runs.
    QTRY_VERIFY_WITH_TIMEOUT(driver.state() == QProcess::NotRunning, 30000);
    QCOMPARE(driver.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 30000);
    // Started as the desktop's user, never with the updater's rights.
    QCOMPARE(starts().first(), "desktop user\t" + QDir(installation_).canonicalPath() + "\t" +
                                   QDir(installation_).canonicalPath() + "/KyveroViewer.exe");
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    QVERIFY(QDir().mkpath(root_.filePath("certificates")));
    QVERIFY(certificates_.make(root_.filePath("certificates")));
    QVERIFY(https_.listenTls(certificates_.server, certificates_.serverKey));

    installation_ = root_.filePath("install");
    data_ = root_.filePath("data");
    log_ = root_.filePath("starts.log");
    QDir().mkpath(root_.filePath("elsewhere"));
    QDir().mkpath(root_.filePath("config"));
    QVERIFY(QDir().mkpath(installation_));
    QVERIFY(QFile::copy(KYVERO_UPDATER_PROGRAM, installation_ + "/KyveroViewerUpdater.exe"));
    QVERIFY(QFile::copy(KYVERO_UPDATE_DRIVER, installation_ + "/update_driver"));
    writeAll(installation_ + "/KyveroViewer.exe", fixture("no_version_signed.exe"));
    writeAll(installation_ + "/settings.ini", "[General]\ninstalled=1\n");
    writeAll(data_ + "/Quorlane/KyveroViewer/profiles.json", "{\"profiles\": []}");
    keyFolder_ = root_.filePath("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/{" KYVERO_INSTALLER_ID "}_is1");
    QVERIFY(QDir().mkpath(keyFolder_));

    qputenv("XDG_DATA_HOME", QFile::encodeName(data_));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_.filePath("config")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KYVERO_SIMULATED_CAMERAS", "none");
    qputenv("KYVERO_REGISTRY_ROOT", QFile::encodeName(root_.filePath("registry")));
    qputenv("KYVERO_PE_RUNNER", KYVERO_START_RECORDER);
    qputenv("KYVERO_RECORDER_LOG", QFile::encodeName(log_));
    qputenv("KYVERO_TRUSTED_ROOTS", KYVERO_UPDATE_FIXTURES "/root.pem");
    qputenv("KYVERO_TEST_CA_FILE", QFile::encodeName(root_.filePath("certificates/ca.pem")));

    // The driver reads the server's address from the settings store it shares with the viewer.
    QSettings settings(root_.filePath("config/Quorlane/KyveroViewer.conf"), QSettings::IniFormat);
    settings.setValue("downloadServer", https_.url(""));
    settings.sync();
    https_.setFile("/.kyveroviewer/.kyveroviewer.json",
                   QString(R"({"kyveroviewer_windows_x64": {"version": "25.07.1",
                       "support_update_min_version": "25.06.1", "update_url": "%1", "url": "%2",
                       "description": []}})")
                       .arg(https_.url("/update.zip"), https_.url("/setup.exe"))
                       .toUtf8());
    archive_ = zip({{"KyveroViewer.exe", fixture("viewer_signed.exe")},
                    {"plugins/library.dll", fixture("library_signed.dll")},
                    {"settings.ini", "[General]\nfromArchive=1\n"}});
    QVERIFY(!archive_.isEmpty());
  }

  void refusedUpdateEndToEndChangesNothingAndRestartsTheViewer() {
    const auto before = snapshot(installation_);
    const QByteArray good = archive_;
    // The byte lies in the signed program's code; the archive's own CRC is left to match.
    QByteArray viewer = fixture("viewer_signed.exe");
    viewer[0x200] = static_cast<char>(viewer[0x200] ^ 1);
    archive_ = zip({{"KyveroViewer.exe", viewer}, {"plugins/library.dll", fixture("library_signed.dll")}});
    const QByteArray refused = archive_;
    runUpdate();
    archive_ = good;
    QCOMPARE(snapshot(installation_), before);
    QVERIFY(!QFile::exists(keyFolder_ + "/DisplayVersion"));
    // The elevated updater leaves the archive in the user's folder; the next viewer start removes it.
    QCOMPARE(readAll(archivePath()), refused);
  }

  void updateEndToEndReplacesTheFilesAndRecordsTheVersion() {
    runUpdate();
    QCOMPARE(readAll(installation_ + "/KyveroViewer.exe"), fixture("viewer_signed.exe"));
    QCOMPARE(readAll(installation_ + "/plugins/library.dll"), fixture("library_signed.dll"));
    QCOMPARE(readAll(installation_ + "/settings.ini"), QByteArray("[General]\ninstalled=1\n"));
    QCOMPARE(readAll(data_ + "/Quorlane/KyveroViewer/profiles.json"), QByteArray("{\"profiles\": []}"));
    QCOMPARE(readAll(keyFolder_ + "/DisplayName"), QByteArray("KyveroViewer 25.07.1"));
    QCOMPARE(readAll(keyFolder_ + "/DisplayVersion"), QByteArray("25.07.1"));
    // Left for the restarted viewer, which runs as the folder's user.
    QCOMPARE(readAll(archivePath()), archive_);
  }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "update_end_to_end.moc"
