// The whole update, as separate programs: a staged installation holds the
// built updater, a driver standing in for the viewer (the real controller),
// a signed "KyveroViewer.exe" with a version resource and settings.ini; an
// HTTPS server on 127.0.0.1 serves the document and the archive.
//
// And the code the built updater runs: none that is neither built into it
// nor installed with Qt. Not a script a qmldir of the installation names (the
// script inside, or in a preferred folder outside), not a plugin or module
// that Qt's environment variables or its command line point to, not compiled
// QML or shaders from a cache. The markers outside record in a file when
// their library is loaded, and the script prints a line; the window still
// loads (its worker restarts the viewer).
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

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

void copyMarker(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QVERIFY(QFile::copy(KYVERO_MARKER_PLUGIN, path));
}

// Qt's own QtQuick module description, as installed with Qt.
QByteArray qtQuickQmldir() {
  return readAll(QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + "/QtQuick/qmldir");
}

QByteArray withoutPrefer(const QByteArray& qmldir) {
  QByteArray kept;
  for (const QByteArray& line : qmldir.split('\n'))
    if (!line.startsWith("prefer ") && !line.isEmpty()) kept += line + '\n';
  return kept;
}

// Qt's caches of compiled QML and of compiled shaders below a folder.
QStringList compiledCodeCaches(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString name = QFileInfo(it.next()).fileName();
    if (name == "qmlcache" || name.startsWith("qtshadercache")) found << it.filePath();
  }
  return found;
}

// What the attacks share: a module whose plugin is the marker, markers named
// as Qt's own plugins, a marker platform plugin, and the script that loads the module.
void prepareOutside(const QString& outside) {
  const QByteArray script = "// Unsigned: loads a module outside, whose plugin is the marker.\n"
                            "console.log(\"KYVERO-MARKER script ran\")\n"
                            "Qt.createComponent(\"" +
                            QUrl::fromLocalFile(outside + "/Evil/Thing.qml").toEncoded() + "\")\n";
  writeAll(outside + "/Evil/qmldir", "plugin marker\n");
  writeAll(outside + "/Evil/Thing.qml", "import QtQml\nQtObject {}\n");
  copyMarker(outside + "/Evil/libmarker.so");
  writeAll(outside + "/script.js", script);
  writeAll(outside + "/QtQuick/marker.js", script);
  writeAll(outside + "/qml/QtQuick/qmldir", "module QtQuick\nplugin marker\n");
  copyMarker(outside + "/qml/QtQuick/libmarker.so");
  copyMarker(outside + "/qmlplugins/libqtquick2plugin.so");
  copyMarker(outside + "/qmlplugins/libquickwindowplugin.so");
  copyMarker(outside + "/plugins/platforms/libmarker.so");
}

struct Attack {
  const char* name;
  // Set up in the installation; empty when nothing is installed.
  enum Installed { Nothing, ScriptInside, ScriptThroughPrefer } installed = Nothing;
  QList<QPair<QByteArray, QString>> environment;  // "%1" stands for the outside folder
  QStringList arguments;                           // likewise
};

