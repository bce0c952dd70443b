#include "camera/slot/camera_capture_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QVideoSink>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/media/camera_frame_renderer.h"
#include "camera/media/focus_measure.h"
#include "camera/media/photo_press.h"
#include "camera/media/photo_saver_thread.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/simulated_system.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

namespace {

using kysim::CameraConfig;
using kysim::CameraKind;
using kysim::ReadOutcome;

// Holds the video writer before each frame until opened; shared with the
// writer's hook, so it outlives a test that ends early.
class WriterGate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Receives the thread's signals on the test thread, as the slot does.
class Recorder : public QObject {
  Q_OBJECT

 public:
  struct Stamp {
    bool status;
    float timestamp;
    uint8_t frameCount;
  };
  std::vector<utils::KY_CAM_STATUS> statuses;
  std::vector<Stamp> stamps;
  QStringList photosNotWritten;
  int inits = 0;

  int count(utils::KY_CAM_STATUS status) const { return int(std::count(statuses.begin(), statuses.end(), status)); }

 public slots:
  void onInit() { ++inits; }
  void onStatus(utils::KY_CAM_STATUS status) { statuses.push_back(status); }
  void onStamp(bool status, float timestamp, uint8_t frameCount) { stamps.push_back({status, timestamp, frameCount}); }
  void onPhotoNotWritten(QString folder) { photosNotWritten << folder; }
};

enum class Path { StartFails, StartFailedMidRun, Unplugged };

}  // namespace

Q_DECLARE_METATYPE(Path)

