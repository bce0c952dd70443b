// Focus scores from the renderer's CPU conversion of a region against the
// scores of the whole frame converted by Qt (QVideoFrame::toImage() on this,
// the GUI thread), cut to the region and made grey by QImage. Runs under Xvfb,
// where toImage() converts as the viewer's display does.
#include <turbojpeg.h>

#include <QGuiApplication>
#include <QVideoSink>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/media/camera_frame_renderer.h"
#include "camera/media/focus_measure.h"
#include "viewer/support/test_frames.h"
#include "viewer/support/viewer_test_main.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBarWidth = kWidth / 8;

struct Region {
  const char* name;
  QRect rect;
};

// Bar edges, the frame number, the moving square, and regions that reach
// past each edge of the frame (outside reads as black in both paths). In
// frame 4817 the square is at x 1630 to 1764, y 674 to 808.
constexpr uint64_t kFrameNumber = 4817;
const Region kRegions[] = {
    {"white-yellow edge", QRect(kBarWidth - 64, 300, 128, 128)},
    {"cyan-green edge", QRect(3 * kBarWidth - 50, 420, 100, 100)},
    {"magenta-red edge", QRect(5 * kBarWidth - 32, 200, 64, 64)},
    {"red-blue edge", QRect(6 * kBarWidth - 100, 500, 200, 200)},
    {"digits", QRect(0, 0, 160, 160)},
    {"digits, small", QRect(20, 20, 48, 48)},
    {"square", QRect(1560, kHeight * 5 / 8 - 40, 200, 200)},
    {"past the left edge", QRect(-64, 300, 128, 128)},
    {"past the top edge", QRect(2 * kBarWidth - 64, -48, 128, 128)},
    {"past the bottom edge", QRect(4 * kBarWidth - 64, kHeight - 100, 128, 256)},
    {"past the right edge", QRect(kWidth - 200, 600, 256, 256)},
};

const char* const kMeasures[] = {"Tenengrad", "Laplacian", "Brenner"};

// The camera's picture of a 4:2:2 or 4:2:0 JPEG: TurboJPEG's accurate DCT into
// a 4:2:0 frame (4:2:2 chroma keeps every second row), full range with JFIF's
// matrix (Qt's AdobeRgb), for Qt to convert. The preview's fast DCT turns
// pixels over at sharp edges; focus scores are of the camera's picture.
QVideoFrame accurateFrame(const kytest::CapturedFrame& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0;
  QVideoFrame frame;
  if (tjDecompressHeader2(handle, jpeg.buffer.get(), static_cast<unsigned long>(jpeg.size), &width, &height,
                          &subsampling) == 0 &&
      (subsampling == TJSAMP_422 || subsampling == TJSAMP_420)) {
    std::vector<unsigned char> planes[3];
    unsigned char* pointers[3];
    int strides[3];
    for (int i = 0; i < 3; ++i) {
      strides[i] = tjPlaneWidth(i, width, subsampling);
      planes[i].resize(static_cast<size_t>(strides[i]) * tjPlaneHeight(i, height, subsampling));
      pointers[i] = planes[i].data();
    }
    if (tjDecompressToYUVPlanes(handle, jpeg.buffer.get(), static_cast<unsigned long>(jpeg.size), pointers, width,
                                strides, height, 0) == 0) {
      QVideoFrameFormat format(QSize(width, height), QVideoFrameFormat::Format_YUV420P);
      format.setColorSpace(QVideoFrameFormat::ColorSpace_AdobeRgb);
      format.setColorRange(QVideoFrameFormat::ColorRange_Full);
      frame = QVideoFrame(format);
      if (frame.map(QVideoFrame::WriteOnly)) {
        const int rowStep = subsampling == TJSAMP_422 ? 2 : 1;
        for (int i = 0; i < 3; ++i) {
          const int rows = i == 0 ? height : height / 2;
          for (int row = 0; row < rows; ++row)
            std::memcpy(frame.bits(i) + static_cast<size_t>(row) * frame.bytesPerLine(i),
                        planes[i].data() + static_cast<size_t>(row) * (i == 0 ? 1 : rowStep) * strides[i],
                        static_cast<size_t>(std::min(strides[i], frame.bytesPerLine(i))));
        }
        frame.unmap();
      }
    }
  }
  tjDestroy(handle);
  return frame;
}

}  // namespace

