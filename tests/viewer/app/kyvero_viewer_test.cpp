/*
 * Tests KyveroViewer, the controller over the camera slots, against a simulated camera system.
 * Before each case, init resets the simulator, plugs a ZTI and a ZTS camera, clears the stored
 * viewer settings and builds a fresh viewer whose capture threads get a short read timeout. The
 * cases check which slot's reports reach the viewer's own signals: only the focused slot's
 * controls and device list, only slot 0's timestamps, and every slot's format list. Other cases
 * cover photo-save failure alerts, recordings that stay with their slot, settings-backed
 * properties, the shared profile store, and a prompt shutdown of every capture thread. The viewer
 * is driven through its public calls and observed with signal spies and captured log lines.
 */
#include "app/kyvero_viewer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSettings>
#include <QSignalSpy>
#include <QVideoSink>
#include <QtTest>

#include <memory>
#include <utility>

#include "camera/profiles/profile_store.h"
#include "camera/slot/camera.h"
#include "camera/util/viewer_sleep.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"
#include "support/read_only_folder.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

namespace {

// Read timeout given to every capture thread. A read that gets no frame returns after this many
// milliseconds, so the thread can check for a close request; destructionEndsEveryCaptureThread
// relies on this staying well under Camera::kWaitWarningMs.
constexpr int kReadTimeoutMs = 300;

// Scans every recorded cameraStatusChanged emission, where argument 0 is the slot index and
// argument 1 the status. It is true if any emission matches both, so a status reported earlier
// still counts after a later status replaced it.
bool hasStatus(const QSignalSpy& spy, int index, utils::KY_CAM_STATUS status) {
  for (const QList<QVariant>& args : spy)
    if (args.at(0).toInt() == index && args.at(1).value<utils::KY_CAM_STATUS>() == status) return true;
  return false;
}

}  // namespace

class KyveroViewerTest : public QObject {
  Q_OBJECT

 private:
  // Rebuilt in init for every case and destroyed in cleanup. Some cases reset it early to control
  // what it loads at construction or what is destroyed before it.
  std::unique_ptr<KyveroViewer> viewer_;

  // Returns the Camera behind slot index, passing "test" as the second argument to
  // KyveroViewer::camera.
  Camera* slot(int index) { return viewer_->camera(index, "test"); }

