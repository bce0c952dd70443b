// The download tool against a real HTTP(S) server on 127.0.0.1: saved names
// and folders, redirections, the faults of a transfer, hostile names and
// sources; every download ends with exactly one signal and leaves no stray file.
#include "camera/firmware/download_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

#include "camera/util/viewer_sleep.h"
#include "support/loopback_server/loopback_http_server.h"
#include "support/loopback_server/test_certificates.h"
#include "viewer/support/viewer_test_main.h"

using kytest::HttpRoute;
using kytest::LoopbackHttpServer;

namespace {

// Byte i is (7·i + i/251) mod 256; for example, byte 1 is 7 and byte 251 is 1758 mod 256 = 222.
// The i/251 term breaks the 256-byte period of 7·i, so a shifted or cut copy does not compare
// equal to the original.
QByteArray pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// A file that cannot be opened reads as empty, so a missing file fails any compare against real
// content.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects one download's end signals, the path from the finished signal, and the ratio from each
// progress signal.
struct Outcome {
  int finished = 0;
  int failed = 0;
  QString path;
  QList<double> ratios;
};

// Collects the end signals of a download with a ceiling, the tool's failure kind, and the real
// time until the first end signal.
struct Bounded {
  int finished = 0;
  int failed = 0;
  DownloadTool::Failure failure = DownloadTool::Failure::None;
  qint64 elapsedMs = 0;
};

// Runs one download with a size ceiling to its end (or the time limit).
Bounded boundedDownload(const QString& url, const QString& folder, qint64 maxBytes, int limitMs) {
  // The fixed name "bounded.bin" lets callers find or remove the saved file.
  DownloadTool tool(url, folder, "bounded.bin");
  tool.setMaxBytes(maxBytes);
  QSignalSpy finished(&tool, &DownloadTool::sigDownloadFinished);
  QSignalSpy failed(&tool, &DownloadTool::sigDownloadFailed);
  QElapsedTimer timer;
  timer.start();
  tool.startDownload();
  (void)QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, limitMs);
  Bounded outcome;
  // The time is taken at the first end signal, or at the limit, before the extra 30 ms wait.
  outcome.elapsedMs = timer.elapsed();
  QTest::qWait(30);  // a second end signal would come now
  outcome.finished = static_cast<int>(finished.count());
  outcome.failed = static_cast<int>(failed.count());
  // The failure kind is read after the download ends, while the tool still exists.
  outcome.failure = tool.failure();
  return outcome;
}

// Runs one download to its end (or the time limit) and counts its end signals.
Outcome download(const QString& url, const QString& folder, const QString& name, int limitMs = 4000) {
  // The spies are attached before startDownload, so no early signal is missed.
  DownloadTool tool(url, folder, name);
  QSignalSpy finished(&tool, &DownloadTool::sigDownloadFinished);
  QSignalSpy failed(&tool, &DownloadTool::sigDownloadFailed);
  QSignalSpy progress(&tool, &DownloadTool::sigProgress);
  tool.startDownload();
  (void)QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, limitMs);
  QTest::qWait(30);  // a second end signal would come now
  Outcome outcome;
  outcome.finished = static_cast<int>(finished.count());
  outcome.failed = static_cast<int>(failed.count());
  // The finished signal's first argument is the path the file was saved to.
  if (!finished.isEmpty()) outcome.path = finished.at(0).at(0).toString();
  // The third argument of each progress signal is the ratio.
  for (const auto& args : progress) outcome.ratios.append(args.at(2).toDouble());
  return outcome;
}

}  // namespace

// Registering HttpRoute lets it serve as a QTest data column in sizeBounds_data.
Q_DECLARE_METATYPE(HttpRoute)

class DownloadToolTest : public QObject {
  Q_OBJECT

