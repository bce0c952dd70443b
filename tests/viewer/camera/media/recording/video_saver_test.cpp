/*
 * Tests VideoSaver on its own, with no camera slot. Each test calls setInit with a format, then
 * open(), feeds frames through writeFrame at times it sets on a clock it controls, and ends with
 * close() and release(). It then reads the AVI back and checks frame counts, codec, size,
 * duration, the exact packet bytes or the bar colours. The fed stamps decide which frames are
 * kept: frames closer than half a period are dropped, and a writer held back by the hook drops
 * frames once its queue is full. File size limits and full disks make writes, the encoder flush or
 * the trailer fail. Every frame fed must end up counted as either written or dropped.
 */
#include "camera/media/video_saver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "avi_reader.h"
#include "support/log_capture.h"
#include "recording_support.h"
#include "viewer/support/viewer_test_main.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// The clock time every feed starts from; init resets now_ to it before each test.
constexpr int64_t kStartNs = 5'000'000'000;

KxFormat recFormat(KX_IMAGE_FORMAT format, int width, int height, int rate = 30) {
  // Width, height and rate are narrowed to uint16_t, and the first field is 0.
  return KxFormat{0, static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint16_t>(rate), format};
}

// Integer division truncates: rate 30 gives 33,333,333 ns.
int64_t periodNs(int rate) { return 1'000'000'000 / rate; }

size_t countLines(const kytest::LogCapture& capture, const std::string& text) {
  size_t n = 0;
  // Counts every captured line containing the text, so a message logged twice counts as two.
  for (const std::string& line : capture.Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Holds the writer thread before each frame until released.
class WriterGate {
 public:
  // Closes the gate, so the writer's next pass blocks.
  void hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // open_ is set under the lock and waiters are woken after it is released. The wait predicate
  // rechecks open_, so a wake-up is not lost.
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Called from the writer hook before each frame. It returns at once while the gate is open and
  // blocks while it is held.
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // The gate starts open, so the writer runs freely until a test holds it.
  bool open_ = true;
};

}  // namespace

Q_DECLARE_METATYPE(KX_IMAGE_FORMAT)

class VideoSaverTest : public QObject {
  Q_OBJECT

 private:
  QString folder_;
  // Atomic because the saver reads it through the clock lambda while the test stores new times.
  std::atomic<int64_t> now_{kStartNs};
  std::unique_ptr<VideoSaver> saver_;

  // The saver's time is whatever now_ holds, so each test sets a frame's stamp by storing it just
  // before writeFrame.
  void useClock() { saver_->setClock([this] { return now_.load(); }); }

  // Feeds each frame at the clock time `at` gives for its index, once the writer has room.
  void feedAt(const std::vector<kytest::CapturedFrame>& frames, const std::function<int64_t(size_t)>& at) {
    for (size_t i = 0; i < frames.size(); ++i) {
      // Waits for room below kQueueFrames, so no frame is dropped for a full queue the way
      // fullQueueDropsNewFrames expects.
      QTRY_VERIFY_WITH_TIMEOUT(saver_->queuedFrames() < VideoSaver::kQueueFrames, 10000);
      // Each frame's stamp is stored just before it is handed over.
      now_ = at(i);
      // 0 means the saver took the frame.
      QCOMPARE(saver_->writeFrame(frames[i].buffer, static_cast<int64_t>(frames[i].size)), 0);
    }
  }

  // Feeds the frames one period apart.
  void feed(const std::vector<kytest::CapturedFrame>& frames, int rate) {
    // Example at rate 30: frame 3 is at kStartNs + 99,999,999 ns.
    feedAt(frames, [rate](size_t i) { return kStartNs + static_cast<int64_t>(i) * periodNs(rate); });
  }

  // close() must leave the writer stopped, and release() must leave the saver closed; each test
  // ends through here.
  void finish() {
    saver_->close();
    QVERIFY(!saver_->writerRunning());
    saver_->release();
    QVERIFY(!saver_->isOpen());
  }

 private slots:
  void init() {
    folder_ = QDir::current().absoluteFilePath("videos");
    QDir(folder_).removeRecursively();
    QVERIFY(QDir().mkpath(folder_));
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", folder_);
    // The clock is reset and a new saver made for each test, so counts and stamps start from zero.
    now_ = kStartNs;
    saver_ = std::make_unique<VideoSaver>();
    useClock();
  }

  void cleanup() { saver_.reset(); }

  void readsBackAsFed_data() {
    QTest::addColumn<KX_IMAGE_FORMAT>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("codec");
    QTest::newRow("MJPG 1920x1080") << KX_IMAGE_FORMAT_MJPG << 1920 << 1080 << "mjpeg";
    QTest::newRow("YUY2 640x480") << KX_IMAGE_FORMAT_YUY2 << 640 << 480 << "h264";
    QTest::newRow("UYVY 1280x720") << KX_IMAGE_FORMAT_UYVY << 1280 << 720 << "h264";
    QTest::newRow("NV12 1280x720") << KX_IMAGE_FORMAT_NV12 << 1280 << 720 << "h264";
  }
  void readsBackAsFed() {
    QFETCH(KX_IMAGE_FORMAT, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, codec);
    constexpr int kFrames = 24;
    constexpr int kRate = 30;
    const auto frames = kytest::simulatorFrames(format, width, height, kFrames);
    saver_->setInit(recFormat(format, width, height, kRate));
    kytest::LogCapture capture({spdlog::default_logger()});
    // open() returns 1 on success, and the writer is already running by then.
    QCOMPARE(saver_->open(), 1);
    QVERIFY(saver_->isOpen());
    QVERIFY(saver_->writerRunning());
    QVERIFY(capture.Contains(spdlog::level::info, "Initial the video format"));
    QVERIFY(capture.Contains(spdlog::level::info, "Create video file to " + folder_.toStdString()));
    // The file name is eight digits, three two-digit groups and three digits, joined by
    // underscores, ending in .avi.
    const QRegularExpression name(R"(^\d{8}_\d\d_\d\d_\d\d_\d{3}\.avi$)");
    QVERIFY2(name.match(QFileInfo(saver_->filePath()).fileName()).hasMatch(), qPrintable(saver_->filePath()));
    QCOMPARE(QFileInfo(saver_->filePath()).absolutePath(), folder_);

    feed(frames, kRate);
    finish();
    QCOMPARE(saver_->framesFed(), int64_t{kFrames});
    QCOMPARE(saver_->framesWritten(), int64_t{kFrames});
    QCOMPARE(saver_->framesDropped(), int64_t{0});

    const bool mjpg = format == KX_IMAGE_FORMAT_MJPG;
    std::vector<int64_t> numbers;
    // Decoded H.264 frames are converted to NV12 to read the frame number the simulator drew. An
    // unreadable number becomes -1, so the list comparison fails.
    const kysim::NativeMediaType nv12 = kytest::mediaType(KX_IMAGE_FORMAT_NV12, width, height);
    const kytest::AviContents avi =
        kytest::ReadAvi(saver_->filePath().toStdString(), mjpg, [&](const AVFrame& frame) {
          if (mjpg) return;
          const auto number = kysim::ReadFrameNumber(kytest::ToNv12(frame), nv12);
          numbers.push_back(number ? static_cast<int64_t>(*number) : -1);
        });
    QVERIFY(avi.opened);
    QCOMPARE(QString::fromStdString(avi.codec), codec);
    QCOMPARE(avi.width, width);
    QCOMPARE(avi.height, height);
    QCOMPARE(avi.packets, int64_t{kFrames});
    QCOMPARE(avi.frames, int64_t{kFrames});
    QCOMPARE(avi.decodeErrors, int64_t{0});
    // The file's rate is exactly the format's 30 fps.
    QCOMPARE(avi.frameRate, double(kRate));
    // 24 frames at 30 fps is 0.8 s.
    QVERIFY2(qAbs(avi.duration - double(kFrames) / kRate) < 1e-6, qPrintable(QString::number(avi.duration)));
    if (mjpg) {
      // Stream copy: the camera's own JPEGs, every one a key frame.
      QCOMPARE(avi.keyPackets, int64_t{kFrames});
      for (int i = 0; i < kFrames; ++i) {
        const auto& fed = frames[static_cast<size_t>(i)];
        QVERIFY2(avi.data[static_cast<size_t>(i)] == std::vector<uint8_t>(fed.buffer.get(), fed.buffer.get() + fed.size),
                 qPrintable(QString("packet %1").arg(i)));
      }
    } else {
      // The encoder's key flags: one key frame at the start of this short stream.
      QCOMPARE(avi.keyPackets, int64_t{1});
      std::vector<int64_t> expected(kFrames);
      for (int i = 0; i < kFrames; ++i) expected[static_cast<size_t>(i)] = i;
      // Every frame came back in order: the numbers are 0 to 23.
      QCOMPARE(numbers, expected);
    }
  }

  void bitRateByHeight_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bitRate");
    // Each row gives a height and its rate. The pairs 480/481, 720/721, 1200/1201 and 2700/2701
    // pin the edges between rates.
    QTest::newRow("480") << 480 << 2500000;
    QTest::newRow("481") << 481 << 4000000;
    QTest::newRow("720") << 720 << 4000000;
    QTest::newRow("721") << 721 << 8000000;
    QTest::newRow("1200") << 1200 << 8000000;
    QTest::newRow("1201") << 1201 << 15000000;
    QTest::newRow("2300") << 2300 << 15000000;
    QTest::newRow("2700") << 2700 << 20000000;
    QTest::newRow("2701") << 2701 << 30000000;
  }
  void bitRateByHeight() {
    QFETCH(int, height);
    QFETCH(int, bitRate);
    // The static table and the rate an opened saver uses must agree.
    QCOMPARE(VideoSaver::bitRateForHeight(height), bitRate);
    // Tall narrow frames: the height decides. H.264 needs even sizes; the
    // stream copy of MJPG takes any.
    saver_->setInit(recFormat(height % 2 == 0 ? KX_IMAGE_FORMAT_YUY2 : KX_IMAGE_FORMAT_MJPG, 64, height));
    QCOMPARE(saver_->open(), 1);
    QCOMPARE(saver_->bitRate(), bitRate);
    finish();
    // Even with no frames fed, the finished file opens.
    QVERIFY(kytest::ReadAvi(saver_->filePath().toStdString()).opened);
  }

  void openFailures_data() {
    QTest::addColumn<KX_IMAGE_FORMAT>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("folderMissing");
    QTest::addColumn<QString>("line");
    // A frame rate of 0 fails when the codec opens, for both the H.264 and the MJPG path. A
    // missing folder fails when the file opens.
    QTest::newRow("H.264, frame rate 0") << KX_IMAGE_FORMAT_YUY2 << 0 << false << "Failed to open codec, -22";
    QTest::newRow("MJPG, frame rate 0") << KX_IMAGE_FORMAT_MJPG << 0 << false << "Failed to open codec, -22";
    QTest::newRow("missing folder") << KX_IMAGE_FORMAT_MJPG << 30 << true << "Failed to open file, -2";
  }
  void openFailures() {
    QFETCH(KX_IMAGE_FORMAT, format);
    QFETCH(int, rate);
    QFETCH(bool, folderMissing);
    QFETCH(QString, line);
    if (folderMissing) QSettings("Quorlane", "KyveroViewer").setValue("videoPath", folder_ + "/missing");
    saver_->setInit(recFormat(format, 320, 240, rate));
    kytest::LogCapture capture({spdlog::default_logger()});
    // A failed open returns -1 and leaves neither the file nor the writer running.
    QCOMPARE(saver_->open(), -1);
    QVERIFY2(capture.Contains(spdlog::level::err, line.toStdString()), qPrintable(line));
    QVERIFY(!saver_->isOpen());
    QVERIFY(!saver_->writerRunning());
    const auto frame = kytest::simulatorFrame(format, 320, 240);
    // After a failed open, writeFrame refuses frames with -1.
    QCOMPARE(saver_->writeFrame(frame.buffer, static_cast<int64_t>(frame.size)), -1);
    // A later open with a sound format works.
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", folder_);
    saver_->setInit(recFormat(format, 320, 240, 30));
    QCOMPARE(saver_->open(), 1);
    finish();
  }

  void framesCloserThanHalfAPeriod_data() {
    QTest::addColumn<double>("gap");  // in periods
    QTest::addColumn<bool>("dropped");
    QTest::newRow("0.1 period") << 0.1 << true;
    QTest::newRow("0.49 period") << 0.49 << true;
    QTest::newRow("just over half a period") << 0.51 << false;
    QTest::newRow("one period") << 1.0 << false;
  }
  void framesCloserThanHalfAPeriod() {
    QFETCH(double, gap);
    QFETCH(bool, dropped);
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_MJPG, 160, 120, 3);
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_MJPG, 160, 120));
    QCOMPARE(saver_->open(), 1);
    kytest::LogCapture capture({spdlog::default_logger()});
    // The second frame sits gap × 33,333,333 ns after the first. At 0.49 that is about 16,333,333
    // ns, under half a period of 16,666,666, so it is dropped; at 0.51, about 17,000,000, it is
    // kept. The third frame is two periods in.
    const int64_t times[] = {kStartNs, kStartNs + static_cast<int64_t>(gap * periodNs(30)), kStartNs + 2 * periodNs(30)};
    for (size_t i = 0; i < 3; ++i) {
      now_ = times[i];
      QCOMPARE(saver_->writeFrame(frames[i].buffer, static_cast<int64_t>(frames[i].size)), 0);
    }
    finish();
    const std::string warning = "Drop frame: non monotonically increasing dts to muxer in stream";
    // The dts warning is logged only for the rows where a frame is dropped.
    QCOMPARE(capture.Contains(spdlog::level::warn, warning), dropped);
    QCOMPARE(saver_->framesDropped(), int64_t{dropped ? 1 : 0});
    QCOMPARE(saver_->framesWritten(), int64_t{dropped ? 2 : 3});
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString(), true);
    QCOMPARE(avi.frames, saver_->framesWritten());
    // The last packet is the third frame fed, so only the middle one was lost.
    QCOMPARE(avi.data.back(), std::vector<uint8_t>(frames[2].buffer.get(), frames[2].buffer.get() + frames[2].size));
  }

  // Stamps count from the first frame, so the camera's phase to the open
  // does not matter: near half a period, jitter of a fifth of a period
  // either way never puts two frames in one slot.
  void firstFrameIsTimeZero_data() {
    QTest::addColumn<double>("phase");  // of the first frame after the open, in periods
    QTest::newRow("0.45 period") << 0.45;
    QTest::newRow("0.5 period") << 0.5;
    QTest::newRow("0.55 period") << 0.55;
  }
  void firstFrameIsTimeZero() {
    QFETCH(double, phase);
    constexpr int kRate = 30;
    constexpr int kFrames = 40;
    // The worst neighbours included: +0.2 then -0.2, and the first frame late.
    const double jitter[] = {0.2, -0.2, 0.0, -0.2, 0.2, 0.1, -0.15, 0.2, -0.05, -0.2};
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_MJPG, 160, 120, kFrames);
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_MJPG, 160, 120, kRate));
    QCOMPARE(saver_->open(), 1);
    kytest::LogCapture capture({spdlog::default_logger()});
    feedAt(frames, [&](size_t i) {
      // Frame i arrives at phase + i + jitter periods. Example at phase 0.5: frame 0 at 0.7 and
      // frame 1 at 1.3, a gap of 0.6 periods, so both are kept.
      const double at = phase + double(i) + jitter[i % 10];
      return kStartNs + static_cast<int64_t>(at * double(periodNs(kRate)));
    });
    finish();
    QCOMPARE(saver_->framesDropped(), int64_t{0});
    QCOMPARE(saver_->framesWritten(), int64_t{kFrames});
    QVERIFY(!capture.Contains(spdlog::level::warn, "Drop frame: non monotonically increasing dts to muxer in stream"));
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString());
    QCOMPARE(avi.frames, int64_t{kFrames});
    // All 40 frames at 30 fps make 40/30 s.
    QVERIFY2(qAbs(avi.duration - double(kFrames) / kRate) < 1e-6, qPrintable(QString::number(avi.duration)));
  }

  // A format's rate reaches the saver as a whole number cut down (30000/1001
  // is 29): perfectly paced frames of the camera's real rate are all kept, at
  // that rate in the file; whole rates stay as they are.
  void everyFrameOfThePacedRateIsKept_data() {
    QTest::addColumn<int>("whole");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::newRow("29.97 as 29") << 29 << 30000 << 1001;
    QTest::newRow("59.94 as 59") << 59 << 60000 << 1001;
    QTest::newRow("23.976 as 23") << 23 << 24000 << 1001;
    QTest::newRow("14.985 as 14") << 14 << 15000 << 1001;
    QTest::newRow("7.5 as 7") << 7 << 15 << 2;
    // Whole rates are rows named by their number, with den 1.
    for (int rate : {5, 10, 15, 25, 30, 60}) QTest::addRow("%d", rate) << rate << rate << 1;
  }
  void everyFrameOfThePacedRateIsKept() {
    QFETCH(int, whole);
    QFETCH(int, num);
    QFETCH(int, den);
    // Enough for the coarsest old slot to have lost several (59.94 in slots of 1/59: one in 60).
    constexpr int kFrames = 240;
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_MJPG, 160, 120, kFrames);
    // The saver gets the cut-down whole rate, while the frames are paced at num/den.
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_MJPG, 160, 120, whole));
    QCOMPARE(saver_->open(), 1);
    kytest::LogCapture capture({spdlog::default_logger()});
    // The multiplication comes before the division, so the spacing is exact. Example at
    // 30000/1001: frame 1 is 1,000,000,000 × 1001 / 30000 = 33,366,666 ns in. At most 239 × 10⁹ ×
    // 1001, which fits in int64_t.
    feedAt(frames, [&](size_t i) { return kStartNs + static_cast<int64_t>(i) * 1'000'000'000 * den / num; });
    finish();
    QCOMPARE(saver_->framesDropped(), int64_t{0});
    QCOMPARE(saver_->framesWritten(), int64_t{kFrames});
    QVERIFY(!capture.Contains(spdlog::level::warn, "Drop frame: non monotonically increasing dts to muxer in stream"));
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString());
    QCOMPARE(avi.frames, int64_t{kFrames});
    QCOMPARE(avi.packets, int64_t{kFrames});
    // The file carries the camera's real rate num/den, not the whole number the saver was given.
    QVERIFY2(qAbs(avi.frameRate - double(num) / den) < 1e-9, qPrintable(QString::number(avi.frameRate, 'f', 6)));
    // Example: 240 frames at 30000/1001 give 240 × 1001 / 30000 = 8.008 s.
    const double seconds = double(kFrames) * den / num;
    QVERIFY2(qAbs(avi.duration - seconds) < 1e-6, qPrintable(QString::number(avi.duration)));
  }

  // Local time repeats (the autumn hour, a clock set back): a recording
  // never replaces a file of its name, it takes the photos' "-N" instead.
  void recordingsNamedAlikeAreAllKept() {
    const QDateTime moment(QDate(2026, 10, 25), QTime(2, 30, 0, 500));
    // A fixed name clock makes every open produce the same name stem.
    saver_->setNameClock([moment] { return moment; });
    const QString stem = folder_ + "/20261025_02_30_00_500";
    QFile other(stem + "-1.avi");  // not the viewer's
    QVERIFY(other.open(QIODevice::WriteOnly));
    QVERIFY(other.write("someone else's") > 0);
    other.close();

    // The first recording takes the plain name. "-1" is already taken by another file, so the
    // second recording skips to "-2" and the third takes "-3".
    const QStringList expected = {stem + ".avi", stem + "-2.avi", stem + "-3.avi"};
    for (int recording = 0; recording < expected.size(); ++recording) {
      // Each recording gets one frame more than the last, so the files can be told apart when read
      // back.
      const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_MJPG, 160, 120, 3 + recording);
      saver_->setInit(recFormat(KX_IMAGE_FORMAT_MJPG, 160, 120, 30));
      QCOMPARE(saver_->open(), 1);
      QCOMPARE(saver_->filePath(), expected[recording]);
      feed(frames, 30);
      finish();
    }
    // Each file holds its own recording: 3, 4 and 5 frames.
    for (int recording = 0; recording < expected.size(); ++recording) {
      const kytest::AviContents avi = kytest::ReadAvi(expected[recording].toStdString());
      QVERIFY2(avi.opened, qPrintable(expected[recording]));
      QCOMPARE(avi.frames, int64_t{3 + recording});
    }
    QVERIFY(other.open(QIODevice::ReadOnly));
    // The other file's contents are untouched.
    QCOMPARE(other.readAll(), QByteArray("someone else's"));
  }

  // A stream faster than its rate still loses the frames that share a slot.
  void streamAtTwiceItsRate() {
    constexpr int kRate = 30;
    constexpr int kFrames = 20;
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_MJPG, 160, 120, kFrames);
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_MJPG, 160, 120, kRate));
    QCOMPARE(saver_->open(), 1);
    kytest::LogCapture capture({spdlog::default_logger()});
    feedAt(frames, [](size_t i) {
      // Frames come half a period apart, starting 0.3 periods in: 0.3, 0.8, 1.3, 1.8 and so on.
      // Each pair is expected to keep only its first frame.
      return kStartNs + periodNs(kRate) * 3 / 10 + static_cast<int64_t>(i) * periodNs(kRate) / 2;
    });
    finish();
    QCOMPARE(saver_->framesDropped(), int64_t{kFrames / 2});
    QCOMPARE(saver_->framesWritten(), int64_t{kFrames / 2});
    QVERIFY(capture.Contains(spdlog::level::warn, "Drop frame: non monotonically increasing dts to muxer in stream"));
    // Every second frame is kept: the first of each slot.
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString(), true);
    QCOMPARE(avi.data.size(), size_t{kFrames / 2});
    for (size_t i = 0; i < avi.data.size(); ++i) {
      // The kept packets are frames 0, 2, 4 and so on, byte for byte.
      const auto& fed = frames[2 * i];
      QVERIFY2(avi.data[i] == std::vector<uint8_t>(fed.buffer.get(), fed.buffer.get() + fed.size),
               qPrintable(QString("packet %1").arg(i)));
    }
  }

  // Read back by a player that converts by the stream's flags, the bars are
  // the camera's: JPEGs full range (yuvj), H.264 flagged BT.601 video range.
  void recordingsShowTheBars_data() {
    QTest::addColumn<KX_IMAGE_FORMAT>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("MJPG 1920x1080") << KX_IMAGE_FORMAT_MJPG << 1920 << 1080;
    QTest::newRow("MJPG 640x480") << KX_IMAGE_FORMAT_MJPG << 640 << 480;
    QTest::newRow("YUY2 1920x1080") << KX_IMAGE_FORMAT_YUY2 << 1920 << 1080;
    QTest::newRow("NV12 640x480") << KX_IMAGE_FORMAT_NV12 << 640 << 480;
  }
  void recordingsShowTheBars() {
    QFETCH(KX_IMAGE_FORMAT, format);
    QFETCH(int, width);
    QFETCH(int, height);
    const auto frames = kytest::simulatorFrames(format, width, height, 3);
    saver_->setInit(recFormat(format, width, height));
    QCOMPARE(saver_->open(), 1);
    feed(frames, 30);
    finish();
    const bool mjpg = format == KX_IMAGE_FORMAT_MJPG;
    int checked = 0;
    // Each decoded frame is converted by its colour flags, and each of the eight bars is sampled
    // at three-eighths of the height.
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString(), false, [&](const AVFrame& frame) {
      if (!mjpg) {
        QCOMPARE(int(frame.colorspace), int(AVCOL_SPC_SMPTE170M));
        QCOMPARE(int(frame.color_range), int(AVCOL_RANGE_MPEG));
        // H.264 frames must also carry BT.601 primaries.
        QCOMPARE(int(frame.color_primaries), int(AVCOL_PRI_SMPTE170M));
      }
      const std::vector<uint8_t> rgb = kytest::ToRgbByFlags(frame);
      QCOMPARE(rgb.size(), size_t(width) * size_t(height) * 3);
      const int y = height * 3 / 8;
      for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * width / 16;
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        const QColor colour(p[0], p[1], p[2]);
        QVERIFY2(kytest::nearColour(colour, kytest::barColours()[size_t(bar)], 6),
                 qPrintable(QString("frame %1, bar %2 is %3").arg(checked).arg(bar).arg(colour.name())));
      }
      ++checked;
    });
    QCOMPARE(avi.frames, int64_t{3});
    // All three frames were decoded and checked.
    QCOMPARE(checked, 3);
  }

  void fullQueueDropsNewFrames() {
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_YUY2, 160, 120, 40);
    WriterGate gate;
    // The hook runs on the writer before each frame, so the gate can stop the writer while the
    // test keeps feeding.
    saver_->setWriterHook([&gate] { gate.pass(); });
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_YUY2, 160, 120));
    QCOMPARE(saver_->open(), 1);
    kytest::LogCapture capture({spdlog::default_logger()});
    // The gate is held only after open, so the open itself is not blocked.
    gate.hold();
    // 20 frames within a second, then 20 more two seconds later.
    for (size_t i = 0; i < frames.size(); ++i) {
      // Frames 0 to 19 are one period apart. Frames 20 to 39 come two seconds later, so stamp
      // spacing does not drop them.
      now_ = kStartNs + static_cast<int64_t>(i) * periodNs(30) + (i >= 20 ? 2'000'000'000 : 0);
      QCOMPARE(saver_->writeFrame(frames[i].buffer, static_cast<int64_t>(frames[i].size)), 0);
      // After the first batch, the writer is let through until the queue is empty and then held
      // again, so the second batch meets an empty queue and a blocked writer.
      if (i == 19) {
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(saver_->queuedFrames(), size_t{0}, 10000);
        gate.hold();
      }
    }
    gate.release();
    finish();
    QCOMPARE(saver_->framesFed(), int64_t{40});
    // Every frame fed is written or dropped.
    QCOMPARE(saver_->framesWritten() + saver_->framesDropped(), int64_t{40});
    // Each blocked phase takes the queue's frames and maybe the one the writer holds.
    QVERIFY2(saver_->framesWritten() >= 2 * int64_t{VideoSaver::kQueueFrames} &&
                 saver_->framesWritten() <= 2 * int64_t{VideoSaver::kQueueFrames + 1},
             qPrintable(QString::number(saver_->framesWritten())));
    // One "behind" line per blocked phase, not one per dropped frame.
    QCOMPARE(countLines(capture, "Drop frame: the video writer is behind"), size_t{2});
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString());
    QCOMPARE(avi.frames, saver_->framesWritten());
  }

  // A write the file refuses ends the recording, with a line for each failure.
  void failedFileWriteEndsRecording() {
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_MJPG, 640, 480, 40);
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_MJPG, 640, 480));
    QCOMPARE(saver_->open(), 1);
    kytest::LogCapture capture({spdlog::default_logger()});
    int result = 0;
    {
      // A 256 KiB file size limit holds only inside this block.
      const kytest::FileSizeLimit limit(256 * 1024);
      QVERIFY(limit.set());
      // Stops at the first frame that writeFrame refuses.
      for (size_t i = 0; i < frames.size() && result == 0; ++i) {
        now_ = kStartNs + static_cast<int64_t>(i) * periodNs(30);
        result = saver_->writeFrame(frames[i].buffer, static_cast<int64_t>(frames[i].size));
        // Let the writer see each frame before the next.
        QTRY_COMPARE_WITH_TIMEOUT(saver_->framesWritten() + saver_->framesDropped(), saver_->framesFed(), 10000);
      }
      QCOMPARE(result, -1);
      // Once a write has failed, writeFrame keeps refusing frames.
      QCOMPARE(saver_->writeFrame(frames[0].buffer, static_cast<int64_t>(frames[0].size)), -1);
      finish();
    }
    QVERIFY(capture.Contains(spdlog::level::err, "Failed to write frame, -27"));
    // A size limit is reported as a failed write, not as a full disk.
    QVERIFY(!capture.Contains("Record: No space left on device"));
    QCOMPARE(saver_->framesWritten() + saver_->framesDropped(), saver_->framesFed());
    const kytest::AviContents avi = kytest::ReadAvi(saver_->filePath().toStdString());
    QVERIFY(avi.opened);
    // The frames before the failure, and perhaps the start of the one that failed.
    QVERIFY2(avi.frames >= saver_->framesWritten() - 1 && avi.frames <= saver_->framesWritten() + 1,
             qPrintable(QString("%1 of %2").arg(avi.frames).arg(saver_->framesWritten())));
  }

  // The encoder's last packets and the trailer can fail too: logged, and counted as lost.
  void failuresWhileClosingAreCounted() {
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_YUY2, 320, 240, 16);
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_YUY2, 320, 240));
    QCOMPARE(saver_->open(), 1);
    feed(frames, 30);
    // Waits until every frame has left the queue, so the limit below only affects what close()
    // still writes.
    QTRY_COMPARE_WITH_TIMEOUT(saver_->queuedFrames(), size_t{0}, 10000);
    kytest::LogCapture capture({spdlog::default_logger()});
    {
      // Nothing more fits in the file.
      const kytest::FileSizeLimit limit(static_cast<rlim_t>(QFileInfo(saver_->filePath()).size()));
      QVERIFY(limit.set());
      finish();
    }
    QVERIFY(capture.Contains(spdlog::level::err, "Failed to write frame, -27"));
    QVERIFY(capture.Contains(spdlog::level::err, "Failed to write trailer, -27"));
    QVERIFY(saver_->framesDropped() > 0);
    // All 16 frames are counted, the lost ones as dropped.
    QCOMPARE(saver_->framesWritten() + saver_->framesDropped(), int64_t{16});
  }

  // A disk that fills while the file is finished: the no-space line, and the lost packets counted.
  void fullDiskWhileClosing() {
    const QString mountPoint = QDir::current().absoluteFilePath("small-disk");
    const kytest::SmallTmpfs disk(mountPoint);
    if (!disk.mounted()) QSKIP(qPrintable("cannot mount a 1 MiB tmpfs: " + QString::fromStdString(disk.error())));
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", mountPoint);
    const auto frames = kytest::simulatorFrames(KX_IMAGE_FORMAT_NV12, 320, 240, 16);
    saver_->setInit(recFormat(KX_IMAGE_FORMAT_NV12, 320, 240));
    QCOMPARE(saver_->open(), 1);
    feed(frames, 30);
    QTRY_COMPARE_WITH_TIMEOUT(saver_->queuedFrames(), size_t{0}, 10000);
    // Fill what is left of the disk.
    QFile filler(mountPoint + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Writes blocks until a write or flush fails, which leaves no free space on the tmpfs.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    kytest::LogCapture capture({spdlog::default_logger()});
    finish();
    QVERIFY(capture.Contains(spdlog::level::err, "Record: No space left on device"));
    QVERIFY(saver_->framesDropped() > 0);
    QCOMPARE(saver_->framesWritten() + saver_->framesDropped(), int64_t{16});
    // A new file on the full disk cannot even take its header.
    capture.Clear();
    // The saver is reused after finish(). On the full disk, open() fails at the header.
    QCOMPARE(saver_->open(), -1);
    QVERIFY(capture.Contains(spdlog::level::err, "Failed to write header, -28"));
  }
};

// Runs the tests under a QCoreApplication with no platform argument.
KYVERO_VIEWER_TEST_MAIN(VideoSaverTest, QCoreApplication, nullptr)

#include "video_saver_test.moc"
