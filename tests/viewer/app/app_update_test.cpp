// The controller's update check and hand-over against a real HTTP server on
// 127.0.0.1: the viewer-version document, the skipped version, the full-setup
// rule, and what may be started before the viewer quits.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <spdlog/spdlog.h>

#include <memory>

#include "app/kyvero_viewer.h"
#include "camera/firmware/download_tool.h"
#include "support/log_capture.h"
#include "support/loopback_server/loopback_http_server.h"
#include "support/loopback_server/test_certificates.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

using kytest::LoopbackHttpServer;

namespace {

// Reads a fixture from the update fixtures folder. A file that cannot be opened gives an empty
// byte array, so a missing fixture is served as an empty body instead of stopping the test here.
QByteArray fixture(const QString& name) {
  QFile file(QStringLiteral(KYVERO_UPDATE_FIXTURES "/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Setup downloads are expected here, under the writable application data location, which depends
// on the organization and application names set before the application object exists.
QString setupFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/setup"; }

// Each non-empty line of the recorder's log is one recorded program start, and a log that was
// never written means nothing was started. The tests read lines as tab-separated fields whose last
// field is the started program's path, for example
// "caller\t<folder>\t<folder>/KyveroViewerUpdater.exe".
QStringList recordedStarts(const QString& log) {
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Each test gets a new server, a new controller and a cleared settings store from init(), so no
// route, request, stored choice or recorded start carries over between tests.
class AppUpdateTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<LoopbackHttpServer> http_;
  std::unique_ptr<KyveroViewer> viewer_;
  // Counts calls to the quit function installed in init(). It stands in for quitting the
  // application, so a test can see whether the viewer asked to quit without ending the test run.
  int quits_ = 0;
  // Absolute path of the start recorder's log in the working folder. It is removed in init() so
  // each test sees only its own starts.
  QString log_;

  // Both channels' download addresses point at the loopback server, so every download the
  // controller picks is recorded there. The literal "25.06.1" appears only as the two
  // support_update_min_version values, so replacing it changes the minimum of both channels at
  // once.
  QByteArray document() const {
    return QString(R"({
      "kyveroviewer_windows_x64": {"version": "25.07.1", "support_update_min_version": "25.06.1",
        "update_url": "%1", "url": "%2", "description": ["Faster start"]},
      "kyveroviewer_windows_x64_beta": {"version": "25.08.1-beta", "support_update_min_version": "25.06.1",
        "update_url": "%3", "url": "%4", "description": ["Preview"]}})")
        .arg(http_->url("/stable.zip"), http_->url("/stable.exe"), http_->url("/beta.zip"), http_->url("/beta.exe"))
        .toUtf8();
  }

  // Lists the paths of every request the server recorded, in order, so a test can assert exactly
  // which download was tried.
  QStringList requestedPaths() const {
    QStringList paths;
    for (const auto& request : http_->requests()) paths << QString::fromUtf8(request.path);
    return paths;
  }

  // Fetches the document so the controller holds it.
  void fetch() {
    // The spy exists before checkUpdate() runs, so a signal sent during the call is still caught.
    QSignalSpy info(viewer_.get(), &KyveroViewer::updateInfoChanged);
    viewer_->checkUpdate();
    QVERIFY(info.wait(5000));
  }

 private slots:
  // Writes the camera configuration once, before any test builds a controller.
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  // Settings are cleared before anything else so a skipVersion or downloadServer left by an
  // earlier test cannot leak in. The server must listen before its root URL can be stored, and
  // settings are written before the controller is built.
  void init() {
    QSettings("Quorlane", "KyveroViewer").clear();
    http_ = std::make_unique<LoopbackHttpServer>();
    QVERIFY(http_->listen());
    QSettings("Quorlane", "KyveroViewer").setValue("downloadServer", http_->url(""));
    // Every test starts from 25.06.1 as the running version that the full-setup rule compares
    // with; fullSetupRuleChoosesTheDownload overrides it per row.
    QCoreApplication::setApplicationVersion("25.06.1");
    viewer_ = std::make_unique<KyveroViewer>();
    quits_ = 0;
    viewer_->setQuitFunction([this] { ++quits_; });
    log_ = QDir::current().absoluteFilePath("starts.log");
    QFile::remove(log_);
    // Program starts go to the recorder, which writes each start into log_. The trusted root
    // matches the one set in the test main.
    qputenv("KYVERO_PE_RUNNER", KYVERO_START_RECORDER);
    qputenv("KYVERO_RECORDER_LOG", QFile::encodeName(log_));
    qputenv("KYVERO_TRUSTED_ROOTS", KYVERO_UPDATE_FIXTURES "/root.pem");
  }

  // The fake updater written by theUpdaterStartsInTheViewersFolder is deleted here. Without this,
  // the "no updater beside the viewer" row would find one left behind.
  void cleanup() {
    viewer_.reset();
    http_.reset();
    QFile::remove(QCoreApplication::applicationDirPath() + "/KyveroViewerUpdater.exe");
  }

  // Two results are checked: the signal carries the document re-serialized in compact JSON, and
  // updateInfo() holds the parsed object. The log capture starts before the check so both log
  // lines are seen.
  void fetchKeepsTheDocumentAndSendsItCompact() {
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", document());
    QSignalSpy info(viewer_.get(), &KyveroViewer::updateInfoChanged);
    kytest::LogCapture capture({spdlog::default_logger()});
    viewer_->checkUpdate();
    QVERIFY(info.wait(5000));
    const QByteArray text = info.at(0).at(0).toByteArray();
    QCOMPARE(text, QJsonDocument::fromJson(document()).toJson(QJsonDocument::Compact));
    QCOMPARE(viewer_->updateInfo().value("kyveroviewer_windows_x64").toObject().value("version").toString(),
             QString("25.07.1"));
    QVERIFY(capture.Contains("Start to check update"));
    QVERIFY(capture.Contains("Fetch update config file completed"));
  }

  // A good fetch comes first, so there is a document that the two failures must leave untouched.
  void failedFetchesSendEmptyTextAndKeepTheDocument() {
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", document());
    fetch();
    // An error status, then a server that refuses the connection.
    http_->setRoute("/.kyveroviewer/.kyveroviewer.json", kytest::HttpRoute::file("gone", 404));
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) {
        // A port that was just listened on and then closed has no listener, so the second
        // attempt's connection is refused rather than answered.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QSettings("Quorlane", "KyveroViewer").setValue("downloadServer", QString("http://127.0.0.1:%1").arg(port));
      }
      QSignalSpy info(viewer_.get(), &KyveroViewer::updateInfoChanged);
      kytest::LogCapture capture({spdlog::default_logger()});
      viewer_->checkUpdate();
      QVERIFY(info.wait(5000));
      // A failure sends empty text, yet updateInfo() still holds 25.07.1 from the earlier fetch.
      QVERIFY(info.at(0).at(0).toByteArray().isEmpty());
      QVERIFY(capture.Contains("Can't connect Quorlane Cloud"));
      QCOMPARE(viewer_->updateInfo().value("kyveroviewer_windows_x64").toObject().value("version").toString(),
               QString("25.07.1"));
    }
  }

  // A body that is not JSON clears the stored document, unlike a network failure. setSkipVersion()
  // then has no version to store. Because init() cleared the settings, the empty result holds
  // whether it writes an empty string or nothing.
  void aBodyThatIsNotJsonEmptiesTheDocument() {
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", document());
    fetch();
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", "<html>maintenance</html>");
    QSignalSpy info(viewer_.get(), &KyveroViewer::updateInfoChanged);
    viewer_->checkUpdate();
    QVERIFY(info.wait(5000));
    QVERIFY(info.at(0).at(0).toByteArray().isEmpty());
    QVERIFY(viewer_->updateInfo().isEmpty());
    viewer_->setSkipVersion();
    QCOMPARE(QSettings("Quorlane", "KyveroViewer").value("skipVersion").toString(), QString());
  }

  // The check fails, empty text and the log line, whatever way the server goes wrong.
  void checkUpdateEndsOnEveryFault_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("unset server") << "unset";
    QTest::newRow("redirect loop") << "loop";
    QTest::newRow("https to http") << "downgrade";
    QTest::newRow("stall") << "stall";
  }
  void checkUpdateEndsOnEveryFault() {
    QFETCH(QString, fault);
    const QString path = "/.kyveroviewer/.kyveroviewer.json";
    // The certificates and the TLS server are used only by the downgrade row. They are declared
    // here so they live until the check ends.
    QTemporaryDir certFolder;
    kytest::TestCertificates certs;
    LoopbackHttpServer https;
    if (fault == "unset") {
      QSettings("Quorlane", "KyveroViewer").remove("downloadServer");
      // The document is still served on the plain server, so an empty request list proves that
      // nothing was sent at all.
      http_->setFile(path, document());
    } else if (fault == "loop") {
      http_->setRedirect(path, http_->url("/loop/b").toUtf8());
      http_->setRedirect("/loop/b", http_->url(path).toUtf8());
    } else if (fault == "downgrade") {
      // The redirect target is a plain-HTTP path on the other server. A controller that followed
      // it would add a request to http_.
      if (!certFolder.isValid() || !certs.make(certFolder.path())) QSKIP("openssl cannot make certificates here");
      certs.trustCa();
      QVERIFY(https.listenTls(certs.server, certs.serverKey));
      https.setRedirect(path, http_->url("/plain.json").toUtf8());
      http_->setFile("/plain.json", document());
      QSettings("Quorlane", "KyveroViewer").setValue("downloadServer", https.url(""));
    } else {
      // The route stops sending partway (stallAfter = 10), so only the transfer time-out can end
      // the request.
      kytest::HttpRoute stall = kytest::HttpRoute::file(document());
      stall.stallAfter = 10;
      http_->setRoute(path, stall);
    }
    QSignalSpy info(viewer_.get(), &KyveroViewer::updateInfoChanged);
    kytest::LogCapture capture({spdlog::default_logger()});
    QElapsedTimer timer;
    timer.start();
    viewer_->checkUpdate();
    // The 12 s wait leaves room for the stall row, which lasts about the transfer time-out.
    QVERIFY(info.wait(12000));
    QCOMPARE(info.count(), 1);
    QVERIFY(info.at(0).at(0).toByteArray().isEmpty());
    QVERIFY(capture.Contains("Can't connect Quorlane Cloud"));
    QVERIFY(viewer_->updateInfo().isEmpty());
    if (fault == "unset") QVERIFY(http_->requests().empty());
    if (fault == "loop") {
      // The first request and at most ten redirections were followed. Under load
      // Qt sends a hop again when it takes the server's close for a lost answer:
      // each hop counts once or twice, far below an unbounded loop.
      QStringList paths;
      for (const auto& r : http_->requests()) paths << QString::fromUtf8(r.path);
      QVERIFY2(http_->requests().size() >= 2, qPrintable(paths.join(' ')));
      // One first request plus ten redirections is 11 hops. Counting each hop at most twice gives
      // the bound 2 × 11 = 22.
      QVERIFY2(http_->requests().size() <= 2 * 11, qPrintable(paths.join(' ')));
    }
    if (fault == "downgrade") {
      QCOMPARE(int(https.requests().size()), 1);
      QVERIFY(http_->requests().empty());
    }
    // 500 ms of slack is allowed below the transfer time-out.
    if (fault == "stall") QVERIFY(timer.elapsed() >= DownloadTool::kTransferTimeoutMs - 500);
  }