 private:
  // Holds the generated certificates for the whole run; it is removed when the test object is
  // destroyed.
  QTemporaryDir certFolder_;
  kytest::TestCertificates certs_;
  bool haveCerts_ = false;
  std::unique_ptr<LoopbackHttpServer> http_;
  std::unique_ptr<LoopbackHttpServer> https_;
  // Serves over TLS with a certificate that the trusted CA did not sign.
  std::unique_ptr<LoopbackHttpServer> untrusted_;
  // Replaced in init, so each slot and each row gets a new, empty folder.
  std::unique_ptr<QTemporaryDir> dir_;
  // 70000 bytes of the pattern, served by most routes.
  const QByteArray body_ = pattern(70000);

  LoopbackHttpServer& server(bool tls) { return tls ? *https_ : *http_; }

  // Both the plain and the TLS server get the same routes, so each saves and fails row runs once
  // per scheme.
  void routes(LoopbackHttpServer& s) {
    s.setFile("/fw/Cx3UvcCamera.img", body_);
    s.setFile("/fw/a%20b.img", "spaced");
    HttpRoute chunked = HttpRoute::file(body_);
    chunked.length = HttpRoute::Length::Chunked;
    s.setRoute("/fw/chunked.bin", chunked);
    HttpRoute untilClose = HttpRoute::file(body_);
    untilClose.length = HttpRoute::Length::UntilClose;
    s.setRoute("/fw/close.bin", untilClose);
    HttpRoute cut = HttpRoute::file(body_);
    cut.cutAfter = 1000;
    s.setRoute("/fw/cut.bin", cut);
    HttpRoute cutChunked = chunked;
    cutChunked.cutAfter = 1000;
    s.setRoute("/fw/cutchunked.bin", cutChunked);
    // A relative target resolves against /go/relative to /fw/Cx3UvcCamera.img.
    s.setRedirect("/go/relative", "../fw/Cx3UvcCamera.img");
    s.setRedirect("/go/absolute", s.url("/fw/Cx3UvcCamera.img").toUtf8(), 301);
    // The same server under the host name localhost, with a 307.
    s.setRedirect("/go/otherhost", s.url("/fw/Cx3UvcCamera.img", "localhost").toUtf8(), 307);
    s.setRedirect("/go/loop", "/go/loop");
    s.setRedirect("/go/nowhere", "");
    // On http_ this points from plain to plain. On https_ it points from TLS down to plain, and
    // the "https to http" row expects that to fail.
    s.setRedirect("/go/plain", http_->url("/fw/Cx3UvcCamera.img").toUtf8());
  }

  // Hidden entries are listed too, so a leftover temporary or partial file shows up.
  QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

