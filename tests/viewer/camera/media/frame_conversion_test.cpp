// The renderer's CPU conversion on made frames of one colour: each pixel
// format, each colour space and range against the published matrices, RGB
// byte orders, and regions that reach past the frame.
#include "camera/media/frame_conversion.h"

#include <QGuiApplication>
#include <QVideoFrameFormat>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>

#include "viewer/support/viewer_test_main.h"

namespace {

// One colour as its luma byte and its two chroma bytes, each 0 to 255.
struct Yuv {
  int y, u, v;
};

// The published conversion, in floating point: BT.601 or BT.709 weights,
// video range (16..235, 16..240) or full range.
QColor expectedRgb(Yuv c, double kr, double kb, bool full) {
  // The green weight follows from the other two: BT.601 gives 1 − 0.299 − 0.114 = 0.587.
  const double kg = 1.0 - kr - kb;
  // Video range stretches 16..235 onto 0..255: y 16 gives 0, 235 gives 255, and mid grey 128 gives
  // 112·255/219 ≈ 130.4.
  const double y = full ? c.y : (c.y - 16) * 255.0 / 219.0;
  // Chroma is centred on 128; video range stretches its 224 steps to 255.
  const double u = (c.u - 128) * (full ? 1.0 : 255.0 / 224.0);
  const double v = (c.v - 128) * (full ? 1.0 : 255.0 / 224.0);
  // Values past the range, such as luma 250 or 5 in video range, clamp to 0 or 255 before
  // rounding.
  auto channel = [](double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); };
  // Red adds 2(1−kr)·v, blue adds 2(1−kb)·u, and green takes back the share of both that the luma
  // weights imply; with u = v = 0 all three channels equal y.
  return QColor(channel(y + 2 * (1 - kr) * v), channel(y - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v),
                channel(y + 2 * (1 - kb) * u));
}

// A frame of the format, every pixel the one colour.
QVideoFrame uniformFrame(QVideoFrameFormat::PixelFormat pixelFormat, QSize size, Yuv c,
                         QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range) {
  QVideoFrameFormat format(size, pixelFormat);
  format.setColorSpace(space);
  format.setColorRange(range);
  QVideoFrame frame(format);
  // A frame that cannot be mapped comes back invalid, which the caller's isValid check catches.
  if (!frame.map(QVideoFrame::WriteOnly)) return QVideoFrame();
  const int w = size.width(), h = size.height();
  for (int row = 0; row < h; ++row) {
    uchar* line = frame.bits(0) + row * frame.bytesPerLine(0);
    switch (pixelFormat) {
      case QVideoFrameFormat::Format_YUYV:
        // Two pixels share four bytes, Y0 U Y1 V, starting at byte 2x, so the width must be even.
        for (int x = 0; x < w; x += 2) line[2 * x] = uchar(c.y), line[2 * x + 1] = uchar(c.u), line[2 * x + 2] = uchar(c.y), line[2 * x + 3] = uchar(c.v);
        break;
      case QVideoFrameFormat::Format_UYVY:
        // UYVY puts chroma first: U Y0 V Y1.
        for (int x = 0; x < w; x += 2) line[2 * x] = uchar(c.u), line[2 * x + 1] = uchar(c.y), line[2 * x + 2] = uchar(c.v), line[2 * x + 3] = uchar(c.y);
        break;
      default:
        // NV12 and YUV420P keep a luma plane of one byte per pixel.
        std::memset(line, c.y, size_t(w));
        break;
    }
  }
  // 4:2:0 chroma has one row for each two luma rows, rounded up for an odd height.
  for (int row = 0; row < (h + 1) / 2; ++row) {
    if (pixelFormat == QVideoFrameFormat::Format_NV12) {
      uchar* line = frame.bits(1) + row * frame.bytesPerLine(1);
      // NV12's second plane interleaves U and V, one pair per two pixels, so each row takes w
      // bytes.
      for (int x = 0; x < w; x += 2) line[x] = uchar(c.u), line[x + 1] = uchar(c.v);
    } else if (pixelFormat == QVideoFrameFormat::Format_YUV420P) {
      // YUV420P keeps U and V in planes 1 and 2, w/2 bytes per row each.
      std::memset(frame.bits(1) + row * frame.bytesPerLine(1), c.u, size_t(w / 2));
      std::memset(frame.bits(2) + row * frame.bytesPerLine(2), c.v, size_t(w / 2));
    }
  }
  frame.unmap();
  return frame;
}

