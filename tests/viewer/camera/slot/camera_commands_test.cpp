// Slot commands given faster than they run: each ends in what was asked last,
// whatever the earlier ones were still doing.
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/slot/camera.h"
#include "camera/profiles/profile_store.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/default_cameras.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/stored_profiles.h"
#include "viewer/support/viewer_test_main.h"

using kysim::CameraKind;

namespace {

using kytest::IspValue;
using kytest::kBrightness;
using kytest::OpenSdkCamera;
using kytest::SdkName;
using kytest::SdkPath;

// The index of the first listed entry of that pixel format and size.
int indexOf(const std::vector<KxFormat>& formats, KX_IMAGE_FORMAT format, int width, int height) {
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].format == format && formats[i].width == width && formats[i].height == height)
      return static_cast<int>(i);
  return -1;
}

bool streams(kysim::CameraDevice& device, int width, int height) {
  const std::optional<kysim::StreamedType> type = device.Stream().StreamingType();
  return type && int(type->width) == width && int(type->height) == height;
}

bool streamsNothing(kysim::CameraDevice& device) { return !device.Stream().StreamingType().has_value(); }

}  // namespace

class CameraCommandsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ProfileStore> store_;
  std::vector<std::shared_ptr<kysim::CameraDevice>> devices_;

  void plug(std::initializer_list<CameraKind> kinds) {
    for (CameraKind kind : kinds) devices_.push_back(kysim::SimulatedSystem::Instance().PlugCamera(kind));
  }

  // Stores a profile for the device at the discovery index; returns its brightness.
  void storeProfile(int deviceIdx, const QString& profileName, const KxFormat& format, int brightness) {
    const std::shared_ptr<KxCamera> camera = OpenSdkCamera(deviceIdx);
    QVERIFY(camera);
    const QJsonObject profile = kytest::StoredProfile(camera, SdkName(camera), profileName, format, brightness);
    const QString device = profile.value("ProductName").toString();
    store_->addProfile(device, profileName);
    store_->saveProfile(device, static_cast<int>(store_->getProfileNames(device).size()) - 1, profile);
    QVERIFY(store_->isProfileAvailable(device, static_cast<int>(store_->getProfileNames(device).size()) - 1));
  }

  std::unique_ptr<Camera> makeSlot(int index) {
    auto slot = std::make_unique<Camera>(index, store_.get());
    slot->captureThread()->setReadTimeoutMs(300);
    return slot;
  }

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    dir_ = std::make_unique<QTemporaryDir>(QDir::current().absoluteFilePath("commands-XXXXXX"));
    store_ = std::make_unique<ProfileStore>();
    store_->load(dir_->filePath("profiles.json"));
  }

  void cleanup() {
    devices_.clear();
    store_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  // A held open of A, then B with a stored profile: B streams with its profile, A is left alone.
  void laterPickWinsOverAHeldOpen() {
    plug({CameraKind::ZTI, CameraKind::ZTS});
    const KxFormat small{0, 640, 480, 30, KX_IMAGE_FORMAT_MJPG};
    storeProfile(1, "Bright", small, 9);
    const std::shared_ptr<KxCamera> a = OpenSdkCamera(0);
    const std::shared_ptr<KxCamera> b = OpenSdkCamera(1);
    QVERIFY(a && b);
    const int aBrightness = IspValue(a, kBrightness);
    QVERIFY(aBrightness != 9 && IspValue(b, kBrightness) != 9);

    auto slot = makeSlot(4);
    kytest::LogCapture capture({spdlog::default_logger()});
    devices_[0]->Stream().HoldActivation(true);
    slot->setDeviceWithProfile(0, -1);
    QTRY_COMPARE_WITH_TIMEOUT(devices_[0]->Stream().ActivationsWaiting(), 1, 10000);
    slot->setDeviceWithProfile(1, 0);
    // The pick waits behind the held open: the pages still see the device picked last.
    QCOMPARE(slot->getDeviceLocation(), SdkPath(b));
    devices_[0]->Stream().HoldActivation(false);

    QTRY_VERIFY_WITH_TIMEOUT(streams(*devices_[1], 640, 480), 20000);
    slot->waitForTasks();
    QTRY_COMPARE_WITH_TIMEOUT(IspValue(b, kBrightness), 9, 20000);
    QCOMPARE(slot->info().deviceIdx, 1);
    QCOMPARE(slot->info().name, SdkName(b));
    QCOMPARE(slot->getDeviceLocation(), SdkPath(b));
    QCOMPARE(int(slot->currentFormat().width), 640);
    QVERIFY(streamsNothing(*devices_[0]));
    QCOMPARE(IspValue(a, kBrightness), aBrightness);
    // Each open names the entry of the device list it opens.
    std::vector<std::string> names;
    KxDiscoverCameraDevices(names);
    QVERIFY(capture.Contains("[4] Turn on camera: " + names[0]));
    QVERIFY(capture.Contains("[4] Turn on camera: " + names[1]));
    slot.reset();
  }

  void failedOpenNamesTheListEntry() {
    plug({CameraKind::ZTS});
    devices_[0]->Stream().FailActivation(E_FAIL);
    std::vector<std::string> names;
    KxDiscoverCameraDevices(names);
    auto slot = makeSlot(1);
    kytest::LogCapture capture({spdlog::default_logger()});
    slot->setDeviceWithProfile(0, -1);
    slot->waitForTasks();
    QVERIFY(!names.empty() && !names[0].empty());
    QVERIFY(capture.Contains("[1] Can't turn on camera: " + names[0]));
  }

  // Two cameras of one model and another: the first twin leaves and comes
  // back (a new location, listed last) after the list was shown. A pick of a
  // shown entry names its camera by location: the slot opens that camera
  // wherever it is listed now, or says it is no longer there and opens none,
  // never the camera now at the shown position.
  void pickOpensTheCameraAtItsLocation_data() {
    QTest::addColumn<int>("picked");     // the shown entry
    QTest::addColumn<int>("openedAt");  // its position now, -1 gone
    QTest::newRow("the second twin, moved up") << 1 << 0;
    QTest::newRow("the first twin, back at another location") << 0 << -1;
  }
  void pickOpensTheCameraAtItsLocation() {
    QFETCH(int, picked);
    QFETCH(int, openedAt);
    plug({CameraKind::ZTI});
    kysim::CameraConfig second = kysim::CameraConfig::Default(CameraKind::ZTI);
    kysim::NumberCamera(second, 2);
    devices_.push_back(kysim::SimulatedSystem::Instance().PlugCamera(second));
    plug({CameraKind::ZTS});
    auto slot = makeSlot(2);
    QSignalSpy lists(slot.get(), &Camera::deviceListChanged);
    slot->getDeviceList();
    QCOMPARE(lists.count(), 1);
    const QJsonObject shown = lists.at(0).at(0).toJsonObject();
    const QString location = shown.value("location").toArray().at(picked).toString();
    const QString name = shown.value("name").toArray().at(picked).toString();
    const int shownId = shown.value("id").toArray().at(picked).toInt();
    QCOMPARE(shownId, picked);
    QVERIFY(name.endsWith(picked == 0 ? "-00001" : "-00002"));

    // Unplugged and plugged back: the system gives it a new interface location.
    kysim::CameraConfig first = devices_[0]->Config();
    QVERIFY(kysim::SimulatedSystem::Instance().UnplugCamera(devices_[0]));
    first.symbolicLink.clear();
    devices_.push_back(kysim::SimulatedSystem::Instance().PlugCamera(first));
    devices_.erase(devices_.begin());  // now in list order: second twin, ZTS, first twin
    // The stored profiles a picker shows are those of the shown entry's model, not of the camera now there.
    for (int entry = 0; entry < 3; ++entry)
      QCOMPARE(slot->getDeviceNameWithIndex(entry), QString(entry == 2 ? "ZTS Camera" : "ZTI Camera"));

    kytest::LogCapture capture({spdlog::default_logger()});
    slot->setDeviceWithProfile(shownId, -1, location);
    slot->waitForTasks();
    if (openedAt >= 0) {
      QTRY_COMPARE_WITH_TIMEOUT(slot->status(), utils::KY_CAM_STREAMING, 20000);
      QCOMPARE(slot->getDeviceLocation(), location);
      QCOMPARE(slot->info().deviceIdx, openedAt);
      QCOMPARE(slot->info().listName, name);
      QVERIFY(devices_[size_t(openedAt)]->Stream().StreamingType().has_value());
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(int(slot->status()), int(utils::KY_CAM_STOP), 5000);
      QCOMPARE(slot->getDeviceLocation(), QString());
      QVERIFY(capture.Contains(spdlog::level::err, "[2] The camera is no longer there: " + location.toStdString()));
      for (const auto& device : devices_) QVERIFY(streamsNothing(*device));
    }
    // The camera now at the shown position was never opened.
    QVERIFY(streamsNothing(*devices_[size_t(picked)]));
    slot.reset();
  }

  // Paused with reads held, then a profile and another format: what streams,
  // what the slot says and what "Save" keeps are the one format asked last.
  void formatAfterActivationIsTheOneSaved() {
    plug({CameraKind::ZTI});
    storeProfile(0, "Small", KxFormat{0, 640, 480, 30, KX_IMAGE_FORMAT_MJPG}, 4);
    auto slot = makeSlot(2);
    slot->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(streams(*devices_[0], 1920, 1080), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(slot->status(), utils::KY_CAM_STREAMING, 20000);
    const int target = indexOf(slot->formatList(), KX_IMAGE_FORMAT_MJPG, 1280, 720);
    QVERIFY(target >= 0);

    QSignalSpy formats(slot.get(), &Camera::cameraFormatChanged);
    devices_[0]->Stream().HoldReads(true);
    slot->setCameraStop();
    slot->activateProfile(0);
    slot->clickSetFormat(0, target);
    slot->saveProfile(0, "ISP");
    devices_[0]->Stream().HoldReads(false);
    slot->waitForTasks();

    QTRY_VERIFY_WITH_TIMEOUT(streams(*devices_[0], 1280, 720), 20000);
    QCOMPARE(int(slot->currentFormat().width), 1280);
    QCOMPARE(int(slot->currentFormat().height), 720);
    QTRY_VERIFY(!formats.isEmpty());
    QCOMPARE(formats.last().at(3).toInt(), 1280);
    QCOMPARE(formats.last().at(4).toInt(), 720);
    const QJsonObject saved = store_->getProfile(slot->info().name, 0).value("CameraProfile").toObject();
    QCOMPARE(saved.value("Width").toInt(), 1280);
    QCOMPARE(saved.value("Height").toInt(), 720);
    QCOMPARE(saved.value("PixelFormat").toString(), QString("MJPG"));
  }

  // A format index belongs to the list of the device the command names.
  void formatIndexOfAnotherDevice_data() {
    QTest::addColumn<int>("namedDevice");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("names the device left") << 0 << "[5] Device 0 is not the open camera, format %1 not set";
    QTest::newRow("names the device opening") << 1 << "[5] Format index %1 is not in the format list";
  }
  void formatIndexOfAnotherDevice() {
    QFETCH(int, namedDevice);
    QFETCH(QString, errorLine);
    plug({CameraKind::ZTI, CameraKind::Generic});
    kysim::NativeMediaType only;
    only.subtype = kysim::VideoSubtypeFromFourcc(kysim::Fourcc('M', 'J', 'P', 'G'));
    only.width = 640;
    only.height = 480;
    only.frameRateNumerator = 30;
    devices_[1]->SetMediaTypes({only});
    auto slot = makeSlot(5);
    slot->setDeviceWithProfile(0, -1);
    QTRY_COMPARE_WITH_TIMEOUT(slot->status(), utils::KY_CAM_STREAMING, 20000);
    const int onlyInA = indexOf(slot->formatList(), KX_IMAGE_FORMAT_MJPG, 1280, 720);
    QVERIFY(onlyInA >= 1);

    kytest::LogCapture capture({spdlog::default_logger()});
    devices_[1]->Stream().HoldActivation(true);
    slot->setDeviceWithProfile(1, -1);
    QTRY_COMPARE_WITH_TIMEOUT(devices_[1]->Stream().ActivationsWaiting(), 1, 10000);
    slot->clickSetFormat(namedDevice, onlyInA);
    devices_[1]->Stream().HoldActivation(false);
    slot->waitForTasks();

    QVERIFY2(capture.Contains(errorLine.arg(onlyInA).toStdString()), qPrintable(errorLine.arg(onlyInA)));
    QTRY_VERIFY_WITH_TIMEOUT(streams(*devices_[1], 640, 480), 20000);
    QCOMPARE(slot->info().deviceIdx, 1);
    QCOMPARE(int(slot->currentFormat().width), 640);
    QVERIFY(streamsNothing(*devices_[0]));
  }

  // A format pick names its device by the entry of the slot's last device list:
  // an earlier camera leaving shifts the entry, not the device. A refused pick
  // sends the streaming format again, for the pages to show it.
  void formatPickNamesTheDeviceByItsEntry_data() {
    QTest::addColumn<bool>("unplugFirst");
    QTest::addColumn<bool>("listAgain");
    QTest::addColumn<int>("namedDevice");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("entry shifted by an unplug") << true << true << 0 << true;
    QTest::newRow("list not made again after an unplug") << true << false << 1 << true;
    QTest::newRow("entry of another device") << false << true << 0 << false;
    QTest::newRow("entry that shifted away") << true << true << 1 << false;
    QTest::newRow("entry past the list") << false << true << 7 << false;
  }
  void formatPickNamesTheDeviceByItsEntry() {
    QFETCH(bool, unplugFirst);
    QFETCH(bool, listAgain);
    QFETCH(int, namedDevice);
    QFETCH(bool, accepted);
    plug({CameraKind::ZTI, CameraKind::ZTS});
    auto slot = makeSlot(3);
    slot->setDeviceWithProfile(1, -1);
    QTRY_COMPARE_WITH_TIMEOUT(slot->status(), utils::KY_CAM_STREAMING, 20000);
    const KxFormat streaming = slot->currentFormat();
    QCOMPARE(streaming.format, KX_IMAGE_FORMAT_MJPG);  // the preferred pixel format
    const int target = indexOf(slot->formatList(), KX_IMAGE_FORMAT_MJPG, 640, 480);
    QVERIFY(target >= 0 && slot->formatList()[size_t(target)].width != streaming.width);
    if (unplugFirst) {
      QVERIFY(kysim::SimulatedSystem::Instance().UnplugCamera(devices_[0]));
      devices_.erase(devices_.begin());
    }
    if (listAgain) slot->getDeviceList();

    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy formats(slot.get(), &Camera::cameraFormatChanged);
    slot->clickSetFormat(namedDevice, target);
    slot->waitForTasks();
    QTRY_COMPARE(formats.count(), 1);
    if (accepted) {
      QTRY_VERIFY_WITH_TIMEOUT(streams(*devices_.back(), 640, 480), 20000);
      QCOMPARE(formats.at(0).at(3).toInt(), 640);
      QCOMPARE(int(slot->currentFormat().width), 640);
      QCOMPARE(slot->info().deviceIdx, namedDevice);
    } else {
      const std::string line = "[3] Device " + std::to_string(namedDevice) + " is not the open camera, format " +
                               std::to_string(target) + " not set";
      QVERIFY2(capture.Contains(line), line.c_str());
      QCOMPARE(formats.at(0).at(2).toString(), QString("MJPG"));
      QCOMPARE(formats.at(0).at(3).toInt(), int(streaming.width));
      QCOMPARE(formats.at(0).at(4).toInt(), int(streaming.height));
      QVERIFY(streams(*devices_.back(), streaming.width, streaming.height));
      QCOMPARE(int(slot->currentFormat().width), int(streaming.width));
    }
  }

  // The capture thread's broken recording goes out once, through the slot's own slot.
  void brokenRecordingIsReportedOnce() {
    QVERIFY(Camera::staticMetaObject.indexOfSlot("onRecordBroke()") >= 0);
    auto slot = makeSlot(0);
    QSignalSpy broke(slot.get(), &Camera::recordBroke);
    emit slot->captureThread()->RecordBroke();
    QTRY_COMPARE(broke.count(), 1);
    QTest::qWait(50);
    QCOMPARE(broke.count(), 1);
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraCommandsTest, QGuiApplication, "offscreen")

#include "camera_commands_test.moc"