 private slots:
  void initTestCase() {
    // The CA is trusted before any TLS request. The VERIFY comes after http_ listens, so a failure
    // to make certificates still fails this step with the openssl message.
    haveCerts_ = certFolder_.isValid() && certs_.make(certFolder_.path());
    if (haveCerts_) certs_.trustCa();
    http_ = std::make_unique<LoopbackHttpServer>();
    QVERIFY(http_->listen());
    https_ = std::make_unique<LoopbackHttpServer>();
    untrusted_ = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(haveCerts_, "openssl could not make the test certificates");
    QVERIFY(https_->listenTls(certs_.server, certs_.serverKey));
    QVERIFY(untrusted_->listenTls(certs_.untrusted, certs_.untrustedKey));
    routes(*http_);
    routes(*https_);
    untrusted_->setFile("/fw/Cx3UvcCamera.img", body_);
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  void saves_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("requests");
    for (bool tls : {false, true}) {
      const char* p = tls ? "https: " : "http: ";
      auto row = [&](const char* title) -> QTestData& { return QTest::newRow((QByteArray(p) + title).constData()); };
      // An empty constructor name makes the tool take the last segment of the URL path.
      row("URL's name") << tls << "/fw/Cx3UvcCamera.img" << "" << "Cx3UvcCamera.img" << body_ << 1;
      row("constructor's name") << tls << "/fw/Cx3UvcCamera.img" << "bootdata.bin" << "bootdata.bin" << body_ << 1;
      row("decoded name") << tls << "/fw/a%20b.img" << "" << "a b.img" << QByteArray("spaced") << 1;
      row("chunked") << tls << "/fw/chunked.bin" << "" << "chunked.bin" << body_ << 1;
      row("no length, until close") << tls << "/fw/close.bin" << "" << "close.bin" << body_ << 1;
      // Two requests: the redirect itself and its target.
      row("relative redirect") << tls << "/go/relative" << "x.img" << "x.img" << body_ << 2;
      row("absolute redirect") << tls << "/go/absolute" << "x.img" << "x.img" << body_ << 2;
      row("redirect to another host name") << tls << "/go/otherhost" << "x.img" << "x.img" << body_ << 2;
    }
  }
  void saves() {
    QFETCH(bool, tls);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, saved);
    QFETCH(QByteArray, content);
    QFETCH(int, requests);
    LoopbackHttpServer& s = server(tls);
    s.clearRequests();
    // The /uvc folder does not exist yet; the tool has to create it.
    const QString folder = dir_->path() + "/uvc";
    const Outcome outcome = download(s.url(path), folder, name);
    QCOMPARE(outcome.failed, 0);
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(outcome.path, folder + "/" + saved);
    QCOMPARE(readFile(outcome.path), content);
    // Only the saved file remains, with no temporary file beside it.
    QCOMPARE(entries(folder), QStringList{saved});
    QCOMPARE(s.requests().size(), requests);
    // The first request asks for identity encoding, so the saved bytes are the bytes served.
    QCOMPARE(s.requests().front().acceptEncoding, QByteArray("identity"));
    // After the redirect to localhost, the last request's Host header carries that name.
    if (path == "/go/otherhost") QVERIFY(s.requests().back().host.startsWith("localhost:"));
    // Every ratio reported stays between 0 and 1, including for chunked or length-less bodies.
    for (double ratio : outcome.ratios) QVERIFY(ratio >= 0.0 && ratio <= 1.0);
  }

  void fails_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("reachesServer");
    for (bool tls : {false, true}) {
      const char* p = tls ? "https: " : "http: ";
      auto row = [&](const char* title) -> QTestData& { return QTest::newRow((QByteArray(p) + title).constData()); };
      LoopbackHttpServer& s = server(tls);
      // Rows marked false must be refused before any request reaches a server.
      row("404") << s.url("/fw/missing.img") << "" << true;
      row("body cut short") << s.url("/fw/cut.bin") << "" << true;
      row("chunked body cut short") << s.url("/fw/cutchunked.bin") << "" << true;
      row("redirect loop") << s.url("/go/loop") << "x.img" << true;
      row("redirect without a target") << s.url("/go/nowhere") << "x.img" << true;
      row("no file name in the URL") << s.url("/") << "" << false;
      row("encoded backslashes") << s.url("/a%5C..%5Cb.img") << "" << false;
      row("encoded dot-dot") << s.url("/fw/%2E%2E") << "" << false;
      row("colon in the name") << s.url("/fw/c%3A.img") << "" << false;
      row("constructor name with a folder") << s.url("/fw/Cx3UvcCamera.img") << "../x.img" << false;
    }
    // The first request does reach https_, so the downgrade is refused only at the redirect.
    QTest::newRow("https to http") << https_->url("/go/plain") << "x.img" << true;
    // The handshake fails before the server records a request.
    QTest::newRow("untrusted certificate") << untrusted_->url("/fw/Cx3UvcCamera.img") << "" << false;
    QTest::newRow("file scheme") << "file:///etc/hostname" << "" << false;
    QTest::newRow("bare path") << "/etc/hostname" << "" << false;
    QTest::newRow("qrc scheme") << "qrc:/qml/main.qml" << "" << false;
    QTest::newRow("data scheme") << "data:text/plain,abc" << "x.txt" << false;
    QTest::newRow("empty") << "" << "" << false;
  }
  void fails() {
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(bool, reachesServer);
    const QString folder = dir_->path() + "/isp";
    QVERIFY(QDir().mkpath(folder));
    // The file a failed download would have replaced stays as it was.
    for (const char* existing : {"x.img", "cut.bin", "cutchunked.bin", "missing.img"}) {
      QFile file(folder + "/" + QString(existing));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("old");
    }
    const QStringList before = entries(folder);
    http_->clearRequests();
    https_->clearRequests();
    untrusted_->clearRequests();
    const Outcome outcome = download(url, folder, name);
    QCOMPARE(outcome.finished, 0);
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(entries(folder), before);
    for (const QString& existing : before) QCOMPARE(readFile(folder + "/" + existing), QByteArray("old"));
    // Requests are summed over all three servers, because some rows redirect from one server to
    // another.
    const int seen = static_cast<int>(http_->requests().size() + https_->requests().size() + untrusted_->requests().size());
    QCOMPARE(seen > 0, reachesServer);
    // "/a%5C..%5Cb.img" taken with backslashes as separators would write b.img one folder above
    // isp.
    QVERIFY(!QFile::exists(dir_->path() + "/b.img"));
  }

  void redirectLoopStopsAfterTen() {
    http_->clearRequests();
    const Outcome outcome = download(http_->url("/go/loop"), dir_->path(), "x.img");
    QCOMPARE(outcome.failed, 1);
    // The first request and ten redirections; under load Qt may send a hop again
    // when it takes the server's close for a lost answer, never more than once.
    const qsizetype sent = http_->requests().size();
    // With ten redirections the count lies between 11 and 22.
    QVERIFY2(sent >= DownloadTool::kMaxRedirects + 1, qPrintable(QString::number(sent)));
    QVERIFY2(sent <= 2 * (DownloadTool::kMaxRedirects + 1), qPrintable(QString::number(sent)));
  }

  void folders() {
    // A missing folder is made with its parents.
    const QString deep = dir_->path() + "/a/b/c";
    Outcome outcome = download(http_->url("/fw/a%20b.img"), deep, "");
    QCOMPARE(outcome.finished, 1);
    QCOMPARE(readFile(deep + "/a b.img"), QByteArray("spaced"));
    // No folder: the application's folder + "/tmp".
    const QString appTmp = QCoreApplication::applicationDirPath() + "/tmp";
    // Removes a file left by an earlier run, so a stale copy cannot pass the read below.
    QFile::remove(appTmp + "/viewer-download-tool-test.bin");
    outcome = download(http_->url("/fw/a%20b.img"), "", "viewer-download-tool-test.bin");
    QCOMPARE(outcome.path, appTmp + "/viewer-download-tool-test.bin");
    QCOMPARE(readFile(outcome.path), QByteArray("spaced"));
    QFile::remove(outcome.path);
    // rmdir removes the folder only if it is empty.
    QDir().rmdir(appTmp);
  }

  // 4000 bytes in 500-byte pieces every 30 ms give eight pieces over about 240 ms, enough for
  // several progress signals.
  void dripReportsRisingRatios() {
    HttpRoute drip = HttpRoute::file(pattern(4000));
    drip.dripBytes = 500;
    drip.dripIntervalMs = 30;
    http_->setRoute("/fw/drip.bin", drip);
    Outcome outcome = download(http_->url("/fw/drip.bin"), dir_->path(), "");
    QCOMPARE(outcome.finished, 1);
    QVERIFY(outcome.ratios.size() >= 3);
    for (qsizetype i = 1; i < outcome.ratios.size(); ++i) QVERIFY(outcome.ratios[i] >= outcome.ratios[i - 1]);
    QCOMPARE(outcome.ratios.back(), 1.0);
    // Without a size the ratio stays 0 (never NaN or infinite) until Qt
    // reports the end with the count as the total.
    drip.length = HttpRoute::Length::UntilClose;
    http_->setRoute("/fw/dripclose.bin", drip);
    outcome = download(http_->url("/fw/dripclose.bin"), dir_->path(), "");
    QCOMPARE(outcome.finished, 1);
    QVERIFY(outcome.ratios.size() >= 3);
    // Every ratio but the last must be exactly 0.
    for (qsizetype i = 0; i + 1 < outcome.ratios.size(); ++i) QCOMPARE(outcome.ratios[i], 0.0);
    QVERIFY(outcome.ratios.back() == 0.0 || outcome.ratios.back() == 1.0);
  }

  // The ratio is received over total, limited to 1, and 0 whenever the total is 0 or less: 5/10
  // gives 0.5, 20/10 gives 1.
  void ratioTable() {
    QCOMPARE(DownloadTool::progressRatio(5, 10), 0.5);
    QCOMPARE(DownloadTool::progressRatio(5, 0), 0.0);
    QCOMPARE(DownloadTool::progressRatio(5, -1), 0.0);
    QCOMPARE(DownloadTool::progressRatio(0, 0), 0.0);
    QCOMPARE(DownloadTool::progressRatio(20, 10), 1.0);
  }

  void stallFailsAfterTheTimeOut() {
    HttpRoute stall = HttpRoute::file(body_);
    // The route sends 100 bytes and then nothing, so only the transfer time-out can end the
    // download.
    stall.stallAfter = 100;
    http_->setRoute("/fw/stall.bin", stall);
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = download(http_->url("/fw/stall.bin"), dir_->path(), "", 12000);
    QCOMPARE(outcome.failed, 1);
    // 500 ms of slack for timer granularity; the 12000 ms limit leaves room past the time-out.
    QVERIFY(timer.elapsed() >= DownloadTool::kTransferTimeoutMs - 500);
    QVERIFY(entries(dir_->path()).isEmpty());
  }

  // A download is bounded by its ceiling and by the length the server
  // announced: endless bodies of every kind and a length past the ceiling
  // fail at once with no file left, a body of exactly the ceiling is saved.
  void sizeBounds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<HttpRoute>("route");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("failure");
    // A 16 KiB piece against a 256 KiB ceiling: an endless body passes the ceiling after 16
    // pieces.
    const QByteArray piece = pattern(16 * 1024);
    const auto fail = [](DownloadTool::Failure f) { return static_cast<int>(f); };
    HttpRoute endlessChunked = HttpRoute::file(piece);
    endlessChunked.length = HttpRoute::Length::Chunked;
    endlessChunked.endless = true;
    endlessChunked.dripIntervalMs = 1;
    QTest::newRow("endless chunked body") << "/fw/endless-chunked.bin" << endlessChunked << qint64{256 * 1024}
                                          << fail(DownloadTool::Failure::TooLarge);
    HttpRoute endlessClose = endlessChunked;
    endlessClose.length = HttpRoute::Length::UntilClose;
    QTest::newRow("endless body until close") << "/fw/endless-close.bin" << endlessClose << qint64{256 * 1024}
                                              << fail(DownloadTool::Failure::TooLarge);
    // The length alone refuses it: the body that follows stalls, and the time-out is never reached.
    HttpRoute announced = HttpRoute::file(piece);
    // 2^40 bytes, far past any ceiling.
    announced.announcedLength = qint64{1} << 40;
    announced.stallAfter = 100;
    QTest::newRow("announced past the ceiling") << "/fw/announced.bin" << announced << qint64{256 * 1024}
                                                << fail(DownloadTool::Failure::TooLarge);
    // 100001 bytes is one byte over the 100000 ceiling; with a declared length it can be refused
    // before the body arrives.
    QTest::newRow("one byte past the ceiling") << "/fw/over.bin" << HttpRoute::file(pattern(100001)) << qint64{100000}
                                               << fail(DownloadTool::Failure::TooLarge);
    HttpRoute overClose = HttpRoute::file(pattern(100001));
    overClose.length = HttpRoute::Length::UntilClose;
    QTest::newRow("one byte past, no length") << "/fw/overclose.bin" << overClose << qint64{100000}
                                              << fail(DownloadTool::Failure::TooLarge);
    QTest::newRow("exactly the ceiling") << "/fw/exact.bin" << HttpRoute::file(pattern(100000)) << qint64{100000}
                                         << fail(DownloadTool::Failure::None);
  }
  void sizeBounds() {
    QFETCH(QString, path);
    QFETCH(HttpRoute, route);
    QFETCH(qint64, maxBytes);
    QFETCH(int, failure);
    http_->setRoute(path, route);
    const Bounded outcome = boundedDownload(http_->url(path), dir_->path(), maxBytes, 10000);
    // The failure is compared as an int, since the column stores it that way.
    QCOMPARE(static_cast<int>(outcome.failure), failure);
    if (failure == static_cast<int>(DownloadTool::Failure::None)) {
      QCOMPARE(outcome.finished, 1);
      QCOMPARE(readFile(dir_->path() + "/bounded.bin"), route.body);
      QFile::remove(dir_->path() + "/bounded.bin");
      return;
    }
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.finished, 0);
    // Failing before the transfer time-out shows the ceiling ended the download, not the clock.
    QVERIFY2(outcome.elapsedMs < DownloadTool::kTransferTimeoutMs, qPrintable(QString::number(outcome.elapsedMs)));
    QCOMPARE(entries(dir_->path()), QStringList());
  }

  // A trickle below the least rate for a whole window fails; a download that
  // keeps the rate is not cut short. Time runs `speed` times faster here.
  void rate_data() {
    QTest::addColumn<int>("dripBytes");
    QTest::addColumn<int>("dripIntervalMs");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("fails");
    // 1 byte per 20 ms: half a byte a second on a clock 100 times faster.
    QTest::newRow("one byte at a time") << 1 << 20 << 100000 << 100 << true;
    // 8 KiB per 10 ms: 80 KiB a second on a clock 10 times faster, with room for a busy machine.
    QTest::newRow("above the rate") << 8192 << 10 << 400000 << 10 << false;
  }
  void rate() {
    QFETCH(int, dripBytes);
    QFETCH(int, dripIntervalMs);
    QFETCH(int, size);
    QFETCH(int, speed);
    QFETCH(bool, fails);
    QElapsedTimer real;
    real.start();
    // The fake clock reports real elapsed time multiplied by `speed`. The previous clock is kept
    // so it can be restored.
    const ViewerClockFunction previous = SetViewerClockFunction(
        [&real, speed] { return std::chrono::milliseconds(real.elapsed() * speed); });
    HttpRoute drip = HttpRoute::file(pattern(size));
    drip.dripBytes = dripBytes;
    drip.dripIntervalMs = dripIntervalMs;
    http_->setRoute("/fw/rate.bin", drip);
    const Bounded outcome = boundedDownload(http_->url("/fw/rate.bin"), dir_->path(), DownloadTool::kDefaultMaxBytes,
                                            fails ? 4000 : 10000);
    // The clock is restored before any compare, because a failing compare returns from the slot at
    // once.
    SetViewerClockFunction(previous);
    if (fails) {
      QCOMPARE(outcome.failed, 1);
      QCOMPARE(static_cast<int>(outcome.failure), static_cast<int>(DownloadTool::Failure::TooSlow));
      // Within a few windows of the fast clock.
      QVERIFY2(outcome.elapsedMs < 3 * DownloadTool::kSlowWindowMs / 100 + 1500,
               qPrintable(QString::number(outcome.elapsedMs)));
      QCOMPARE(entries(dir_->path()), QStringList());
    } else {
      QCOMPARE(outcome.finished, 1);
      QCOMPARE(QFileInfo(dir_->path() + "/bounded.bin").size(), qint64{size});
      QFile::remove(dir_->path() + "/bounded.bin");
    }
  }

  // A cancelled download ends without a signal, its file and its reply gone.
  void cancelEndsSilently() {
    // 50000 bytes at 10 bytes every 20 ms would take about 100 s, so the cancel lands in
    // mid-transfer.
    HttpRoute drip = HttpRoute::file(pattern(50000));
    drip.dripBytes = 10;
    drip.dripIntervalMs = 20;
    http_->setRoute("/fw/cancel.bin", drip);
    auto tool = std::make_unique<DownloadTool>(http_->url("/fw/cancel.bin"), dir_->path(), "cancel.bin");
    QSignalSpy finished(tool.get(), &DownloadTool::sigDownloadFinished);
    QSignalSpy failed(tool.get(), &DownloadTool::sigDownloadFailed);
    QSignalSpy progress(tool.get(), &DownloadTool::sigProgress);
    tool->startDownload();
    // The first progress signal shows a transfer is under way before cancel is called.
    QTRY_VERIFY(progress.count() > 0);
    tool->cancel();
    // Gives any late end signal time to arrive.
    QTest::qWait(100);
    QCOMPARE(finished.count() + failed.count(), 0);
    QCOMPARE(entries(dir_->path()), QStringList());
    // Destroying the tool must not leave a file either.
    tool.reset();
    QCOMPARE(entries(dir_->path()), QStringList());
  }

  void fullDiskFailsAndKeepsNothing() {
    const QString mount = dir_->path() + "/full";
    QVERIFY(QDir().mkpath(mount));
    QProcess process;
    // A 1 MiB tmpfs receiving a 2 MiB file runs out of space during the transfer.
    process.start("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mount});
    if (!process.waitForFinished(10000) || process.exitCode() != 0) QSKIP("no tmpfs mount here (needs root)");
    const QByteArray big = pattern(2 * 1024 * 1024);
    http_->setFile("/fw/big.bin", big);
    const Outcome outcome = download(http_->url("/fw/big.bin"), mount, "");
    const QStringList left = entries(mount);
    // The folder is listed and unmounted before the compares, so a failing compare does not leave
    // the mount behind.
    QProcess::execute("umount", {mount});
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.finished, 0);
    QVERIFY(left.isEmpty());
  }

  // The disk fills at the last bytes, which sit in the file's buffer until the
  // end: the download fails, no file is put in place, an older one stays.
  void FinalFlush_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("oldFile");
    // A 64 KiB tmpfs holds 65536 bytes, one page less beside an older file.
    QTest::newRow("65600 bytes") << 65600 << false;
    QTest::newRow("73536 bytes") << 73536 << false;
    QTest::newRow("61504 bytes over an older file") << 61504 << true;
  }
  void FinalFlush() {
    QFETCH(int, size);
    QFETCH(bool, oldFile);
    const QString mount = dir_->path() + "/small";
    QVERIFY(QDir().mkpath(mount));
    QProcess process;
    process.start("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount});
    if (!process.waitForFinished(10000) || process.exitCode() != 0) QSKIP("no tmpfs mount here (needs root)");
    const QByteArray old("the image before");
    if (oldFile) {
      QFile file(mount + "/Cx3UvcCamera.img");
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    // 65536 bytes fit on an empty disk. With the older file on the disk, one 4096-byte page less
    // fits: 61440.
    const qint64 fits = oldFile ? 61440 : 65536;
    HttpRoute route = HttpRoute::file(pattern(size));
    // The route holds back size minus fits bytes as its last piece: 64, 8000 and 64 bytes in the
    // three rows.
    route.lastPieceBytes = static_cast<int>(size - fits);
    http_->setRoute("/fw/last.img", route);
    const Outcome outcome = download(http_->url("/fw/last.img"), mount, "Cx3UvcCamera.img");
    const QStringList left = entries(mount);
    // The kept file is read before the unmount.
    const QByteArray kept = readFile(mount + "/Cx3UvcCamera.img");
    QProcess::execute("umount", {mount});
    QCOMPARE(outcome.finished, 0);
    QCOMPARE(outcome.failed, 1);
    // No new file is put in place; with an older file, only that file remains.
    QCOMPARE(left, oldFile ? QStringList{"Cx3UvcCamera.img"} : QStringList());
    if (oldFile) QCOMPARE(kept, old);
  }
};

KYVERO_VIEWER_TEST_MAIN(DownloadToolTest, QCoreApplication, "offscreen")

#include "download_tool_test.moc"
