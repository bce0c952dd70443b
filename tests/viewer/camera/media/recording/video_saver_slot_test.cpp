// Recordings through real viewer slots streaming simulated cameras: every way
// a recording ends leaves a finished file; full disks and refused writes end
// the recording with a report while streaming goes on.
#include <spdlog/spdlog.h>

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>

#include "app/kyvero_viewer.h"
#include "avi_reader.h"
#include "camera/slot/camera.h"
#include "recording_support.h"
#include "simulator/simulated_system.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/read_only_folder.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using kysim::CameraKind;

// The seven ways a recording can end that everyEndingFinishesTheFile runs as data rows; each value
// picks one branch of that test's switch.
enum class Ending { StopTakeVideo, CameraStop, CameraClose, SetFormat, Unplug, DestroySlot, DestroyController };

// Reads steady_clock as nanoseconds. Both the saver's clock in watchStamps and the wall-time span
// of a recording use it, so stamps and wall times share one base and can be compared directly.
int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "[i] Video file finished: W frames written, D frames dropped" -> W, D.
bool summary(const kytest::LogCapture& capture, int slot, int64_t& written, int64_t& dropped) {
  // The whole line must match, with the slot number placed inside the brackets, so a summary from
  // another slot or a line with extra text is not taken. The first matching line wins.
  const QRegularExpression line(QString(R"(^\[%1\] Video file finished: (\d+) frames written, (\d+) frames dropped$)").arg(slot));
  for (const std::string& text : capture.Lines()) {
    const auto match = line.match(QString::fromStdString(text));
    if (match.hasMatch()) {
      written = match.captured(1).toLongLong();
      dropped = match.captured(2).toLongLong();
      return true;
    }
  }
  // No captured line matched. written and dropped are left as the caller set them.
  return false;
}

// Lists only regular files named *.avi, sorted by name; the tests use it to count how many
// recordings reached the folder.
QStringList videos(const QString& folder) { return QDir(folder).entryList({"*.avi"}, QDir::Files, QDir::Name); }

}  // namespace

// Registering the enums as metatypes lets addColumn and QFETCH carry them as data-row columns.
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(KX_IMAGE_FORMAT)

class VideoSaverSlotTest : public QObject {
  Q_OBJECT

 private:
  // The absolute path of "videos" under the current directory. init empties it, recreates it and
  // stores it as the videoPath setting, so each test starts with no files.
  QString folder_;
  // When this is set, camera_ points at the viewer's slot 0, and stream and takeVideo go through
  // the viewer.
  std::unique_ptr<KyveroViewer> viewer_;  // only for the controller's own cases
  // Slot 2, owned by the test. It is reset before useController, so only one of this and viewer_
  // holds the slot camera_ points to.
  std::unique_ptr<Camera> ownCamera_;
  // Not owning. It is set to null once its owner is destroyed, and saver() must not be called
  // after that.
  Camera* camera_ = nullptr;
  // The plugged simulated camera, kept so the Unplug ending can pull it out.
  std::shared_ptr<kysim::CameraDevice> device_;
  // Atomic so the clock lambda installed by watchStamps and the test's reads need no lock.
  std::atomic<int64_t> firstStamp_{0};
  std::atomic<int64_t> lastStamp_{0};

