/*
 * Tests the Camera slot against the simulated USB system: the format-choice and format-map
 * helpers, device list order, status changes through open, stream, pause and close, devices
 * leaving the list, a failed bridge firmware update, erased product IDs, maker camera details,
 * photo saving and its alerts, focus and timestamp commands, and destruction while streaming. Each
 * test gets a freshly reset simulator, cleared viewer settings and a new slot from init, and
 * cleanup destroys the slot before resetting the simulator again. Tests drive the slot through its
 * public calls and watch it through QSignalSpy on its signals. They call settle before checking
 * state, so queued work and the signals it sent have arrived.
 */
#include "camera/slot/camera.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QVideoSink>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "camera/firmware/uvc_updater_thread.h"
#include "camera/util/viewer_sleep.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_controller.h"
#include "support/read_only_folder.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

namespace {

using kysim::CameraConfig;
using kysim::CameraKind;

// The leading field is always 0 and the rate defaults to 30, so fmt(KX_IMAGE_FORMAT_MJPG, 1920,
// 1080) gives {0, 1920, 1080, 30, MJPG}.
KxFormat fmt(KX_IMAGE_FORMAT format, uint16_t width, uint16_t height, uint16_t rate = 30) {
  return KxFormat{0, width, height, rate, format};
}

using Formats = std::vector<KxFormat>;

// Statuses as the slot reports them, in order.
std::vector<int> statuses(const QSignalSpy& spy) {
  std::vector<int> out;
  // Argument 1 of each recorded cameraStatusChanged emission is the status; argument 0 is not read
  // here.
  for (const QList<QVariant>& args : spy) out.push_back(args.at(1).toInt());
  return out;
}

}  // namespace

// Registers Formats with Qt's meta-type system so a QTest data column can hold it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(Formats)

class CameraTest : public QObject {
  Q_OBJECT

 private:
  // Rebuilt by init for every test and destroyed by cleanup, so no state carries from one test to
  // the next.
  std::unique_ptr<Camera> camera_;

  // Returns the simulated device so a test can change its media types or unplug it later.
  std::shared_ptr<kysim::CameraDevice> plug(CameraKind kind) { return kysim::SimulatedSystem::Instance().PlugCamera(kind); }

  // A spy records only what is emitted after it is made, so tests create it after setup to leave
  // out earlier reports.
  std::unique_ptr<QSignalSpy> statusSpy() {
    return std::make_unique<QSignalSpy>(camera_.get(), &Camera::cameraStatusChanged);
  }

  // Waits for the queued work and the status reports it sent.
  void settle() {
    // Finishing queued work comes first; processEvents then delivers the queued signals to the
    // spies, and the 50 ms wait covers reports posted a little later.
    camera_->waitForTasks();
    QCoreApplication::processEvents();
    QTest::qWait(50);
  }