struct Run {
  const Attack* attack;
  std::unique_ptr<QTemporaryDir> root;
  std::unique_ptr<QProcess> process;
  QString outside() const { return root->filePath("outside"); }
};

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

  void noCodeFromOutsideRunsAndTheWindowStillLoads() {
    const QByteArray qtQuick = qtQuickQmldir();
    QVERIFY(qtQuick.contains("prefer :/qt-project.org/imports/QtQuick/"));
    // A platform found only outside comes first: with it the marker platform plugin is loaded.
    const QPair<QByteArray, QString> markerPlatform{"QT_QPA_PLATFORM", "kyveromarker;offscreen"};
    std::vector<Attack> attacks = {
        {"a qmldir script in the installation", Attack::ScriptInside, {}, {}},
        {"a qmldir script through prefer", Attack::ScriptThroughPrefer, {}, {}},
        {"QT_PLUGIN_PATH", Attack::Nothing, {markerPlatform, {"QT_PLUGIN_PATH", "%1/plugins"}}, {}},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", Attack::Nothing,
         {markerPlatform, {"QT_QPA_PLATFORM_PLUGIN_PATH", "%1/plugins/platforms"}}, {}},
        {"QML_IMPORT_PATH", Attack::Nothing, {{"QML_IMPORT_PATH", "%1/qml"}}, {}},
        {"QML2_IMPORT_PATH", Attack::Nothing, {{"QML2_IMPORT_PATH", "%1/qml"}}, {}},
        {"QML_PLUGIN_PATH", Attack::Nothing, {{"QML_PLUGIN_PATH", "%1/qmlplugins"}}, {}},
        {"-platformpluginpath", Attack::Nothing, {markerPlatform}, {"-platformpluginpath", "%1/plugins/platforms"}},
        {"QML_DISK_CACHE_PATH", Attack::Nothing,
         {{"QML_DISK_CACHE_PATH", "%1/qmlcache"}, {"QML_FORCE_DISK_CACHE", "1"}}, {}},
    };
    // On a display Qt Quick draws with OpenGL, whose compiled shaders Qt would cache in the user's folder.
    if (qEnvironmentVariableIsSet("DISPLAY"))
      attacks.push_back({"on a display", Attack::Nothing, {{"QT_QPA_PLATFORM", "xcb"}}, {}});

    // The updater's own waits are real: the runs go side by side.
    std::vector<Run> runs;
    for (const Attack& attack : attacks) {
      Run run{&attack, std::make_unique<QTemporaryDir>(), std::make_unique<QProcess>()};
      QVERIFY(run.root->isValid());
      const QString install = run.root->filePath("install");
      QVERIFY(QDir().mkpath(install));
      QVERIFY(QFile::copy(KYVERO_UPDATER_PROGRAM, install + "/KyveroViewerUpdater.exe"));
      QVERIFY(QFile::copy(KYVERO_UPDATE_FIXTURES "/no_version_signed.exe", install + "/KyveroViewer.exe"));
      prepareOutside(run.outside());
      if (attack.installed == Attack::ScriptInside) {
        writeAll(install + "/QtQuick/qmldir", withoutPrefer(qtQuick) + "Marker 6.0 marker.js\n");
        QVERIFY(QFile::copy(run.outside() + "/script.js", install + "/QtQuick/marker.js"));
      } else if (attack.installed == Attack::ScriptThroughPrefer) {
        writeAll(install + "/QtQuick/qmldir",
                 withoutPrefer(qtQuick) + "Marker 6.0 marker.js\nprefer " + QFile::encodeName(run.outside()) + "/QtQuick/\n");
      }
      if (QTest::currentTestFailed()) return;

      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("QT_QPA_PLATFORM", "offscreen");
      environment.insert("XDG_DATA_HOME", run.root->filePath("data"));
      environment.insert("XDG_CONFIG_HOME", run.root->filePath("config"));
      environment.insert("XDG_CACHE_HOME", run.root->filePath("cache"));
      environment.insert("KYVERO_REGISTRY_ROOT", run.root->filePath("registry"));
      environment.insert("KYVERO_PE_RUNNER", KYVERO_START_RECORDER);
      environment.insert("KYVERO_RECORDER_LOG", run.root->filePath("starts.log"));
      environment.insert("KYVERO_MARKER_LOG", run.root->filePath("marker.log"));
      for (const auto& [name, value] : attack.environment)
        environment.insert(QString::fromLatin1(name), QString(value).replace("%1", run.outside()));
      QStringList arguments;
      for (const QString& argument : attack.arguments) arguments << QString(argument).replace("%1", run.outside());
      run.process->setProcessEnvironment(environment);
      run.process->setWorkingDirectory(install);
      run.process->start(install + "/KyveroViewerUpdater.exe", arguments);
      runs.push_back(std::move(run));
    }

    // Every run is judged, so that one failure shows all the roads still open.
    QStringList failures;
    for (Run& run : runs) {
      QStringList problems;
      // One may have ended, and been seen to, while the last one's record was awaited.
      if (run.process->state() != QProcess::NotRunning && !run.process->waitForFinished(30000))
        problems << "did not end";
      const QString errors = QString::fromLocal8Bit(run.process->readAllStandardError());
      // Exit code 0 and the viewer restarted: the window loaded and started its worker.
      if (run.process->exitStatus() != QProcess::NormalExit || run.process->exitCode() != 0)
        problems << QString("exit code %1").arg(run.process->exitCode());
      // The restarted viewer is a process of its own: its record may follow the updater's end.
      const QString starts = run.root->filePath("starts.log");
      if (!QTest::qWaitFor([&] { return readAll(starts).endsWith("/KyveroViewer.exe\n"); }, 10000))
        problems << "viewer not restarted";
      if (QFile::exists(run.root->filePath("marker.log")))
        problems << "loaded " + QString::fromLocal8Bit(readAll(run.root->filePath("marker.log"))).trimmed();
      if (errors.contains("KYVERO-MARKER")) problems << "the script ran";
      // No compiled code is written, so none is read: neither in the user's cache nor where a variable points.
      const QStringList caches = compiledCodeCaches(run.root->filePath("cache")) + compiledCodeCaches(run.outside());
      if (!caches.isEmpty()) problems << "compiled code cached in " + caches.join(", ");
      if (problems.isEmpty()) continue;
      failures << QString::fromLatin1(run.attack->name);
      qWarning().noquote() << run.attack->name << ":" << problems.join("; ") << "\n" << errors;
    }
    QVERIFY2(failures.isEmpty(), qPrintable("Outside code ran or the window failed: " + failures.join(", ")));
  }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "update_end_to_end.moc"
