// Frames through the renderer into a QML VideoOutput, as the tiles show them;
// looks at the rendered window, so it runs under Xvfb.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoSink>
#include <QtTest>

#include <memory>

#include "camera/media/camera_frame_renderer.h"
#include "viewer/support/bar_frame_rows.h"
#include "viewer/support/test_frames.h"
#include "viewer/support/viewer_test_main.h"

class VideoOutputPixelsTest : public QObject {
  Q_OBJECT

 private slots:
  // Frames are tagged with their colour space and range: the 75 % bars show
  // true at every size, JPEG planes at full range.
  void barsAppearInOrder_data() {
    kytest::AddBarFrameRows();
  }

  void barsAppearInOrder() {
    QFETCH(int, format);
    QFETCH(int, width);
    QFETCH(int, height);
    showsTheBars(KX_IMAGE_FORMAT(format), QSize(width, height), QSize());
  }

  // JPEGs decoded at a half, a quarter and an eighth of their size, as small
  // tiles get them, show the same bars.
  void scaledJpegBarsAppearInOrder_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("1920x1080 at a half") << QSize(1920, 1080) << QSize(640, 480) << QSize(960, 540);
    QTest::newRow("1920x1080 at a quarter") << QSize(1920, 1080) << QSize(460, 259) << QSize(480, 270);
    QTest::newRow("1280x720 at an eighth") << QSize(1280, 720) << QSize(150, 80) << QSize(160, 90);
    QTest::newRow("640x480 at a quarter") << QSize(640, 480) << QSize(150, 110) << QSize(160, 120);
  }

  void scaledJpegBarsAppearInOrder() {
    QFETCH(QSize, size);
    QFETCH(QSize, shown);
    QFETCH(QSize, decoded);
    showsTheBars(KX_IMAGE_FORMAT_MJPG, size, shown, decoded);
  }

 private:
  void showsTheBars(KX_IMAGE_FORMAT format, QSize size, QSize shown, QSize decoded = QSize()) {
    const int width = size.width();
    const int height = size.height();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import QtQuick.Window
      import QtMultimedia
      Window {
        width: 640; height: 480; visible: true; color: "black"
        property alias output: out
        VideoOutput { id: out; anchors.fill: parent; fillMode: VideoOutput.Stretch }
      })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* output = root->property("output").value<QObject*>();
    QVERIFY(output);
    auto* sink = output->property("videoSink").value<QVideoSink*>();
    QVERIFY(sink);

    CameraFrameRenderer renderer(0);
    renderer.setVideoSink(sink);
    // In place of the size the renderer takes from the output (none: full size).
    renderer.setDisplaySize(shown);
    const auto frame = kytest::simulatorFrame(format, width, height);
    renderer.pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
    QTRY_VERIFY(sink->videoFrame().isValid());
    QCOMPARE(sink->videoFrame().size(), decoded.isValid() ? decoded : size);

    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow(), kytest::nearColour(shot.pixelColor(600, 180), QColor(0, 0, 0))
                                                            && !kytest::nearColour(shot.pixelColor(40, 180), QColor(0, 0, 0))),
                             10000);
    if (qEnvironmentVariableIsSet("KYVERO_GRAB_DIR"))
      shot.save(qEnvironmentVariable("KYVERO_GRAB_DIR") +
                QString("/video_output_%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '_')));
    QCOMPARE(shot.size(), QSize(640, 480));
    const int y = 180;  // above the moving square, below the frame number
    for (int bar = 0; bar < 8; ++bar) {
      const int x = (2 * bar + 1) * 640 / 16;
      const QColor colour = shot.pixelColor(x, y);
      QVERIFY2(kytest::nearColour(colour, kytest::barColours()[bar], 4),
               qPrintable(QString("bar %1 is %2").arg(bar).arg(colour.name())));
    }
  }
};

KYVERO_VIEWER_TEST_MAIN(VideoOutputPixelsTest, QGuiApplication, nullptr)

#include "video_output_pixels_test.moc"