  // The stored skip version follows the chosen channel: 25.07.1 for stable, then 25.08.1-beta
  // after setBetaUpdate(true), even though the same fetched document is used.
  void skipStoresTheChosenChannelsVersion() {
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", document());
    fetch();
    viewer_->setSkipVersion();
    QCOMPARE(QSettings("Quorlane", "KyveroViewer").value("skipVersion").toString(), QString("25.07.1"));
    viewer_->setBetaUpdate(true);
    viewer_->setSkipVersion();
    QCOMPARE(QSettings("Quorlane", "KyveroViewer").value("skipVersion").toString(), QString("25.08.1-beta"));
  }

  // A running version below the minimum, or any switch of channel, picks the full setup (.exe);
  // otherwise the archive (.zip) is picked. For example, running 25.06.1 against minimum 25.06.2
  // gives /stable.exe, and 25.06.1 against 25.06.1 gives /stable.zip. The channel-switch rows use
  // minimum 1.0.0, so only the switch can force the full setup.
  void fullSetupRuleChoosesTheDownload_data() {
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<bool>("beta");
    QTest::addColumn<QString>("path");
    QTest::newRow("older than the minimum") << "25.06.1" << "25.06.2" << false << "/stable.exe";
    QTest::newRow("equal to the minimum") << "25.06.1" << "25.06.1" << false << "/stable.zip";
    QTest::newRow("above the minimum") << "25.06.1" << "25.05.9" << false << "/stable.zip";
    QTest::newRow("stable switching to beta") << "25.06.1" << "1.0.0" << true << "/beta.exe";
    QTest::newRow("beta switching to stable") << "25.06.1-beta" << "1.0.0" << false << "/stable.exe";
    QTest::newRow("beta folded field above the minimum") << "25.06.1-beta" << "25.06.1" << true << "/beta.zip";
  }

