/*
 * Tests Logger, which on construction creates the log folder and installs "kyveroviewer_logger" as
 * spdlog's default logger, with a console sink, a rotating file sink and a pane sink. The pane
 * sink hands each line to the sendLogger signal, delivered on the GUI thread. Each case points
 * XDG_DATA_HOME at a folder of its own, so logs and rotated files never carry over between cases.
 * The cases check the file line format, rotation, the pane pattern and level, cross-thread
 * delivery, a blocked log folder, and the sinks left behind after the Logger is destroyed.
 */
#include "app/logger.h"

#include <spdlog/sinks/qt_sinks.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "viewer/support/viewer_test_main.h"

namespace {

QString logFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Log"; }

// Returns an empty string when the file cannot be opened, so a match or contains check simply
// fails.
QString readLog(const QString& name = "kyveroviewer.log") {
  QFile file(logFolder() + "/" + name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Sends standard output to /dev/null for the life of the object (the console sink is loud).
class QuietStdout {
 public:
  // Flushes first so buffered output still goes to the real stdout. Then dup keeps a copy of
  // descriptor 1, and dup2 points descriptor 1 at /dev/null.
  QuietStdout() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  // Flushes what went to /dev/null, then puts the saved descriptor back on 1 and closes the copy.
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

class LoggerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Each case gets an application data folder of its own.
    static int round = 0;
    const QString data = QDir::current().absoluteFilePath(QString("data%1").arg(++round));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  }

  void createsTheLogFolderAndBecomesTheDefaultLogger() {
    Logger logger;
    QVERIFY(QDir(logFolder()).exists());
    auto current = spdlog::default_logger();
    QCOMPARE(QString::fromStdString(current->name()), QString("kyveroviewer_logger"));
    QCOMPARE(spdlog::get("kyveroviewer_logger"), current);
    // Three sinks: console, file and pane.
    QCOMPARE(current->sinks().size(), size_t(3));
  }

  void warningReachesTheFileAtOnceWithTheThreadId() {
    Logger logger;
    spdlog::warn("disk almost full");
    // The file is read with no flush in between, so the warning must already be on disk.
    const QString text = readLog();
    static const QRegularExpression line(
        R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[warning\] \[thread \d+\] disk almost full$)",
        QRegularExpression::MultilineOption);
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
  }

  void rotationKeepsThreeFiles() {
    Logger logger;
    {
      QuietStdout quiet;
      const std::string filler(1000, 'x');
      // 7000 lines of about 1 KB each exceed three files of 2097152 bytes. Older lines are
      // dropped, while the last line stays in the current file.
      for (int i = 0; i < 7000; ++i) spdlog::info("{} {}", i, filler);  // about 7 MB
      spdlog::default_logger()->flush();
    }
    QStringList files = QDir(logFolder()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, QStringList({"kyveroviewer.1.log", "kyveroviewer.2.log", "kyveroviewer.log"}));
    for (const QString& name : files) QVERIFY(QFileInfo(logFolder() + "/" + name).size() <= 2097152);
    QVERIFY(readLog().contains("6999 x"));
  }

  void paneLinesCarryThePanePattern() {
    Logger logger;
    QSignalSpy spy(&logger, &Logger::sendLogger);
    spdlog::info("pane line {}", 7);
    spdlog::debug("below the level");
    // The debug line is below the logger's level, and the info line arrives synchronously because
    // it was logged on the GUI thread.
    QCOMPARE(spy.count(), 1);  // delivered at once on the GUI thread
    const QString line = spy.at(0).at(0).toString();
    static const QRegularExpression pattern(R"(^\[\d\d:\d\d:\d\d\] \[info\] pane line 7$)");
    QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
    QVERIFY(!line.contains("[thread"));
  }

  void lineFromAnotherThreadArrivesOnTheGuiThread() {
    Logger logger;
    QThread* receivedOn = nullptr;
    QString received;
    connect(&logger, &Logger::sendLogger, this, [&](const QString& line) {
      receivedOn = QThread::currentThread();
      received = line;
    });
    std::thread worker([] { spdlog::error("from a worker"); });
    worker.join();
    // The worker has joined, but no event has been processed yet, so the queued slot has not run.
    QCOMPARE(receivedOn, nullptr);  // queued, not delivered on the worker
    QTRY_VERIFY(received.endsWith("[error] from a worker"));
    QCOMPARE(receivedOn, QCoreApplication::instance()->thread());
  }

  void logFolderThatIsAFileDoesNotStopLogging() {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(dataFolder));
    QFile blocker(dataFolder + "/Log");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Logger logger;
    QSignalSpy spy(&logger, &Logger::sendLogger);
    spdlog::warn("still logging");
    QCOMPARE(spy.count(), 1);
    // With a file named Log blocking the folder, the file sink is left out and only the console
    // and pane sinks remain.
    QCOMPARE(spdlog::default_logger()->sinks().size(), size_t(2));  // console and pane
    QVERIFY(QFileInfo(dataFolder + "/Log").isFile());
  }

  void destroyedLoggerLeavesConsoleAndFile() {
    {
      Logger logger;
      spdlog::info("before");
    }
    // Must not reach the destroyed object; still goes to the file.
    spdlog::warn("after the logger");
    auto current = spdlog::default_logger();
    QCOMPARE(QString::fromStdString(current->name()), QString("kyveroviewer_logger"));
    // After destruction the pane sink is removed, leaving only console and file.
    QCOMPARE(current->sinks().size(), size_t(2));
    for (const auto& sink : current->sinks())
      QVERIFY(!std::dynamic_pointer_cast<spdlog::sinks::qt_sink_mt>(sink));
    QVERIFY(readLog().contains("[warning] [thread"));
    QVERIFY(readLog().contains("after the logger"));
  }
};

KYVERO_VIEWER_TEST_MAIN(LoggerTest, QApplication, "offscreen")

#include "logger_test.moc"
