// Two viewers switch devices and formats quickly while their cameras stream and
// photos are taken: every command ends in a consistent slot, nothing hangs.
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QVideoSink>
#include <QtTest>

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "camera/slot/camera.h"
#include "camera/profiles/profile_store.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/stored_profiles.h"
#include "viewer/support/viewer_test_main.h"

using kysim::CameraKind;
using kytest::IspValue;
using kytest::kBrightness;

namespace {

// Indexes of the slot's 640 × 480 formats: cheap frames and photos.
std::vector<int> smallFormats(Camera& camera) {
  std::vector<int> indexes;
  const std::vector<KxFormat> formats = camera.formatList();
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].width == 640) indexes.push_back(static_cast<int>(i));
  return indexes;
}

// A stored profile of the open camera: all its ISP values, the given brightness, a 640 x 480 format.
QJsonObject brightnessProfile(const std::shared_ptr<KxCamera>& camera, const QString& device, const QString& name,
                              int brightness) {
  KxFormat format;
  format.width = 640;
  format.height = 480;
  format.framerate = 30;
  format.format = KX_IMAGE_FORMAT_MJPG;
  return kytest::StoredProfile(camera, device, name, format, brightness);
}

}  // namespace

class CameraStressTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  // Device and format commands in turn, 0 to 2 ms apart, far faster than
  // opens run: each slot ends on the device, format and profile asked last.
  void Alternating() {
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    std::vector<std::shared_ptr<kysim::CameraDevice>> devices;
    for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS, CameraKind::ZTS, CameraKind::ZTI})
      devices.push_back(kysim::SimulatedSystem::Instance().PlugCamera(kind));
    QTemporaryDir dir(QDir::current().absoluteFilePath("alternating-XXXXXX"));
    ProfileStore store;
    store.load(dir.filePath("profiles.json"));

    // Two profiles per product, told apart by brightness; read back through handles of our own.
    std::vector<std::shared_ptr<KxCamera>> handles;
    const int brightness[2] = {3, 7};
    std::vector<KxFormat> formats;
    for (int i = 0; i < 4; ++i) {
      handles.push_back(KxInitialCameraDevice(i));
      QVERIFY(handles.back() && KxOpen(handles.back()) >= 0);
      const QString device = kytest::SdkName(handles.back());
      if (store.getProfileNames(device).isEmpty()) {
        for (int p = 0; p < 2; ++p) {
          store.addProfile(device, QString("P%1").arg(p));
          store.saveProfile(device, p, brightnessProfile(handles.back(), device, QString("P%1").arg(p), brightness[p]));
          QVERIFY(store.isProfileAvailable(device, p));
        }
      }
      if (i == 0) QVERIFY(KxGetFormatList(handles.back(), formats) >= 0);
    }
    // Cheap formats to switch between: the 640 x 480 and 1280 x 720 entries (every kind lists the same).
    std::vector<int> choices;
    for (size_t i = 0; i < formats.size(); ++i)
      if (formats[i].width <= 1280 && formats[i].format >= KX_IMAGE_FORMAT_YUY2) choices.push_back(int(i));
    QVERIFY(choices.size() >= 3);

    std::vector<std::unique_ptr<Camera>> viewers;
    for (int i = 0; i < 2; ++i) {
      viewers.push_back(std::make_unique<Camera>(i, &store));
      viewers.back()->captureThread()->setReadTimeoutMs(300);
    }
    // Slot i moves between devices i and i + 2.
    struct Last {
      int device = -1;
      int profile = -1;
      int format = -1;
    } last[2];
    std::mt19937 random(31);
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 2; ++i) {
        Camera& slot = *viewers[size_t(i)];
        if (round % 2 == 0) {
          last[i].device = i + 2 * int(random() % 2);
          last[i].profile = int(random() % 3) - 1;
          last[i].format = -1;
          slot.setDeviceWithProfile(last[i].device, last[i].profile);
        } else {
          last[i].format = choices[random() % choices.size()];
          slot.clickSetFormat(last[i].device, last[i].format);
        }
      }
      QTest::qWait(int(random() % 3));
    }
    // The last word of each slot opens with a profile, then sets a format.
    for (int i = 0; i < 2; ++i) {
      last[i].profile = int(random() % 2);
      viewers[size_t(i)]->setDeviceWithProfile(last[i].device, last[i].profile);
      viewers[size_t(i)]->clickSetFormat(last[i].device, last[i].format);
    }

    for (int i = 0; i < 2; ++i) {
      Camera& slot = *viewers[size_t(i)];
      slot.waitForTasks();
      const KxFormat& asked = formats[size_t(last[i].format)];
      kysim::CameraStream& stream = devices[size_t(last[i].device)]->Stream();
      QTRY_VERIFY_WITH_TIMEOUT(stream.StreamingType().has_value(), 20000);
      QCOMPARE(slot.info().deviceIdx, last[i].device);
      QCOMPARE(int(stream.StreamingType()->width), int(asked.width));
      QCOMPARE(int(stream.StreamingType()->height), int(asked.height));
      QCOMPARE(slot.currentFormat().format, asked.format);
      QCOMPARE(int(slot.currentFormat().width), int(asked.width));
      // The slot's other device no longer streams.
      QVERIFY(!devices[size_t(last[i].device == i ? i + 2 : i)]->Stream().StreamingType().has_value());
      QTRY_COMPARE_WITH_TIMEOUT(IspValue(handles[size_t(last[i].device)], kBrightness), brightness[last[i].profile],
                                20000);
      QCOMPARE(slot.currentProfile().value("ProfileName").toString(), QString("P%1").arg(last[i].profile));
    }
    viewers.clear();
    handles.clear();
    kysim::SimulatedSystem::Instance().Reset();
  }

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