  // Opens slots 0 and 3 on the two maker cameras and waits until both stream.
  void openTwo() {
    // The spy is created before either open call so that no status emission is missed.
    QSignalSpy status(viewer_.get(), &KyveroViewer::cameraStatusChanged);
    // Slot 0 opens device 0 and slot 3 opens device 1, following the order in which init plugged
    // the cameras. Both calls pass -1 as the profile argument.
    viewer_->setDeviceWithProfile(0, 0, -1);
    viewer_->setDeviceWithProfile(3, 1, -1);
    // The wait passes once both slots have reported streaming at some point, or fails after 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(hasStatus(status, 0, utils::KY_CAM_STREAMING) && hasStatus(status, 3, utils::KY_CAM_STREAMING),
                             5000);
  }

 private slots:
  // Writes the maker-camera SDK configuration once for the whole run, and stops the run if that
  // write fails.
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  // The cameras are plugged and the settings cleared before the viewer exists, so its construction
  // sees both devices and reads default properties and paths.
  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTS);
    QSettings("Quorlane", "KyveroViewer").clear();
    viewer_ = std::make_unique<KyveroViewer>();
    // The timeout is applied to all slots, including the ones a case never opens.
    for (int i = 0; i < KyveroViewer::kCameraCount; ++i) slot(i)->captureThread()->setReadTimeoutMs(kReadTimeoutMs);
  }

  // The viewer goes first so its capture threads stop while their simulated devices still exist.
  void cleanup() {
    viewer_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  void constructionFocusesSlotZeroAndSetsTheSdkLog() {
    QCOMPARE(viewer_->focusedIndex(), 0);
    QCOMPARE(viewer_->focusedCamera(), slot(0));
    // Construction also sets the SDK log, whose file appears under the application data folder.
    QVERIFY(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Log/kylog.log"));
  }

  void focusMovesTheFocusedSignalsOnly() {
    openTwo();
    QSignalSpy devices(viewer_.get(), &KyveroViewer::deviceListChanged);
    QSignalSpy uvc(viewer_.get(), &KyveroViewer::uvcImageProcessingValueChanged);
    QSignalSpy isp(viewer_.get(), &KyveroViewer::ispImageProcessingValueChanged);
    QSignalSpy formats(viewer_.get(), &KyveroViewer::formatListChanged);

    // Under focus 0, another slot's device list stays away from the pages.
    viewer_->getDeviceList(5);
    // A short wait lets any queued emission arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(devices.count(), 0);

    // Focus moves to slot 3, which is already streaming after openTwo.
    viewer_->setFocusViewer(3);
    QCOMPARE(viewer_->focusedIndex(), 3);
    // The newly focused slot streams: it reports its controls again.
    QTRY_VERIFY(uvc.count() > 0 && isp.count() > 0);
    // Late control reports are allowed to settle and are then cleared, so the checks below count
    // only what follows.
    QTest::qWait(50);
    uvc.clear();
    isp.clear();

    // With focus on 3, slot 0's device list and control values are requested explicitly, and the
    // viewer must still hold them back.
    viewer_->getDeviceList(0);
    slot(0)->emitUvcValues();
    slot(0)->emitIspValues();
    QTest::qWait(50);
    QCOMPARE(devices.count(), 0);
    QCOMPARE(uvc.count(), 0);
    QCOMPARE(isp.count(), 0);

    // The focused slot's device list and UVC values do pass through to the viewer.
    viewer_->getDeviceList(3);
    slot(3)->emitUvcValues();
    QTRY_COMPARE(devices.count(), 1);
    QTRY_VERIFY(uvc.count() > 0);
    const QJsonObject list = devices.at(0).at(0).toJsonObject();
    // The device list's "id" array has one entry per plugged camera, which is two here.
    QCOMPARE(list.value("id").toArray().size(), 2);

    // Every slot's own facts still arrive, whichever slot has the focus.
    emit slot(0)->formatListChanged(0, QVariantMap{{"MJPG", QVariantMap()}});
    QTRY_COMPARE(formats.count(), 1);
    QCOMPARE(formats.at(0).at(0).toInt(), 0);
  }

  void timestampsComeFromSlotZeroOnly() {
    openTwo();
    QSignalSpy stamps(viewer_.get(), &KyveroViewer::cameraTimestampChanged);
    // Slot 3's own timestamp signal is watched alongside the viewer's, to show the slot does emit
    // while the viewer stays silent.
    QSignalSpy slotThree(slot(3), &Camera::cameraTimestampChanged);
    viewer_->setFocusViewer(3);
    viewer_->recordTimestamp();  // the focused slot, 3
    // Waits until slot 3 has emitted at least three timestamps, so a viewer-side emission would
    // have had time to appear.
    QTRY_VERIFY(slotThree.count() > 2);
    QTest::qWait(50);
    QCOMPARE(stamps.count(), 0);
    viewer_->stopRecordTimestamp();

    viewer_->setFocusViewer(0);
    // Recording now runs on slot 0, the only slot whose timestamps the viewer forwards.
    viewer_->recordTimestamp();
    QTRY_VERIFY(stamps.count() > 2);
    QCOMPARE(stamps.at(0).at(0).toBool(), true);
    viewer_->stopRecordTimestamp();
  }

  // However many tiles take a photo, a folder that takes none of them is said
  // by one alert per press: missing, read-only or full, whether the picture on
  // display or the camera's next frame (RAW) is written.
  void unsavedPhotosAreSaidOncePerPress_data() {
    // Six rows: PNG (format 0) and RAW (format 2), each crossed with a missing, a read-only and a
    // full folder.
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QString>("folderState");
    for (const auto& [name, format] : {std::pair{"PNG", 0}, std::pair{"RAW", 2}})
      for (const char* state : {"missing", "read-only", "full"})
        QTest::addRow("%s, %s folder", name, state) << format << QString(state);
  }
  void unsavedPhotosAreSaidOncePerPress() {
    QFETCH(int, imageFormat);
    QFETCH(QString, folderState);
    QVideoSink sinks[KyveroViewer::kCameraCount];  // PNG is the picture on display
    // The folder name carries the format and the state, so no two rows share a folder.
    const QString folder = QDir::current().absoluteFilePath(QString("photos %1 %2").arg(imageFormat).arg(folderState));
    // RefusingFolder puts the folder into the requested state. If Unready returns a non-empty
    // reason, that state could not be made here and the row is skipped.
    const kytest::RefusingFolder refusing(folder.toStdString(), folderState.toStdString());
    if (const std::string why = refusing.Unready(); !why.empty()) QSKIP(why.c_str());
    viewer_->setImagePath(folder);
    // The format is written straight to the settings, where the viewer reads it when the photo is
    // taken.
    QSettings("Quorlane", "KyveroViewer").setValue("imageFormat", imageFormat);

    // The reset removes the two maker cameras. Every slot then gets a Generic camera offering only
    // a 320x240 YUY2 mode, so all slots can stream at once.
    kysim::SimulatedSystem::Instance().Reset();
    kysim::NativeMediaType small;
    small.subtype = kysim::VideoSubtypeFromFourcc(kysim::Fourcc('Y', 'U', 'Y', '2'));
    small.width = 320;
    small.height = 240;
    small.frameRateNumerator = 30;
    for (int i = 0; i < KyveroViewer::kCameraCount; ++i)
      kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::Generic)->SetMediaTypes({small});
    for (int i = 0; i < KyveroViewer::kCameraCount; ++i) {
      // Slot i is bound to sink i and opened on device i.
      viewer_->setVideoSink(i, &sinks[i]);
      viewer_->setDeviceWithProfile(i, i, -1);
    }
    // Each slot must be streaming and must have delivered a valid frame to its sink before the
    // first press, so a PNG photo has a picture to write.
    for (int i = 0; i < KyveroViewer::kCameraCount; ++i) {
      QTRY_VERIFY_WITH_TIMEOUT(slot(i)->status() == utils::KY_CAM_STREAMING, 20000);
      QTRY_VERIFY_WITH_TIMEOUT(sinks[i].videoFrame().isValid(), 20000);
    }
    QSignalSpy alert(viewer_.get(), &KyveroViewer::alert);
    kytest::LogCapture capture({spdlog::default_logger()});
    // Sets the log text expected once per failed tile. A missing folder expects none, because only
    // its alert is checked. Format 2 expects the RAW text, and any other format expects the PNG
    // text; for example, PNG with a full folder looks for "Can't save image to ".
    const std::string failure = folderState == "missing" ? "" : imageFormat == 2 ? "Failed to save image to " : "Can't save image to ";
    // Counts the captured lines that contain the failure text. Lines accumulate across presses.
    auto failures = [&capture, &failure] {
      int count = 0;
      for (const std::string& line : capture.Lines()) count += line.find(failure) != std::string::npos;
      return count;
    };

    // After press n there must be n * kCameraCount failure lines but exactly n alerts. With eight
    // slots, for example, the second press expects 16 lines and 2 alerts.
    for (int press = 1; press <= 2; ++press) {
      viewer_->takePhoto();
      if (!failure.empty()) QTRY_COMPARE_WITH_TIMEOUT(failures(), press * KyveroViewer::kCameraCount, 20000);
      QTRY_COMPARE_WITH_TIMEOUT(alert.count(), press, 5000);
      QTest::qWait(100);  // no other slot's report follows
      QCOMPARE(alert.count(), press);
      const QString title = alert.last().at(0).toString();
      // The alert title tells a missing folder apart from the other refusals and names the folder.
      QCOMPARE(title, (folderState == "missing" ? "Folder not found: " : "Can't save image to ") + folder);
    }
    // Whatever the folder's state, no .png or .raw file ended up in it.
    QVERIFY(!QFileInfo::exists(folder) || QDir(folder).entryList(QDir::Files).filter(QRegularExpression(
                                              "\\.(png|raw)$")).isEmpty());
    viewer_.reset();  // before the sinks and the folder
  }

  // A recording stays with the slot it was started on: its stop and its end follow that slot,
  // wherever the focus went; another slot's end is not its end.
  void recordingFollowsItsSlot() {
    // Recordings go to a folder under the application data location that is created here.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(data + "/videos"));
    viewer_->setVideoPath(data + "/videos");
    openTwo();
    // recordBroke must count only the end of the recording the viewer itself started.
    QSignalSpy broke(viewer_.get(), &KyveroViewer::recordBroke);
    // The viewer starts the recording on the focused slot 0 and remembers that slot as
    // recordingCamera.
    viewer_->takeVideo();
    QVERIFY(slot(0)->captureThread()->isRecording());
    QCOMPARE(viewer_->recordingCamera(), slot(0));
    viewer_->setFocusViewer(3);
    // Slot 3 fails to start a recording of its own (its folder is gone).
    viewer_->setVideoPath(data + "/gone");
    // This is slot 3's own takeVideo, not the viewer's, so the viewer's recordingCamera stays slot
    // 0. Slot 3's failure must not count as a break.
    slot(3)->takeVideo();
    QTest::qWait(100);
    QCOMPARE(broke.count(), 0);
    QVERIFY(slot(0)->captureThread()->isRecording());
    // The viewer's stop reaches slot 0, the recording slot, although slot 3 has focus.
    viewer_->stopTakeVideo();
    QVERIFY(!slot(0)->captureThread()->isRecording());
    QCOMPARE(viewer_->recordingCamera(), nullptr);
    // The finished recording leaves exactly one .avi file in the videos folder.
    QTRY_COMPARE(QDir(data + "/videos").entryList({"*.avi"}, QDir::Files).size(), 1);

    // Slot 3's recording fails to start and the focus moves on before its end arrives: it still ends.
    viewer_->takeVideo();
    viewer_->setFocusViewer(0);
    // The break is reported once, and recordingCamera is cleared, although focus has moved to slot
    // 0.
    QTRY_COMPARE(broke.count(), 1);
    QCOMPARE(viewer_->recordingCamera(), nullptr);
    // Nothing records: a stop touches no slot.
    viewer_->setVideoPath(data + "/videos");
    // Slot 0 is started directly, so the viewer has no recording camera of its own.
    slot(0)->takeVideo();
    QVERIFY(slot(0)->captureThread()->isRecording());
    viewer_->stopTakeVideo();
    // The viewer's stop left slot 0 recording, so the slot is stopped directly to end the case
    // cleanly.
    QVERIFY(slot(0)->captureThread()->isRecording());
    slot(0)->stopTakeVideo();
  }

  void propertiesStoreWithoutNotifying_data() {
    // Each row names a viewer property and the settings key it is stored under; here the two names
    // are the same.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("key");
    QTest::newRow("gridTool") << QByteArray("gridTool") << "gridTool";
    QTest::newRow("focusAlgo") << QByteArray("focusAlgo") << "focusAlgo";
    QTest::newRow("enableViewer") << QByteArray("enableViewer") << "enableViewer";
    QTest::newRow("imageFormat") << QByteArray("imageFormat") << "imageFormat";
    QTest::newRow("preferredFormat") << QByteArray("preferredFormat") << "preferredFormat";
  }
  void propertiesStoreWithoutNotifying() {
    QFETCH(QByteArray, property);
    QFETCH(QString, key);
    // The property is looked up by name through the meta-object, so every row runs the same
    // checks.
    const QMetaProperty meta =
        viewer_->metaObject()->property(viewer_->metaObject()->indexOfProperty(property.constData()));
    // Each property declares a notify signal, which gives the spy something to watch.
    QVERIFY(meta.hasNotifySignal());
    QSignalSpy notify(viewer_.get(), meta.notifySignal());
    // Writes 3 through the property system, then processes events so a queued notification would
    // be seen.
    QVERIFY(viewer_->setProperty(property.constData(), 3));
    QCoreApplication::processEvents();
    QCOMPARE(notify.count(), 0);
    // The value is stored in the settings even though no notification was sent.
    QCOMPARE(QSettings("Quorlane", "KyveroViewer").value(key).toInt(), 3);
    // A second reader sees it on its next read.
    QSettings("Quorlane", "KyveroViewer").setValue(key, 2);
    // The viewer returns what another writer stored, so it reads the settings on each access.
    QCOMPARE(viewer_->property(property.constData()).toInt(), 2);
  }

  // Indices 8 and -1 lie outside the slots. Each call returns 0, an empty string or nothing,
  // leaves the focus unchanged, and logs an error naming the method and the index.
  void slotIndexOutsideTheEightIsIgnored() {
    kytest::LogCapture log({spdlog::default_logger()});
    QSignalSpy devices(viewer_.get(), &KyveroViewer::deviceListChanged);
    viewer_->getDeviceList(8);
    QCOMPARE(viewer_->getFps(8), 0.0);
    QCOMPARE(viewer_->getFocus(-1), 0.0);
    QCOMPARE(viewer_->getDeviceName(8), QString());
    viewer_->setFocusViewer(8);
    QCOMPARE(viewer_->focusedIndex(), 0);
    QTest::qWait(20);
    QCOMPARE(devices.count(), 0);
    QVERIFY(log.Contains(spdlog::level::err, "getDeviceList: no viewer slot 8, the slots are 0 to 7"));
    QVERIFY(log.Contains(spdlog::level::err, "getFps: no viewer slot 8, the slots are 0 to 7"));
    QVERIFY(log.Contains(spdlog::level::err, "getFocus: no viewer slot -1, the slots are 0 to 7"));
    QVERIFY(log.Contains(spdlog::level::err, "getDeviceName: no viewer slot 8, the slots are 0 to 7"));
    QVERIFY(log.Contains(spdlog::level::err, "setFocusViewer: no viewer slot 8, the slots are 0 to 7"));
  }

  // The store is loaded from the data folder at construction and shared by the slots.
  void profileRowsReachTheStoreAndTheSlots() {
    // The viewer is destroyed first, so the profiles.json written next is loaded by the new
    // viewer's construction.
    viewer_.reset();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QFile file(data + "/profiles.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds one device, "Elsewhere", with two profiles and a DefaultProfile of 1.
    file.write(R"({"Elsewhere": {"DefaultProfile": 1, "profiles": [{"ProfileName": "A"}, {"ProfileName": "B"}]}})");
    file.close();
    viewer_ = std::make_unique<KyveroViewer>();
    // Reapplies the read timeout that init gave the viewer it replaced.
    for (int i = 0; i < KyveroViewer::kCameraCount; ++i) slot(i)->captureThread()->setReadTimeoutMs(kReadTimeoutMs);
    // The default is read by device name, even though no camera of that name is plugged.
    QCOMPARE(viewer_->getDefaultProfileWithDeviceName("Elsewhere"), 1);

    openTwo();
    // This is the name of the ZTS camera open on slot 3, used later to read its default from the
    // shared store.
    const QString zts = slot(3)->getDeviceName();
    viewer_->setFocusViewer(3);
    // addProfile goes to the focused slot 3. waitForTasks drains that slot's queued work before
    // the store is read.
    viewer_->addProfile("Mine");
    slot(3)->waitForTasks();
    QCOMPARE(viewer_->getProfileNames(1), QStringList{"Mine"});
    QVERIFY(!viewer_->isProfileAvailable(0));
    viewer_->saveProfile(0, "ISP");
    // Available at once: the save is queued behind the slot's earlier commands.
    QVERIFY(viewer_->isProfileAvailable(0));
    slot(3)->waitForTasks();
    QVERIFY(viewer_->isProfileAvailableWithDeviceName(1, 0));
    QVERIFY(!viewer_->isProfileAvailableWithDeviceName(0, 0));
    viewer_->setDefaultProfile(0);
    slot(3)->waitForTasks();
    QCOMPARE(viewer_->getDefaultProfileWithDeviceName(zts), 0);

    QSignalSpy names(viewer_.get(), &KyveroViewer::profilesNameChanged);
    kytest::LogCapture capture({spdlog::default_logger()});
    viewer_->setFocusViewer(0);
    // The profile is activated on slot 3 by index while focus is on slot 0. The names signal
    // carries index 3 and slot 3's list.
    viewer_->activateProfileWithCameraIndex(3, 0);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[3] Activate profile control settings successful"), 5000);
    QTRY_VERIFY(!names.isEmpty());
    QCOMPARE(names.last().at(0).toInt(), 3);
    QCOMPARE(names.last().at(1).toStringList(), QStringList{"Mine"});
    viewer_->exportProfile(0, data + "/out");  // slot 0 has no profiles of its camera
    slot(0)->waitForTasks();
    // Slot 0's export writes nothing, because its camera has no stored profiles.
    QVERIFY(!QFile::exists(data + "/out.json"));
    viewer_->setFocusViewer(3);
    viewer_->exportProfile(0, data + "/out");
    slot(3)->waitForTasks();
    // The focused slot 3 exports, and the file appears with .json added to the given path.
    QVERIFY(QFile::exists(data + "/out.json"));
    // Removes the store so later cases start without one.
    QVERIFY(QFile::remove(data + "/profiles.json"));
  }

  // A change the file did not take is written when the viewer closes, or the log says it is lost.
  void unsavedProfileChangeWrittenAtExit_data() {
    // In one row the lock is released before the viewer closes; in the other it is still held.
    QTest::addColumn<bool>("writable");
    QTest::newRow("the file takes it") << true;
    QTest::newRow("the file still locked") << false;
  }
  void unsavedProfileChangeWrittenAtExit() {
    QFETCH(bool, writable);
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/profiles.json";
    openTwo();
    const QString device = slot(0)->getDeviceName();
    viewer_->addProfile("Stored");
    slot(0)->waitForTasks();
    // The viewer's sleep is swapped for one that returns at once, so its waits cost no time. The
    // previous function is kept so it can be restored afterwards.
    const ViewerSleepFunction previous = SetViewerSleepFunction([](std::chrono::milliseconds) {});
    // Holding the store's lock file keeps the store from writing profiles.json while "Kept" is
    // added. The in-memory list still shows both profiles.
    QLockFile held(path + ".lock");
    QVERIFY(held.tryLock(0));
    QCoreApplication::processEvents();  // the page shows the stored list
    viewer_->addProfile("Kept");
    slot(0)->waitForTasks();
    QCOMPARE(viewer_->getProfileNames(0), (QStringList{"Stored", "Kept"}));
    if (writable) held.unlock();
    kytest::LogCapture capture({spdlog::default_logger()});
    // Destroying the viewer is the exit that either writes the pending change or logs that it was
    // lost.
    viewer_.reset();
    held.unlock();
    SetViewerSleepFunction(previous);
    // A fresh store reads the file to show what actually reached the disk.
    ProfileStore stored;
    stored.load(path);
    QCOMPARE(stored.getProfileNames(device), (writable ? QStringList{"Stored", "Kept"} : QStringList{"Stored"}));
    QCOMPARE(capture.Contains(spdlog::level::err,
                              "Profile changes not saved at exit: the profile file could not be written"),
             !writable);
    QVERIFY(QFile::remove(path));
  }

  // A store file that does not parse is kept aside at start, never overwritten.
  void damagedStoreKeptAsideAtStart() {
    viewer_.reset();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QFile file(data + "/profiles.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Truncated JSON that cannot parse.
    file.write("{\"Cam\": [");
    file.close();
    kytest::LogCapture capture({spdlog::default_logger()});
    viewer_ = std::make_unique<KyveroViewer>();
    // Construction logs the failure and moves the bytes aside unchanged to profiles.json.damaged,
    // leaving no profiles.json in place.
    QVERIFY(capture.Contains(spdlog::level::err, "Load json profiles failed: "));
    QFile kept(data + "/profiles.json.damaged");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"Cam\": ["));
    QVERIFY(!QFile::exists(data + "/profiles.json"));
    kept.remove();
  }

  void destructionEndsEveryCaptureThread() {
    openTwo();
    QThread* threads[] = {slot(0)->captureThread(), slot(3)->captureThread()};
    bool finished[] = {false, false};
    for (int i = 0; i < 2; ++i) {
      QVERIFY(threads[i]->isRunning());
      // A direct connection runs the lambda on the finishing thread itself. The test's event loop
      // does not run during the reset, so a queued call would never set the flag.
      connect(threads[i], &QThread::finished, this, [&finished, i] { finished[i] = true; }, Qt::DirectConnection);
    }
    // Both loops are blocked in a read that gets no frame: each sees the close flag when its read times out.
    for (const auto& device : kysim::SimulatedSystem::Instance().Cameras()) device->Stream().HoldReads(true);
    QSignalSpy closed(viewer_.get(), &KyveroViewer::applicationClosed);
    kytest::LogCapture log({spdlog::default_logger()});
    QElapsedTimer timer;
    timer.start();
    // The reset returns only after both threads have finished and applicationClosed has been
    // emitted once.
    viewer_.reset();
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(closed.count(), 1);
    QVERIFY(finished[0] && finished[1]);
    // Never the slot's long wait, which warns every interval.
    QVERIFY2(elapsed < Camera::kWaitWarningMs, qPrintable(QString::number(elapsed)));
    QVERIFY(!log.Contains("still waiting"));
  }
};

KYVERO_VIEWER_TEST_MAIN(KyveroViewerTest, QGuiApplication, "offscreen")
#include "kyvero_viewer_test.moc"
