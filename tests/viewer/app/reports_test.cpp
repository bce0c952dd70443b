// The controller's exports: the problem report, the log file and the folders.
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "app/kyvero_viewer.h"
#include "app/logger.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "viewer/support/viewer_test_main.h"

namespace {

// The trailing slash lets callers append a file name directly.
QString logFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Log/"; }

QByteArray readFile(const QString& path) {
  QFile file(path);
  // The marker makes a failed read differ from any real content, instead of matching an empty
  // file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  // True only when the file opens and the whole content is written.
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}


}  // namespace

// Receives what the desktop services would open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  // Registered by name as the handler for file URLs, so it records each URL instead of opening a
  // file manager.
  void open(const QUrl& url) { urls << url; }
};

class ReportsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<KyveroViewer> viewer_;
  QTemporaryDir out_;

 private slots:
  void initTestCase() {
    // One Logger and one viewer are shared by every case in this class.
    logger_ = std::make_unique<Logger>();
    viewer_ = std::make_unique<KyveroViewer>();
    QVERIFY(out_.isValid());
    // Beside the viewer's and the SDK's logs: files of other names, a hidden file and a folder.
    QVERIFY(writeFile(logFolder() + "a.txt", "first by name"));
    QVERIFY(writeFile(logFolder() + "B.log", QByteArray(70000, 'b')));
    QVERIFY(writeFile(logFolder() + ".hidden", "not in the report"));
    QVERIFY(QDir(logFolder()).mkpath("folder"));
    QVERIFY(writeFile(logFolder() + "folder/inner.log", "not in the report"));
    // This line must end up in kyveroviewer.log and therefore in the report.
    spdlog::info("a line the report must hold");
  }

  void cleanupTestCase() {
    viewer_.reset();
    logger_.reset();
  }

  void reportName_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    // .zip is added unless the name already ends in lower-case .zip, so "c.ZIP" becomes
    // "c.ZIP.zip".
    QTest::newRow("no suffix") << "a" << "a.zip";
    QTest::newRow("zip suffix") << "b.zip" << "b.zip";
    QTest::newRow("upper-case suffix") << "c.ZIP" << "c.ZIP.zip";
  }
  void reportName() {
    QFETCH(QString, given);
    QFETCH(QString, written);
    kytest::LogCapture log({spdlog::default_logger()});
    viewer_->exportReport(out_.filePath(given));
    QVERIFY(QFileInfo(out_.filePath(written)).isFile());
    if (given != written) QVERIFY(!QFileInfo::exists(out_.filePath(given)));
    // A successful export logs nothing at all.
    QVERIFY(log.Lines().empty());
  }

  void reportHoldsTheLogFilesByBareName() {
    const QString path = out_.filePath("report.zip");
    // An older file at the target path is replaced by the export.
    QVERIFY(writeFile(path, "an older file to replace"));
    viewer_->exportReport(path);
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    const QStringList names = zip.getFileNameList();
    // Only the top-level, non-hidden files are included, each under its bare name and in
    // case-insensitive name order. The hidden file and the folder's inner.log are left out.
    QCOMPARE(names, (QStringList{"a.txt", "B.log", "kylog.log", "kyveroviewer.log"}));
    for (const QString& name : names) {
      QVERIFY(zip.setCurrentFile(name));
      QuaZipFile entry(&zip);
      QVERIFY(entry.open(QIODevice::ReadOnly));
      QCOMPARE(entry.readAll(), readFile(logFolder() + name));
    }
    QVERIFY(zip.setCurrentFile("kyveroviewer.log"));
    QuaZipFile viewerLog(&zip);
    QVERIFY(viewerLog.open(QIODevice::ReadOnly));
    QVERIFY(viewerLog.readAll().contains("a line the report must hold"));
  }

  void unwritableReportTarget() {
    kytest::LogCapture log({spdlog::default_logger()});
    const QString target = out_.filePath("missing/report");
    viewer_->exportReport(target);
    QVERIFY(!QFileInfo::exists(target + ".zip"));
    // With the parent folder missing, nothing is written, and the error names the target with .zip
    // added.
    QVERIFY(log.Contains(spdlog::level::err, "Can't export report to " + (target + ".zip").toStdString()));
  }

  // A disk that fills while the report is written, in its last bytes (the
  // archive's directory) or earlier: a whole report, or none and the failure
  // said and logged.
  void fullDiskLeavesAWholeReportOrNone_data() {
    QTest::addColumn<QString>("fills");
    QTest::newRow("in the last bytes") << "last bytes";
    QTest::newRow("half way") << "half way";
    QTest::newRow("not at all") << "never";
  }
  void fullDiskLeavesAWholeReportOrNone() {
    QFETCH(QString, fills);
    // SmallDisk mounts a tmpfs, so the case only runs as root.
    if (geteuid() != 0) QSKIP("a full disk is a tmpfs mount, which needs root");
    // Padding of random bytes makes the report end a few dozen bytes into a block.
    const QString pad = logFolder() + "pad.bin";
    struct RemovePad {
      QString path;
      ~RemovePad() { QFile::remove(path); }
    } removePad{pad};
    // The fixed seed makes the padding the same on every run. Random bytes are used because they
    // do not compress much, so each added byte grows the report.
    QRandomGenerator random(68);
    QByteArray padding;
    qint64 size = 0;
    for (int round = 0; round < 6; ++round) {
      const QString measured = out_.filePath("measure.zip");
      viewer_->exportReport(measured);
      size = QFileInfo(measured).size();
      QFile::remove(measured);
      // Measuring stops once the report size modulo 4096 lies between 16 and 120.
      if (size % 4096 >= 16 && size % 4096 <= 120) break;
      // Grows the padding so the remainder would land near 48. For example, a size of 10000 leaves
      // 1808, giving a grow of 2336 and a size near 12336, which is 3 * 4096 + 48. Padding
      // accumulates across the six rounds.
      const qint64 grow = (48 - size % 4096 + 4096) % 4096;
      for (qint64 i = 0; i < grow; ++i) padding.append(char(random.bounded(256)));
      QVERIFY(writeFile(pad, padding));
    }
    QVERIFY2(size % 4096 >= 16 && size % 4096 <= 120, qPrintable(QString::number(size)));
    // Rounds up to whole blocks; for example, 12336 bytes need 4 blocks.
    const int blocks = int((size + 4095) / 4096);

    const QString folder = out_.filePath("disk-" + fills);
    // Makes a disk of blocks + 8 blocks. Fill then leaves blocks - 1, blocks / 2 or blocks + 1
    // free; with 4 blocks that is 3, 2 or 5, so only the last case fits.
    kytest::SmallDisk disk(folder.toStdString(), blocks + 8);
    QVERIFY(disk.Mounted());
    const int freeBlocks = fills == "last bytes" ? blocks - 1 : fills == "half way" ? blocks / 2 : blocks + 1;
    QVERIFY(disk.Fill(freeBlocks));
    const QString path = folder + "/report.zip";
    QSignalSpy alert(viewer_.get(), &KyveroViewer::alert);
    kytest::LogCapture log({spdlog::default_logger()});
    viewer_->exportReport(path);
    if (fills == "never") {
      QuaZip zip(path);
      QVERIFY(zip.open(QuaZip::mdUnzip));
      // Every regular file in the log folder, pad.bin included, becomes one entry.
      QCOMPARE(zip.getEntriesCount(), QDir(logFolder()).entryList(QDir::Files).size());
      for (const QString& name : zip.getFileNameList()) {
        QVERIFY(zip.setCurrentFile(name));
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(entry.readAll(), readFile(logFolder() + name));
      }
      QVERIFY(log.Lines().empty());
      QCOMPARE(alert.count(), 0);
    } else {
      // A failure leaves no partial report behind. It logs an error and raises exactly one alert.
      QVERIFY(!QFileInfo::exists(path));
      QVERIFY(log.Contains(spdlog::level::err, "Can't export report to " + path.toStdString()));
      QCOMPARE(alert.count(), 1);
      QCOMPARE(alert.at(0).at(0).toString(), QString("Export report failed"));
    }
  }

  void logFileExport_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    // .txt is added unless the name already ends in lower-case .txt.
    QTest::newRow("no suffix") << "log" << "log.txt";
    QTest::newRow("txt suffix") << "copy.txt" << "copy.txt";
    QTest::newRow("upper-case suffix") << "up.TXT" << "up.TXT.txt";
  }
  void logFileExport() {
    QFETCH(QString, given);
    QFETCH(QString, written);
    // A stale file is placed at the target first, to show that the export replaces it.
    QVERIFY(writeFile(out_.filePath(written), "an older file to replace"));
    kytest::LogCapture log({spdlog::default_logger()});
    viewer_->exportLogFile(out_.filePath(given));
    // The export is a byte-for-byte copy of the current viewer log.
    QCOMPARE(readFile(out_.filePath(written)), readFile(logFolder() + "kyveroviewer.log"));
    QVERIFY(log.Contains(spdlog::level::info, "Save log to " + out_.filePath(written).toStdString()));
  }

  void logFileExportFailure() {
    kytest::LogCapture log({spdlog::default_logger()});
    const QString target = out_.filePath("missing/log.txt");
    viewer_->exportLogFile(target);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(log.Contains(spdlog::level::err, "Can't Save log to " + target.toStdString()));
  }

  void openFolder_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("photos") << "imagePath" << "photo";
    QTest::newRow("videos") << "videoPath" << "video";
  }
  void openFolder() {
    QFETCH(QString, key);
    QFETCH(QString, name);
    // Each row's folder path is stored under the row's settings key, which the open call reads.
    const QString folder = out_.filePath(name + "s");
    QVERIFY(QDir().mkpath(folder));
    QSettings("Quorlane", "KyveroViewer").setValue(key, folder);
    const auto open = [&] {
      if (name == "photo")
        viewer_->openPhotoFolder();
      else
        viewer_->openVideoFolder();
    };

    UrlCatcher catcher;
    // File URLs go to the catcher, so opening the folder launches nothing and the URL can be
    // checked.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    {
      kytest::LogCapture log({spdlog::default_logger()});
      open();
      QCOMPARE(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(folder)}));
      QVERIFY(log.Contains(spdlog::level::info, ("Open " + name + " folder, " + folder).toStdString()));
    }
    QDesktopServices::unsetUrlHandler("file");
    {
      // The offscreen platform has no file manager to ask.
      kytest::LogCapture log({spdlog::default_logger()});
      open();
      // With no handler and no file manager, the open fails and logs an error naming the folder.
      QVERIFY(log.Contains(spdlog::level::err, ("Can't open " + name + " folder, " + folder).toStdString()));
    }
  }
};

KYVERO_VIEWER_TEST_MAIN(ReportsTest, QGuiApplication, "offscreen")
#include "reports_test.moc"