 private slots:
  // If the maker config cannot be written, the test case fails here and no test function runs.
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    // Clears imagePath and imageFormat left by an earlier test, since several tests set them.
    QSettings("Quorlane", "KyveroViewer").clear();
    camera_ = std::make_unique<Camera>(3);
    // Caps capture reads at 300 ms, keeping stops and unplugs in these tests short.
    camera_->captureThread()->setReadTimeoutMs(300);
  }

  void cleanup() {
    // The slot goes first, so its loop has ended before the simulated devices are removed.
    camera_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  // By the row titles, preferred 0 is MJPG, 1 UYVY, 2 YUY2 and 3 NV12, and other values mean no
  // preference. The expected choice is the first supported entry of the preferred format, or else
  // the first supported entry; BGR and RGB count as unsupported.
  void preference_data() {
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<int>("preferred");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("chosen");  // index into formats
    const Formats part{fmt(KX_IMAGE_FORMAT_MJPG, 1920, 1080), fmt(KX_IMAGE_FORMAT_YUY2, 640, 480),
                       fmt(KX_IMAGE_FORMAT_MJPG, 1280, 720)};
    // The YUY2 entry at index 1 wins over the MJPG 1920 x 1080 listed before it.
    QTest::newRow("YUY2 preferred") << part << 2 << true << 1;
    QTest::newRow("NV12 preferred, none listed") << part << 3 << true << 0;
    QTest::newRow("first supported entry is the preferred one") << part << 0 << true << 0;
    QTest::newRow("out of range: no preference") << part << 7 << true << 0;
    QTest::newRow("negative: no preference") << part << -1 << true << 0;
    const Formats later{fmt(KX_IMAGE_FORMAT_YUY2, 640, 480), fmt(KX_IMAGE_FORMAT_MJPG, 1280, 720),
                        fmt(KX_IMAGE_FORMAT_MJPG, 1920, 1080)};
    QTest::newRow("first later match wins") << later << 0 << true << 1;
    QTest::newRow("UYVY preferred, none listed") << later << 1 << true << 0;
    const Formats unsupportedFirst{fmt(KX_IMAGE_FORMAT_BGR, 640, 480), fmt(KX_IMAGE_FORMAT_NV12, 320, 240),
                                   fmt(KX_IMAGE_FORMAT_UYVY, 640, 480)};
    // BGR at index 0 is skipped, and UYVY at index 2 matches preferred 1.
    QTest::newRow("unsupported entries skipped") << unsupportedFirst << 1 << true << 2;
    // No MJPG is listed, so the choice falls to NV12 at index 1, the first supported entry.
    QTest::newRow("unsupported entries skipped, no match") << unsupportedFirst << 0 << true << 1;
    QTest::newRow("nothing supported") << Formats{fmt(KX_IMAGE_FORMAT_RGB, 640, 480)} << 0 << false << -1;
    QTest::newRow("empty list") << Formats{} << 0 << false << -1;
  }
  void preference() {
    QFETCH(Formats, formats);
    QFETCH(int, preferred);
    QFETCH(bool, found);
    QFETCH(int, chosen);
    // Seeded with NONE at 1 x 1, so a found result that was never written could not match the
    // expected entry.
    KxFormat result = fmt(KX_IMAGE_FORMAT_NONE, 1, 1);
    QCOMPARE(choosePreferredFormat(formats, preferred, result), found);
    if (found) {
      // chosen is only read when found is true; the -1 rows never reach this line.
      const KxFormat& expected = formats[static_cast<size_t>(chosen)];
      QCOMPARE(result.format, expected.format);
      QCOMPARE(result.width, expected.width);
      QCOMPARE(result.height, expected.height);
    }
  }

  void formatMap() {
    const Formats formats{fmt(KX_IMAGE_FORMAT_YUY2, 640, 480, 30), fmt(KX_IMAGE_FORMAT_YUY2, 640, 480, 15),
                          fmt(KX_IMAGE_FORMAT_MJPG, 640, 480, 30), fmt(KX_IMAGE_FORMAT_BGR, 640, 480, 30)};
    // The expected map is grouped by format name, then by "W x H", with formatIdx giving each
    // entry's position in the input as a string. The MJPG entry therefore keeps "2", and the BGR
    // entry at 3 is left out.
    const QVariantMap map = formatListMap(formats, {"NONE", "YUY2", "UYVY", "NV12", "MJPG"});
    const QJsonDocument actual(QJsonObject::fromVariantMap(map));
    const QJsonDocument expected = QJsonDocument::fromJson(R"({
      "YUY2": {"640 x 480": [{"formatIdx": "0", "framerate": "30"}, {"formatIdx": "1", "framerate": "15"}]},
      "MJPG": {"640 x 480": [{"formatIdx": "2", "framerate": "30"}]}})");
    QCOMPARE(actual, expected);
  }

  // Two Generic cameras and then a ZTI camera are plugged, so discovery order is 0 Generic, 1
  // Generic, 2 ZTI.
  void deviceListPutsTheMakersCamerasFirst() {
    plug(CameraKind::Generic);
    plug(CameraKind::Generic);
    plug(CameraKind::ZTI);
    QSignalSpy spy(camera_.get(), &Camera::deviceListChanged);
    camera_->getDeviceList();
    QCOMPARE(spy.count(), 1);
    const QJsonObject list = spy.at(0).at(0).toJsonObject();
    // The maker's ZTI camera, discovery index 2, is put first, and the others keep their discovery
    // order.
    QCOMPARE(list["id"].toArray(), (QJsonArray{2, 0, 1}));
    std::vector<std::string> names;
    QCOMPARE(KxDiscoverCameraDevices(names), 3);
    QCOMPARE(list["name"].toArray(), (QJsonArray{QString::fromStdString(names[2]), QString::fromStdString(names[0]),
                                                 QString::fromStdString(names[1])}));
    QCOMPARE(camera_->getDeviceNameWithIndex(2), QString("ZTI Camera"));
    QCOMPARE(list["location"].toArray().size(), 3);
    // Locations set apart the two Generic cameras, which share a name.
    QVERIFY(list["location"].toArray()[0].toString() != list["location"].toArray()[1].toString());
    // An index past the three listed devices gives an empty name.
    QCOMPARE(camera_->getDeviceNameWithIndex(5), QString(""));
  }

  void opensStreamsPausesAndCloses() {
    plug(CameraKind::Generic);
    auto status = statusSpy();
    QSignalSpy profiles(camera_.get(), &Camera::profilesNameChanged);
    QSignalSpy formats(camera_.get(), &Camera::formatListChanged);
    QSignalSpy speed(camera_.get(), &Camera::speedChanged);
    // The -1 profile comes back as argument 2 of profilesNameChanged, checked below.
    camera_->setDeviceWithProfile(0, -1);
    // LOADING is reported at once, before streaming starts; the 20 s waits below allow for a slow
    // start.
    QCOMPARE(statuses(*status).front(), int(utils::KY_CAM_LOADING));
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    QVERIFY(!camera_->getDeviceName().isEmpty());
    QVERIFY(!camera_->getDeviceLocation().isEmpty());
    QCOMPARE(profiles.count(), 1);
    QCOMPARE(profiles.at(0).at(1).toStringList(), QStringList());
    QCOMPARE(profiles.at(0).at(2).toInt(), -1);
    QCOMPARE(formats.count(), 1);
    QCOMPARE(speed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->fps() > 0, 20000);

    // Stopping pauses the slot: the capture thread ends, but the device name is kept for a
    // restart.
    camera_->setCameraStop();
    settle();
    QCOMPARE(camera_->status(), utils::KY_CAM_PAUSED);
    QVERIFY(!camera_->captureThread()->isRunning());
    QVERIFY(!camera_->getDeviceName().isEmpty());

    // Paused: a second pause and a close change nothing.
    status->clear();
    camera_->setCameraStop();
    camera_->setCameraClose();
    settle();
    QVERIFY(status->isEmpty());

    // A new format restarts the capture; closing then stops and forgets the names.
    camera_->clickSetFormat(0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    camera_->setCameraClose();
    settle();
    QCOMPARE(camera_->status(), utils::KY_CAM_STOP);
    QCOMPARE(camera_->getDeviceName(), QString(""));
    QCOMPARE(camera_->getDeviceLocation(), QString(""));
  }

  // A slot whose device leaves the device list stops and forgets the device,
  // paused or streaming; another device leaving changes nothing.
  void leavingTheDeviceListStops_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("ownLeaves");
    QTest::newRow("paused, its device leaves") << true << true;
    QTest::newRow("streaming, its device leaves") << false << true;
    QTest::newRow("paused, another device leaves") << true << false;
    QTest::newRow("streaming, another device leaves") << false << false;
  }
  void leavingTheDeviceListStops() {
    QFETCH(bool, paused);
    QFETCH(bool, ownLeaves);
    // The ZTI camera is plugged first and the maker's camera heads the list, so index 0 opens own
    // either way.
    auto own = plug(CameraKind::ZTI);
    auto other = plug(CameraKind::Generic);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->fps() > 0, 20000);
    if (paused) {
      camera_->setCameraStop();
      settle();
      QCOMPARE(camera_->status(), utils::KY_CAM_PAUSED);
    }
    // Kept to compare against after another device leaves.
    const utils::KY_CAM_STATUS before = camera_->status();
    const QString location = camera_->getDeviceLocation();
    QVERIFY(!location.isEmpty());
    auto status = statusSpy();
    // The list is refreshed right after the unplug, and the test then expects the slot to have
    // reacted to it.
    QVERIFY(kysim::SimulatedSystem::Instance().UnplugCamera(ownLeaves ? own : other));
    camera_->getDeviceList();
    settle();
    if (ownLeaves) {
      QTRY_COMPARE_WITH_TIMEOUT(camera_->status(), utils::KY_CAM_STOP, 5000);
      QTRY_COMPARE(statuses(*status).back(), int(utils::KY_CAM_STOP));
      QCOMPARE(camera_->getDeviceLocation(), QString(""));
      QCOMPARE(camera_->getDeviceName(), QString(""));
      // The frame rate is reset to zero along with the names.
      QCOMPARE(camera_->fps(), 0.0);
      QVERIFY(!camera_->captureThread()->isRunning());
    } else {
      // A streaming slot may report its status again with its frames, so the values are checked
      // and not the count.
      QTest::qWait(300);
      QCOMPARE(camera_->status(), before);
      // A streaming capture repeats its status with its frames; nothing else comes.
      for (int reported : statuses(*status)) QCOMPARE(reported, int(before));
      QCOMPARE(camera_->getDeviceLocation(), location);
    }
  }

  // A bridge update takes the camera away on purpose: the slot keeps its state
  // meanwhile. A failed update leaves the bridge in its boot loader, and the
  // next list stops the slot; its handle stays for the retry.
  void failedBridgeUpdateLeavesAStoppedSlot() {
    plug(CameraKind::ZTI);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    // The update needs the flash programmer image under driver/ in the working folder.
    QVERIFY(QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img"));
    std::atomic<bool> away{false};
    std::atomic<bool> release{false};
    // Replaces the viewer's sleep. Sleeps on other threads, or of other lengths, return at once;
    // the updater's program-mode wait makes the bridge fail the transfer, raises away and then
    // blocks until release is set.
    const ViewerSleepFunction previous = SetViewerSleepFunction([&](std::chrono::milliseconds d) {
      if (qobject_cast<UVCUpdaterThread*>(QThread::currentThread()) == nullptr) return;
      if (d != std::chrono::milliseconds(UVCUpdaterThread::kProgramModeWaitMs)) return;
      // The bridge has left its firmware: its first sector erase fails.
      for (const auto& controller : kysim::SimulatedSystem::Instance().UsbControllers())
        controller->FailTransfer(0xC4, 1);
      away = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QSignalSpy updated(camera_.get(), &Camera::uVCUpdaterFinished);
    camera_->manualRunUVCUpdater(QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img");
    QTRY_VERIFY_WITH_TIMEOUT(away, 20000);
    // This list is taken while the updater is held, with the bridge away.
    QSignalSpy lists(camera_.get(), &Camera::deviceListChanged);
    camera_->getDeviceList();
    settle();
    QCOMPARE(lists.count(), 1);
    // The list is empty during the update, yet the slot stays paused and keeps its location.
    QCOMPARE(lists.at(0).at(0).toJsonObject()["location"].toArray().size(), 0);
    QCOMPARE(camera_->status(), utils::KY_CAM_PAUSED);
    QVERIFY(!camera_->getDeviceLocation().isEmpty());
    // Letting the updater go on brings it to the failed transfer and the end of the update.
    release = true;
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    // The previous sleep function is put back before more waits run.
    SetViewerSleepFunction(previous);
    // 1 is the failure result that this test expects.
    QCOMPARE(updated.at(0).at(0).toInt(), 1);
    camera_->getDeviceList();
    settle();
    // Once the update has failed, the next list stops the slot and clears its location.
    QTRY_COMPARE_WITH_TIMEOUT(camera_->status(), utils::KY_CAM_STOP, 5000);
    QCOMPARE(camera_->getDeviceLocation(), QString(""));
  }

  void listWithoutSupportedFormatStops() {
    auto device = plug(CameraKind::Generic);
    // With no media types there is nothing to stream, so the slot stops without starting capture.
    device->SetMediaTypes({});
    auto status = statusSpy();
    camera_->setDeviceWithProfile(0, -1);
    settle();
    QCOMPARE(camera_->status(), utils::KY_CAM_STOP);
    QCOMPARE(statuses(*status).back(), int(utils::KY_CAM_STOP));
    QVERIFY(!camera_->captureThread()->isRunning());
  }

  void openingAMissingDeviceStops() {
    auto status = statusSpy();
    camera_->setDeviceWithProfile(4, -1);
    settle();
    QCOMPARE(camera_->status(), utils::KY_CAM_STOP);
    // Nothing is plugged, so index 4 gives exactly two LOADING reports and then STOP.
    QCOMPARE(statuses(*status), (std::vector<int>{utils::KY_CAM_LOADING, utils::KY_CAM_LOADING, utils::KY_CAM_STOP}));
  }

  void erasedProductIdIsOccupied_data() {
    QTest::addColumn<int>("pid");
    QTest::newRow("ffff") << 0xffff;
    QTest::newRow("0000") << 0x0000;
  }
  void erasedProductIdIsOccupied() {
    QFETCH(int, pid);
    CameraConfig config = CameraConfig::Default(CameraKind::ZTI);
    // Both 0xffff and 0x0000 are the erased values under test; each must make the slot report
    // OCCUPIED.
    config.pid = static_cast<uint16_t>(pid);
    kysim::SimulatedSystem::Instance().PlugCamera(config);
    QSignalSpy formats(camera_.get(), &Camera::formatListChanged);
    QSignalSpy product(camera_.get(), &Camera::productIdChanged);
    camera_->setDeviceWithProfile(0, -1);
    settle();
    QCOMPARE(camera_->status(), utils::KY_CAM_OCCUPIED);
    QCOMPARE(formats.count(), 1);
    QVERIFY(!camera_->captureThread()->isRunning());
    QCOMPARE(product.count(), 2);  // cleared at the start, then read
    // Formatting to four lowercase hex digits gives "ffff" or "0000" here.
    QCOMPARE(product.at(1).at(1).toString().toLower(), QString("%1").arg(pid, 4, 16, QChar('0')));
  }

  void makerCameraInformation() {
    plug(CameraKind::ZTI);
    QSignalSpy maker(camera_.get(), &Camera::isKyveroCamChanged);
    QSignalSpy isp(camera_.get(), &Camera::iSPVersionChanged);
    QSignalSpy uid(camera_.get(), &Camera::uIdChanged);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    QCOMPARE(maker.count(), 1);
    QCOMPARE(maker.at(0).at(1).toBool(), true);
    QCOMPARE(maker.at(0).at(2).toBool(), true);  // a V3 header was read
    const CameraInfo info = camera_->info();
    QVERIFY(info.headerRead);
    QVERIFY(!info.uvcMode);
    // The uid is 32 characters long, and uIdChanged carries only its last 16.
    QCOMPARE(info.uid.size(), 32);
    QCOMPARE(uid.last().at(1).toString(), info.uid.right(16));
    QCOMPARE(isp.last().at(1).toString(), info.ispVersion);
    QVERIFY(!info.uvcVersion.isEmpty());
  }

  void takePhoto() {
    plug(CameraKind::Generic);
    QSignalSpy alert(camera_.get(), &Camera::alert);
    const QString missing = QDir::current().absoluteFilePath("no-such-folder");
    QSettings("Quorlane", "KyveroViewer").setValue("imagePath", missing);
    // Even with a missing folder set, nothing is reported before streaming starts.
    camera_->takePhoto();  // nothing runs yet: no alert
    QVERIFY(alert.isEmpty());

    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    camera_->takePhoto();
    QCOMPARE(alert.count(), 1);
    QCOMPARE(alert.at(0).at(0).toString(), "Folder not found: " + missing);
    QCOMPARE(alert.at(0).at(1).toString(), QString("Please configure in the Tools > File > Options > Image."));

    // An empty imagePath is alerted too, with nothing after the prefix.
    QSettings("Quorlane", "KyveroViewer").setValue("imagePath", "");
    camera_->takePhoto();
    QCOMPARE(alert.count(), 2);
    QCOMPARE(alert.at(1).at(0).toString(), QString("Folder not found: "));

    const QString folder = QDir::current().absoluteFilePath("photos");
    QVERIFY(QDir().mkpath(folder));
    QSettings("Quorlane", "KyveroViewer").setValue("imagePath", folder);
    // Format 2, named RAW in the next test, stores the frame as the camera sent it.
    QSettings("Quorlane", "KyveroViewer").setValue("imageFormat", 2);
    camera_->takePhoto();
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).size(), 1, 20000);
    QVERIFY(QDir(folder).entryList(QDir::Files).at(0).endsWith(".jpg"));  // the camera's own MJPG frame
    QCOMPARE(alert.count(), 2);

    // Paused: nothing, not even an alert.
    camera_->setCameraStop();
    settle();
    QSettings("Quorlane", "KyveroViewer").setValue("imagePath", missing);
    camera_->takePhoto();
    QCOMPARE(alert.count(), 2);
  }

  // A photo the folder does not take (read-only, full) is said by one alert
  // naming the folder, as a missing folder is; a written photo by none.
  void unwrittenPhotoIsAlerted_data() {
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QString>("folderState");
    // Two formats times three folder states gives six rows.
    for (const auto& [name, format] : {std::pair{"PNG", 0}, std::pair{"RAW", 2}})
      for (const char* state : {"writable", "read-only", "full"})
        QTest::addRow("%s, %s folder", name, state) << format << QString(state);
  }
  void unwrittenPhotoIsAlerted() {
    QFETCH(int, imageFormat);
    QFETCH(QString, folderState);
    // The sink must outlive the slot, so the camera is reset at the end of this test.
    QVideoSink sink;  // PNG is the picture on display
    const QString folder = QDir::current().absoluteFilePath(QString("photos %1 %2").arg(imageFormat).arg(folderState));
    QVERIFY(QDir().mkpath(folder));
    const kytest::RefusingFolder refusing(folder.toStdString(), folderState.toStdString());
    // When the folder cannot be made read-only or full, the row is skipped with the reason given.
    if (const std::string why = refusing.Unready(); !why.empty()) QSKIP(why.c_str());
    QSettings("Quorlane", "KyveroViewer").setValue("imagePath", folder);
    QSettings("Quorlane", "KyveroViewer").setValue("imageFormat", imageFormat);
    plug(CameraKind::Generic);
    camera_->renderer()->setVideoSink(&sink);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    // The PNG path needs a picture on the sink, so the test waits for a valid frame first.
    QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), 20000);
    QSignalSpy alert(camera_.get(), &Camera::alert);
    auto photos = [&folder] {
      QStringList files = QDir(folder).entryList(QDir::Files);
      files.removeAll("filler");  // what fills the full disk
      return files;
    };

    camera_->takePhoto();
    if (folderState == "writable") {
      QTRY_COMPARE_WITH_TIMEOUT(photos().size(), 1, 20000);
      settle();
      QCOMPARE(alert.count(), 0);
    } else {
      // The wait is for the first alert; after settle, exactly one is expected.
      QTRY_COMPARE_WITH_TIMEOUT(alert.count(), 1, 20000);
      settle();
      QCOMPARE(alert.count(), 1);
      QVERIFY2(photos().isEmpty(), qPrintable(photos().join(", ")));
      QCOMPARE(alert.at(0).at(0).toString(), "Can't save image to " + folder);
      QVERIFY2(alert.at(0).at(1).toString().contains("Tools > File > Options > Image"),
               qPrintable(alert.at(0).at(1).toString()));
    }
    camera_.reset();  // before the sink and the folder
  }

  void focusAndTimestampCommandsReachTheLoop() {
    plug(CameraKind::ZTI);
    QVideoSink sink;  // the score is taken from the picture on display
    camera_->renderer()->setVideoSink(&sink);
    QSignalSpy stamps(camera_.get(), &Camera::cameraTimestampChanged);
    // These commands are given before the device opens, and must still take effect once the loop
    // runs.
    camera_->setFocusAlgo(1);
    camera_->setFocusROIRange(32, 10, 10);
    camera_->setFocusMode(true);
    camera_->recordTimestamp();
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->focus() > 0, 20000);
    // At least three timestamps come, and the first carries true.
    QTRY_VERIFY_WITH_TIMEOUT(stamps.count() >= 3, 20000);
    QVERIFY(stamps.at(0).at(0).toBool());
    camera_->resetTimestamp();
    camera_->stopRecordTimestamp();
    settle();
    // After stopping and settling, the count must hold still for 300 ms.
    const int count = stamps.count();
    QTest::qWait(300);
    QCOMPARE(stamps.count(), count);
    camera_.reset();  // before the sink
  }

  // Destroying a streaming slot waits for its loop instead of killing it.
  void destroyingAStreamingSlot() {
    auto device = plug(CameraKind::Generic);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    camera_->setCameraStop();
    // The capture is restarting when the slot is destroyed on the next line.
    camera_->clickSetFormat(0, 0);
    camera_.reset();
    // The loop ended and stopped streaming: no more reads reach the camera.
    const uint64_t requests = device->Stream().ReadRequests();
    QVERIFY(requests > 0);
    QTest::qWait(200);
    // The read count must not grow after destruction, showing the loop stopped streaming.
    QCOMPARE(device->Stream().ReadRequests(), requests);
  }
};

// Runs the tests under a QGuiApplication on the offscreen platform.
KYVERO_VIEWER_TEST_MAIN(CameraTest, QGuiApplication, "offscreen")

#include "camera_test.moc"