class FocusRegionTest : public QObject {
  Q_OBJECT

 private slots:
  void scoresMatchQtsConversion_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("YUY2") << int(KX_IMAGE_FORMAT_YUY2);
    QTest::newRow("UYVY") << int(KX_IMAGE_FORMAT_UYVY);
    QTest::newRow("NV12") << int(KX_IMAGE_FORMAT_NV12);
    QTest::newRow("MJPG") << int(KX_IMAGE_FORMAT_MJPG);
  }

  void scoresMatchQtsConversion() {
    QFETCH(int, format);
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT(format), kWidth, kHeight, kFrameNumber);
    renderer.pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
    QTRY_VERIFY(sink.videoFrame().isValid());
    const QImage whole = format == KX_IMAGE_FORMAT_MJPG ? accurateFrame(frame).toImage() : sink.videoFrame().toImage();
    QCOMPARE(whole.size(), QSize(kWidth, kHeight));

    for (const Region& region : kRegions) {
      const QImage reference = whole.copy(region.rect).convertToFormat(QImage::Format_Grayscale8);
      const QImage grey = renderer.getGreyRegion(region.rect);
      QCOMPARE(grey.format(), QImage::Format_Grayscale8);
      QCOMPARE(grey.size(), region.rect.size());
      for (int measure = 0; measure < 3; ++measure) {
        const double expected = computeFocusScore(reference, measure);
        const double score = computeFocusScore(grey, measure);
        // Every region has an edge: a score of nothing would hide a blank conversion.
        // Brenner counts only rises to the right and down, and some edges only fall.
        if (measure != 2)
          QVERIFY2(expected > 1.0, qPrintable(QString("%1, %2: %3").arg(region.name, kMeasures[measure]).arg(expected)));
        if (qEnvironmentVariableIsSet("KYVERO_FOCUS_SCORES"))
          qInfo("%s %s: %.4f, Qt's path %.4f", region.name, kMeasures[measure], score, expected);
        QVERIFY2(qAbs(score - expected) <= 0.02 * expected,
                 qPrintable(QString("%1, %2: %3, Qt's path %4")
                                .arg(region.name, kMeasures[measure])
                                .arg(score)
                                .arg(expected)));
      }
    }
  }

  // Grey is 11:16:5 of the converted colours, as QImage makes it from the
  // old path's images; the luma plane alone would not be.
  void greyIsQtsGreyOfTheColours() {
    CameraFrameRenderer renderer(0);
    QVideoSink sink;
    renderer.setVideoSink(&sink);
    const auto frame = kytest::simulatorFrame(KX_IMAGE_FORMAT_YUY2, 640, 480);
    renderer.pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
    QTRY_VERIFY(sink.videoFrame().isValid());
    const QImage grey = renderer.getGreyRegion(QRect(0, 100, 640, 1));
    QVERIFY(!grey.isNull());
    for (int bar = 0; bar < 8; ++bar) {
      const int x = (2 * bar + 1) * 640 / 16;
      const QColor colour = kytest::barColours()[static_cast<size_t>(bar)];
      const int expected = qGray(colour.red(), colour.green(), colour.blue());
      const int seen = grey.constScanLine(0)[x];
      QVERIFY2(qAbs(seen - expected) <= 2, qPrintable(QString("bar %1: %2, expected %3").arg(bar).arg(seen).arg(expected)));
    }
  }
};

KYVERO_VIEWER_TEST_MAIN(FocusRegionTest, QGuiApplication, nullptr)

#include "focus_region_test.moc"
