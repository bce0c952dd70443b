/*
 * Drives ImagePaintItem inside a 160 by 120 window on Qt Quick's software renderer and checks what
 * a window grab shows. init makes a fresh window and item for each test, and cleanup destroys
 * both. updateImage hands over an RGB 5-6-5 buffer with its size, updateBackground paints the
 * placeholder, and getImage returns the current picture. Between updateImage and the next render,
 * isRendererFinished is false and further images are dropped, so each repaint carries one image.
 */
#include "camera/media/image_paint_item.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "viewer/support/viewer_test_main.h"

namespace {

// RGB 5-6-5 pixels of one colour.
std::shared_ptr<uint8_t[]> rgb565(int width, int height, uint16_t pixel) {
  // Pixels are written low byte first, two bytes each, with no row padding.
  std::shared_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(width) * height * 2]);
  for (int i = 0; i < width * height; ++i) {
    buffer[2 * i] = static_cast<uint8_t>(pixel & 0xff);
    buffer[2 * i + 1] = static_cast<uint8_t>(pixel >> 8);
  }
  return buffer;
}

// Only the five red bits are set; 0x07E0 sets only the six green bits.
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kGreen565 = 0x07E0;

}  // namespace

class ImagePaintItemTest : public QObject {
  Q_OBJECT

 private slots:
  // It is set here, before init creates any window, since the graphics API has to be chosen before
  // the first QQuickWindow.
  void initTestCase() {
    // The item stands in for the video output when the scene uses the software renderer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }

  void init() {
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(160, 120);
    // The item is a child of the content item and is deleted with the window in cleanup, so item_
    // is valid only between init and cleanup.
    item_ = new ImagePaintItem(window_->contentItem());
    item_->setSize(QSizeF(160, 120));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() { window_.reset(); }

  void newItemShowsNothing() {
    const QImage shot = window_->grabWindow();
    // #003A66 is the placeholder colour, and a new item must not paint it.
    QVERIFY(shot.pixelColor(80, 60) != QColor("#003A66"));
    QVERIFY(item_->isRendererFinished());
    QVERIFY(item_->getImage().isNull());
  }

  void placeholderFillsTheItem() {
    item_->updateBackground();
    const QImage shot = window_->grabWindow();
    QCOMPARE(shot.size(), QSize(160, 120));
    for (QPoint p : {QPoint(0, 0), QPoint(159, 0), QPoint(80, 60), QPoint(0, 119), QPoint(159, 119)})
      QCOMPARE(shot.pixelColor(p), QColor("#003A66"));
    QVERIFY(item_->getImage().isNull());  // a placeholder is no picture
  }

  void secondImageBeforeARepaintIsIgnored() {
    QSignalSpy repaint(item_, &ImagePaintItem::renderImg);
    item_->updateImage(rgb565(8, 6, kRed565), 8, 6);
    QVERIFY(!item_->isRendererFinished());
    // This one is rejected: the first image has not been rendered yet, so renderImg fired once and
    // the image is still red.
    item_->updateImage(rgb565(8, 6, kGreen565), 8, 6);
    QCOMPARE(repaint.count(), 1);
    QCOMPARE(item_->getImage().pixelColor(3, 3), QColor(Qt::red));

    // Grabbing renders the scene, which finishes the pending paint.
    const QImage shot = window_->grabWindow();
    QCOMPARE(shot.pixelColor(80, 60), QColor(Qt::red));
    QVERIFY(item_->isRendererFinished());
    item_->updateImage(rgb565(8, 6, kGreen565), 8, 6);  // accepted now
    QCOMPARE(window_->grabWindow().pixelColor(80, 60), QColor(Qt::green));
  }

  void placeholderKeepsTheLastFrameBuffer() {
    item_->updateImage(rgb565(4, 4, kRed565), 4, 4);
    window_->grabWindow();
    item_->updateBackground();
    // The buffer has been given once, so the placeholder is what getImage returns now.
    QCOMPARE(item_->getImage().size(), QSize(200, 200));
    QCOMPARE(window_->grabWindow().pixelColor(10, 10), QColor("#003A66"));
  }

  void oddWidthReadsItsOwnRows() {
    // 5 x 3 pixels: rows of 10 bytes, no padding; each row its own colour.
    std::shared_ptr<uint8_t[]> buffer(new uint8_t[5 * 3 * 2]);
    // 0x001F sets only the five blue bits.
    const uint16_t rows[3] = {kRed565, kGreen565, 0x001F};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) {
        buffer[(r * 5 + c) * 2] = static_cast<uint8_t>(rows[r] & 0xff);
        buffer[(r * 5 + c) * 2 + 1] = static_cast<uint8_t>(rows[r] >> 8);
      }
    item_->updateImage(buffer, 5, 3);
    const QImage image = item_->getImage();
    QCOMPARE(image.size(), QSize(5, 3));
    QCOMPARE(image.pixelColor(4, 0), QColor(Qt::red));
    QCOMPARE(image.pixelColor(4, 1), QColor(Qt::green));
    QCOMPARE(image.pixelColor(4, 2), QColor(Qt::blue));
    // The bottom-right of the window shows the last row's colour.
    QCOMPARE(window_->grabWindow().pixelColor(150, 110), QColor(Qt::blue));
  }

  void getImageIsACopy() {
    auto buffer = rgb565(4, 4, kRed565);
    item_->updateImage(buffer, 4, 4);
    const QImage copy = item_->getImage();
    // Zeroing all 32 bytes of the 4 by 4 buffer afterwards leaves the copy red.
    std::fill(buffer.get(), buffer.get() + 32, uint8_t(0));
    QCOMPARE(copy.pixelColor(1, 1), QColor(Qt::red));
  }

 private:
  std::unique_ptr<QQuickWindow> window_;
  ImagePaintItem* item_ = nullptr;
};

KYVERO_VIEWER_TEST_MAIN(ImagePaintItemTest, QGuiApplication, "offscreen")

#include "image_paint_item_test.moc"
