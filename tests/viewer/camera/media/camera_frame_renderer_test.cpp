/*
 * Tests for CameraFrameRenderer, which takes captured camera buffers (YUY2, UYVY, NV12 or MJPG)
 * and hands them to an attached QVideoSink or, in a software scene, to an ImagePaintItem. Each
 * test pushes frames through the push helper and then checks three outputs: the sink's current
 * video frame, the full-size photo returned by getFrame, and the grey focus regions from
 * getGreyRegion. Decoding and handover are asynchronous, so results are awaited with QTRY macros,
 * and absence is checked after a short qWait. BusyPool holds the global thread pool so the order
 * of pending decodes can be controlled. Other tests cover the error log, the preview frame-rate
 * meter, decode scaling and sink lifetime.
 */
#include "camera/media/camera_frame_renderer.h"

#include <spdlog/spdlog.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QVideoSink>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "camera/media/focus_measure.h"
#include "camera/media/image_paint_item.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "viewer/support/test_frames.h"
#include "viewer/support/viewer_test_main.h"

using kytest::CapturedFrame;

namespace {

// Unpacks a CapturedFrame into the renderer's pushFrame arguments, so each test can pass a fixture
// whole.
void push(CameraFrameRenderer& renderer, const CapturedFrame& frame) {
  renderer.pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
}

// Bars are checked in the upper half: the square and the number are elsewhere.
void verifyBars(const QImage& image) {
  QVERIFY(!image.isNull());
  // Three eighths of the height stays in the upper half; at 240 rows this is row 90.
  const int y = image.height() * 3 / 8;
  for (int bar = 0; bar < 8; ++bar) {
    // Samples the centre of each of the eight equal bars: at 320 wide, bar 0 is read at x = 20 and
    // bar 7 at x = 15 * 320 / 16 = 300.
    const int x = (2 * bar + 1) * image.width() / 16;
    const QColor colour = image.pixelColor(x, y);
    QVERIFY2(kytest::nearColour(colour, kytest::barColours()[bar]),
             qPrintable(QString("bar %1 at %2,%3 is %4").arg(bar).arg(x).arg(y).arg(colour.name())));
  }
}

// A single-colour RGB888 picture, used to make JPEGs whose decoded colour shows which frame
// reached the sink.
QImage uniformImage(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

// Holds every thread of the global pool until released.
class BusyPool {
 public:
  // Caps the pool at one thread and starts a task that blocks on release_. Waiting on started_
  // before returning makes sure that thread is taken, so any work started afterwards queues until
  // release().
  BusyPool() {
    QThreadPool* pool = QThreadPool::globalInstance();
    saved_ = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    pool->start([this] {
      started_.release();
      release_.acquire();
    });
    started_.acquire();
  }
  // Releasing only once keeps the semaphore at one permit, so calling release() before the
  // destructor does not leave a spare permit.
  void release() {
    if (!released_) release_.release();
    released_ = true;
  }
  // Releases the blocking task first; without that, waitForDone would never return. The queued
  // work then drains, and only after that is the old thread limit restored.
  ~BusyPool() {
    release();
    QThreadPool::globalInstance()->waitForDone();
    QThreadPool::globalInstance()->setMaxThreadCount(saved_);
  }

 private:
  // started_ signals that the blocking task is running; release_ is the permit that task waits
  // for.
  QSemaphore started_, release_;
  // The pool's thread limit before the constructor changed it, restored on destruction.
  int saved_ = 0;
  bool released_ = false;
};

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class CameraFrameRendererTest : public QObject {
  Q_OBJECT

 private slots:
  // Pairs each uncompressed capture format with the pixel format the sink frame is expected to
  // carry, which shows these formats are handed over without conversion.
  void uncompressedFramesReachTheSink_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("pixelFormat");
    QTest::newRow("YUY2") << int(KX_IMAGE_FORMAT_YUY2) << int(QVideoFrameFormat::Format_YUYV);
    QTest::newRow("UYVY") << int(KX_IMAGE_FORMAT_UYVY) << int(QVideoFrameFormat::Format_UYVY);
    QTest::newRow("NV12") << int(KX_IMAGE_FORMAT_NV12) << int(QVideoFrameFormat::Format_NV12);
  }

  void uncompressedFramesReachTheSink() {
    QFETCH(int, format);
    QFETCH(int, pixelFormat);
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    // The spy is created before setVideoSink so that it counts the single change notification.
    QSignalSpy changed(&renderer, &CameraFrameRenderer::videoSinkChanged);
    renderer.setVideoSink(&sink);
    QCOMPARE(renderer.videoSink(), &sink);
    QCOMPARE(changed.count(), 1);

    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT(format), 320, 240));
    // The frame reaches the sink asynchronously, so the check is polled instead of made right
    // after push.
    QTRY_VERIFY(sink.videoFrame().isValid());
    const QVideoFrame shown = sink.videoFrame();
    QCOMPARE(int(shown.pixelFormat()), pixelFormat);
    QCOMPARE(shown.size(), QSize(320, 240));
    verifyBars(shown.toImage());
    // getFrame must give an RGB picture of the full frame with the same bars as the sink frame.
    const QImage current = renderer.getFrame();
    QCOMPARE(current.size(), QSize(320, 240));
    verifyBars(current);
  }

  void jpegsAreDecoded_data() {
    QTest::addColumn<int>("subsampling");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<bool>("grey");
    // The 4:2:2 and 4:2:0 JPEGs are both expected as YUV420P on the sink, while 4:4:4 and
    // greyscale are expected as ARGB8888.
    QTest::newRow("4:2:2") << int(TJSAMP_422) << int(QVideoFrameFormat::Format_YUV420P) << false;
    QTest::newRow("4:2:0") << int(TJSAMP_420) << int(QVideoFrameFormat::Format_YUV420P) << false;
    QTest::newRow("4:4:4") << int(TJSAMP_444) << int(QVideoFrameFormat::Format_ARGB8888) << false;
    QTest::newRow("grey") << int(TJSAMP_GRAY) << int(QVideoFrameFormat::Format_ARGB8888) << true;
  }

  void jpegsAreDecoded() {
    QFETCH(int, subsampling);
    QFETCH(int, pixelFormat);
    QFETCH(bool, grey);
    CameraFrameRenderer renderer(1);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    // 328 wide: the chroma rows of the planes are not a multiple of 16 bytes.
    const QImage picture = kytest::barsImage(328, 240);
    // The JPEG is declared at its real size, 328x240, with the MJPG format.
    push(renderer, kytest::toCaptured(kytest::compressJpeg(picture, subsampling), 328, 240, KX_IMAGE_FORMAT_MJPG));
    QTRY_VERIFY(sink.videoFrame().isValid());
    QCOMPARE(int(sink.videoFrame().pixelFormat()), pixelFormat);
    QCOMPARE(sink.videoFrame().size(), QSize(328, 240));
    const QImage shown = renderer.getFrame();
    if (grey) {
      for (int bar = 0; bar < 8; ++bar) {
        // Bar centres at 328 wide, for example bar 0 at 328 / 16 = 20 and bar 7 at 15 * 328 / 16 =
        // 307.
        const int x = (2 * bar + 1) * 328 / 16;
        // The JPEG's luma: BT.601 weights.
        const QColor source = picture.pixelColor(x, 100);
        const int level = qRound(0.299 * source.red() + 0.587 * source.green() + 0.114 * source.blue());
        // A tolerance of 8 per channel allows for JPEG loss around the expected grey level.
        QVERIFY2(kytest::nearColour(shown.pixelColor(x, 100), QColor(level, level, level), 8),
                 qPrintable(QString("bar %1: %2, expected grey %3").arg(bar).arg(shown.pixelColor(x, 100).name()).arg(level)));
      }
    } else {
      verifyBars(shown);
    }
  }

  // The simulator's own MJPG frame must decode to the same bars that the uncompressed formats
  // show.
  void simulatorJpegIsDecoded() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_MJPG, 320, 240));
    QTRY_VERIFY(sink.videoFrame().isValid());
    QCOMPARE(sink.videoFrame().size(), QSize(320, 240));
    verifyBars(renderer.getFrame());
  }

  // What is kept or measured is the camera's picture: photos (getFrame) and
  // focus regions take the accurate inverse DCT, where the fast one turns
  // pixels at black and white edges over; shown whole or scaled, each subsampling.
  void keptPictureTakesTheAccurateDecode_data() {
    QTest::addColumn<int>("subsampling");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("4:2:0 640x480 whole") << int(TJSAMP_420) << QSize(640, 480) << QSize();
    QTest::newRow("4:2:2 640x480 whole") << int(TJSAMP_422) << QSize(640, 480) << QSize();
    QTest::newRow("4:4:4 640x480 whole") << int(TJSAMP_444) << QSize(640, 480) << QSize();
    QTest::newRow("4:2:2 1280x720 at a quarter") << int(TJSAMP_422) << QSize(1280, 720) << QSize(320, 180);
  }

  void keptPictureTakesTheAccurateDecode() {
    QFETCH(int, subsampling);
    QFETCH(QSize, size);
    QFETCH(QSize, shown);
    // decodeJpegRgb with flags 0 uses the accurate inverse DCT and gives the reference for the
    // photo and the region.
    const auto jpeg = kytest::compressJpeg(kytest::glyphsImage(size.width(), size.height()), subsampling);
    const QImage accurate = kytest::decodeJpegRgb(jpeg, 0);
    QVERIFY(!accurate.isNull());
    // The fixture holds the harm: the fast transform flips some pixels.
    QVERIFY(kytest::largestDifference(kytest::decodeJpegRgb(jpeg, TJFLAG_FASTDCT), accurate) > 128);

    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    // An empty QSize means the shown size is unknown, so the sink frame stays full size; the
    // quarter row shows 1280x720 at 320x180.
    renderer.setDisplaySize(shown);
    push(renderer, kytest::toCaptured(jpeg, size.width(), size.height(), KX_IMAGE_FORMAT_MJPG));
    QTRY_VERIFY(sink.videoFrame().isValid());
    // The sink frame is narrower than the capture exactly when a shown size was given, so the
    // scaled rows are known to really take the scaled path.
    QCOMPARE(sink.videoFrame().size().width() < size.width(), !shown.isEmpty());

    const QImage photo = renderer.getFrame();
    QCOMPARE(photo.size(), size);
    // Whatever the sink frame's scale, the photo must stay within 2 levels of the accurate decode,
    // while the fast decode is more than 128 away.
    const int photoDifference = kytest::largestDifference(photo, accurate);
    QVERIFY2(photoDifference >= 0 && photoDifference <= 2, qPrintable(QString("photo off by %1").arg(photoDifference)));
    // The region starts at odd coordinates (37, 29), off any 8- or 16-pixel grid.
    const QRect region(37, 29, 120, 120);
    const QImage grey = renderer.getGreyRegion(region);
    const int greyDifference = kytest::largestDifference(grey, accurate.copy(region));
    QVERIFY2(greyDifference >= 0 && greyDifference <= 2, qPrintable(QString("region off by %1").arg(greyDifference)));
  }

  void jpegOfAnotherSizeIsRefused() {
    kytest::LogCapture capture({spdlog::default_logger()});
    CameraFrameRenderer renderer(5);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    // Larger than the capture format: decoding it into the format's buffers would overrun them.
    const auto jpeg = kytest::compressJpeg(kytest::barsImage(640, 480), TJSAMP_420);
    // The declared size is 320x240, but the JPEG holds 640x480.
    push(renderer, kytest::toCaptured(jpeg, 320, 240, KX_IMAGE_FORMAT_MJPG));
    // WaitFor blocks until the message appears; Contains then checks that it was logged at error
    // level with the renderer's number 5 in brackets.
    QVERIFY(capture.WaitFor("Can't decode MJPG buffer"));
    QVERIFY(capture.Contains(spdlog::level::err, "[5] Can't decode MJPG buffer"));
    // Gives any frame that wrongly got through time to arrive before checking that nothing did.
    QTest::qWait(20);
    QVERIFY(!sink.videoFrame().isValid());
    QVERIFY(renderer.getFrame().isNull());
  }

  void damagedJpegThatStillLoadsIsShownAsBgra() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    auto jpeg = kytest::compressJpeg(kytest::barsImage(320, 240), TJSAMP_420);
    // Keeps two thirds of the JPEG bytes, so the stream ends partway through.
    jpeg.resize(jpeg.size() * 2 / 3);  // the lower rows are missing
    push(renderer, kytest::toCaptured(jpeg, 320, 240, KX_IMAGE_FORMAT_MJPG));
    QTRY_VERIFY(sink.videoFrame().isValid());
    // A JPEG that decodes only partly is still shown, as BGRA8888 at the declared size.
    QCOMPARE(sink.videoFrame().pixelFormat(), QVideoFrameFormat::Format_BGRA8888);
    QCOMPARE(sink.videoFrame().size(), QSize(320, 240));
    const QImage shown = renderer.getFrame();
    // Pixel (60, 10) lies in bar 1 (x from 40 to 80 at 320 wide), near the top where the data
    // survived.
    QVERIFY(kytest::nearColour(shown.pixelColor(60, 10), kytest::barColours()[1]));
  }

  void garbageIsLoggedAndThePictureStays() {
    kytest::LogCapture capture({spdlog::default_logger()});
    CameraFrameRenderer renderer(2);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    // A valid YUY2 frame is shown first, so the test can check that it outlives the bad one.
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    QTRY_VERIFY(sink.videoFrame().isValid());
    // 5000 bytes of one repeated value are not a JPEG, so decoding must fail.
    push(renderer, kytest::toCaptured(std::vector<uint8_t>(5000, 0x5a), 64, 48, KX_IMAGE_FORMAT_MJPG));
    QVERIFY(capture.WaitFor("[2] Can't decode MJPG buffer"));
    QTest::qWait(20);
    // The earlier YUY2 frame is still on the sink after the failed decode.
    QCOMPARE(sink.videoFrame().pixelFormat(), QVideoFrameFormat::Format_YUYV);
  }

  void unusableFramesAreDropped_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bytes");
    // BGRA and NONE are formats the renderer does not take as input. The short rows hold 3072
    // bytes, where YUY2 at 64x48 needs 6144 and NV12 needs 4608.
    QTest::newRow("BGRA") << int(KX_IMAGE_FORMAT_BGRA) << 64 * 48 * 4;
    QTest::newRow("none") << int(KX_IMAGE_FORMAT_NONE) << 64 * 48 * 2;
    QTest::newRow("short YUY2") << int(KX_IMAGE_FORMAT_YUY2) << 64 * 48;
    QTest::newRow("short NV12") << int(KX_IMAGE_FORMAT_NV12) << 64 * 48;
  }

  void unusableFramesAreDropped() {
    QFETCH(int, format);
    QFETCH(int, bytes);
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    push(renderer, kytest::toCaptured(std::vector<uint8_t>(size_t(bytes), 0x80), 64, 48, KX_IMAGE_FORMAT(format)));
    QTest::qWait(20);
    QVERIFY(!sink.videoFrame().isValid());
  }

  // With no sink attached, nothing is kept, so getFrame is empty right after the push.
  void withoutSinkFramesAreDropped() {
    CameraFrameRenderer renderer(0);
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    QVERIFY(renderer.getFrame().isNull());
  }

  void secondJpegIsDroppedWhileADecodeIsPending() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    QSignalSpy frames(&sink, &QVideoSink::videoFrameChanged);
    const auto red = kytest::compressJpeg(uniformImage(64, 48, Qt::red), TJSAMP_420);
    const auto blue = kytest::compressJpeg(uniformImage(64, 48, Qt::blue), TJSAMP_420);
    {
      // The pool's only thread is blocked, so the red decode is queued and still pending when blue
      // arrives.
      BusyPool busy;
      push(renderer, kytest::toCaptured(red, 64, 48, KX_IMAGE_FORMAT_MJPG));   // waits for a pool thread
      // A second JPEG is dropped while a decode is pending, not queued behind it.
      push(renderer, kytest::toCaptured(blue, 64, 48, KX_IMAGE_FORMAT_MJPG));  // skipped
      busy.release();
    }
    // Exactly one frame arrives, and after the wait still only one; its colour shows it was red.
    QTRY_COMPARE(frames.count(), 1);
    QTest::qWait(20);
    QCOMPARE(frames.count(), 1);
    QVERIFY(kytest::nearColour(renderer.getFrame().pixelColor(32, 24), Qt::red, 8));
    // The decode slot is free again.
    push(renderer, kytest::toCaptured(blue, 64, 48, KX_IMAGE_FORMAT_MJPG));
    QTRY_COMPARE(frames.count(), 2);
    QVERIFY(kytest::nearColour(renderer.getFrame().pixelColor(32, 24), Qt::blue, 8));
  }

  void newerFrameReplacesAPendingHandover() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    QSignalSpy frames(&sink, &QVideoSink::videoFrameChanged);
    // Five frames are pushed back to back. Only one sink update follows, so each newer frame
    // replaces the one waiting for handover instead of queuing behind it.
    for (uint64_t n = 0; n < 5; ++n) push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48, n));
    QTRY_COMPARE(frames.count(), 1);
    QTest::qWait(20);
    QCOMPARE(frames.count(), 1);
  }

  void previewMeterCountsSinkFrames() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    QSignalSpy frames(&sink, &QVideoSink::videoFrameChanged);
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48);
    auto show = [&] {
      const int before = frames.count();
      push(renderer, frame);
      QTRY_COMPARE(frames.count(), before + 1);
    };
    // The meter reads 0 until two sink frames have arrived.
    QCOMPARE(renderer.previewFps(), 0.0);
    show();
    QCOMPARE(renderer.previewFps(), 0.0);  // the first frame only starts the meter
    // The short wait keeps the two frames apart in time, so the measured rate is positive.
    QTest::qWait(5);
    show();
    const double measured = renderer.previewFps();
    QVERIFY(measured > 0.0);

    // freeVideoFrame empties the sink and the photo, but keeps the last measured rate.
    renderer.freeVideoFrame();
    QTRY_VERIFY(!sink.videoFrame().isValid());  // an empty frame clears the picture
    QVERIFY(renderer.getFrame().isNull());
    QCOMPARE(renderer.previewFps(), measured);
    // After the reset the first frame only starts the meter again.
    QTest::qWait(5);
    show();
    // The first frame after the reset only restarts timing, so the rate stays the same until a
    // second frame arrives.
    QCOMPARE(renderer.previewFps(), measured);
    QTest::qWait(5);
    show();
    QVERIFY(renderer.previewFps() != measured);
  }

  void reattachingSinksKeepsOneMeterConnection() {
    CameraFrameRenderer renderer(0);
    QVideoSink first, second;
    renderer.setVideoSink(&first);
    renderer.setVideoSink(&second);
    renderer.setVideoSink(&first);
    // Setting the sink it already has does not emit videoSinkChanged, as the spy below shows for
    // one more repeat.
    renderer.setVideoSink(&first);  // the same sink again changes nothing
    QSignalSpy changed(&renderer, &CameraFrameRenderer::videoSinkChanged);
    renderer.setVideoSink(&first);
    QCOMPARE(changed.count(), 0);
    // With two meter connections one sink frame would tick twice and give a rate at once.
    QSignalSpy frames(&first, &QVideoSink::videoFrameChanged);
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    QTRY_COMPARE(frames.count(), 1);
    // A single frame leaves the rate at 0, which shows the meter is connected to the sink once
    // despite the repeated attaches.
    QCOMPARE(renderer.previewFps(), 0.0);
    // The detached sink no longer drives the meter.
    second.setVideoFrame(QVideoFrame());
    second.setVideoFrame(QVideoFrame());
    QCOMPARE(renderer.previewFps(), 0.0);
  }

  void softwareSceneUsesThePaintedItem() {
    // ScopedEnv sets QMLSCENE_DEVICE for this test; isSoftwareScene reads it.
    kytest::ScopedEnv scene("QMLSCENE_DEVICE", "softwarecontext");
    QVERIFY(CameraFrameRenderer::isSoftwareScene());
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    // In a software scene the sink is refused: videoSink stays null and pushed frames are neither
    // shown nor kept.
    QCOMPARE(renderer.videoSink(), nullptr);
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 64, 48));
    QTest::qWait(20);
    QVERIFY(!sink.videoFrame().isValid());
    QVERIFY(renderer.getFrame().isNull());

    ImagePaintItem item;
    QSignalSpy repaint(&item, &ImagePaintItem::renderImg);
    QSignalSpy changed(&renderer, &CameraFrameRenderer::imagePaintItemChanged);
    // In a software scene the paint item is accepted: the change is signalled once, and the item
    // is asked to repaint once, with a placeholder.
    renderer.setImagePaintItem(&item);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(repaint.count(), 1);        // the placeholder
    QVERIFY(renderer.getFrame().isNull());  // a placeholder is no picture
    std::shared_ptr<uint8_t[]> pixels(new uint8_t[4 * 2 * 2]);
    std::fill(pixels.get(), pixels.get() + 16, uint8_t(0xff));
    item.updateImage(pixels, 4, 2);
    // getFrame follows the item's picture, here its 4x2 size.
    QCOMPARE(renderer.getFrame().size(), QSize(4, 2));

    renderer.freeVideoFrame();
    // Three repaints in all: the first placeholder, the updated picture, and the placeholder after
    // freeVideoFrame.
    QTRY_COMPARE(repaint.count(), 3);  // the placeholder again
  }

  void softwareSceneIsExactlySoftwarecontext() {
    kytest::ScopedEnv scene("QMLSCENE_DEVICE", "software");
    // Only the exact value softwarecontext counts, so software is not a software scene and the
    // paint item is refused.
    QVERIFY(!CameraFrameRenderer::isSoftwareScene());
    ImagePaintItem item;
    CameraFrameRenderer renderer(0);
    renderer.setImagePaintItem(&item);
    QCOMPARE(renderer.imagePaintItem(), nullptr);
  }

  // The smallest of the 1/2, 1/4 and 1/8 scalings that covers the shown
  // picture in both directions; the full size when the picture is drawn at
  // more than half the frame's size or its size is not known.
  void mjpgDecodeSizeCoversTheShownPicture_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("decoded");
    const QSize hd(1920, 1080);
    QTest::newRow("unknown") << hd << QSize() << hd;
    // An eighth of 1920x1080 is 240x135, too narrow for 460, so the quarter, 480x270, is chosen.
    QTest::newRow("eight tiles") << hd << QSize(460, 259) << QSize(480, 270);
    // A quarter is 480 wide, too narrow for 940, so the half, 960x540, is chosen.
    QTest::newRow("four tiles") << hd << QSize(940, 529) << QSize(960, 540);
    // 961 is wider than half of 1920, so no scaling covers it.
    QTest::newRow("just over half") << hd << QSize(961, 540) << hd;
    QTest::newRow("one tile") << hd << QSize(1900, 1069) << hd;
    QTest::newRow("larger than the frame") << hd << QSize(2560, 1440) << hd;
    // An eighth would be 135 rows: 4:2:0 needs even sides.
    QTest::newRow("tiny") << hd << QSize(200, 100) << QSize(480, 270);
    // At 720p an eighth is 160x90: it covers 150x80 and both sides are even.
    QTest::newRow("720p at an eighth") << QSize(1280, 720) << QSize(150, 80) << QSize(160, 90);
    // 241 is one pixel past an eighth's 240 columns, so the quarter is needed.
    QTest::newRow("width needs a quarter") << hd << QSize(241, 100) << QSize(480, 270);
    // 136 is one row past an eighth's 135, so the quarter is needed.
    QTest::newRow("height needs a quarter") << hd << QSize(100, 136) << QSize(480, 270);
    // An eighth, 160x90, is too small for 300x169; the quarter, 320x180, covers it.
    QTest::newRow("720p, eight tiles") << QSize(1280, 720) << QSize(300, 169) << QSize(320, 180);
    // TurboJPEG rounds a scaled side up.
    QTest::newRow("odd quarter") << QSize(1366, 768) << QSize(340, 190) << QSize(342, 192);
  }

  void mjpgDecodeSizeCoversTheShownPicture() {
    QFETCH(QSize, frame);
    QFETCH(QSize, shown);
    QFETCH(QSize, decoded);
    // mjpgDecodeSize is static, so the size choice is tested without any decoding.
    QCOMPARE(CameraFrameRenderer::mjpgDecodeSize(frame, shown), decoded);
  }

  // A small picture gets a scaled JPEG frame, with the JPEG's own full-range
  // colours; the next frame after the picture grows is full size again.
  // Photos always get the whole frame.
  void jpegsAreDecodedAtTheShownSize() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    renderer.setDisplaySize(QSize(460, 259));
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_MJPG, 1920, 1080, 1));
    // At 460x259 the 1920x1080 JPEG is expected to come out at a quarter, 480x270.
    QTRY_COMPARE(sink.videoFrame().size(), QSize(480, 270));
    // 270 rows: Qt 6.4 would map a YUV420P frame's chroma at a wrong stride.
    QCOMPARE(sink.videoFrame().pixelFormat(), QVideoFrameFormat::Format_NV12);
    verifyBars(sink.videoFrame().toImage());
    const QImage photo = renderer.getFrame();
    // The photo is still the whole 1920x1080 frame even though the sink got a quarter.
    QCOMPARE(photo.size(), QSize(1920, 1080));
    verifyBars(photo);

    renderer.setDisplaySize(QSize(1900, 1069));
    // Waits for the first decode to finish; a JPEG pushed while a decode is pending would be
    // dropped.
    QThreadPool::globalInstance()->waitForDone();
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_MJPG, 1920, 1080, 2));
    // After the picture grows to 1900x1069, the next JPEG is shown at full size again.
    QTRY_COMPARE(sink.videoFrame().size(), QSize(1920, 1080));
    verifyBars(renderer.getFrame());
  }

  // Uncompressed frames have no cheap scaling: they are shown whole.
  void uncompressedFramesStayFullSize() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    // This small display size has no effect on NV12, which stays 640x480.
    renderer.setDisplaySize(QSize(80, 60));
    push(renderer, kytest::simulatorFrame(KX_IMAGE_FORMAT_NV12, 640, 480));
    QTRY_VERIFY(sink.videoFrame().isValid());
    QCOMPARE(sink.videoFrame().size(), QSize(640, 480));
  }

  // Focus regions are in frame pixels and scored on the whole frame: a scaled
  // picture gives the same grey, so the same scores, as a full-size one.
  void focusRegionsOfAScaledPictureAreFullSize() {
    // Renderers 0 and 1 get the same JPEG; only the first is told its picture is small.
    CameraFrameRenderer scaled(0), full(1);
    QVideoSink scaledSink, fullSink;
    scaled.setVideoSink(&scaledSink);
    full.setVideoSink(&fullSink);
    scaled.setDisplaySize(QSize(460, 259));
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT_MJPG, 1920, 1080, 4817);
    push(scaled, frame);
    push(full, frame);
    QTRY_COMPARE(scaledSink.videoFrame().size(), QSize(480, 270));
    QTRY_COMPARE(fullSink.videoFrame().size(), QSize(1920, 1080));
    // A bar edge, the digits, the moving square, and a region past the right edge.
    for (const QRect& region : {QRect(176, 300, 128, 128), QRect(0, 0, 160, 160), QRect(1560, 635, 200, 200),
                                QRect(1720, 600, 256, 256)}) {
      const QImage grey = scaled.getGreyRegion(region);
      QCOMPARE(grey.size(), region.size());
      QCOMPARE(grey, full.getGreyRegion(region));
      // All three focus measures must match, not just one.
      for (int measure = 0; measure < 3; ++measure)
        QCOMPARE(computeFocusScore(grey, measure), computeFocusScore(full.getGreyRegion(region), measure));
    }
    // The bar-edge region scores above 1, so the matching scores above are not just two empty
    // results.
    QVERIFY(computeFocusScore(scaled.getGreyRegion(QRect(176, 300, 128, 128)), 0) > 1.0);
  }

  // A VideoOutput owns its sink: the renderer follows that item's size.
  void displaySizeFollowsTheSinksItem() {
    CameraFrameRenderer renderer(0);
    auto item = std::make_unique<QQuickItem>();
    // The size is rounded up to whole pixels: 459.5 becomes 460 and 258.4 becomes 259.
    item->setSize(QSizeF(459.5, 258.4));
    auto* sink = new QVideoSink(item.get());
    renderer.setVideoSink(sink);
    QCOMPARE(renderer.displaySize(), QSize(460, 259));
    // Resizing the item is seen at once, without setting the sink again.
    item->setWidth(1900);
    item->setHeight(1069);
    QCOMPARE(renderer.displaySize(), QSize(1900, 1069));

    // A bare sink has no size: full-size decoding.
    QVideoSink bare;
    renderer.setVideoSink(&bare);
    QCOMPARE(renderer.displaySize(), QSize());
    // After switching to a bare sink, resizing the old item no longer affects the display size.
    item->setWidth(300);
    QCOMPARE(renderer.displaySize(), QSize());

    renderer.setVideoSink(sink);
    // Attaching the old sink again picks up the item's current size, 300x1069.
    QCOMPARE(renderer.displaySize(), QSize(300, 1069));
    // Deleting the item deletes the sink it parents, and the renderer drops the display size, so
    // it must notice when the sink is destroyed.
    item.reset();  // the sink goes with its item
    QCOMPARE(renderer.displaySize(), QSize());
  }

  void sinksComeAndGoWhileFramesFlow() {
    CameraFrameRenderer renderer(0);
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0}, taken{0};
    const auto yuy2 = kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 160, 120);
    const auto mjpg = kytest::simulatorFrame(KX_IMAGE_FORMAT_MJPG, 160, 120);
    // The capture thread mixes formats, with every fourth push an MJPG. Every 50th push it frees
    // the frame, running against the sink changes on the main thread.
    std::thread capture([&] {
      while (!stop) {
        push(renderer, pushed % 4 == 0 ? mjpg : yuy2);
        ++pushed;
        if (pushed % 50 == 0) renderer.freeVideoFrame();
      }
    });
    std::thread photo([&] {
      while (!stop) {
        const QImage image = renderer.getFrame();
        // Only photos of the whole 160x120 frame are counted, so a scaled picture taken as a photo
        // would not count.
        if (!image.isNull() && image.size() == QSize(160, 120)) ++taken;
      }
    });
    for (int round = 0; round < 60; ++round) {
      auto sink = std::make_unique<QVideoSink>();
      renderer.setVideoSink(sink.get());
      // Scaled and full-size JPEGs in turn: photos stay whole either way.
      renderer.setDisplaySize(round % 3 == 0 ? QSize() : QSize(40, 30));
      QTest::qWait(2);
      // On even rounds the sink is destroyed right after the wait while still attached; on odd
      // rounds it is destroyed when the round ends.
      if (round % 2 == 0) sink.reset();  // destroyed while attached
    }
    // Both threads are joined before the final freeVideoFrame, so nothing pushes frames after it.
    stop = true;
    capture.join();
    photo.join();
    renderer.freeVideoFrame();
    QVERIFY(pushed > 0);
    QVERIFY(taken > 0);
  }
};

// Runs the test class under a QGuiApplication, with offscreen passed to the macro.
KYVERO_VIEWER_TEST_MAIN(CameraFrameRendererTest, QGuiApplication, "offscreen")

#include "camera_frame_renderer_test.moc"