class CameraCaptureThreadTest : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<KxCamera> camera_;
  KxFormat format_{};
  std::unique_ptr<QVideoSink> sink_;
  std::unique_ptr<CameraFrameRenderer> renderer_;
  std::atomic<double> fps_{0};
  std::atomic<double> focus_{0};
  std::unique_ptr<CameraCaptureThread> thread_;
  std::unique_ptr<Recorder> recorder_;

  // Plugs one camera of the kind, opens it with its first format of the given
  // pixel format and size, and makes a thread for it.
  bool openCamera(CameraKind kind, KX_IMAGE_FORMAT pixelFormat, int width, bool open = true) {
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(kind);
    std::vector<std::string> names;
    if (KxDiscoverCameraDevices(names) != 1) return false;
    camera_ = KxInitialCameraDevice(0);
    if (!camera_) return false;
    if (open) {
      if (KxOpen(camera_) < 0) return false;
      std::vector<KxFormat> formats;
      if (KxGetFormatList(camera_, formats) < 0) return false;
      bool found = false;
      for (const KxFormat& f : formats) {
        if (f.format == pixelFormat && f.width == width) {
          format_ = f;
          found = true;
          break;
        }
      }
      if (!found || KxSetFormat(camera_, format_) < 0) return false;
    } else {
      format_ = KxFormat{0, 640, 480, 30, pixelFormat};
    }
    thread_->setCamera(camera_);
    thread_->setFormat(format_);
    return true;
  }

  void waitForStatus(utils::KY_CAM_STATUS status, int count = 1) {
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(status) >= count, 20000);
  }

  void finish() {
    QVERIFY(thread_->wait(20000));
    QCoreApplication::processEvents();
  }

  // The loop is blocked in a held read after finishing every frame before it.
  void waitForHeldRead() {
    kysim::CameraStream& stream = device_->Stream();
    QTRY_VERIFY_WITH_TIMEOUT(stream.ReadRequests() == stream.FramesDelivered() + 1, 20000);
  }

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    sink_ = std::make_unique<QVideoSink>();
    renderer_ = std::make_unique<CameraFrameRenderer>(0);
    renderer_->setVideoSink(sink_.get());
    fps_ = 0;
    focus_ = 0;
    thread_ = std::make_unique<CameraCaptureThread>(renderer_.get(), &fps_, &focus_, 0);
    thread_->setReadTimeoutMs(300);
    recorder_ = std::make_unique<Recorder>();
    connect(thread_.get(), &CameraCaptureThread::CameraInit, recorder_.get(), &Recorder::onInit, Qt::QueuedConnection);
    connect(thread_.get(), &CameraCaptureThread::CameraStatusChanged, recorder_.get(), &Recorder::onStatus,
            Qt::QueuedConnection);
    connect(thread_.get(), &CameraCaptureThread::CameraTimestampChanged, recorder_.get(), &Recorder::onStamp,
            Qt::QueuedConnection);
    connect(thread_.get(), &CameraCaptureThread::PhotoNotWritten, recorder_.get(), &Recorder::onPhotoNotWritten,
            Qt::QueuedConnection);
  }

  void cleanup() {
    if (device_) device_->Stream().HoldReads(false);
    thread_->setCameraStop();
    thread_->wait();
    thread_.reset();
    camera_.reset();
    device_.reset();
    renderer_.reset();
    sink_.reset();
    recorder_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  void runEndsByItself_data() {
    QTest::addColumn<Path>("path");
    QTest::addColumn<utils::KY_CAM_STATUS>("last");
    QTest::addColumn<int>("inits");
    QTest::newRow("streaming cannot start") << Path::StartFails << utils::KY_CAM_OCCUPIED << 0;
    QTest::newRow("start failure while reading") << Path::StartFailedMidRun << utils::KY_CAM_OCCUPIED << 1;
    QTest::newRow("camera unplugged") << Path::Unplugged << utils::KY_CAM_STOP << 1;
  }
  void runEndsByItself() {
    QFETCH(Path, path);
    QFETCH(utils::KY_CAM_STATUS, last);
    QFETCH(int, inits);
    // A handle never opened has no stream to start.
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640, path != Path::StartFails));
    if (path == Path::StartFailedMidRun) {
      for (int i = 0; i < 4; ++i) device_->Stream().QueueReadOutcome(ReadOutcome::Frame());
      device_->Stream().QueueReadOutcome(ReadOutcome::Failure(kysim::kStartStreamingFailed));
    }
    thread_->setRecordTimestampStart();
    thread_->start();
    if (path == Path::Unplugged) {
      waitForStatus(utils::KY_CAM_STREAMING);
      QVERIFY(kysim::SimulatedSystem::Instance().UnplugCamera(device_));
    }
    finish();
    QVERIFY(!recorder_->statuses.empty());
    QCOMPARE(recorder_->statuses.back(), last);
    QCOMPARE(recorder_->count(last), 1);
    QCOMPARE(recorder_->inits, inits);
    QCOMPARE(recorder_->count(utils::KY_CAM_STREAMING) > 0, path != Path::StartFails);
    QVERIFY(renderer_->getFrame().isNull());
    // releaseCapture reports the time stamps off once, and lowers the flag.
    QVERIFY(!recorder_->stamps.empty());
    QCOMPARE(recorder_->stamps.back().status, false);
    if (path != Path::StartFails) {
      // Streaming stopped: no read is requested any more.
      const uint64_t requests = device_->Stream().ReadRequests();
      QTest::qWait(200);
      QCOMPARE(device_->Stream().ReadRequests(), requests);
    }
  }

  // Held reads time out: the preview is cleared and the frame rate stays.
  // A stop during the wait ends the run once that read returns.
  void heldReadsTimeOutAndStopEndsTheRun() {
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 5);
    device_->Stream().HoldReads(true);
    waitForStatus(utils::KY_CAM_TIMEOUT);
    const double fps = fps_;
    QVERIFY(fps > 0);
    QVERIFY(renderer_->getFrame().isNull());
    const int streaming = recorder_->count(utils::KY_CAM_STREAMING);
    waitForStatus(utils::KY_CAM_TIMEOUT, 3);
    QCOMPARE(double(fps_), fps);
    QCOMPARE(recorder_->count(utils::KY_CAM_STREAMING), streaming);
    QVERIFY(thread_->isRunning());

    thread_->setCameraStop();
    finish();
    QCOMPARE(recorder_->statuses.back(), utils::KY_CAM_LOADING);
    QCOMPARE(recorder_->inits, 1);
  }

  // The SDK refuses a frame larger than the buffer; the loop treats it as a time-out.
  void oversizeFrameIsATimeout() {
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 2);
    device_->Stream().QueueReadOutcome(ReadOutcome::OversizeFrame(64 * 1024));
    waitForStatus(utils::KY_CAM_TIMEOUT);
    const int streaming = recorder_->count(utils::KY_CAM_STREAMING);
    waitForStatus(utils::KY_CAM_STREAMING, streaming + 2);
    thread_->setCameraStop();
    finish();
    QCOMPARE(recorder_->count(utils::KY_CAM_TIMEOUT), 1);
    QCOMPARE(recorder_->statuses.back(), utils::KY_CAM_LOADING);
  }

  // A stop raised right after start, before the new thread has run a step, still ends the run.
  void stopRightAfterStartIsKept() {
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    for (int round = 0; round < 5; ++round) {
      thread_->start();
      thread_->setCameraStop();
      QVERIFY2(thread_->wait(2000), qPrintable(QString("round %1").arg(round)));
    }
  }

  void initOncePerRun() {
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    for (int run = 1; run <= 2; ++run) {
      recorder_->statuses.clear();
      thread_->start();
      waitForStatus(utils::KY_CAM_STREAMING, 3);
      thread_->setCameraClose();
      finish();
      QCOMPARE(recorder_->inits, run);
      QCOMPARE(recorder_->statuses.back(), utils::KY_CAM_LOADING);
    }
  }

  void timestamps_data() {
    QTest::addColumn<CameraKind>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("maker camera") << CameraKind::ZTI << true;
    QTest::newRow("generic camera") << CameraKind::Generic << false;
  }
  void timestamps() {
    QFETCH(CameraKind, kind);
    QFETCH(bool, readable);
    QVERIFY(openCamera(kind, KX_IMAGE_FORMAT_MJPG, 640));
    thread_->setRecordTimestampStart();
    thread_->start();
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->stamps.size() >= 6, 20000);
    thread_->setCameraStop();
    finish();
    const auto& stamps = recorder_->stamps;
    for (size_t i = 0; i + 1 < stamps.size(); ++i) {
      QCOMPARE(stamps[i].status, readable);
      if (!readable) {
        QCOMPARE(stamps[i].timestamp, 0.0f);
        QCOMPARE(int(stamps[i].frameCount), 0);
      }
    }
    if (readable) {
      // The camera counts its frames: successive reports differ.
      QVERIFY(stamps[0].frameCount != stamps[2].frameCount || stamps[0].timestamp != stamps[2].timestamp);
    }
    QCOMPARE(stamps.back().status, false);
    QCOMPARE(stamps.back().timestamp, 0.0f);
    QCOMPARE(int(stamps.back().frameCount), 0);

    // The flag went down with the run: the next run reports nothing.
    recorder_->stamps.clear();
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, recorder_->count(utils::KY_CAM_STREAMING) + 3);
    thread_->setCameraStop();
    finish();
    QVERIFY(recorder_->stamps.empty());
  }

  // Paced at the format's rate; a generous margin, as the machine may be busy.
  void frameRateFollowsTheCamera() {
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 60);
    const double fps = fps_;
    thread_->setCameraStop();
    finish();
    QVERIFY2(fps > format_.framerate * 0.75 && fps < format_.framerate * 1.25, qPrintable(QString::number(fps)));
  }

  // A steady stream reuses the buffers its holders give back: a fresh buffer of
  // width x height x 3 per frame costs its page faults on every frame.
  void frameBuffersAreReused_data() {
    QTest::addColumn<KX_IMAGE_FORMAT>("pixelFormat");
    QTest::newRow("YUY2, shown at once") << KX_IMAGE_FORMAT_YUY2;
    QTest::newRow("MJPG, held by the decode task") << KX_IMAGE_FORMAT_MJPG;
  }
  void frameBuffersAreReused() {
    QFETCH(KX_IMAGE_FORMAT, pixelFormat);
    QVERIFY(openCamera(CameraKind::Generic, pixelFormat, 640));
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 30);
    thread_->setCameraStop();
    finish();
    // The loop's own buffer and one in the decode task; the pool may keep one more.
    QVERIFY2(thread_->frameBuffers().allocations() <= FrameBufferPool::kDefaultKeep,
             qPrintable(QString::number(thread_->frameBuffers().allocations())));
  }

  void focus_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("algo");
    QTest::addColumn<bool>("detail");  // the region holds an edge of the picture
    QTest::newRow("inside, Tenengrad") << 64 << 100 << 80 << 0 << true;
    QTest::newRow("inside, Laplacian") << 48 << 300 << 200 << 1 << true;
    QTest::newRow("past the right and bottom edge, Brenner") << 64 << 600 << 440 << 2 << false;
    QTest::newRow("past the left edge") << 32 << -16 << 10 << 0 << true;
    QTest::newRow("size 0 keeps the cell") << 0 << 10 << 10 << 0 << false;
  }
  void focus() {
    QFETCH(int, size);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, algo);
    QFETCH(bool, detail);
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->setReadTimeoutMs(3000);
    focus_ = -7.0;
    thread_->setFocusMode(true);
    thread_->setFocusAlgo(algo);
    thread_->setFocusROIRange(size, x, y);
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 4);
    device_->Stream().HoldReads(true);
    waitForHeldRead();
    const double score = focus_;
    if (size == 0) {
      QCOMPARE(score, -7.0);
    } else {
      // The region, outside pixels black, scored as the measure does.
      const QImage frame = renderer_->getFrame().convertToFormat(QImage::Format_Grayscale8);
      QVERIFY(!frame.isNull());
      QImage region(size, size, QImage::Format_Grayscale8);
      region.fill(0);
      QPainter painter(&region);
      painter.drawImage(QPoint(-x, -y), frame);
      painter.end();
      QCOMPARE(score, computeFocusScore(region, algo));
      if (detail) QVERIFY(score > 0);
    }
    thread_->setCameraStop();
    device_->Stream().HoldReads(false);
    finish();
  }

  // A new recording finishes the running one and opens its file outside the
  // lock the loop takes for each frame: frames keep coming while the last
  // file's writer is slow to finish. What happens meanwhile still counts: a
  // stop cancels the new recording, the end of the run breaks it.
  void restartingARecordingDoesNotHoldTheLoop_data() {
    QTest::addColumn<int>("meanwhile");  // 0 nothing, 1 setRecordStop, 2 setCameraStop
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("broke");
    QTest::addColumn<int>("files");
    QTest::newRow("restarted") << 0 << true << false << 2;
    QTest::newRow("stopped meanwhile") << 1 << false << false << 1;
    QTest::newRow("run ended meanwhile") << 2 << false << true << 1;
  }
  void restartingARecordingDoesNotHoldTheLoop() {
    QFETCH(int, meanwhile);
    QFETCH(bool, recording);
    QFETCH(bool, broke);
    QFETCH(int, files);
    const QString folder = QDir::current().absoluteFilePath("videos");
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    QSettings("Quorlane", "KyveroViewer").setValue("videoPath", folder);
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->setReadTimeoutMs(3000);
    auto gate = std::make_shared<WriterGate>();
    thread_->videoSaver()->setWriterHook([gate] { gate->pass(); });
    std::atomic<int> broken{0};
    connect(thread_.get(), &CameraCaptureThread::RecordBroke, this, [&broken] { ++broken; }, Qt::DirectConnection);
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 2);
    thread_->setRecordStart();
    QVERIFY(thread_->isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(thread_->videoSaver()->framesFed() >= 2, 20000);

    std::atomic<bool> restarted{false};
    std::thread restart([this, &restarted] {
      thread_->setRecordStart();
      restarted = true;
    });
    // Whatever happens below, the writer runs again and the restart ends.
    struct Join {
      std::shared_ptr<WriterGate> gate;
      std::thread& thread;
      ~Join() {
        gate->open();
        thread.join();
      }
    } join{gate, restart};

    waitForStatus(utils::KY_CAM_STREAMING, recorder_->count(utils::KY_CAM_STREAMING) + 10);
    QVERIFY(!restarted);  // still finishing the first file
    if (meanwhile == 1) thread_->setRecordStop();
    if (meanwhile == 2) {
      thread_->setCameraStop();
      finish();
    }
    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(restarted, 20000);
    QCOMPARE(thread_->isRecording(), recording);
    QCOMPARE(broken.load() > 0, broke);
    if (recording) QTRY_VERIFY_WITH_TIMEOUT(thread_->videoSaver()->framesWritten() >= 3, 20000);
    thread_->setRecordStop();
    thread_->setCameraStop();
    finish();
    QVERIFY(!thread_->videoSaver()->isOpen());
    // The cancelled file held nothing and is gone.
    QCOMPARE(QDir(folder).entryList({"*.avi"}, QDir::Files).size(), files);
  }

  void rawPhotoWritesTheNextFrameOnce() {
    const QString folder = QDir::current().absoluteFilePath("raw");
    QSettings settings("Quorlane", "KyveroViewer");
    QVERIFY(QDir().mkpath(folder));
    settings.setValue("imagePath", folder);
    settings.setValue("imageFormat", 2);
    settings.sync();
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 2);
    PhotoSaverThread photo(thread_.get(), renderer_.get(), 0);
    photo.start();
    QVERIFY(photo.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).entryList(QDir::Files).isEmpty(), 20000);
    waitForStatus(utils::KY_CAM_STREAMING, recorder_->count(utils::KY_CAM_STREAMING) + 5);
    thread_->setCameraStop();
    finish();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].endsWith(".raw"));
    QCOMPARE(QFileInfo(folder + "/" + files[0]).size(), qint64(format_.width) * format_.height * 2);
  }

  // A raw photo the folder does not take is said once for all the presses
  // waiting for that frame, not again for a press another slot has said, and
  // not at all once written. Reports arrive in order, so frames seen after a
  // write show that nothing more was said of it.
  void rawPhotoNotWrittenIsSaidOncePerPress() {
    const QString folder = QDir::current().absoluteFilePath("raw-not-made");  // the raw writer makes no folder
    QSettings settings("Quorlane", "KyveroViewer");
    settings.setValue("imagePath", folder);
    settings.sync();
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 2);
    auto framesLater = [this] { waitForStatus(utils::KY_CAM_STREAMING, recorder_->count(utils::KY_CAM_STREAMING) + 3); };

    // Two presses before the next frame: one file would serve both, one word.
    device_->Stream().HoldReads(true);
    waitForHeldRead();
    thread_->setPhotoStart(std::make_shared<PhotoPress>());
    thread_->setPhotoStart(std::make_shared<PhotoPress>());
    device_->Stream().HoldReads(false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder_->photosNotWritten.size(), 1, 20000);
    framesLater();
    QCOMPARE(recorder_->photosNotWritten, QStringList{folder});

    // Another slot has said this press already.
    const auto said = std::make_shared<PhotoPress>();
    QVERIFY(said->claimAlert());
    thread_->setPhotoStart(said);
    framesLater();
    QCOMPARE(recorder_->photosNotWritten.size(), 1);

    // A request without a press is a press of its own.
    thread_->setPhotoStart();
    QTRY_COMPARE_WITH_TIMEOUT(recorder_->photosNotWritten.size(), 2, 20000);
    QCOMPARE(recorder_->photosNotWritten.last(), folder);

    QVERIFY(QDir().mkpath(folder));
    thread_->setPhotoStart(std::make_shared<PhotoPress>());
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).size(), 1, 20000);
    framesLater();
    QCOMPARE(recorder_->photosNotWritten.size(), 2);
    thread_->setCameraStop();
    finish();
  }

  // A flag raised before a run does not carry into it.
  void rawPhotoFlagClearedAtStart() {
    const QString folder = QDir::current().absoluteFilePath("raw2");
    QSettings settings("Quorlane", "KyveroViewer");
    QVERIFY(QDir().mkpath(folder));
    settings.setValue("imagePath", folder);
    settings.sync();
    QVERIFY(openCamera(CameraKind::Generic, KX_IMAGE_FORMAT_YUY2, 640));
    thread_->setPhotoStart();
    thread_->start();
    waitForStatus(utils::KY_CAM_STREAMING, 4);
    thread_->setCameraStop();
    finish();
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraCaptureThreadTest, QGuiApplication, "offscreen")

#include "camera_capture_thread_test.moc"
