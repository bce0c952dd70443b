// Two viewers switch devices and formats quickly while their cameras stream and
// photos are taken: every command ends in a consistent slot, nothing hangs.
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QVideoSink>
#include <QtTest>

#include <memory>
#include <vector>

#include "camera/camera.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

using kysim::CameraKind;

namespace {

// Indexes of the slot's 640 × 480 formats: cheap frames and photos.
std::vector<int> smallFormats(Camera& camera) {
  std::vector<int> indexes;
  const std::vector<KxFormat> formats = camera.formatList();
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].width == 640) indexes.push_back(static_cast<int>(i));
  return indexes;
}

}  // namespace

class CameraStressTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void switchingWhileStreamingAndTakingPhotos() {
    kysim::SimulatedSystem::Instance().Reset();
    std::vector<std::shared_ptr<kysim::CameraDevice>> devices;
    for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS, CameraKind::Generic, CameraKind::Generic})
      devices.push_back(kysim::SimulatedSystem::Instance().PlugCamera(kind));
    QVERIFY(QDir().mkpath("photos"));
    QSettings settings("Quorlane", "KyveroViewer");
    settings.clear();
    settings.setValue("imagePath", QDir::current().absoluteFilePath("photos"));
    settings.setValue("imageFormat", 1);  // JPG

    // Slot 0 moves between devices 0 and 2, slot 1 between 1 and 3: they never share one.
    // Photos are taken of the picture on display: each slot shows into a sink.
    QVideoSink sinks[2];
    std::vector<std::unique_ptr<Camera>> viewers;
    for (int i = 0; i < 2; ++i) {
      viewers.push_back(std::make_unique<Camera>(i));
      viewers.back()->captureThread()->setReadTimeoutMs(300);
      viewers.back()->renderer()->setVideoSink(&sinks[i]);
    }
    int alerts = 0;
    for (auto& slot : viewers) connect(slot.get(), &Camera::alert, this, [&alerts] { ++alerts; });

    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 2; ++i) {
        Camera& slot = *viewers[static_cast<size_t>(i)];
        const int device = i + 2 * ((round / 3) % 2);
        if (round % 3 == 0) {
          slot.setDeviceWithProfile(device, -1);
        } else {
          const std::vector<int> small = smallFormats(slot);
          // While an open is still queued the list may be the last device's or empty: the slot copes.
          slot.clickSetFormat(device, small.empty() ? 0 : small[static_cast<size_t>(round) % small.size()]);
        }
        slot.takePhoto();
      }
      QTest::qWait(40);
    }

    // The last word: each slot on a device of its own, on a small format.
    for (int i = 0; i < 2; ++i) viewers[static_cast<size_t>(i)]->setDeviceWithProfile(i + 2, -1);
    for (auto& slot : viewers) {
      QTRY_VERIFY_WITH_TIMEOUT(slot->status() == utils::KY_CAM_STREAMING, 30000);
      slot->waitForTasks();
    }
    for (int i = 0; i < 2; ++i) {
      Camera& slot = *viewers[static_cast<size_t>(i)];
      const std::vector<int> small = smallFormats(slot);
      QVERIFY(!small.empty());
      slot.clickSetFormat(i + 2, small.front());
      slot.waitForTasks();
      QTRY_VERIFY_WITH_TIMEOUT(slot.status() == utils::KY_CAM_STREAMING, 30000);
      QCOMPARE(slot.info().deviceIdx, i + 2);
      QCOMPARE(int(slot.currentFormat().width), 640);
      QVERIFY(slot.captureThread()->isRunning());
      const uint64_t before = devices[static_cast<size_t>(i + 2)]->Stream().FramesDelivered();
      QTRY_VERIFY_WITH_TIMEOUT(devices[static_cast<size_t>(i + 2)]->Stream().FramesDelivered() > before + 2, 30000);
    }
    for (auto& slot : viewers) slot->takePhoto();
    QCOMPARE(alerts, 0);

    // Destroying a slot waits for its photo threads: every photo is on disk then.
    viewers.clear();
    const QStringList photos = QDir("photos").entryList(QDir::Files);
    QVERIFY2(photos.size() >= 2, qPrintable(photos.join(", ")));
    for (const QString& photo : photos) QVERIFY(QFileInfo(QDir("photos").filePath(photo)).size() > 0);
    kysim::SimulatedSystem::Instance().Reset();
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraStressTest, QGuiApplication, "offscreen")

#include "camera_stress_test.moc"