  void fullSetupRuleChoosesTheDownload() {
    QFETCH(QString, running);
    QFETCH(QString, minimum);
    QFETCH(bool, beta);
    QFETCH(QString, path);
    QCoreApplication::setApplicationVersion(running);
    // Replaces the minimum in both channels.
    QByteArray doc = document().replace("\"25.06.1\"", "\"" + minimum.toUtf8() + "\"");
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", doc);
    fetch();
    viewer_->setBetaUpdate(beta);
    // An archive left from an earlier attempt goes first, whatever is downloaded now.
    QDir().mkpath(setupFolder());
    QFile old(setupFolder() + "/kyveroviewersetup.zip");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old archive");
    old.close();
    // The expected download answers 404, so each row ends in updaterFailed after one request.
    // clearRequests() drops the document fetch, so only that download remains recorded.
    http_->setRoute(path, kytest::HttpRoute::file("not here", 404));
    http_->clearRequests();
    QSignalSpy failed(viewer_.get(), &KyveroViewer::updaterFailed);
    viewer_->runAppUpdater();
    // This is checked before any event is processed, so the old archive must already be removed
    // inside runAppUpdater().
    QVERIFY(!QFile::exists(setupFolder() + "/kyveroviewersetup.zip"));
    QVERIFY(failed.wait(5000));
    QCOMPARE(requestedPaths(), QStringList{path});
  }