// Each channel is checked on its own against the tolerance, not a summed distance.
bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class FrameConversionTest : public QObject {
  Q_OBJECT

 private slots:
  void yuvFollowsTheFramesMatrixAndRange_data() {
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("kr");
    QTest::addColumn<double>("kb");
    QTest::addColumn<bool>("full");
    // Every format gets the same four colour setups, so there are 16 rows in all.
    const std::array<std::pair<const char*, QVideoFrameFormat::PixelFormat>, 4> formats = {
        {{"YUYV", QVideoFrameFormat::Format_YUYV},
         {"UYVY", QVideoFrameFormat::Format_UYVY},
         {"NV12", QVideoFrameFormat::Format_NV12},
         {"YUV420P", QVideoFrameFormat::Format_YUV420P}}};
    for (const auto& [name, format] : formats) {
      QTest::addRow("%s BT.601 video", name) << int(format) << int(QVideoFrameFormat::ColorSpace_BT601)
                                             << int(QVideoFrameFormat::ColorRange_Video) << 0.299 << 0.114 << false;
      QTest::addRow("%s BT.601 full", name) << int(format) << int(QVideoFrameFormat::ColorSpace_BT601)
                                            << int(QVideoFrameFormat::ColorRange_Full) << 0.299 << 0.114 << true;
      // JPEG planes: JFIF, the BT.601 weights at full range.
      QTest::addRow("%s AdobeRgb", name) << int(format) << int(QVideoFrameFormat::ColorSpace_AdobeRgb)
                                         << int(QVideoFrameFormat::ColorRange_Full) << 0.299 << 0.114 << true;
      QTest::addRow("%s BT.709 video", name) << int(format) << int(QVideoFrameFormat::ColorSpace_BT709)
                                             << int(QVideoFrameFormat::ColorRange_Video) << 0.2126 << 0.0722 << false;
    }
  }

  void yuvFollowsTheFramesMatrixAndRange() {
    QFETCH(int, pixelFormat);
    QFETCH(int, space);
    QFETCH(int, range);
    QFETCH(double, kr);
    QFETCH(double, kb);
    QFETCH(bool, full);
    // 75 % cyan and red, a dark blue, mid grey, and values past the video range.
    const Yuv colours[] = {{131, 156, 44}, {65, 100, 212}, {40, 200, 110}, {128, 128, 128}, {250, 60, 240}, {5, 128, 128}};
    for (const Yuv& c : colours) {
      const QVideoFrame frame = uniformFrame(QVideoFrameFormat::PixelFormat(pixelFormat), QSize(64, 48), c,
                                             QVideoFrameFormat::ColorSpace(space), QVideoFrameFormat::ColorRange(range));
      QVERIFY(frame.isValid());
      const QImage image = frameToImage(frame);
      QCOMPARE(image.size(), QSize(64, 48));
      const QColor expected = expectedRgb(c, kr, kb, full);
      // Corners and an odd interior point, so the second pixel of a pair and an odd chroma row are
      // read too.
      for (const QPoint at : {QPoint(0, 0), QPoint(33, 17), QPoint(63, 47)}) {
        const QColor seen = image.pixelColor(at);
        // Chroma's zero sits half a level low, where the display puts it.
        QVERIFY2(near(seen, expected, 2), qPrintable(QString("YUV %1 %2 %3 at %4,%5: %6, expected %7")
                                                         .arg(c.y).arg(c.u).arg(c.v)
                                                         .arg(at.x()).arg(at.y())
                                                         .arg(seen.name(), expected.name())));
      }
    }
  }

  void rgbFramesKeepTheirByteOrder_data() {
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<QByteArray>("bytes");  // one pixel of red 200, green 100, blue 30
    // Bytes are in memory order; the alpha or padding byte is 0xff in each.
    QTest::newRow("ARGB8888") << int(QVideoFrameFormat::Format_ARGB8888) << QByteArray("\xff\xc8\x64\x1e", 4);
    QTest::newRow("BGRA8888") << int(QVideoFrameFormat::Format_BGRA8888) << QByteArray("\x1e\x64\xc8\xff", 4);
    QTest::newRow("RGBA8888") << int(QVideoFrameFormat::Format_RGBA8888) << QByteArray("\xc8\x64\x1e\xff", 4);
    QTest::newRow("XBGR8888") << int(QVideoFrameFormat::Format_XBGR8888) << QByteArray("\xff\x1e\x64\xc8", 4);
  }

  void rgbFramesKeepTheirByteOrder() {
    QFETCH(int, pixelFormat);
    QFETCH(QByteArray, bytes);
    QVideoFrame frame(QVideoFrameFormat(QSize(6, 4), QVideoFrameFormat::PixelFormat(pixelFormat)));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    for (int row = 0; row < 4; ++row)
      for (int x = 0; x < 6; ++x) std::memcpy(frame.bits(0) + row * frame.bytesPerLine(0) + 4 * x, bytes.constData(), 4);
    frame.unmap();
    const QImage image = frameToImage(frame);
    // The last pixel is checked, so a row or column off by one would show.
    QCOMPARE(image.pixelColor(5, 3), QColor(200, 100, 30));
    // Grey as QImage makes it from colours: 11:16:5.
    const QImage grey = frameRegionToGrey(frame, QRect(1, 1, 2, 2));
    QCOMPARE(grey.format(), QImage::Format_Grayscale8);
    // Pixel (1,1) of the region is pixel (2,2) of the frame.
    QCOMPARE(int(grey.constScanLine(1)[1]), qGray(200, 100, 30));
  }

  void regionPastTheFrameReadsBlack() {
    const Yuv white{235, 128, 128};
    const QVideoFrame frame = uniformFrame(QVideoFrameFormat::Format_NV12, QSize(32, 16), white,
                                           QVideoFrameFormat::ColorSpace_BT601, QVideoFrameFormat::ColorRange_Video);
    // The region spans frame x −4..5 and y 12..21 of a 32 by 16 frame, so only region x 4..9 and y
    // 0..3 lie inside.
    const QImage grey = frameRegionToGrey(frame, QRect(-4, 12, 10, 10));
    QCOMPARE(grey.size(), QSize(10, 10));
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= 4 && y < 4;
        const int value = grey.constScanLine(y)[x];
        // Video white 235 maps near 255; 253 allows for rounding.
        QVERIFY2(inside ? value >= 253 : value == 0, qPrintable(QString("%1,%2: %3").arg(x).arg(y).arg(value)));
      }
    }
    // A region wholly outside still gives an image of its own size, all zero, not a null one.
    QCOMPARE(frameRegionToGrey(frame, QRect(100, 100, 8, 8)), [] {
      QImage black(8, 8, QImage::Format_Grayscale8);
      black.fill(0);
      return black;
    }());
  }

  void unreadableFramesGiveNothing() {
    QVERIFY(frameToImage(QVideoFrame()).isNull());
    QVERIFY(frameRegionToGrey(QVideoFrame(), QRect(0, 0, 4, 4)).isNull());
    // The P010 frame is never mapped or filled, and frameToImage must give a null image for it.
    const QVideoFrame p010(QVideoFrameFormat(QSize(8, 8), QVideoFrameFormat::Format_P010));
    QVERIFY(frameToImage(p010).isNull());
  }
};

KYVERO_VIEWER_TEST_MAIN(FrameConversionTest, QGuiApplication, "offscreen")

#include "frame_conversion_test.moc"
