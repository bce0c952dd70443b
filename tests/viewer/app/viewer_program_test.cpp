// The built program, run as a user runs it: offscreen, in temporary per-user
// folders, with simulated cameras.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/placement_rollback.h"
#include "core/update_lock.h"

namespace {

// One bound for every wait on a child process: waiting for it to catch quit signals, waiting for
// it to finish, and waiting for the recorder's log.
constexpr int kBoundMs = 15000;

// A missing or unreadable file reads as empty, which the cases use to assert that nothing was
// written.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written. WriteOnly replaces any earlier
// content.
bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Whether the process has its own handlers for SIGINT and SIGTERM (SigCgt of /proc).
bool catchesQuitSignals(qint64 pid) {
  // A missing process or missing line gives false, so the polling caller simply tries again.
  for (const QByteArray& line : readFile(QString("/proc/%1/status").arg(pid)).split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    // Skips the seven characters of "SigCgt:" and parses the rest as hex.
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    // Bit n-1 marks signal n as caught. On Linux SIGINT is 2 and SIGTERM is 15, so wanted is
    // 0x4002 and both bits must be set.
    const qulonglong wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    return ok && (mask & wanted) == wanted;
  }
  return false;
}

}  // namespace

class ViewerProgramTest : public QObject {
  Q_OBJECT

 private:
  // A new folder per case holds every per-user folder, the working folder and any installation. It
  // is destroyed when init() replaces it.
  std::unique_ptr<QTemporaryDir> dir_;

  QString path(const QString& sub) const { return dir_->filePath(sub); }
  // These paths hold only because start() points XDG_DATA_HOME and XDG_CONFIG_HOME into dir_. The
  // program's log and settings land beneath them.
  QString logFolder() const { return path("data/Quorlane/KyveroViewer/Log"); }
  QString settingsFile() const { return path("config/Quorlane/KyveroViewer.conf"); }

  void start(QProcess& process, const QString& program, const QStringList& arguments,
             const QString& cameras = "zti,zts", const QString& sdkConfigFolder = QString()) {
    // Copies the test process's environment at call time, so variables set with qputenv just
    // before start() reach the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", path("config"));
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("XDG_RUNTIME_DIR", path("runtime"));
    env.insert("HOME", path("home"));
    env.insert("KYVERO_SIMULATED_CAMERAS", cameras);
    // DISPLAY is removed so the child cannot reach a real display. The SDK config variable is
    // removed unless a folder is given, so the caller's environment cannot change which
    // configuration is read.
    env.remove("DISPLAY");
    env.remove("KYVEROSDK_CONFIG_PATH");
    if (!sdkConfigFolder.isEmpty()) env.insert("KYVEROSDK_CONFIG_PATH", sdkConfigFolder);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(path("work"));
    process.start(program, arguments);
    // A failing QVERIFY here returns only from this helper. The case is marked failed but the
    // caller goes on.
    QVERIFY(process.waitForStarted());
  }