  // The third argument is the fraction done, and the signal carries a whole percent as text. 0.125
  // gives 12.5, which rounds half up to "13"; 1/3 gives 33.33, which becomes "33".
  void progressIsWholePercentWithHalvesUp() {
    QSignalSpy progress(viewer_.get(), &KyveroViewer::updaterReplyProgress);
    viewer_->onUpdateDownloadProgress(1, 8, 0.125);
    viewer_->onUpdateDownloadProgress(1, 3, 1.0 / 3);
    QCOMPARE(progress.at(0).at(0).toString(), QString("13"));
    QCOMPARE(progress.at(1).at(0).toString(), QString("33"));
  }

  void aSetupProgramOfThePinnedPublisherStarts() {
    QCoreApplication::setApplicationVersion("25.06.1");
    // A minimum of 25.06.2 is above the running 25.06.1, so the full setup /stable.exe is chosen.
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", document().replace("\"25.06.1\"", "\"25.06.2\""));
    fetch();
    http_->setFile("/stable.exe", fixture("viewer_signed.exe"));
    QSignalSpy progress(viewer_.get(), &KyveroViewer::updaterReplyProgress);
    QSignalSpy failed(viewer_.get(), &KyveroViewer::updaterFailed);
    viewer_->runAppUpdater();
    // The controller quits exactly once, the last progress is "100", nothing fails, and one start
    // of the saved setup program is recorded.
    QTRY_COMPARE_WITH_TIMEOUT(quits_, 1, 10000);
    QCOMPARE(progress.last().at(0).toString(), QString("100"));
    QCOMPARE(failed.count(), 0);
    const QString setup = setupFolder() + "/kyveroviewersetup.exe";
    QTRY_COMPARE_WITH_TIMEOUT(recordedStarts(log_).size(), 1, 5000);
    QVERIFY(recordedStarts(log_).first().endsWith("\t" + setup));
  }

  // The first three rows serve a full setup whose signature must be rejected. The last row takes
  // the archive path, but cleanup() has removed any updater beside the viewer. In that row
  // /stable.exe gets an empty body that is never requested.
  void otherSetupProgramsAndAMissingUpdaterDoNotQuit_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fullSetup");
    QTest::newRow("unsigned setup") << "viewer.exe" << true;
    QTest::newRow("another publisher") << "viewer_other_publisher.exe" << true;
    QTest::newRow("untrusted root") << "viewer_untrusted.exe" << true;
    QTest::newRow("no updater beside the viewer") << "" << false;
  }

  void otherSetupProgramsAndAMissingUpdaterDoNotQuit() {
    QFETCH(QString, file);
    QFETCH(bool, fullSetup);
    http_->setFile("/.kyveroviewer/.kyveroviewer.json",
                   fullSetup ? document().replace("\"25.06.1\"", "\"25.06.2\"") : document());
    fetch();
    http_->setFile("/stable.exe", file.isEmpty() ? QByteArray() : fixture(file));
    http_->setFile("/stable.zip", "archive");
    QSignalSpy failed(viewer_.get(), &KyveroViewer::updaterFailed);
    viewer_->runAppUpdater();
    QVERIFY(failed.wait(10000));
    // Gives a late quit or program start time to show up before asserting that neither happened.
    QTest::qWait(100);
    QCOMPARE(quits_, 0);
    QVERIFY(recordedStarts(log_).isEmpty());
  }

  // With the minimum equal to the running version the archive is chosen. The updater beside the
  // viewer, not the archive, is started, with the canonical viewer folder as the second field, and
  // the archive stays in the setup folder.
  void theUpdaterStartsInTheViewersFolder() {
    http_->setFile("/.kyveroviewer/.kyveroviewer.json", document());
    fetch();
    http_->setFile("/stable.zip", "archive");
    const QString folder = QCoreApplication::applicationDirPath();
    QFile updater(folder + "/KyveroViewerUpdater.exe");
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.write(fixture("no_version.exe"));
    updater.close();
    viewer_->runAppUpdater();
    QTRY_COMPARE_WITH_TIMEOUT(quits_, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(recordedStarts(log_).size(), 1, 5000);
    QCOMPARE(recordedStarts(log_).first(),
             "caller\t" + QDir(folder).canonicalPath() + "\t" + folder + "/KyveroViewerUpdater.exe");
    QVERIFY(QFile::exists(setupFolder() + "/kyveroviewersetup.zip"));
  }
};

KYVERO_VIEWER_TEST_MAIN(AppUpdateTest, QCoreApplication, "offscreen")
#include "app_update_test.moc"
