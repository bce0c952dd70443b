/*
 * Drives the Camera slot's profile commands against simulated cameras and checks what reaches the
 * device, the ProfileStore file, the log and the alert signal. Each test starts from init: a reset
 * simulated system, cleared settings, a fresh temporary folder whose profiles.json the store
 * loads, and a Camera numbered 2, whose log lines therefore start with "[2]". Helpers plug a
 * device, open it until it streams, and open a second SDK handle so controls can be read back
 * without going through the slot. The tests cover saving and activating stored profiles, the
 * camera-held (OSP) profile commands, import and export failures, command order behind a held
 * queue, and refusals when another store or another slot has changed the same model's list.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/slot/camera.h"
#include "camera/profiles/profile_store.h"
#include "camera/util/viewer_sleep.h"
#include "kyvero_sdk.h"
#include "platform/dshow_controls.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"
#include "viewer/support/camera_configs.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/stored_profiles.h"
#include "viewer/support/viewer_test_main.h"

using kysim::CameraKind;

namespace {

using kytest::CameraProfile;
using kytest::kFormatNames;
using kytest::kIspControls;
using kytest::kIspKeys;

using SlotCommands = std::function<void(Camera& camera, const QString& exportPath)>;

// Counts exact whole-line matches, unlike capture.Contains, so a test can assert that a message
// appeared exactly once and not merely somewhere.
int countLines(const kytest::LogCapture& capture, const std::string& text) {
  int count = 0;
  for (const std::string& line : capture.Lines()) count += line == text;
  return count;
}

}  // namespace

// Declaring the metatype lets SlotCommands serve as a QTest data column. A row's lambda receives
// the slot and an export path and issues a sequence of commands.
Q_DECLARE_METATYPE(SlotCommands)

class CameraProfilesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  // The store is owned here and handed to each Camera as a raw pointer, so cleanup must destroy
  // camera_ before store_.
  std::unique_ptr<ProfileStore> store_;
  std::unique_ptr<Camera> camera_;
  // The simulated device, kept so that tests can inject faults, hold reads or inspect its
  // requests.
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<KxCamera> sdkCamera_;  // a second handle on the same device, to read back

  // The first camera plugged after a reset sits at device index 0, which open() and pick(0) rely
  // on.
  void plug(const kysim::CameraConfig& config) { device_ = kysim::SimulatedSystem::Instance().PlugCamera(config); }
  void plug(CameraKind kind) { plug(kysim::CameraConfig::Default(kind)); }
  // With the standard brightness control, which the maker's cameras lack.
  void plugWithBrightness(CameraKind kind, int value) {
    plug(kind);
    // Adds a brightness control ranging from -64 to 64 on the processing unit at selector 0,
    // holding the given starting value.
    kysim::UvcControl brightness;
    brightness.supported = true;
    brightness.minimum = -64;
    brightness.maximum = 64;
    brightness.value = value;
    device_->DefineControl(kysim::UvcUnit::ProcessingUnit, 0, brightness);
  }

  // Waits up to 20 seconds for the slot to stream, then opens the second SDK handle on device 0. A
  // profileIdx of -1 opens the camera without applying a stored profile.
  void open(int profileIdx = -1) {
    camera_->setDeviceWithProfile(0, profileIdx);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    sdkCamera_ = KxInitialCameraDevice(0);
    QVERIFY(sdkCamera_);
    QVERIFY(KxOpen(sdkCamera_) >= 0);
  }

  QString name() { return camera_->getDeviceName(); }

  // Reads through sdkCamera_ rather than the slot, so a check shows what the device holds and not
  // the slot's own record.
  int ispValue(int control) { return kytest::IspValue(sdkCamera_, control); }

  // A listed format other than the one streaming.
  KxFormat otherFormat() {
    // Only formats from YUY2 through MJPG count. When none differs from the streaming one, the
    // current format comes back, which is why callers assert that the two differ.
    const KxFormat current = camera_->currentFormat();
    for (const KxFormat& format : camera_->formatList())
      if (format.format >= KX_IMAGE_FORMAT_YUY2 && format.format <= KX_IMAGE_FORMAT_MJPG &&
          (format.width != current.width || format.height != current.height || format.format != current.format))
        return format;
    return current;
  }

  // A valid profile of the open camera: the given format and ISP brightness.
  QJsonObject profile(const QString& profileName, const KxFormat& format, int brightness) {
    return kytest::StoredProfile(sdkCamera_, name(), profileName, format, brightness);
  }

  // As the page then shows it: commands name places in the stored list.
  void storeProfile(const QJsonObject& stored) {
    // addProfile appends, so the new entry is saved at the last index. processEvents then delivers
    // the queued list change, and the slot takes the list as a page would before any command names
    // a place in it.
    const QString device = stored.value("ProductName").toString();
    store_->addProfile(device, stored.value("ProfileName").toString());
    store_->saveProfile(device, store_->getProfileNames(device).size() - 1, stored);
    QCoreApplication::processEvents();
  }

  bool sameFormat(const KxFormat& a, const KxFormat& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format && a.framerate == b.framerate;
  }

  // Reads held and a long read time-out: a stop waits in the slot's queue
  // until release() and every command given meanwhile queues behind it.
  void holdTheQueue() {
    // The long timeout makes the stop block on the held reads rather than time out, and the stop
    // must come after the hold for that to happen.
    camera_->captureThread()->setReadTimeoutMs(10000);
    open();
    device_->Stream().HoldReads(true);
    camera_->setCameraStop();
  }
  void releaseTheQueue() {
    // Reads are freed first so that the stop can finish, then every queued task is awaited and
    // queued signals are delivered.
    device_->Stream().HoldReads(false);
    camera_->waitForTasks();
    QCoreApplication::processEvents();
  }
  // A ZTI camera open with profiles A and B stored; returns the path of a
  // file holding a profile "Imported" of the model named (none: the open
  // camera's), empty when it could not be written.
  QString openWithTwoProfiles(const QString& importedModel) {
    // Profiles A and B use ISP brightness values 1 and 2, and the imported one uses 4, so a check
    // can tell them apart.
    plug(CameraKind::ZTI);
    open();
    storeProfile(profile("A", camera_->currentFormat(), 1));
    storeProfile(profile("B", camera_->currentFormat(), 2));
    const QString path = dir_->filePath("import.json");
    QFile file(path);
    const QJsonObject imported =
        kytest::StoredProfile(sdkCamera_, importedModel.isEmpty() ? name() : importedModel, "Imported",
                              camera_->currentFormat(), 4);
    const QByteArray bytes = QJsonDocument(imported).toJson();
    // The path comes back only when the file opened and every byte was written; otherwise the
    // result is empty and callers check for that.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
  }
  // A save's marks: the control mode given and a fresh date.
  static bool holdsASave(const QJsonObject& profile) {
    // A profile counts as saved when it carries the UVC mode, a CameraProfile section, and a
    // GenerateDate other than the fixed one compared here.
    return profile.value("ControlMode").toString() == "UVC" &&
           profile.value("GenerateDate").toString() != "2026-12-01T10:00:00" && profile.contains("CameraProfile");
  }

  // Picks the camera plugged at deviceIdx and lets the page take its list.
  void pick(int deviceIdx) {
    // Waits for queued tasks before polling the status, so that the status seen belongs to the
    // camera just picked.
    camera_->setDeviceWithProfile(deviceIdx, -1);
    camera_->waitForTasks();
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    QCoreApplication::processEvents();
  }
  // The Setting page's list as it keeps it: each list the slot reports, with
  // its own Add laid over it and the new profile then stored as the default.
  struct ProfilePage {
    QObject context;
    QStringList names;
    explicit ProfilePage(Camera& camera) {
      connect(
          &camera, &Camera::profilesNameChanged, &context, [this](int, QStringList list, int) { names = list; },
          Qt::QueuedConnection);
    }
    void add(Camera& camera) {
      // New names count from the list the page shows: with two listed, the next is "Profile_3".
      // The added profile then becomes the default at the new last index.
      const QString profileName = QString("Profile_%1").arg(names.size() + 1);
      camera.addProfile(profileName);
      names.append(profileName);
      camera.setDefaultProfile(static_cast<int>(names.size()) - 1);
      camera.waitForTasks();
      QCoreApplication::processEvents();
    }
  };
  static QString modelName(CameraKind kind) {
    // Model names come from the simulator's default friendly names, which the slot reports as its
    // device name.
    return QString::fromStdString(kysim::CameraConfig::Default(kind).friendlyName);
  }
  void writeProfileFile(const QJsonObject& root) {
    QFile file(dir_->filePath("profiles.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QJsonDocument(root).toJson()) > 0);
  }

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  // The 300 ms read timeout keeps stops and closes short in tests that never hold reads.
  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    dir_ = std::make_unique<QTemporaryDir>(QDir::current().absoluteFilePath("slot-XXXXXX"));
    store_ = std::make_unique<ProfileStore>();
    store_->load(dir_->filePath("profiles.json"));
    camera_ = std::make_unique<Camera>(2, store_.get());
    camera_->captureThread()->setReadTimeoutMs(300);
  }

  void cleanup() {
    // The slot goes first because it holds a raw pointer to store_. The simulated system is reset
    // last so that no handle outlives it.
    camera_.reset();
    sdkCamera_.reset();
    device_.reset();
    store_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  void saveProfileStoresWhatTheCameraHolds_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("ZTI") << int(CameraKind::ZTI);
    QTest::newRow("ZTS") << int(CameraKind::ZTS);
  }
  // Contrast is set to 7 through the slot before the save, so the saved ISP map must show that
  // change alongside the other values read back.
  void saveProfileStoresWhatTheCameraHolds() {
    QFETCH(int, kind);
    plugWithBrightness(CameraKind(kind), 12);
    open();
    QCOMPARE(camera_->setISPImageProcessingValue(1, 7), 0);  // contrast

    store_->addProfile(name(), "Mine");
    // The seed carries a SerialNumber and an unknown Note key. The save must keep Note and drop
    // SerialNumber, and it also adds ProductName, ControlMode, ProfileVersion, UID and
    // GenerateDate.
    store_->saveProfile(name(), 0, QJsonObject{{"ProfileName", "Mine"}, {"SerialNumber", "S1"}, {"Note", "kept"}});
    QCoreApplication::processEvents();  // the page shows the list
    camera_->saveProfile(0, "UVC");
    camera_->waitForTasks();

    const QJsonObject saved = store_->getProfile(name(), 0);
    QCOMPARE(saved.value("ProfileName").toString(), QString("Mine"));
    QCOMPARE(saved.value("Note").toString(), QString("kept"));
    QVERIFY(!saved.contains("SerialNumber"));
    QCOMPARE(saved.value("ProductName").toString(), name());
    QCOMPARE(saved.value("ControlMode").toString(), QString("UVC"));
    QCOMPARE(saved.value("ProfileVersion").toString(), QString("2"));
    QCOMPARE(saved.value("UID").toString(), camera_->info().uid);
    // GenerateDate must be a local timestamp in the form yyyy-MM-ddTHH:mm:ss, with no zone suffix
    // and no fractions.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                .match(saved.value("GenerateDate").toString())
                .hasMatch());
    QCOMPARE(saved.value("CameraProfile").toObject(), CameraProfile(camera_->currentFormat()));
    const QJsonObject isp = saved.value("ISPProfiles").toObject();
    // The ISP map holds one entry for each of the 21 kIspKeys, each equal to what the device
    // reports. The UVC map holds 14 entries, with brightness at the 12 the control was defined
    // with.
    QCOMPARE(isp.size(), 21);
    for (size_t i = 0; i < std::size(kIspKeys); ++i)
      QCOMPARE(isp.value(kIspKeys[i]).toInt(), ispValue(kIspControls[i]));
    QCOMPARE(isp.value("Contrast").toInt(), 7);
    const QJsonObject uvc = saved.value("UVCProfiles").toObject();
    QCOMPARE(uvc.size(), 14);
    QCOMPARE(uvc.value("Brightness").toInt(), 12);
    QVERIFY(store_->validateProfile(saved));
  }

  // A camera that leaves while a Save reads its controls, or one that stays and refuses one
  // read: its zeros are no settings, the stored profile stays and the alert says why.
  void saveWhoseCameraLeavesKeepsTheStoredProfile_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("mode");
    // Leave points 1, 6 and 20 place the disconnect before any read, among the UVC reads, or among
    // the ISP reads. Each model and mode runs all three, plus one row where the camera stays but
    // refuses brightness.
    QTest::addColumn<int>("leaveAt");  // the control request that finds the camera gone; 0: it stays
    for (const CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
      for (const QString mode : {"UVC", "ISP"}) {
        const QString row = modelName(kind) + ", " + mode + ", ";
        QTest::newRow(qPrintable(row + "gone before the first read")) << int(kind) << mode << 1;
        QTest::newRow(qPrintable(row + "leaves among the UVC reads")) << int(kind) << mode << 6;
        QTest::newRow(qPrintable(row + "leaves among the ISP reads")) << int(kind) << mode << 20;
      }
      QTest::newRow(qPrintable(modelName(kind) + ", present, one read refused")) << int(kind) << "UVC" << 0;
    }
  }
  void saveWhoseCameraLeavesKeepsTheStoredProfile() {
    QFETCH(int, kind);
    QFETCH(QString, mode);
    QFETCH(int, leaveAt);
    plugWithBrightness(CameraKind(kind), 12);
    open();
    const QString device = name();
    storeProfile(profile("Mine", camera_->currentFormat(), 5));
    const QJsonObject before = store_->getProfile(device, 0);
    // Reads the raw bytes of the profile file, so the test proves the file on disk is unchanged as
    // well as the store's copy in memory.
    const auto stored = [this] {
      QFile file(dir_->filePath("profiles.json"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray fileBefore = stored();
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    kytest::LogCapture capture({spdlog::default_logger()});

    // A positive leaveAt unplugs the device at that control request. Zero instead fails the
    // brightness control at selector 0 with E_FAIL while the device stays plugged.
    if (leaveAt > 0)
      device_->LeaveAtRequest(leaveAt);
    else
      device_->FailControl(kysim::UvcUnit::ProcessingUnit, 0, E_FAIL);
    camera_->saveProfile(0, mode);
    camera_->waitForTasks();
    QCoreApplication::processEvents();

    const QJsonObject after = store_->getProfile(device, 0);
    // The device stays connected only in the refusal row, which proves each leave row really
    // unplugged it.
    QCOMPARE(device_->Connected(), leaveAt == 0);
    QCOMPARE(after, before);
    QCOMPARE(stored(), fileBefore);
    QCOMPARE(countLines(capture, "Save profile successful"), 0);
    // The logged reason differs by case: "disconnected" for a camera that left, or the unreported
    // control's name when one read was refused.
    QCOMPARE(countLines(capture, leaveAt > 0 ? "[2] Save profile failed: the camera was disconnected"
                                             : "[2] Save profile failed: the camera did not report UVC brightness"),
             1);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QString("Save profile failed"));
    QVERIFY(alerts.at(0).at(1).toString().contains(leaveAt > 0 ? "disconnected" : "(UVC brightness)"));
  }

  // A camera that stays plugged in and refuses the reads of one control while a Save reads
  // it: nothing is stored, the log and the alert name the control; once the camera answers
  // again the next Save stores what it holds. A standard control the camera does not offer
  // is no refusal: it is stored as 0.
  void saveWithARefusedReadStoresNothing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("unread");  // the control named; empty: the save stores
    for (const CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
      const QString model = modelName(kind) + ", ";
      QTest::newRow(qPrintable(model + "ISP register refused")) << int(kind) << "isp" << "ISP saturation";
      QTest::newRow(qPrintable(model + "UVC value refused")) << int(kind) << "uvc" << "UVC saturation";
      QTest::newRow(qPrintable(model + "UVC control not offered")) << int(kind) << "absent" << "";
    }
  }
  void saveWithARefusedReadStoresNothing() {
    QFETCH(int, kind);
    QFETCH(QString, fault);
    QFETCH(QString, unread);
    // ISP saturation 15 and UVC saturation 70 are stored first, in ISP mode, to give the baseline
    // that a failed second save must leave untouched.
    plug(CameraKind(kind));
    // Saturation is replaced with a default-constructed control, which this test treats as not
    // offered. The first save then stores it as 0 rather than failing.
    if (fault == "absent") device_->DefineControl(kysim::UvcUnit::ProcessingUnit, VideoProcAmp_Saturation, {});
    open();
    const QString device = name();
    const auto uvcSaturation = [&] {
      long value = 0;
      int flag = 0;
      return KxGetUVCImageProcessing(sdkCamera_, KX_UVC_SATURATION, value, flag) == 0 ? int(value) : -1;
    };
    const auto saved = [&](const char* group) {
      return store_->getProfile(device, 0).value(group).toObject().value("Saturation").toInt(-1);
    };
    const auto fileBytes = [this] {
      QFile file(dir_->filePath("profiles.json"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    store_->addProfile(device, "Mine");
    QCoreApplication::processEvents();
    QCOMPARE(camera_->setISPImageProcessingValue(KX_ISP_SATURATION, 15), 0);
    camera_->setUVCImageProcessingValue(KX_UVC_SATURATION, false, 70);
    camera_->saveProfile(0, "ISP");
    camera_->waitForTasks();
    QCOMPARE(saved("ISPProfiles"), 15);
    QCOMPARE(saved("UVCProfiles"), fault == "absent" ? 0 : 70);

    // ISP saturation moves to 25 before the fault, so a save that succeeded anyway would show up
    // as 25 in the store.
    QCOMPARE(camera_->setISPImageProcessingValue(KX_ISP_SATURATION, 25), 0);
    const QJsonObject before = store_->getProfile(device, 0);
    const QByteArray fileBefore = fileBytes();
    // On ZTI the saturation read fault is placed on the ISP, on the other model on its module MCU.
    // A UVC fault fails only reads of the saturation control, so writes still work.
    if (fault == "isp" && CameraKind(kind) == CameraKind::ZTI)
      device_->Isp()->FailReads(0x7006);
    else if (fault == "isp")
      device_->ModuleMcu()->FailReads(0x314A);
    else if (fault == "uvc")
      device_->FailControlReads(kysim::UvcUnit::ProcessingUnit, VideoProcAmp_Saturation, E_FAIL);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->saveProfile(0, "UVC");
    camera_->waitForTasks();
    QCoreApplication::processEvents();
    QVERIFY(device_->Connected());
    // In the "absent" row nothing was refused. The save succeeds without an alert, storing the new
    // ISP 25 and UVC 0.
    if (unread.isEmpty()) {
      QCOMPARE(alerts.count(), 0);
      QCOMPARE(countLines(capture, "Save profile successful"), 1);
      QCOMPARE(saved("ISPProfiles"), 25);
      QCOMPARE(saved("UVCProfiles"), 0);
      return;
    }
    // A refused read stores nothing: the store's copy and the file's bytes match the ones taken
    // before the save.
    QCOMPARE(store_->getProfile(device, 0), before);
    QCOMPARE(fileBytes(), fileBefore);
    QCOMPARE(countLines(capture, "Save profile successful"), 0);
    QCOMPARE(countLines(capture, "[2] Save profile failed: the camera did not report " + unread.toStdString()), 1);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QString("Save profile failed"));
    QVERIFY2(alerts.at(0).at(1).toString().contains("(" + unread + ")"), qPrintable(alerts.at(0).at(1).toString()));

    // The camera answers again: the next Save stores what it holds.
    device_->Isp()->ClearReadFaults();
    if (device_->ModuleMcu()) device_->ModuleMcu()->ClearReadFaults();
    device_->FailControlReads(kysim::UvcUnit::ProcessingUnit, VideoProcAmp_Saturation, S_OK);
    camera_->saveProfile(0, "UVC");
    camera_->waitForTasks();
    QCOMPARE(alerts.count(), 1);
    // The retried save stores what the device reports, checked against the second handle: ISP 25,
    // and whatever UVC saturation it reads.
    QCOMPARE(saved("ISPProfiles"), ispValue(KX_ISP_SATURATION));
    QCOMPARE(saved("ISPProfiles"), 25);
    QCOMPARE(saved("UVCProfiles"), uvcSaturation());
    QCOMPARE(store_->getProfile(device, 0).value("ControlMode").toString(), QString("UVC"));
  }

  // Format first, controls once after the first frame of the restarted run.
  void activateProfileSetsTheFormatThenTheControls_data() { saveProfileStoresWhatTheCameraHolds_data(); }
  // The stored profile "Night" uses another format and ISP control 0 at 5, so both the format
  // change and the control change can be observed.
  void activateProfileSetsTheFormatThenTheControls() {
    QFETCH(int, kind);
    plug(CameraKind(kind));
    open();
    const KxFormat target = otherFormat();
    QVERIFY(!sameFormat(target, camera_->currentFormat()));
    storeProfile(profile("Night", target, 5));
    QCOMPARE(ispValue(0), 0);

    struct Seen {
      uint64_t activations;
      bool set;
    };
    std::mutex seenMutex;
    std::vector<Seen> seen;
    const uint64_t activationsBefore = device_->Stream().Activations();
    // The hook records every extension-unit request with the stream's activation count at that
    // moment. A set recorded with the count from before the activation would mean a control was
    // sent before the restarted run.
    device_->Extension()->SetRequestHook([&](const kysim::ExtensionUnitRequest& request) {
      std::lock_guard lock(seenMutex);
      seen.push_back({device_->Stream().Activations(), request.set});
    });
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    camera_->activateProfile(0);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[2] Activate profile control settings successful"), 20000);
    // The hook is removed before the test leaves this scope, because it captures locals by
    // reference.
    device_->Extension()->SetRequestHook(nullptr);

    QVERIFY(sameFormat(camera_->currentFormat(), target));
    QCOMPARE(ispValue(0), 5);
    QCOMPARE(countLines(capture, "[2] Load profile successful"), 1);
    QVERIFY(capture.Contains("[2] Activate Night profile"));
    QVERIFY(capture.Contains("[2] Activate profile format settings successful"));
    // The activation reports the names once, with "Night" as the selected index 0.
    QTRY_COMPARE(names.count(), 1);
    QCOMPARE(names.at(0).at(1).toStringList(), QStringList{"Night"});
    QCOMPARE(names.at(0).at(2).toInt(), 0);
    std::lock_guard lock(seenMutex);
    int sets = 0;
    for (const Seen& request : seen) {
      if (!request.set) continue;
      ++sets;
      QVERIFY2(request.activations > activationsBefore, "a control was sent before the restarted run");
    }
    QVERIFY(sets > 0);

    // The focus moving here reports the applied profile's place.
    QSignalSpy focusNames(camera_.get(), &Camera::profilesNameChanged);
    // Moving the focus to this slot reports the names again, synchronously, still selecting index
    // 0.
    camera_->setFocusViewer();
    QCOMPARE(focusNames.count(), 1);
    QCOMPARE(focusNames.at(0).at(2).toInt(), 0);
  }

  void unmatchedFormatKeepsThePresentOne() {
    plug(CameraKind::ZTI);
    open();
    const KxFormat before = camera_->currentFormat();
    KxFormat missing = before;
    // A width of 123 matches no listed format. Activation keeps the current format, logs the
    // missing one with the format's name, and still applies the controls.
    missing.width = 123;
    storeProfile(profile("Odd", missing, 3));
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->activateProfile(0);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[2] Activate profile control settings successful"), 20000);
    QVERIFY(sameFormat(camera_->currentFormat(), before));
    QVERIFY(capture.Contains(
        QString("[2] Not found profile format in formatlist, width:123, height:%1, framerate:%2, format:%3")
            .arg(before.height)
            .arg(before.framerate)
            .arg(kFormatNames.value(before.format))
            .toStdString()));
    QCOMPARE(ispValue(0), 3);
  }

  // A profile file that cannot be written or read shows an alert naming it; a done one shows none.
  void profileFileFailuresShowAnAlert_data() {
    QTest::addColumn<QString>("command");
    // Row paths cover a name with a space and a percent sign, a path under a plain file, a path
    // without ".json", an index with no profile, a missing file and a file that is not JSON.
    QTest::addColumn<QString>("file");  // under the test's folder
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("fails");
    QTest::newRow("export") << "export" << "out 1%.json" << 0 << false;
    QTest::newRow("export under a file") << "export" << "plain/out.json" << 0 << true;
    QTest::newRow("export without the .json") << "export" << "plain/out" << 0 << true;
    QTest::newRow("export of no profile") << "export" << "none.json" << 5 << true;
    QTest::newRow("import") << "import" << "in.json" << 0 << false;
    QTest::newRow("import of a missing file") << "import" << "missing.json" << 0 << true;
    QTest::newRow("import of no JSON") << "import" << "plain" << 0 << true;
  }
  void profileFileFailuresShowAnAlert() {
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(bool, fails);
    plug(CameraKind::ZTI);
    open();
    storeProfile(profile("Mine", camera_->currentFormat(), 3));
    // in.json is written by the store's own export, so the import row reads a valid file.
    QVERIFY(store_->exportProfile(name(), 0, dir_->filePath("in.json")) == 0);
    QFile plain(dir_->filePath("plain"));
    // "plain" is a file, not a folder, so any path under it cannot be created.
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("a file, not a folder") > 0);
    plain.close();
    const QString path = dir_->filePath(file);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    if (command == "export")
      camera_->exportProfile(index, path);
    else
      camera_->importProfile(path);
    camera_->waitForTasks();
    QCoreApplication::processEvents();
    if (!fails) {
      QCOMPARE(alerts.count(), 0);
      QVERIFY(QFile::exists(path));
      return;
    }
    QCOMPARE(alerts.count(), 1);
    // An export path without ".json" is reported with ".json" appended, matching the name the
    // export would have used.
    const QString shown = command == "export" && !path.endsWith(".json") ? path + ".json" : path;
    QVERIFY2(alerts.at(0).at(1).toString().contains(shown), qPrintable(alerts.at(0).at(1).toString()));
  }

  void genericCameraHasNoProfiles() {
    plug(CameraKind::Generic);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    // The store accepts this profile, but a generic camera reports it as unavailable, and
    // activating it changes nothing: no names signal, no Activate log line and no current profile.
    QJsonObject stored{{"ProfileName", "P"}, {"ProductName", name()}, {"CameraProfile", QJsonObject{}}};
    storeProfile(stored);
    QVERIFY(store_->isProfileAvailable(name(), 0));
    QVERIFY(!camera_->isProfileAvailable(0));
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    camera_->activateProfile(0);
    camera_->waitForTasks();
    QCoreApplication::processEvents();
    QCOMPARE(names.count(), 0);
    QVERIFY(!capture.Contains("Activate"));
    QVERIFY(camera_->currentProfile().isEmpty());
  }

  void openWithAStoredProfile() {
    plug(CameraKind::ZTI);
    open();
    const KxFormat target = otherFormat();
    storeProfile(profile("First", camera_->currentFormat(), 1));
    storeProfile(profile("Second", target, 4));
    // The camera is closed first, so the reopen below runs the full open path with a pending
    // profile index.
    camera_->setCameraClose();
    camera_->waitForTasks();

    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    // Opening with index 1 applies "Second" and its format. The single names report selects 1, and
    // the pending index is cleared back to -1 afterwards.
    camera_->setDeviceWithProfile(0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[2] Activate profile control settings successful"), 20000);
    QVERIFY(sameFormat(camera_->currentFormat(), target));
    QCOMPARE(ispValue(0), 4);
    QCOMPARE(names.count(), 1);
    QCOMPARE(names.at(0).at(1).toStringList(), (QStringList{"First", "Second"}));
    QCOMPARE(names.at(0).at(2).toInt(), 1);
    QCOMPARE(camera_->info().pendingProfileIdx, -1);
  }

  void openWithTheCameraHeldProfile_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("applied");
    // Flags 1 and 2 hold a profile to apply. Flag 0, 0xFF and an unknown 3 do not.
    QTest::newRow("ZTI enabled") << int(CameraKind::ZTI) << 1 << true;
    QTest::newRow("ZTS saved") << int(CameraKind::ZTS) << 2 << true;
    QTest::newRow("ZTI disabled") << int(CameraKind::ZTI) << 0 << false;
    // An erased record and an unknown flag hold no profile to read.
    QTest::newRow("ZTI erased") << int(CameraKind::ZTI) << 0xFF << false;
    QTest::newRow("ZTS erased") << int(CameraKind::ZTS) << 0xFF << false;
    QTest::newRow("ZTS unknown") << int(CameraKind::ZTS) << 3 << false;
  }
  void openWithTheCameraHeldProfile() {
    QFETCH(int, kind);
    QFETCH(int, flag);
    QFETCH(bool, applied);
    plug(kytest::WithHeaderVersion(CameraKind(kind), 24, 1));
    // Flags 0 to 2 are written through extension selector 7, the same request that saves and
    // enables the profile. Other values are loaded straight into the profile record.
    if (flag <= 2) {
      uint8_t command = static_cast<uint8_t>(flag);
      QCOMPARE(device_->Extension()->Set(7, &command, 1), S_OK);
    } else {
      QVERIFY(device_->Extension()->LoadProfileFlagByte(static_cast<uint8_t>(flag)));
    }

    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy available(camera_.get(), &Camera::ospProfileAvailableChanged);
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    open();
    QTRY_VERIFY(names.count() == 1);
    // The names report selects -1 because no stored profile applies on open. The flag read back
    // must be the one written.
    QCOMPARE(names.at(0).at(2).toInt(), -1);
    QCOMPARE(camera_->info().ospFlagResult, 0);
    QCOMPARE(camera_->info().ospFlag, flag);
    QTRY_VERIFY(available.count() >= 1);
    // The first availability report is always false. The last one says whether the flag led to the
    // camera-held profile being applied.
    QCOMPARE(available.at(0).at(1).toBool(), false);
    QCOMPARE(available.last().at(1).toBool(), applied);
    QCOMPARE(camera_->currentProfile().value("ProfileName").toString(), applied ? QString("OSPProfile") : QString());
    // The camera applies its own profile: the slot takes its format only.
    QTest::qWait(100);
    QVERIFY(!capture.Contains("[2] Load profile"));
    QVERIFY(!capture.Contains("Load json profiles failed"));
  }

  // The camera-held profile saved while 1280x720 MJPG streams brings that
  // format back to a camera switched to 1920x1080 YUY2 since.
  void cameraHeldProfileBringsBackTheSavedFormat() {
    plug(kytest::WithHeaderVersion(CameraKind::ZTS, 24, 1));
    open();
    const std::vector<KxFormat> formats = camera_->formatList();
    auto indexOf = [&](int pixelFormat, int width, int height, int framerate) {
      for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i].format == pixelFormat && formats[i].width == width && formats[i].height == height &&
            formats[i].framerate == framerate)
          return int(i);
      return -1;
    };
    // Both formats must be in the list: 1280x720 MJPG at 60 and 1920x1080 YUY2 at 5.
    const int mjpg = indexOf(KX_IMAGE_FORMAT_MJPG, 1280, 720, 60);
    const int yuy2 = indexOf(KX_IMAGE_FORMAT_YUY2, 1920, 1080, 5);
    QVERIFY(mjpg >= 0 && yuy2 >= 0);
    // The device itself streams the format, not only the slot says so.
    auto streams = [&](int index) {
      const std::optional<kysim::StreamedType> type = device_->Stream().StreamingType();
      // The list's pixel format is mapped to a FOURCC so it can be compared with the subtype the
      // simulated stream reports.
      const uint32_t fourcc = formats[size_t(index)].format == KX_IMAGE_FORMAT_MJPG ? kysim::Fourcc('M', 'J', 'P', 'G')
                                                                                    : kysim::Fourcc('Y', 'U', 'Y', '2');
      return type && type->subtype == kysim::VideoSubtypeFromFourcc(fourcc) &&
             type->width == formats[size_t(index)].width && type->height == formats[size_t(index)].height;
    };

    camera_->clickSetFormat(0, mjpg);
    QTRY_VERIFY_WITH_TIMEOUT(streams(mjpg), 20000);
    camera_->saveOSPProfile("UVC");
    camera_->clickSetFormat(0, yuy2);
    QTRY_VERIFY_WITH_TIMEOUT(streams(yuy2), 20000);
    camera_->enableOSPProfile();
    // Enabling writes 1 to the first byte of the camera's profile record.
    QCOMPARE(device_->Extension()->ProfileRecord().at(0), 1);

    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->activateOSPProfile();
    // Activation must restore the MJPG format saved into the record, and the device itself must
    // stream it, without falling back to a format search.
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[2] Activate osp profile format settings successful"), 20000);
    QVERIFY(sameFormat(camera_->currentFormat(), formats[size_t(mjpg)]));
    QTRY_VERIFY_WITH_TIMEOUT(streams(mjpg), 20000);
    QVERIFY(!capture.Contains("Not found profile format in formatlist"));
  }

  void cameraHeldCommands() {
    plug(kytest::WithHeaderVersion(CameraKind::ZTS, 24, 1));
    open();
    QSignalSpy available(camera_.get(), &Camera::ospProfileAvailableChanged);
    auto saves = [&] {
      int count = 0;
      for (const kysim::ExtensionUnitRequest& request : device_->Extension()->Requests())
        count += request.set && request.selector == 7 && request.data == std::vector<uint8_t>{2};
      return count;
    };
    device_->Extension()->ClearRequests();
    kytest::LogCapture capture({spdlog::default_logger()});

    // The record's first byte tracks each command: enable writes 1, disable 0, save 2.
    camera_->enableOSPProfile();
    QCOMPARE(device_->Extension()->ProfileRecord().at(0), 1);
    camera_->disableOSPProfile();
    QCOMPARE(device_->Extension()->ProfileRecord().at(0), 0);
    camera_->saveOSPProfile("UVC");
    QCOMPARE(device_->Extension()->ProfileRecord().at(0), 2);
    QCOMPARE(saves(), 1);
    QCOMPARE(camera_->setISPImageProcessingValue(1, 9), 0);
    camera_->clearOSPProfile();
    QCOMPARE(saves(), 2);
    // ISP control 1 was set to 9 just before the clear, and reading 0 afterwards shows the clear
    // saved the default values.
    QCOMPARE(ispValue(1), 0);  // the defaults were saved
    // Four commands give three availability reports, true, false, true: the clear adds none.
    QCOMPARE(available.count(), 3);
    const std::vector<bool> expected{true, false, true};
    for (int i = 0; i < 3; ++i) QCOMPARE(available.at(i).at(1).toBool(), expected[size_t(i)]);
    for (const char* line : {"[2] Enable osp profile", "[2] Disable osp profile", "[2] Save osp profile",
                             "[2] Save osp profile to default"})
      QVERIFY2(countLines(capture, line) == 1, line);
  }

  // A camera-held profile command the camera refuses: the page is shown the flag the camera
  // holds, read again (none when it does not read), never the change asked for; the alert
  // says the change failed.
  void refusedCameraHeldCommandShowsTheCamerasFlag_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("flag");  // held before and after
    QTest::addColumn<bool>("flagReads");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("title");
    const QString enable = "[2] Enable osp profile failed";
    QTest::newRow("ZTS enable") << int(CameraKind::ZTS) << "enable" << 0 << true << enable
                                << "Enable OSP profile failed";
    QTest::newRow("ZTI enable") << int(CameraKind::ZTI) << "enable" << 0 << true << enable
                                << "Enable OSP profile failed";
    QTest::newRow("ZTS disable") << int(CameraKind::ZTS) << "disable" << 1 << true
                                 << "[2] Disable osp profile failed" << "Disable OSP profile failed";
    QTest::newRow("ZTI save") << int(CameraKind::ZTI) << "save" << 0 << true << "[2] Save osp profile failed"
                              << "Save OSP profile failed";
    QTest::newRow("ZTS clear") << int(CameraKind::ZTS) << "clear" << 1 << true
                               << "[2] Save osp profile to default failed" << "Clear OSP profile failed";
    QTest::newRow("ZTS enable, flag unreadable") << int(CameraKind::ZTS) << "enable" << 0 << false << enable
                                                 << "Enable OSP profile failed";
  }
  void refusedCameraHeldCommandShowsTheCamerasFlag() {
    QFETCH(int, kind);
    QFETCH(QString, command);
    QFETCH(int, flag);
    QFETCH(bool, flagReads);
    QFETCH(QString, line);
    QFETCH(QString, title);
    plug(kytest::WithHeaderVersion(CameraKind(kind), 24, 1));
    const uint8_t held = static_cast<uint8_t>(flag);
    // The flag is seeded through selector 7 before opening, so the refused command leaves this
    // value in place.
    QCOMPARE(device_->Extension()->Set(7, &held, 1), S_OK);
    open();
    const std::vector<uint8_t> recordBefore = device_->Extension()->ProfileRecord();
    QCOMPARE(recordBefore.at(0), held);

    // The fault refuses one set request on selector 7. Only the command under test is refused.
    kysim::ExtensionUnitFault refused;
    refused.set = true;
    refused.selector = 7;
    refused.remaining = 1;
    device_->Extension()->AddFault(refused);
    // This fault stops the flag from being read back after the refusal, so the page has no fresh
    // value to show.
    if (!flagReads) device_->ModuleMcu()->FailReads(0x4100);
    QSignalSpy available(camera_.get(), &Camera::ospProfileAvailableChanged);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    kytest::LogCapture capture({spdlog::default_logger()});
    if (command == "enable")
      camera_->enableOSPProfile();
    else if (command == "disable")
      camera_->disableOSPProfile();
    else if (command == "save")
      camera_->saveOSPProfile("ISP");
    else
      camera_->clearOSPProfile();

    QVERIFY(capture.Contains(spdlog::level::err, line.toStdString()));
    // Read faults are cleared before the record is checked, so the comparison reads the device
    // normally.
    if (device_->ModuleMcu()) device_->ModuleMcu()->ClearReadFaults();
    QCOMPARE(device_->Extension()->ProfileRecord(), recordBefore);
    // When the flag reads back, one report on slot 2 shows the flag the camera holds (true only
    // for 1), not the change asked for. When it does not read, no report is sent.
    if (flagReads) {
      QCOMPARE(available.count(), 1);
      QCOMPARE(available.at(0).at(0).toInt(), 2);
      QCOMPARE(available.at(0).at(1).toBool(), flag == 1);
    } else {
      QCOMPARE(available.count(), 0);
    }
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), title);
    QVERIFY(alerts.at(0).at(1).toString().contains(flagReads ? "The page shows the camera's present setting"
                                                             : "could not be read"));
  }

  // A version-2 header: the camera's firmware keeps no profile.
  void cameraHeldCommandsOnOldFirmware() {
    kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTI);
    // A boot header built from the version-2 layout carries no profile flag, so the slot records
    // -1 for the flag read, and both commands log errors without reporting availability.
    config.bootDataHeader = kysim::HeaderV2Bytes(kysim::HeaderV2Fields{});
    plug(config);
    open();
    QCOMPARE(camera_->info().ospFlagResult, -1);
    QSignalSpy available(camera_.get(), &Camera::ospProfileAvailableChanged);
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->disableOSPProfile();
    camera_->enableOSPProfile();
    QVERIFY(capture.Contains(spdlog::level::err, "[2] Disable osp profile failed"));
    QVERIFY(capture.Contains(spdlog::level::err, "[2] Enable osp profile failed"));
    QCOMPARE(available.count(), 0);
  }

  // Fixed-point controls hold a value a little below what was set (2.2 as
  // 2.19995...): saving the camera-held profile and activating it, again and
  // again, must leave every control as it was.
  void cameraHeldProfileKeepsTheControls_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("ZTS") << static_cast<int>(CameraKind::ZTS);
    QTest::newRow("ZTI") << static_cast<int>(CameraKind::ZTI);
  }
  void cameraHeldProfileKeepsTheControls() {
    QFETCH(int, kind);
    struct Set {
      int control;
      int value;
    };
    // Values in tenths for gamma (22) check the fixed-point rounding. The others mix signs and
    // controls across the ISP set.
    const Set values[] = {
        {KX_ISP_GAMMA, 22}, {KX_ISP_CONTRAST, 12}, {KX_ISP_SATURATION, 13}, {KX_ISP_BRIGHTNESS, -3},
        {KX_ISP_DENOISE, 7}, {KX_ISP_SHARPNESS, -11}, {KX_ISP_BACKLIGHT_COMPENSATION, -13}, {KX_ISP_ZOOM, 23},
        {KX_ISP_PAN, 3}, {KX_ISP_TILT, 7},
    };
    plug(kytest::WithHeaderVersion(static_cast<CameraKind>(kind), 24, 1));
    open();
    for (const Set& set : values) QCOMPARE(camera_->setISPImageProcessingValue(set.control, set.value), 0);
    std::vector<int> before;
    for (int control : kIspControls) before.push_back(ispValue(control));
    for (const Set& set : values) QCOMPARE(ispValue(set.control), set.value);

    kytest::LogCapture capture({spdlog::default_logger()});
    // Two rounds of enable, save and activate: each round must end with every control reading what
    // it held before the first save.
    for (int round = 1; round <= 2; ++round) {
      camera_->enableOSPProfile();
      camera_->saveOSPProfile("ISP");
      camera_->activateOSPProfile();
      QTRY_COMPARE_WITH_TIMEOUT(countLines(capture, "[2] Activate profile control settings successful"), round,
                                20000);
      for (size_t i = 0; i < std::size(kIspControls); ++i)
        QVERIFY2(ispValue(kIspControls[i]) == before[i],
                 qPrintable(QByteArray("round ") + QByteArray::number(round) + ": " + kIspKeys[i] + " reads " +
                            QByteArray::number(ispValue(kIspControls[i])) + ", was " + QByteArray::number(before[i])));
    }
  }

  // A profile the SDK refuses must not let the one loaded before be applied.
  void failedLoadAppliesNothing() {
    plug(CameraKind::ZTI);
    open();
    storeProfile(profile("Good", camera_->currentFormat(), 6));
    QJsonObject refused = profile("Refused", camera_->currentFormat(), 2);
    // Without GenerateDate, the SDK refuses this profile on load.
    refused.remove("GenerateDate");
    storeProfile(refused);

    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->activateProfile(0);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[2] Activate profile control settings successful"), 20000);
    QCOMPARE(ispValue(0), 6);
    QCOMPARE(camera_->setISPImageProcessingValue(0, 1), 0);
    capture.Clear();
    QSignalSpy controls(camera_.get(), &Camera::ispImageProcessingValueChanged);
    camera_->activateProfile(1);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains(spdlog::level::err, "[2] Load profile failed"), 20000);
    // After the failed load the slot still reports controls, but it logs no control activation and
    // control 0 keeps the hand-set 1.
    QTRY_VERIFY(controls.count() > 0);  // the controls are still reported
    QVERIFY(!capture.Contains("Activate profile control"));
    QCOMPARE(ispValue(0), 1);
  }

  void importSelectsOnlyThisDevice() {
    plug(CameraKind::ZTI);
    open();
    const QString path = dir_->filePath("import.json");
    QJsonObject other = profile("Elsewhere", camera_->currentFormat(), 2);
    // A profile named for another model is stored under that model and does not change this slot's
    // list, so no names signal follows.
    other.insert("ProductName", "Another camera");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(other).toJson());
    file.close();
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    camera_->importProfile(path);
    camera_->waitForTasks();
    QCOMPARE(store_->getProfileNames("Another camera"), QStringList{"Elsewhere"});
    QCOMPARE(names.count(), 0);

    QVERIFY(file.open(QIODevice::WriteOnly));
    // A profile of this model in another format is imported, listed, selected and then activated,
    // setting control 0 to 8.
    file.write(QJsonDocument(profile("Mine", otherFormat(), 8)).toJson());
    file.close();
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->importProfile(path);
    QTRY_VERIFY(names.count() >= 1);
    QCOMPARE(names.at(0).at(1).toStringList(), QStringList{"Mine"});
    QCOMPARE(names.at(0).at(2).toInt(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(capture.Contains("[2] Activate profile control settings successful"), 20000);
    QCOMPARE(ispValue(0), 8);
    // The activation reports the names again, from its task.
    QCOMPARE(names.count(), 2);
    QCOMPARE(names.at(1).at(2).toInt(), 0);
  }

  // Commands given while the queue is busy take effect in the order given.
  void storeCommandsKeepTheUsersOrder_data() {
    QTest::addColumn<SlotCommands>("commands");
    QTest::addColumn<QStringList>("names");       // the stored list afterwards
    QTest::addColumn<QString>("saved");           // the profile holding the save ("" none)
    QTest::addColumn<int>("defaultProfile");
    QTest::addColumn<bool>("exported");           // the export file holds the saved profile
    // Each row gives the commands, the stored list afterwards, the profile that holds the save,
    // the default index and whether an export file exists. Indexes count in the list as the
    // earlier commands in the same batch leave it: after deleting A, index 0 names B.
    QTest::newRow("save A, delete A") << SlotCommands([](Camera& c, const QString&) {
      c.saveProfile(0, "UVC");
      c.deleteProfile(0);
    }) << QStringList{"B"} << QString() << 0 << false;
    QTest::newRow("save A, rename A") << SlotCommands([](Camera& c, const QString&) {
      c.saveProfile(0, "UVC");
      c.editProfileName(0, "Renamed");
    }) << QStringList{"Renamed", "B"} << "Renamed" << 0 << false;
    QTest::newRow("rename A, save A") << SlotCommands([](Camera& c, const QString&) {
      c.editProfileName(0, "Renamed");
      c.saveProfile(0, "UVC");
    }) << QStringList{"Renamed", "B"} << "Renamed" << 0 << false;
    QTest::newRow("delete A, save what is now first") << SlotCommands([](Camera& c, const QString&) {
      c.deleteProfile(0);
      c.saveProfile(0, "UVC");
    }) << QStringList{"B"} << "B" << 0 << false;
    QTest::newRow("add C, save C, export C") << SlotCommands([](Camera& c, const QString& path) {
      c.addProfile("C");
      c.saveProfile(2, "UVC");
      c.exportProfile(2, path);
    }) << QStringList{"A", "B", "C"} << "C" << 0 << true;
    QTest::newRow("add C, default C, delete A") << SlotCommands([](Camera& c, const QString&) {
      c.addProfile("C");
      c.setDefaultProfile(2);
      c.deleteProfile(0);
    }) << QStringList{"B", "C"} << QString() << 2 << false;
  }
  void storeCommandsKeepTheUsersOrder() {
    QFETCH(SlotCommands, commands);
    QFETCH(QStringList, names);
    QFETCH(QString, saved);
    QFETCH(int, defaultProfile);
    QFETCH(bool, exported);
    plug(CameraKind::ZTI);
    // The slot opens and its stop is held, so every command below waits in the queue until
    // releaseTheQueue.
    holdTheQueue();
    const QJsonObject a = profile("A", camera_->currentFormat(), 1);
    const QJsonObject b = profile("B", camera_->currentFormat(), 2);
    storeProfile(a);
    storeProfile(b);
    // The export path has no extension, and the file appears as exportPath plus ".json".
    const QString exportPath = dir_->filePath("export");

    kytest::LogCapture capture({spdlog::default_logger()});
    commands(*camera_, exportPath);
    // An export of a profile whose save is queued may be asked for.
    if (exported) QVERIFY(camera_->isProfileAvailable(2));
    releaseTheQueue();

    ProfileStore stored;
    stored.load(dir_->filePath("profiles.json"));
    QCOMPARE(stored.getProfileNames(name()), names);
    QCOMPARE(stored.getDefaultProfile(name()), defaultProfile);
    for (int i = 0; i < names.size(); ++i) {
      const QJsonObject profile = stored.getProfile(name(), i);
      QCOMPARE(holdsASave(profile), names[i] == saved);
      // What no command touched is as it was.
      if (names[i] == "B" && saved != "B") QCOMPARE(profile, b);
    }
    QCOMPARE(QFile::exists(exportPath + ".json"), exported);
    if (exported) {
      QFile file(exportPath + ".json");
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), stored.getProfile(name(), names.indexOf(saved)));
    }
    // No queued command may fail to find its profile or reach an index out of range.
    QVERIFY(!capture.Contains(spdlog::level::err, "Profile is not available"));
    QVERIFY(!capture.Contains("out of range"));
  }

  // A store command waiting when the slot goes still lands.
  void storeCommandOutlivesTheSlot() {
    plug(CameraKind::ZTI);
    holdTheQueue();
    storeProfile(profile("A", camera_->currentFormat(), 1));
    storeProfile(profile("B", camera_->currentFormat(), 2));
    camera_->deleteProfile(0);
    // The slot is destroyed while its stop is still held. The thread frees reads 100 ms later, and
    // the queued delete must still be in the file once the destructor returns.
    std::thread release([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      device_->Stream().HoldReads(false);
    });
    const QString device = name();
    camera_.reset();
    release.join();
    ProfileStore stored;
    stored.load(dir_->filePath("profiles.json"));
    QCOMPARE(stored.getProfileNames(device), QStringList{"B"});
  }

  // Another viewer changed this camera's list: the command is refused with an
  // alert, the fresh list is shown, and commands given before it was shown
  // (they name places in the old list) are refused too.
  void anotherViewersChangeRefusesTheCommand() {
    plug(CameraKind::ZTI);
    open();
    storeProfile(profile("A", camera_->currentFormat(), 1));
    storeProfile(profile("B", camera_->currentFormat(), 2));
    ProfileStore other;
    other.load(dir_->filePath("profiles.json"));
    // A second store deletes A straight from the file, so the slot's shown list ["A","B"] is
    // stale.
    QCOMPARE(other.deleteProfile(name(), 0), 0);
    const QByteArray before = [&] {
      QFile file(dir_->filePath("profiles.json"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QSignalSpy alerts(camera_.get(), &Camera::alert);
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    // Both commands name places in the stale list. The rename is refused with one alert naming the
    // model and one names report of ["B"], and the delete is refused without a second alert. The
    // file's bytes stay as the other store left them.
    camera_->editProfileName(0, "Renamed");
    camera_->deleteProfile(0);
    camera_->waitForTasks();
    QFile file(dir_->filePath("profiles.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QCOMPARE(alerts.count(), 1);
    QVERIFY(alerts.at(0).at(1).toString().contains(name()));
    QCOMPARE(names.count(), 1);
    QCOMPARE(names.at(0).at(1).toStringList(), QStringList{"B"});

    // Once the page shows the fresh list, its places count again.
    QCoreApplication::processEvents();
    // After events are processed the page has the fresh list, so index 0 means B and the rename
    // lands without a new alert.
    camera_->editProfileName(0, "Renamed");
    camera_->waitForTasks();
    ProfileStore stored;
    stored.load(dir_->filePath("profiles.json"));
    QCOMPARE(stored.getProfileNames(name()), QStringList{"Renamed"});
    QCOMPARE(alerts.count(), 1);
  }

  // Two slots on one camera model: a change by one reaches the other's page
  // at once, and what the other gives for its old list is refused with the
  // alert, nothing stored changing; once it shows the fresh list its commands
  // land. The other slot streams, or times out (it is not asked at a focus
  // move then, but still shown the list).
  void twoSlotsOnOneModel_data() {
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<SlotCommands>("stale");
    for (bool timedOut : {false, true}) {
      const QString state = timedOut ? "timed out" : "streaming";
      QTest::newRow(qPrintable(state + ": delete"))
          << timedOut << SlotCommands([](Camera& c, const QString&) { c.deleteProfile(0); });
      QTest::newRow(qPrintable(state + ": save"))
          << timedOut << SlotCommands([](Camera& c, const QString&) { c.saveProfile(0, "UVC"); });
      QTest::newRow(qPrintable(state + ": rename"))
          << timedOut << SlotCommands([](Camera& c, const QString&) { c.editProfileName(0, "Renamed"); });
      QTest::newRow(qPrintable(state + ": activate"))
          << timedOut << SlotCommands([](Camera& c, const QString&) { c.activateProfile(0); });
      QTest::newRow(qPrintable(state + ": default"))
          << timedOut << SlotCommands([](Camera& c, const QString&) { c.setDefaultProfile(1); });
      QTest::newRow(qPrintable(state + ": export"))
          << timedOut << SlotCommands([](Camera& c, const QString& path) { c.exportProfile(0, path); });
    }
  }
  void twoSlotsOnOneModel() {
    QFETCH(bool, timedOut);
    QFETCH(SlotCommands, stale);
    plug(CameraKind::ZTI);
    // The long read timeout keeps this slot's later stop blocked on held reads instead of timing
    // out.
    camera_->captureThread()->setReadTimeoutMs(10000);
    open();
    kysim::CameraConfig second = kysim::CameraConfig::Default(CameraKind::ZTI);
    second.serialNumber = "ZTI-SECOND";
    const std::shared_ptr<kysim::CameraDevice> otherDevice = kysim::SimulatedSystem::Instance().PlugCamera(second);
    // Slot 5 opens the second ZTI at device index 1: the same model name, at a different location.
    Camera other(5, store_.get());
    other.captureThread()->setReadTimeoutMs(300);
    other.setDeviceWithProfile(1, -1);
    QTRY_VERIFY_WITH_TIMEOUT(other.status() == utils::KY_CAM_STREAMING, 20000);
    QVERIFY(other.info().location != camera_->info().location);
    QCOMPARE(other.getDeviceName(), name());
    // Held reads drive slot 5 to the timed-out status within 5 seconds.
    if (timedOut) {
      otherDevice->Stream().HoldReads(true);
      QTRY_VERIFY_WITH_TIMEOUT(other.status() == utils::KY_CAM_TIMEOUT, 5000);
    }
    const QJsonObject a = profile("A", camera_->currentFormat(), 1);
    const QJsonObject b = profile("B", camera_->currentFormat(), 2);
    storeProfile(a);
    storeProfile(b);
    // This slot's commands wait in its queue behind a stop held by its reads.
    device_->Stream().HoldReads(true);
    camera_->setCameraStop();
    camera_->deleteProfile(0);  // queued behind the held stop
    // The focus moves to the other slot: its page shows the list as it is now.
    QSignalSpy otherNames(&other, &Camera::profilesNameChanged);
    QSignalSpy otherAlerts(&other, &Camera::alert);
    // A timed-out slot is not asked at a focus move, so its list is reported directly.
    if (timedOut)
      other.reportProfileNames();
    else
      other.setFocusViewer();
    QCOMPARE(otherNames.count(), 1);
    QCOMPARE(otherNames.at(0).at(1).toStringList(), (QStringList{"A", "B"}));
    QCoreApplication::processEvents();

    kytest::LogCapture capture({spdlog::default_logger()});
    // Freeing reads lets the stop and the queued delete run. Slot 5 is shown ["B"] at once, with
    // its own number, before any event processing.
    device_->Stream().HoldReads(false);
    camera_->waitForTasks();
    // The other slot is shown the change at once.
    QCOMPARE(otherNames.count(), 2);
    QCOMPARE(otherNames.at(1).at(0).toInt(), 5);
    QCOMPARE(otherNames.at(1).at(1).toStringList(), QStringList{"B"});
    const QByteArray stored = [&] {
      QFile file(dir_->filePath("profiles.json"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // A command given before that list reached the page names A: refused.
    otherNames.clear();
    // Slot 5's page still shows ["A","B"], so each stale command is refused with one alert naming
    // the model. Nothing is activated or exported, and the file keeps B as its only profile.
    stale(other, dir_->filePath("export"));
    other.waitForTasks();
    QCOMPARE(otherAlerts.count(), 1);
    QVERIFY(otherAlerts.at(0).at(1).toString().contains(name()));
    QVERIFY(!capture.Contains("[5] Activate A profile"));
    QVERIFY(!capture.Contains("[5] Activate B profile"));
    QVERIFY(!QFile::exists(dir_->filePath("export.json")));
    QFile file(dir_->filePath("profiles.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored);
    file.close();
    ProfileStore reloaded;
    reloaded.load(dir_->filePath("profiles.json"));
    QCOMPARE(reloaded.getProfile(name(), 0), b);

    // Given for the fresh list, the same command lands on B.
    QCoreApplication::processEvents();
    // After processing events the same command targets the fresh list, and the alert count staying
    // at 1 shows it landed.
    stale(other, dir_->filePath("export"));
    other.waitForTasks();
    QCOMPARE(otherAlerts.count(), 1);
    // Reads are freed again before the other slot and device are destroyed at scope end.
    if (timedOut) otherDevice->Stream().HoldReads(false);
  }

  // Each model's list is its own: after a change on one model, every Add on
  // another lands and the page lists what the file holds, whether the file
  // lacks that model, holds it empty (as after a restart) or holds profiles
  // of it, and with a camera without profiles picked between.
  void eachModelsListIsItsOwn_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("genericBetween");
    // "absent" writes no file, "emptied" writes both models with empty lists, and "stored" gives
    // each model one kept profile. Each variant runs with and without picking the generic camera
    // in between.
    for (const char* file : {"absent", "emptied", "stored"}) {
      QTest::newRow(qPrintable(QString("models %1").arg(file))) << QString(file) << false;
      QTest::newRow(qPrintable(QString("models %1, generic camera between").arg(file))) << QString(file) << true;
    }
  }
  void eachModelsListIsItsOwn() {
    QFETCH(QString, file);
    QFETCH(bool, genericBetween);
    const QString zti = modelName(CameraKind::ZTI);
    const QString zts = modelName(CameraKind::ZTS);
    QStringList ztiBefore;
    QStringList ztsBefore;
    if (file != "absent") {
      if (file == "stored") {
        ztiBefore = {"Kept ZTI"};
        ztsBefore = {"Kept ZTS"};
      }
      QJsonObject root;
      // The file maps each model name to an object whose "profiles" array holds objects with at
      // least a ProfileName.
      for (const auto& [model, names] : {std::pair{zti, ztiBefore}, std::pair{zts, ztsBefore}}) {
        QJsonArray profiles;
        for (const QString& profileName : names) profiles.append(QJsonObject{{"ProfileName", profileName}});
        root.insert(model, QJsonObject{{"profiles", profiles}});
      }
      writeProfileFile(root);
      store_->load(dir_->filePath("profiles.json"));
    }
    plug(CameraKind::ZTI);
    // The ZTS plugs in at index 1 and the generic camera at index 2, matching the pick calls
    // below.
    kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::ZTS);
    kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::Generic);
    ProfilePage page(*camera_);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    kytest::LogCapture capture({spdlog::default_logger()});

    pick(0);
    QCOMPARE(name(), zti);
    page.add(*camera_);
    if (genericBetween) pick(2);
    pick(1);
    QCOMPARE(name(), zts);
    QCOMPARE(page.names, ztsBefore);
    page.add(*camera_);
    page.add(*camera_);

    QCOMPARE(alerts.count(), 0);
    QVERIFY(!capture.Contains("refused"));
    ProfileStore stored;
    stored.load(dir_->filePath("profiles.json"));
    // With a kept profile, the ZTI list becomes ["Kept ZTI", "Profile_2"]; without one,
    // ["Profile_1"].
    QCOMPARE(stored.getProfileNames(zti), ztiBefore + QStringList{QString("Profile_%1").arg(ztiBefore.size() + 1)});
    QCOMPARE(stored.getProfileNames(zts), page.names);
    QCOMPARE(page.names.size(), ztsBefore.size() + 2);
    // Each add makes its new profile the default, so the ZTS default is the last index of the
    // page's list.
    QCOMPARE(stored.getDefaultProfile(zts), static_cast<int>(page.names.size()) - 1);

    // Back on the first model: its stored list, and its changes land too.
    pick(0);
    QCOMPARE(page.names, stored.getProfileNames(zti));
    page.add(*camera_);
    QCOMPARE(alerts.count(), 0);
    stored.load(dir_->filePath("profiles.json"));
    QCOMPARE(stored.getProfileNames(zti), page.names);
  }

  // Another viewer changed the model this page shows: each refusal is said,
  // on the first model and again on the next one, and the page then shows
  // the stored list, never a profile the file does not hold; the next Add lands.
  void anotherViewersChangeIsSaidOnEachModel() {
    const QString zti = modelName(CameraKind::ZTI);
    const QString zts = modelName(CameraKind::ZTS);
    plug(CameraKind::ZTI);
    kysim::SimulatedSystem::Instance().PlugCamera(CameraKind::ZTS);
    ProfilePage page(*camera_);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    ProfileStore other;
    other.load(dir_->filePath("profiles.json"));
    ProfileStore stored;

    for (const auto& [deviceIdx, model] : {std::pair{0, zti}, std::pair{1, zts}}) {
      pick(deviceIdx);
      QCOMPARE(name(), model);
      // The other store adds "Other" to the model being shown, making the page's list stale.
      QCOMPARE(other.addProfile(model, "Other"), 0);
      const int before = static_cast<int>(alerts.count());
      // The page's add is refused with one "Profiles changed" alert naming the model, and the page
      // then shows just ["Other"], with nothing added to the file.
      page.add(*camera_);
      QCOMPARE(alerts.count(), before + 1);
      QCOMPARE(alerts.at(before).at(0).toString(), QString("Profiles changed"));
      QVERIFY(alerts.at(before).at(1).toString().contains(model));
      stored.load(dir_->filePath("profiles.json"));
      QCOMPARE(stored.getProfileNames(model), QStringList{"Other"});
      QCOMPARE(page.names, QStringList{"Other"});

      // With the fresh list shown, the next add lands as "Profile_2", since the page counts from
      // its one listed name.
      page.add(*camera_);
      QCOMPARE(alerts.count(), before + 1);
      stored.load(dir_->filePath("profiles.json"));
      QCOMPARE(stored.getProfileNames(model), (QStringList{"Other", "Profile_2"}));
      QCOMPARE(page.names, stored.getProfileNames(model));
    }
  }

  // The page stores a default as it takes a list another command changed:
  // that default is given for the list it takes, and lands.
  void defaultStoredOnTakingAListLands() {
    plug(CameraKind::ZTI);
    open();
    storeProfile(profile("X", camera_->currentFormat(), 1));
    storeProfile(profile("A", camera_->currentFormat(), 2));
    // Activating "A" at index 1 makes it the current profile, so a list change must report its new
    // place.
    camera_->activateProfile(1);
    camera_->waitForTasks();
    QCoreApplication::processEvents();
    QCOMPARE(camera_->currentProfile().value("ProfileName").toString(), QString("A"));
    // The page: a queued receiver, as the controller forwards to it.
    QObject page;
    QList<int> selected;
    connect(
        camera_.get(), &Camera::profilesNameChanged, &page,
        [&](int, QStringList, int index) {
          selected.append(index);
          if (index >= 0) camera_->setDefaultProfile(index);
        },
        Qt::QueuedConnection);
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    // The store deletes X directly, so A moves to index 0 and the slot reports the new list with
    // index 0 selected.
    QCOMPARE(store_->deleteProfile(name(), 0), 0);  // X goes: A moves to the first place
    QTRY_COMPARE(selected, QList<int>{0});
    camera_->waitForTasks();
    QCOMPARE(alerts.count(), 0);
    ProfileStore stored;
    stored.load(dir_->filePath("profiles.json"));
    QCOMPARE(stored.getProfileNames(name()), QStringList{"A"});
    QVERIFY(stored.getDefaultProfile(name()) == 0);
    // The default must be written into the file under the model's object, not only held in memory.
    QVERIFY(QJsonDocument::fromJson([&] {
              QFile file(dir_->filePath("profiles.json"));
              return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }()).object().value(name()).toObject().contains("DefaultProfile"));
  }

  // A change the profile file does not take shows the alert naming it and
  // saying it is not saved yet; the list shows the change, kept for the next
  // write, which stores it once the file can be written again.
  void unwrittenChangeShowsAnAlert_data() {
    QTest::addColumn<SlotCommands>("command");
    QTest::addColumn<QStringList>("names");  // the list in memory afterwards
    QTest::newRow("add") << SlotCommands([](Camera& c, const QString&) { c.addProfile("C"); })
                         << QStringList{"A", "B", "C"};
    QTest::newRow("save") << SlotCommands([](Camera& c, const QString&) { c.saveProfile(1, "UVC"); })
                          << QStringList{"A", "B"};
    QTest::newRow("rename") << SlotCommands([](Camera& c, const QString&) { c.editProfileName(0, "Renamed"); })
                            << QStringList{"Renamed", "B"};
    QTest::newRow("delete") << SlotCommands([](Camera& c, const QString&) { c.deleteProfile(0); })
                            << QStringList{"B"};
    QTest::newRow("default") << SlotCommands([](Camera& c, const QString&) { c.setDefaultProfile(1); })
                             << QStringList{"A", "B"};
    QTest::newRow("import") << SlotCommands([](Camera& c, const QString& path) { c.importProfile(path); })
                            << QStringList{"A", "B", "Imported"};
  }
  void unwrittenChangeShowsAnAlert() {
    QFETCH(SlotCommands, command);
    QFETCH(QStringList, names);
    const QString importPath = openWithTwoProfiles(QString());
    QVERIFY(!importPath.isEmpty());
    const QString path = dir_->filePath("profiles.json");
    const auto fileBytes = [&] {
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    // Another program holds the file's lock; the wait for it is not slept out.
    std::atomic<int> waits{0};
    // The replaced sleep counts the waits for the lock without sleeping, so the lock wait runs
    // without delaying the test.
    const ViewerSleepFunction previous = SetViewerSleepFunction([&](std::chrono::milliseconds) { ++waits; });
    QLockFile held(path + ".lock");
    // The lock file sits next to profiles.json, and holding it makes every write from the slot
    // fail.
    QVERIFY(held.tryLock(0));

    QSignalSpy alerts(camera_.get(), &Camera::alert);
    command(*camera_, importPath);
    camera_->waitForTasks();
    QCOMPARE(alerts.count(), 1);
    const QString text = alerts.at(0).at(1).toString();
    // The one alert names the file and says the change is not saved yet. The bytes on disk stay
    // the same, while the in-memory list shows the change.
    QVERIFY2(text.contains(path) && text.contains("not saved yet"), qPrintable(text));
    QVERIFY(waits > 0);
    QCOMPARE(fileBytes(), before);  // nothing reported as saved is on disk
    QCOMPARE(store_->getProfileNames(name()), names);
    QCoreApplication::processEvents();  // the page shows what was reported

    // The next change that can be written stores the kept one too, unalerted.
    held.unlock();
    // Once the lock is free, setting a default writes the file and carries the kept change with
    // it, without another alert. The reloaded file then matches the in-memory list and its last
    // profile.
    camera_->setDefaultProfile(0);
    camera_->waitForTasks();
    SetViewerSleepFunction(previous);
    QCOMPARE(alerts.count(), 1);
    ProfileStore reloaded;
    reloaded.load(path);
    QCOMPARE(reloaded.getProfileNames(name()), names);
    QCOMPARE(reloaded.getProfile(name(), names.size() - 1), store_->getProfile(name(), names.size() - 1));
  }

  // A change the file did not take, then another viewer changes the same
  // model: the slot's next command that reads the file finds its change gone.
  // The slot says so once, before a refusal the command gets, and shows the
  // list as stored; its next change the file does not take is said again.
  void unwrittenChangeSetAsideIsSaid_data() {
    QTest::addColumn<SlotCommands>("command");
    QTest::addColumn<QStringList>("titles");
    // Most rows expect the set-aside alert followed by the command's own refusal. The import of
    // another model's profile expects the set-aside alert alone.
    const QStringList refused{"Profile change not saved", "Profiles changed"};
    QTest::newRow("add") << SlotCommands([](Camera& c, const QString&) { c.addProfile("C"); }) << refused;
    QTest::newRow("rename") << SlotCommands([](Camera& c, const QString&) { c.editProfileName(0, "Renamed"); })
                            << refused;
    QTest::newRow("default") << SlotCommands([](Camera& c, const QString&) { c.setDefaultProfile(0); }) << refused;
    QTest::newRow("export") << SlotCommands([](Camera& c, const QString& path) { c.exportProfile(0, path + ".out"); })
                            << refused;
    QTest::newRow("import of another model's profile")
        << SlotCommands([](Camera& c, const QString& path) { c.importProfile(path); })
        << QStringList{"Profile change not saved"};
  }
  void unwrittenChangeSetAsideIsSaid() {
    QFETCH(SlotCommands, command);
    QFETCH(QStringList, titles);
    const QString importPath = openWithTwoProfiles("Other Model");
    QVERIFY(!importPath.isEmpty());
    const QString path = dir_->filePath("profiles.json");
    const ViewerSleepFunction previous = SetViewerSleepFunction([](std::chrono::milliseconds) {});
    QLockFile held(path + ".lock");
    QVERIFY(held.tryLock(0));
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    // With the lock held, adding "Pending" keeps it in memory only, with a single "Profiles not
    // saved" alert.
    camera_->addProfile("Pending");
    camera_->waitForTasks();
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QString("Profiles not saved"));
    held.unlock();
    QCoreApplication::processEvents();  // the page shows A, B, Pending
    ProfileStore other;
    other.load(path);
    // Another store deletes A from the file, so the kept list with Pending can no longer be
    // written over it.
    QCOMPARE(other.deleteProfile(name(), 0), 0);

    alerts.clear();
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    command(*camera_, importPath);
    camera_->waitForTasks();
    QStringList shown;
    for (const QList<QVariant>& alert : alerts) shown.append(alert.at(0).toString());
    QCOMPARE(shown, titles);
    const QString text = alerts.at(0).at(1).toString();
    // The first alert names the model and says the kept change is gone because something else
    // changed the file.
    QVERIFY2(text.contains(name()) && text.contains("was not saved and is gone") &&
                 text.contains("another window or another KyveroViewer"),
             qPrintable(text));
    // Afterwards the slot shows and holds the stored list ["B"], and the export wrote no file.
    QVERIFY(names.count() >= 1);
    QCOMPARE(names.last().at(1).toStringList(), QStringList{"B"});
    QCOMPARE(store_->getProfileNames(name()), QStringList{"B"});
    QVERIFY(!QFile::exists(importPath + ".out.json"));

    // Said once; the next change the file does not take is said again, once.
    QCoreApplication::processEvents();
    alerts.clear();
    QVERIFY(held.tryLock(0));
    // Two adds during one held-lock stretch produce a single "Profiles not saved" alert.
    camera_->addProfile("Again");
    camera_->addProfile("Again 2");
    camera_->waitForTasks();
    held.unlock();
    SetViewerSleepFunction(previous);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QString("Profiles not saved"));
  }

  // Every slot showing the model says a change set aside, and so does the
  // slot whose command found it, whatever it shows; other slots say nothing.
  void unwrittenChangeSetAsideIsSaidOnEveryPageShowingIt() {
    plug(CameraKind::ZTI);
    kysim::CameraConfig second = kysim::CameraConfig::Default(CameraKind::ZTI);
    second.serialNumber = "ZTI-SECOND";
    const auto secondDevice = kysim::SimulatedSystem::Instance().PlugCamera(second);
    const auto zts = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraConfig::Default(CameraKind::ZTS));
    const auto zts2 = [] {
      kysim::CameraConfig config = kysim::CameraConfig::Default(CameraKind::ZTS);
      config.serialNumber = "ZTS-SECOND";
      return kysim::SimulatedSystem::Instance().PlugCamera(config);
    }();
    open();
    // Slots 5, 6 and 7 open devices 1, 2 and 3: the second ZTI, the ZTS and the second ZTS. Slot 5
    // shares this slot's model, and slots 6 and 7 share the other model.
    Camera sameModel(5, store_.get());
    Camera finder(6, store_.get());
    Camera bystander(7, store_.get());
    int index = 1;
    for (Camera* slot : {&sameModel, &finder, &bystander}) {
      slot->captureThread()->setReadTimeoutMs(300);
      slot->setDeviceWithProfile(index++, -1);
      QTRY_VERIFY_WITH_TIMEOUT(slot->status() == utils::KY_CAM_STREAMING, 20000);
    }
    QCOMPARE(sameModel.getDeviceName(), name());
    QVERIFY(finder.getDeviceName() != name());
    QCOMPARE(bystander.getDeviceName(), finder.getDeviceName());
    storeProfile(profile("A", camera_->currentFormat(), 1));
    const QString path = dir_->filePath("profiles.json");
    const ViewerSleepFunction previous = SetViewerSleepFunction([](std::chrono::milliseconds) {});
    {
      QLockFile held(path + ".lock");
      QVERIFY(held.tryLock(0));
      camera_->addProfile("Pending");
      camera_->waitForTasks();
    }
    SetViewerSleepFunction(previous);
    QCoreApplication::processEvents();
    ProfileStore other;
    other.load(path);
    // Another store adds "Elsewhere" to this model, which sets the kept "Pending" aside at the
    // next read of the file.
    QCOMPARE(other.addProfile(name(), "Elsewhere"), 0);

    QSignalSpy ownAlerts(camera_.get(), &Camera::alert);
    QSignalSpy sameModelAlerts(&sameModel, &Camera::alert);
    QSignalSpy finderAlerts(&finder, &Camera::alert);
    QSignalSpy bystanderAlerts(&bystander, &Camera::alert);
    // Slot 6's add, on the other model, writes the file. That tells this slot, slot 5 and slot 6
    // once each, and leaves slot 7, on slot 6's model, silent.
    finder.addProfile("Z1");  // another model: written, and it takes up the file
    finder.waitForTasks();
    for (QSignalSpy* told : {&ownAlerts, &sameModelAlerts, &finderAlerts}) {
      QCOMPARE(told->count(), 1);
      QCOMPARE(told->at(0).at(0).toString(), QString("Profile change not saved"));
    }
    QCOMPARE(bystanderAlerts.count(), 0);
    // Both memory and file end with the stored ["A","Elsewhere"] for this model and ["Z1"] for the
    // other.
    QCOMPARE(store_->getProfileNames(name()), (QStringList{"A", "Elsewhere"}));
    ProfileStore stored;
    stored.load(path);
    QCOMPARE(stored.getProfileNames(name()), (QStringList{"A", "Elsewhere"}));
    QCOMPARE(stored.getProfileNames(finder.getDeviceName()), QStringList{"Z1"});
    Q_UNUSED(secondDevice);
    Q_UNUSED(zts);
    Q_UNUSED(zts2);
  }

  void nonFiniteIspValuesRefused() {
    plug(CameraKind::ZTI);
    open();
    QCOMPARE(camera_->setISPImageProcessingValue(0, 3), 0);
    kytest::LogCapture capture({spdlog::default_logger()});
    // NaN, infinity and 1e300 are each refused with -1. Control 0 keeps the 3 set before, and the
    // log names it as brightness.
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
      QCOMPARE(camera_->setISPImageProcessingValue(0, value), -1);
    QVERIFY(capture.Contains("[2] Can't set brightness to nan"));
    QCOMPARE(ispValue(0), 3);
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraProfilesTest, QGuiApplication, "offscreen")
#include "camera_profiles_test.moc"