  // Runs the viewer until it watches for quit signals, then sends `signal`.
  void runViewerUntil(QProcess& process, int signal) {
    start(process, KYVERO_VIEWER_PROGRAM, {});
    // The signal is sent only after the handlers are installed. Sent earlier, its default action
    // would kill the process and give a crash exit instead of code 0.
    QTRY_VERIFY_WITH_TIMEOUT(catchesQuitSignals(process.processId()), kBoundMs);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(kBoundMs));
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    for (const char* sub : {"config", "data", "work", "runtime", "home"}) QVERIFY(QDir(dir_->path()).mkpath(sub));
    // The runtime folder is limited to its owner, as Qt expects of XDG_RUNTIME_DIR.
    QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  void quitSignalEndsWithZero_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
  }
  void quitSignalEndsWithZero() {
    QFETCH(int, signal);
    QProcess viewer;
    runViewerUntil(viewer, signal);
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);

    // The start-up lines must reach both standard output and the log file. kylog.log must also be
    // created in the same log folder.
    const QByteArray console = viewer.readAllStandardOutput();
    const QByteArray file = readFile(logFolder() + "/kyveroviewer.log");
    for (const QByteArray& text : {QByteArray("System info: "), QByteArray("Start KyveroViewer 25.06.1")}) {
      QVERIFY2(console.contains(text), console.constData());
      QVERIFY2(file.contains(text), file.constData());
    }
    QVERIFY(QFileInfo(logFolder() + "/kylog.log").isFile());
  }

  void settingsGetOnlyTheMissingDefaults() {
    QVERIFY(QDir().mkpath(path("config/Quorlane")));
    // Starts from a file that has an empty imagePath and three set values.
    QVERIFY(writeFile(settingsFile(), "[General]\nimagePath=\ngridTool=3\nbetaUpdate=true\nautoRefresh=false\n"));
    QProcess viewer;
    runViewerUntil(viewer, SIGTERM);
    QCOMPARE(viewer.exitCode(), 0);

    QSettings settings(settingsFile(), QSettings::IniFormat);
    // The empty imagePath is treated as missing and gets the Pictures folder under HOME. gridTool
    // and autoRefresh keep the file's values.
    QCOMPARE(settings.value("imagePath").toString(), path("home/Pictures"));
    QCOMPARE(settings.value("gridTool").toInt(), 3);
    QCOMPARE(settings.value("autoRefresh").toBool(), false);
    // betaUpdate reads false after the run even though the file set it true. enableViewer gets 4,
    // and skipVersion is not written.
    QCOMPARE(settings.value("betaUpdate").toBool(), false);
    QCOMPARE(settings.value("enableViewer").toInt(), 4);
    QVERIFY(!settings.contains("skipVersion"));
  }

  void pageThatFailsToCompileEndsWithMinusOne() {
    // "width:" with no value makes the page fail to compile.
    QVERIFY(writeFile(path("work/broken.qml"), "import QtQuick\nItem { width: }\n"));
    QProcess runner;
    start(runner, KYVERO_STARTUP_RUNNER, {path("work/broken.qml")});
    QVERIFY(runner.waitForFinished(kBoundMs));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    // Only the low eight bits of an exit code survive, so a return of -1 is seen as 255.
    QCOMPARE(runner.exitCode(), 255);  // -1
  }

  // A page hands the controller a video sink and a painted item of the viewer's module, and reads a property.
  void pageReachesTheController() {
    QVERIFY(writeFile(path("work/sink.qml"),
                      "import QtQuick\nimport QtMultimedia\nimport com.quorlane.util 1.0\nItem {\n"
                      "  VideoOutput { id: out; width: 64; height: 48 }\n"
                      "  ImagePaintItem { id: paint; width: 64; height: 48 }\n"
                      "  Component.onCompleted: {\n"
                      "    kyveroViewer.setVideoSink(0, out.videoSink)\n"
                      "    kyveroViewer.setImagePaintItem(7, paint)\n"
                      "    console.log(\"preview \" + kyveroViewer.getPreviewFps(0) + \" grid \" + kyveroViewer.gridTool)\n"
                      "    Qt.exit(kyveroViewer.getSysName().length > 0 ? 9 : 8)\n  }\n}\n"));
    QProcess runner;
    // Runs with no simulated cameras. The page exits 9 only when getSysName() is non-empty and 8
    // otherwise.
    start(runner, KYVERO_STARTUP_RUNNER, {path("work/sink.qml")}, "none");
    QVERIFY(runner.waitForFinished(kBoundMs));
    const QByteArray errors = runner.readAllStandardError();
    QCOMPARE(runner.exitCode(), 9);
    // console.log reaches standard error. With no camera and fresh settings it must print fps 0
    // and grid 0.
    QVERIFY2(errors.contains("preview 0 grid 0"), errors.constData());
  }

  // The build's KxConfig.conf makes the simulated maker cameras the maker's:
  // they list before the generic one. The page also reaches Utils.
  void builtConfigurationNamesTheMakerCameras() {
    const QString programFolder = QFileInfo(KYVERO_VIEWER_PROGRAM).absolutePath();
    // The configuration file has to sit beside the viewer program.
    QVERIFY(QFileInfo(programFolder + "/KxConfig.conf").isFile());
    QVERIFY(writeFile(path("work/list.qml"),
                      "import QtQuick\nimport com.quorlane.util 1.0\nItem {\n"
                      "  Connections {\n    target: kyveroViewer\n"
                      "    function onDeviceListChanged(list) {\n"
                      "      console.log(\"ids \" + JSON.stringify(list.id) + \" streaming \" + Utils.KY_CAM_STREAMING)\n"
                      "      Qt.exit(7)\n    }\n  }\n"
                      "  Component.onCompleted: kyveroViewer.getDeviceList(0)\n}\n"));
    QProcess runner;
    // The runner lives elsewhere: it is pointed at the viewer's folder.
    start(runner, KYVERO_STARTUP_RUNNER, {path("work/list.qml")}, "generic,zti,zts", programFolder);
    QVERIFY(runner.waitForFinished(kBoundMs));
    const QByteArray errors = runner.readAllStandardError();
    QCOMPARE(runner.exitCode(), 7);
    // Exit code 7 proves that the device-list handler ran. The logged ids follow the
    // configuration, not the order of the simulated list, and the enum must reach QML through
    // Utils.
    QVERIFY2(errors.contains("ids [1,2,0] streaming 1"), errors.constData());
  }
  // The elevated updater leaves the update archive in the user's folder: the
  // viewer, as that user, removes it at start. A link goes, never what it
  // points to; what cannot be removed is logged and the start goes on.
  void startRemovesTheLeftUpdateArchive_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("archive") << "file" << QByteArray("Removed the update archive ");
    QTest::newRow("link to a file elsewhere") << "link" << QByteArray("Removed the update archive ");
    QTest::newRow("dangling link") << "dangling" << QByteArray("Removed the update archive ");
    QTest::newRow("folder in its place") << "folder" << QByteArray("Can't remove the update archive ");
    QTest::newRow("none") << "none" << QByteArray();
  }
  void startRemovesTheLeftUpdateArchive() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, logged);
    const QString setup = path("data/Quorlane/KyveroViewer/setup");
    const QString archive = setup + "/kyveroviewersetup.zip";
    // A file outside the setup folder that the link rows point at. Its content must survive the
    // removal.
    const QString outside = path("work/kyveroviewersetup.zip");
    QVERIFY(QDir().mkpath(setup));
    QVERIFY(writeFile(outside, "kept"));
    if (kind == "file") QVERIFY(writeFile(archive, "PK archive"));
    if (kind == "link") QVERIFY(QFile::link(outside, archive));
    if (kind == "dangling") QVERIFY(QFile::link(path("work/gone.zip"), archive));
    if (kind == "folder") QVERIFY(QDir().mkpath(archive + "/inner"));
    QVERIFY(writeFile(path("work/exit.qml"), "import QtQuick\nItem { Component.onCompleted: Qt.exit(6) }\n"));

    QProcess runner;
    start(runner, KYVERO_STARTUP_RUNNER, {path("work/exit.qml")}, "none");
    QVERIFY(runner.waitForFinished(kBoundMs));
    QCOMPARE(runner.exitCode(), 6);

    const QFileInfo left(archive);
    // exists() follows links, so a dangling link reports false and isSymLink() catches it.
    // Together they mean anything left at the path, and only the folder row may leave something.
    QCOMPARE(left.exists() || left.isSymLink(), kind == "folder");
    QCOMPARE(readFile(outside), QByteArray("kept"));
    const QByteArray log = readFile(logFolder() + "/kyveroviewer.log");
    QVERIFY2(log.contains("Start KyveroViewer 25.06.1"), log.constData());
    if (logged.isEmpty())
      QVERIFY2(!log.contains("update archive"), log.constData());
    else
      QVERIFY2(log.contains(logged + archive.toUtf8()), log.constData());
  }
  // An update cut off while placing its files: the viewer's start undoes it
  // before it removes the archive, and leaves both to an updater still running.
  void startUndoesAnUpdateCutOffBeforeItRemovesTheArchive_data() {
    QTest::addColumn<bool>("updaterRunning");
    QTest::newRow("cut off") << false;
    QTest::newRow("updater still running") << true;
  }
  void startUndoesAnUpdateCutOffBeforeItRemovesTheArchive() {
    QFETCH(bool, updaterRunning);
    // The viewer's program folder is the installation.
    const QString installation = path("install");
    QVERIFY(QDir().mkpath(installation));
    // The runner is copied into the installation so that its program folder is the installation.
    const QString program = installation + "/viewer_startup_runner";
    QVERIFY(QFile::copy(KYVERO_STARTUP_RUNNER, program));
    const std::filesystem::path installed(installation.toStdString());
    const std::filesystem::path staging = installed / (std::string(kStagingPrefix) + "cut");
    // Cut off after the viewer was replaced, before the new library was placed.
    QVERIFY(writeFile(installation + "/KyveroViewer.exe", "new viewer"));
    QVERIFY(QDir().mkpath(QString::fromStdString((staging / "backup").string())));
    QVERIFY(writeFile(QString::fromStdString((staging / "backup/0").string()), "old viewer"));
    QVERIFY(QDir().mkpath(QString::fromStdString((staging / "files/plugins").string())));
    QVERIFY(writeFile(QString::fromStdString((staging / "files/plugins/new.dll").string()), "new library"));
    // 10 and 11 are the byte lengths of the contents written above. The library has no backup and
    // an empty old identity.
    const PlacementRecord record{{"plugins"},
                                 {{"KyveroViewer.exe", "files/KyveroViewer.exe", "backup/0",
                                   {10, Sha256Hex("new viewer")}, FileIdentity{10, Sha256Hex("old viewer")}},
                                  {"plugins/new.dll", "files/plugins/new.dll", "", {11, Sha256Hex("new library")}, {}}}};
    // An empty returned string means the record was written.
    QCOMPARE(WritePlacementRecord(staging, record), std::string());
    const QString archive = path("data/Quorlane/KyveroViewer/setup/kyveroviewersetup.zip");
    QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
    QVERIFY(writeFile(archive, "PK archive"));
    QVERIFY(writeFile(path("work/exit.qml"), "import QtQuick\nItem { Component.onCompleted: Qt.exit(6) }\n"));

    std::optional<UpdateLock> updater;
    // Held only in the running-updater row and released when the case ends, after every check.
    if (updaterRunning) updater.emplace(installed);
    QProcess runner;
    start(runner, program, {path("work/exit.qml")}, "none");
    QVERIFY(runner.waitForFinished(kBoundMs));
    QCOMPARE(runner.exitCode(), 6);

    const QByteArray log = readFile(logFolder() + "/kyveroviewer.log");
    // A cut-off update is undone: the old viewer is back, staging and the plugins folder are gone,
    // and the archive is removed after that. A running updater leaves all of it in place.
    QCOMPARE(readFile(installation + "/KyveroViewer.exe"), QByteArray(updaterRunning ? "new viewer" : "old viewer"));
    QCOMPARE(std::filesystem::exists(staging), updaterRunning);
    QCOMPARE(QFileInfo::exists(installation + "/plugins"), false);
    QCOMPARE(QFileInfo::exists(archive), updaterRunning);
    QVERIFY2(log.contains(updaterRunning ? "Kept the update archive " : "Undid the update cut off in "), log.constData());
  }
  // An update cut off in an installation the viewer may not write (only an
  // elevated program may): the start hands over to the updater, started with
  // administrator's rights, and quits; when the user refuses, or when the
  // updater did not settle it, the viewer starts and tells the user.
  void startHasTheUpdaterSettleWhatItMayNot_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("triedBefore");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("consented") << "consent" << false << true;
    QTest::newRow("refused") << "refuse" << false << false;
    QTest::newRow("the updater did not settle it") << "consent" << true << false;
  }
  void startHasTheUpdaterSettleWhatItMayNot() {
    QFETCH(QString, answer);
    QFETCH(bool, triedBefore);
    QFETCH(bool, handedOver);
    const QString installation = path("install");
    QVERIFY(QDir().mkpath(installation));
    const QString program = installation + "/viewer_startup_runner";
    QVERIFY(QFile::copy(KYVERO_STARTUP_RUNNER, program));
    // The stand-in for the updater records how it was started.
    QVERIFY(QFile::copy(KYVERO_START_RECORDER, installation + "/KyveroViewerUpdater.exe"));
    const std::filesystem::path installed(installation.toStdString());
    const std::filesystem::path staging = installed / (std::string(kStagingPrefix) + "cut");
    QVERIFY(writeFile(installation + "/KyveroViewer.exe", "new viewer"));
    QVERIFY(QDir().mkpath(QString::fromStdString((staging / "backup").string())));
    QVERIFY(writeFile(QString::fromStdString((staging / "backup/0").string()), "old viewer"));
    const PlacementRecord record{
        {},
        {{"KyveroViewer.exe", "files/KyveroViewer.exe", "backup/0", {10, Sha256Hex("new viewer")},
          FileIdentity{10, Sha256Hex("old viewer")}}}};
    QCOMPARE(WritePlacementRecord(staging, record), std::string());
    const QString setup = path("data/Quorlane/KyveroViewer/setup");
    QVERIFY(QDir().mkpath(setup));
    QVERIFY(writeFile(setup + "/kyveroviewersetup.zip", "PK archive"));
    // A settling marker from an earlier hand-over marks the row where the updater did not settle
    // it.
    if (triedBefore) QVERIFY(writeFile(setup + "/kyveroviewerupdate.settling", ".kyvero-update-cut"));
    QVERIFY(writeFile(path("work/exit.qml"),
                      "import QtQuick\nItem { Component.onCompleted: { console.log(\"unfinished: \" + "
                      "kyveroViewer.unfinishedUpdateText()); Qt.exit(6) } }\n"));

    // These are set in this process because start() copies its environment, and they are unset
    // straight after so later cases do not inherit them.
    qputenv("KYVERO_ADMIN_FOLDER", installation.toUtf8());
    qputenv("KYVERO_ELEVATION_ANSWER", answer.toUtf8());
    qputenv("KYVERO_RECORDER_LOG", path("work/starts.log").toUtf8());
    QProcess runner;
    start(runner, program, {path("work/exit.qml")}, "none");
    qunsetenv("KYVERO_ADMIN_FOLDER");
    qunsetenv("KYVERO_ELEVATION_ANSWER");
    qunsetenv("KYVERO_RECORDER_LOG");
    QVERIFY(runner.waitForFinished(kBoundMs));
    const QByteArray errors = runner.readAllStandardError();
    // Handed over: the viewer quits before its window, as for an update.
    QCOMPARE(runner.exitCode(), handedOver ? 0 : 6);

    // The installation is as the cut left it, for the updater to settle.
    QCOMPARE(readFile(installation + "/KyveroViewer.exe"), QByteArray("new viewer"));
    QVERIFY(std::filesystem::exists(staging / kPlacementRecordName));
    QVERIFY(QFileInfo::exists(setup + "/kyveroviewersetup.zip"));
    if (handedOver) {
      // Polled because the recorder is a process of its own and may write after the runner has
      // exited.
      QTRY_COMPARE_WITH_TIMEOUT(readFile(path("work/starts.log")), ("elevated\t" + installation + "\n").toUtf8(),
                                kBoundMs);
      QVERIFY2(!errors.contains("unfinished:"), errors.constData());
    } else {
      // Without a hand-over, the page gets the unfinished-update text that names the updater.
      QVERIFY2(errors.contains("unfinished: The last update did not finish. To finish it, "), errors.constData());
      QVERIFY2(errors.contains("KyveroViewerUpdater.exe as administrator."), errors.constData());
      QTest::qWait(200);  // a start, had there been one, reaches the recorder by now
      QCOMPARE(readFile(path("work/starts.log")), QByteArray());
    }
  }
};

int main(int argc, char** argv) {
  // A QCoreApplication is enough here because the cases only drive child processes.
  QCoreApplication app(argc, argv);
  ViewerProgramTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "viewer_program_test.moc"