  // Plugs a generic camera listing the given types and streams its first one in the slot.
  void stream(std::vector<kysim::NativeMediaType> types) {
    // Media types are set on the device before the slot opens it, so the first listed type is the
    // one the slot streams.
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::Generic);
    device_->SetMediaTypes(std::move(types));
    // The viewer's overload takes the slot index first; both calls pick device 0 with profile -1.
    if (viewer_)
      viewer_->setDeviceWithProfile(0, 0, -1);
    else
      camera_->setDeviceWithProfile(0, -1);
    // Waits up to 20 s for the slot to report streaming before any recording starts.
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
  }

  // The real clock, noting the recording's first and last stamps.
  void watchStamps() {
    // Both stamps are zeroed before the clock is installed, so a previous recording's values
    // cannot carry over.
    firstStamp_ = 0;
    lastStamp_ = 0;
    camera_->captureThread()->videoSaver()->setClock([this] {
      const int64_t now = steadyNs();
      int64_t unset = 0;
      // The exchange succeeds only while firstStamp_ is still 0, so only the first call sets it.
      // lastStamp_ is overwritten on every call and ends as the last stamp handed out.
      firstStamp_.compare_exchange_strong(unset, now);
      lastStamp_ = now;
      return now;
    });
  }

  // Goes through camera_ on each call, so it is valid only while the slot still exists.
  VideoSaver* saver() { return camera_->captureThread()->videoSaver(); }

  // Builds a viewer and takes its slot 0. The same 300 ms read timeout as init's own slot is
  // applied.
  void useController() {
    viewer_ = std::make_unique<KyveroViewer>();
    camera_ = viewer_->camera(0, "test");
    camera_->captureThread()->setReadTimeoutMs(300);
  }

 private slots:
  // Writes the camera configuration once for all tests; every test fails if this fails.
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void init() {
    // Fresh simulator state and cleared settings come first, so the videoPath set below is the
    // only stored value.
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    folder_ = QDir::current().absoluteFilePath("videos");
    // Emptying the folder makes videos() count only this test's recordings.
    QDir(folder_).removeRecursively();
    QVERIFY(QDir().mkpath(folder_));
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", folder_);
    // Every test starts on a test-owned slot numbered 2. Tests that need the viewer replace it
    // through useController.
    ownCamera_ = std::make_unique<Camera>(2);
    camera_ = ownCamera_.get();
    camera_->captureThread()->setReadTimeoutMs(300);
  }

  // The slots are destroyed before the device and the simulator are reset, so no slot is left
  // holding a device that has gone away.
  void cleanup() {
    ownCamera_.reset();
    viewer_.reset();
    camera_ = nullptr;
    device_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  void everyEndingFinishesTheFile_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("stopTakeVideo") << Ending::StopTakeVideo;
    QTest::newRow("setCameraStop") << Ending::CameraStop;
    QTest::newRow("setCameraClose") << Ending::CameraClose;
    QTest::newRow("clickSetFormat") << Ending::SetFormat;
    QTest::newRow("unplugged") << Ending::Unplug;
    QTest::newRow("slot destroyed") << Ending::DestroySlot;
    QTest::newRow("controller destroyed as main does") << Ending::DestroyController;
  }
  // For every ending, expects one finished AVI holding all kept frames up to the end, with flush
  // and summary lines logged and no recordBroke.
  void everyEndingFinishesTheFile() {
    QFETCH(Ending, ending);
    constexpr int kRate = 30;
    // Destroying the controller needs the viewer-owned slot 0, so the test's own slot 2 is dropped
    // first.
    if (ending == Ending::DestroyController) {
      ownCamera_.reset();
      useController();
    }
    // The slot number appears in the "[n]" prefix of the log lines checked below.
    const int slot = ending == Ending::DestroyController ? 0 : 2;
    // The second, smaller format is the one clickSetFormat(0, 1) switches to. The file must still
    // be 320 wide, because it was recorded in the first format.
    stream({kytest::mediaType(KX_IMAGE_FORMAT_YUY2, 320, 240, kRate),
            kytest::mediaType(KX_IMAGE_FORMAT_YUY2, 160, 120, kRate)});
    watchStamps();
    // Must stay at zero: none of these endings counts as a broken recording.
    QSignalSpy broke(camera_, &Camera::recordBroke);
    kytest::LogCapture capture({spdlog::default_logger()});

    // The span from before takeVideo until twelve frames are kept is the least wall time the
    // recording covers; the decoded duration must reach at least half of it.
    const int64_t wallStart = steadyNs();
    if (viewer_)
      viewer_->takeVideo();
    else
      camera_->takeVideo();
    // Recording has begun by the time takeVideo returns; only later frames are waited for.
    QVERIFY(camera_->captureThread()->isRecording());
    QVERIFY(capture.Contains(spdlog::level::info, "Start push frame to video file"));
    // Taken now, because for the destroying endings the saver is gone before the file is read.
    const QString path = saver()->filePath();
    // Frames that arrive together share a stamp and are dropped: wait for twelve kept.
    QTRY_VERIFY_WITH_TIMEOUT(saver()->framesFed() - saver()->framesDropped() >= 12, 20000);
    const int64_t wallEnd = steadyNs();

    switch (ending) {
      case Ending::StopTakeVideo:
        camera_->stopTakeVideo();
        // Stopping the recording alone leaves the capture thread running.
        QTRY_VERIFY_WITH_TIMEOUT(!saver()->isOpen(), 20000);
        QVERIFY(camera_->captureThread()->isRunning());
        break;
      case Ending::CameraStop:
        camera_->setCameraStop();
        camera_->waitForTasks();
        break;
      case Ending::CameraClose:
        camera_->setCameraClose();
        camera_->waitForTasks();
        break;
      case Ending::SetFormat:
        camera_->clickSetFormat(0, 1);
        camera_->waitForTasks();
        QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
        QVERIFY(!camera_->captureThread()->isRecording());
        break;
      case Ending::Unplug:
        QVERIFY(kysim::SimulatedSystem::Instance().UnplugCamera(device_));
        QTRY_VERIFY_WITH_TIMEOUT(!camera_->captureThread()->isRunning(), 20000);
        break;
      case Ending::DestroySlot:
        // The slot is told the application is closing, then destroyed. camera_ is set to null so
        // the checks below skip saver().
        camera_->onApplicationClosed();
        ownCamera_.reset();
        camera_ = nullptr;
        break;
      case Ending::DestroyController:
        viewer_.reset();
        camera_ = nullptr;
        break;
    }
    // Only a surviving slot still has a saver to inspect.
    if (camera_ != nullptr) {
      QVERIFY(!saver()->isOpen());
      QVERIFY(!saver()->writerRunning());
    }
    // The flush line and the summary must be logged whichever way the recording ended.
    QVERIFY(capture.Contains(spdlog::level::info, QString("[%1] Flush video file").arg(slot).toStdString()));
    int64_t written = 0;
    int64_t dropped = 0;
    QVERIFY(summary(capture, slot, written, dropped));
    QVERIFY(written >= 12);
    QCOMPARE(broke.count(), 0);

    QCOMPARE(videos(folder_).size(), 1);
    const kytest::AviContents avi = kytest::ReadAvi(path.toStdString());
    QVERIFY(avi.opened);
    QCOMPARE(avi.codec, std::string("h264"));
    QCOMPARE(avi.width, 320);
    // The decoded frames must equal the count the summary reports as written.
    QCOMPARE(avi.frames, written);
    // Up to the last frame's end: nothing of the recording's tail was lost.
    const double recorded = double(lastStamp_ - firstStamp_) / 1e9 + 1.0 / kRate;
    // Allows two periods either way. Example: stamps 0.40 s apart give 0.40 + 1/30 ≈ 0.433 s, so
    // the decoded duration must lie within about 0.367 to 0.500 s.
    QVERIFY2(qAbs(avi.duration - recorded) <= 2.0 / kRate,
             qPrintable(QString("decoded %1 s, recorded %2 s").arg(avi.duration).arg(recorded)));
    QVERIFY(avi.duration >= 0.5 * double(wallEnd - wallStart) / 1e9);
  }

  // Recordings started and stopped in quick succession while streaming; each file complete.
  void startAndStopRepeated() {
    // A single MJPG format at 30 fps streams for all four recordings.
    stream({kytest::mediaType(KX_IMAGE_FORMAT_MJPG, 320, 240, 30)});
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy broke(camera_, &Camera::recordBroke);
    constexpr int kRecordings = 4;
    // Each pass starts a recording, waits for three kept frames and stops it. Odd passes wait for
    // the file to close. Even passes go straight on, so a stop and the next start can overlap.
    for (int i = 0; i < kRecordings; ++i) {
      camera_->takeVideo();
      QTRY_VERIFY_WITH_TIMEOUT(saver()->framesFed() - saver()->framesDropped() >= 3, 20000);
      // Sometimes the next start finishes the stopped file before the loop does.
      camera_->stopTakeVideo();
      if (i % 2 == 1) QTRY_VERIFY_WITH_TIMEOUT(!saver()->isOpen(), 20000);
      QTest::qWait(5);
    }
    // The last recording must be closed before files are counted.
    QTRY_VERIFY_WITH_TIMEOUT(!saver()->isOpen(), 20000);
    QCOMPARE(broke.count(), 0);
    const QStringList files = videos(folder_);
    // One file per recording: the overlapping stops and starts must not merge or lose files.
    QCOMPARE(files.size(), kRecordings);
    for (const QString& file : files) {
      const kytest::AviContents avi = kytest::ReadAvi((folder_ + "/" + file).toStdString());
      QVERIFY2(avi.opened && avi.frames >= 3, qPrintable(file));
    }
    size_t summaries = 0;
    // Counts every summary line; there must be one per recording.
    for (const std::string& line : capture.Lines()) summaries += line.find("Video file finished") != std::string::npos;
    QCOMPARE(summaries, size_t{kRecordings});
  }

  // A slot's recordings read back as a player reads them, converted by the
  // stream's flags: the camera's 75 % bars, MJPG stream-copied (full-range
  // JPEGs), H.264 flagged BT.601 video range.
  void recordingsShowTheBars_data() {
    QTest::addColumn<KX_IMAGE_FORMAT>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("MJPG 1280x720") << KX_IMAGE_FORMAT_MJPG << 1280 << 720;
    QTest::newRow("YUY2 1280x720") << KX_IMAGE_FORMAT_YUY2 << 1280 << 720;
    QTest::newRow("NV12 640x480") << KX_IMAGE_FORMAT_NV12 << 640 << 480;
  }
  void recordingsShowTheBars() {
    QFETCH(KX_IMAGE_FORMAT, format);
    QFETCH(int, width);
    QFETCH(int, height);
    stream({kytest::mediaType(format, width, height, 30)});
    camera_->takeVideo();
    QVERIFY(camera_->captureThread()->isRecording());
    const QString path = saver()->filePath();
    QTRY_VERIFY_WITH_TIMEOUT(saver()->framesFed() - saver()->framesDropped() >= 4, 20000);
    camera_->stopTakeVideo();
    QTRY_VERIFY_WITH_TIMEOUT(!saver()->isOpen(), 20000);

    int frames = 0;
    // Decodes every frame and hands it to the callback. The checks inside count each decoded
    // frame.
    const kytest::AviContents avi = kytest::ReadAvi(path.toStdString(), false, [&](const AVFrame& frame) {
      ++frames;
      // MJPG is stream-copied, so its JPEGs carry no BT.601 video-range flags to check.
      if (format != KX_IMAGE_FORMAT_MJPG) {
        QCOMPARE(int(frame.colorspace), int(AVCOL_SPC_SMPTE170M));
        QCOMPARE(int(frame.color_range), int(AVCOL_RANGE_MPEG));
      }
      const std::vector<uint8_t> rgb = kytest::ToRgbByFlags(frame);
      // The conversion yields three bytes per pixel for the whole frame.
      QCOMPARE(rgb.size(), size_t(width) * size_t(height) * 3);
      const int y = height * 3 / 8;  // below the number, above the square
      for (int bar = 0; bar < 8; ++bar) {
        // The centre of each of eight equal bars. For width 1280, bar 3 is at 7 × 1280 / 16 = 560.
        const int x = (2 * bar + 1) * width / 16;
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        const QColor colour(p[0], p[1], p[2]);
        // Each channel may differ from the bar colour by the tolerance of 6 that nearColour is
        // given.
        QVERIFY2(kytest::nearColour(colour, kytest::barColours()[size_t(bar)], 6),
                 qPrintable(QString("frame %1, bar %2 is %3").arg(frames).arg(bar).arg(colour.name())));
      }
    });
    QVERIFY(avi.opened);
    QVERIFY(avi.frames >= 4);
    // Every decoded frame went through the callback, so the bar check covered all of them.
    QCOMPARE(int64_t{frames}, avi.frames);
  }

  void fullDiskEndsTheRecording() {
    const QString mountPoint = QDir::current().absoluteFilePath("small-disk");
    // The recording goes to a small tmpfs. The test is skipped where one cannot be mounted.
    const kytest::SmallTmpfs disk(mountPoint);
    if (!disk.mounted()) QSKIP(qPrintable("cannot mount a 1 MiB tmpfs: " + QString::fromStdString(disk.error())));
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", mountPoint);
    // MJPG 1280x720 at 60 fps fills the small disk within the 20 s wait.
    stream({kytest::mediaType(KX_IMAGE_FORMAT_MJPG, 1280, 720, 60)});
    QSignalSpy broke(camera_, &Camera::recordBroke);
    QSignalSpy alert(camera_, &Camera::alert);
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->takeVideo();
    const QString path = saver()->filePath();
    // The full disk reports a broken recording exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(broke.count(), 1, 20000);
    QVERIFY(capture.Contains(spdlog::level::err, "Record: No space left on device"));
    QCOMPARE(alert.count(), 0);  // a recording the disk ends is kept, not refused
    QTRY_VERIFY_WITH_TIMEOUT(!saver()->isOpen(), 20000);
    QVERIFY(!camera_->captureThread()->isRecording());
    // Streaming goes on.
    const double fps = camera_->fps();
    QTest::qWait(300);
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
    QVERIFY(camera_->captureThread()->isRunning());
    QVERIFY(camera_->fps() != fps);
    // No second report came while streaming went on.
    QCOMPARE(broke.count(), 1);
    // What reached the disk still plays.
    const kytest::AviContents avi = kytest::ReadAvi(path.toStdString());
    QVERIFY(avi.opened);
    QCOMPARE(avi.codec, std::string("mjpeg"));
    QVERIFY2(avi.frames > 0, qPrintable(QString::number(avi.frames)));

    // A new recording on the full disk is refused at once.
    capture.Clear();
    camera_->takeVideo();
    QTRY_COMPARE_WITH_TIMEOUT(broke.count(), 2, 20000);
    QVERIFY(!camera_->captureThread()->isRecording());
    // The header cannot be written, so no "Start push" line follows.
    QVERIFY(capture.Contains(spdlog::level::err, "Failed to write header, -28"));
    QVERIFY(!capture.Contains("Start push frame to video file"));
    // The slot is closed while the tmpfs still exists; disk is destroyed only at the end of the
    // function.
    camera_->setCameraClose();
    camera_->waitForTasks();
  }

  void fileSizeLimitEndsTheRecording() {
    stream({kytest::mediaType(KX_IMAGE_FORMAT_MJPG, 640, 480, 30)});
    QSignalSpy broke(camera_, &Camera::recordBroke);
    kytest::LogCapture capture({spdlog::default_logger()});
    {
      // The file size limit holds only inside this block, while the recording runs into it.
      const kytest::FileSizeLimit limit(200 * 1024);
      QVERIFY(limit.set());
      camera_->takeVideo();
      QTRY_COMPARE_WITH_TIMEOUT(broke.count(), 1, 20000);
      QTRY_VERIFY_WITH_TIMEOUT(!saver()->isOpen(), 20000);
    }
    // The refused write shows up in the log with its own error code.
    QVERIFY(capture.Contains(spdlog::level::err, "Failed to write frame, -27"));
    int64_t written = 0;
    int64_t dropped = 0;
    QVERIFY(summary(capture, 2, written, dropped));
    // The frame that hit the limit counts as dropped, and every frame fed is either written or
    // dropped.
    QVERIFY(dropped >= 1);
    QCOMPARE(saver()->framesFed(), written + dropped);
    // Hitting the limit ends only the recording; the slot is still streaming.
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
  }

  void folderMissing_data() {
    QTest::addColumn<QString>("setting");
    QTest::newRow("folder gone") << "gone";
    QTest::newRow("not configured") << "";
  }
  void folderMissing() {
    QFETCH(QString, setting);
    // An empty setting stays an empty QString. Otherwise the path is a folder under the current
    // directory that init never creates.
    const QString path = setting.isEmpty() ? QString() : QDir::current().absoluteFilePath(setting);
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", path);
    useController();
    QSignalSpy alert(camera_, &Camera::alert);
    QSignalSpy broke(viewer_.get(), &KyveroViewer::recordBroke);
    viewer_->takeVideo();
    // The alert comes out during takeVideo, before it returns, so it is counted with no wait.
    QCOMPARE(alert.count(), 1);
    QCOMPARE(alert.at(0).at(0).toString(), "Folder not found: " + path);
    QCOMPARE(alert.at(0).at(1).toString(), QString("Please configure in the Tools > File > Options > Video."));
    // The focused slot's report reaches the pages through the controller.
    QTRY_COMPARE_WITH_TIMEOUT(broke.count(), 1, 5000);
    // The refused recording leaves nothing recording.
    QVERIFY(!camera_->captureThread()->isRecording());
    // Encoding is still reported as supported after the refusal.
    QVERIFY(viewer_->getIsSupportEncode());
  }

  // A recording whose file the folder does not take is refused with an alert
  // naming the folder, as a missing folder is; streaming goes on.
  void unwritableFolderRefusesTheRecording_data() {
    QTest::addColumn<QString>("folderState");
    QTest::addColumn<QString>("logged");
    QTest::newRow("read-only folder") << "read-only" << "Failed to open file, ";
    QTest::newRow("full disk") << "full" << "Failed to write header, -28";
  }
  void unwritableFolderRefusesTheRecording() {
    QFETCH(QString, folderState);
    QFETCH(QString, logged);
    const QString folder = QDir::current().absoluteFilePath("unwritable " + folderState);
    // Only the helper for the row's folder state is made. The test is skipped with its reason if
    // that state cannot be set up.
    std::unique_ptr<kytest::ReadOnlyFolder> readOnly;
    std::unique_ptr<kytest::FullDisk> full;
    if (folderState == "read-only") {
      readOnly = std::make_unique<kytest::ReadOnlyFolder>(folder.toStdString());
      if (!readOnly->ReadOnly()) QSKIP(readOnly->Reason().c_str());
    } else {
      full = std::make_unique<kytest::FullDisk>(folder.toStdString());
      if (!full->Mounted()) QSKIP(full->Reason().c_str());
    }
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", folder);
    useController();
    stream({kytest::mediaType(KX_IMAGE_FORMAT_MJPG, 320, 240, 30)});
    // This time the alert is watched on the controller, not on the slot.
    QSignalSpy alert(viewer_.get(), &KyveroViewer::alert);
    QSignalSpy broke(viewer_.get(), &KyveroViewer::recordBroke);
    kytest::LogCapture capture({spdlog::default_logger()});
    viewer_->takeVideo();
    QVERIFY(!camera_->captureThread()->isRecording());
    QTRY_COMPARE_WITH_TIMEOUT(broke.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(alert.count(), 1, 5000);
    // The alert names the folder that refused the file.
    QCOMPARE(alert.at(0).at(0).toString(), "Can't save video to " + folder);
    QVERIFY2(alert.at(0).at(1).toString().contains("Tools > File > Options > Video"),
             qPrintable(alert.at(0).at(1).toString()));
    // The row's expected error line tells the two causes apart in the log.
    QVERIFY(capture.Contains(spdlog::level::err, logged.toStdString()));
    QVERIFY(!saver()->isOpen());
    // The refusal ends only the recording; streaming goes on.
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
    QVERIFY(camera_->captureThread()->isRunning());
    viewer_.reset();  // before the folder
    camera_ = nullptr;
  }

  // A paused slot has no capture run to write or finish a file.
  void notStreamingIsRefused() {
    // stream() is not called, so the slot never streams before takeVideo.
    QSignalSpy broke(camera_, &Camera::recordBroke);
    camera_->takeVideo();
    QTRY_COMPARE_WITH_TIMEOUT(broke.count(), 1, 5000);
    QVERIFY(!saver()->isOpen());
    // The refusal leaves no file in the folder.
    QVERIFY(videos(folder_).isEmpty());
  }
};

// Runs the tests under a QGuiApplication on the offscreen platform.
KYVERO_VIEWER_TEST_MAIN(VideoSaverSlotTest, QGuiApplication, "offscreen")

#include "video_saver_slot_test.moc"
