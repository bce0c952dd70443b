// The firmware updater threads over the simulated cameras and USB
// controllers: the order of their SDK calls and waits, the flash-programmer
// fallback, rescue mode, and every failing step's result and log line.
#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/firmware/sensor_updater_thread.h"
#include "camera/firmware/uvc_updater_thread.h"
#include "camera/util/viewer_sleep.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/default_cameras.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_controller.h"
#include "support/log_capture.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

using std::chrono::milliseconds;

namespace {

QString fx3Fixture(const char* name) { return QString(KYVERO_FX3_FIXTURES) + "/" + name; }

std::vector<int> waitsOf(const std::vector<milliseconds>& sleeps) {
  std::vector<int> out;
  for (milliseconds d : sleeps) out.push_back(static_cast<int>(d.count()));
  return out;
}

// Runs a thread to its end; the one result it reported, or -100 for none.
template <typename Thread, typename Signal>
int runToEnd(Thread& thread, Signal finishedSignal, int* results = nullptr) {
  QSignalSpy finished(&thread, finishedSignal);
  thread.start();
  if (!thread.wait(60000)) return -100;
  QCoreApplication::processEvents();
  if (results != nullptr) *results = static_cast<int>(finished.count());
  return finished.count() == 1 ? finished.at(0).at(0).toInt() : -100;
}

std::shared_ptr<KxCamera> openCamera(int index) {
  std::vector<std::string> names;
  KxDiscoverCameraDevices(names);
  std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(index);
  if (!camera || KxOpen(camera) != 0) return nullptr;
  return camera;
}

}  // namespace

class UpdaterThreadsTest : public QObject {
  Q_OBJECT

 private:
  std::vector<milliseconds> sleeps_;
  ViewerSleepFunction previousSleep_;

  // A version-3 image for the ZTI module; the SDK completes its fuse id and check sums.
  static QByteArray ztiImage() {
    KxHeaderV3 header{};
    header.HeaderVersion = 3;
    header.ContentOffset = sizeof(KxHeaderV3);
    std::strcpy(header.ProductName, "ZTI Camera Module");
    header.ContentLength = 600 - sizeof(KxHeaderV3);
    QByteArray image(reinterpret_cast<const char*>(&header), sizeof(header));
    return image + QByteArray(600 - image.size(), '\x11');
  }
  static bool writeZtiImage(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(ztiImage()) == 600;
  }

  bool installProgrammer() {
    QDir().mkpath("driver");
    QFile::remove("driver/CyBootProgrammer.img");
    return QFile::copy(fx3Fixture("flash_programmer.img"), "driver/CyBootProgrammer.img");
  }

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    sleeps_.clear();
    previousSleep_ = SetViewerSleepFunction([this](milliseconds d) { sleeps_.push_back(d); });
    QVERIFY(installProgrammer());
  }

  void cleanup() {
    SetViewerSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  // A running camera: program mode, SPI refused by the boot loader,
  // programmer into RAM, SPI again, and the camera back with its new version.
  void bridgeUpdateFromARunningCamera() {
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    const std::string serial = device->Config().serialNumber;
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    kytest::LogCapture capture({spdlog::default_logger()});
    UVCUpdaterThread thread(camera);
    thread.setFirmwarePath(fx3Fixture("camera_firmware.img"));
    QSignalSpy progress(&thread, &UVCUpdaterThread::uvcUpdaterReplyProgress);
    QCOMPARE(runToEnd(thread, &UVCUpdaterThread::uvcUpdaterFinished), 0);
    QCOMPARE(waitsOf(sleeps_), (std::vector<int>{5000, 1000, 2000}));
    for (const char* line : {"Camera switch to program mode", "Retrieving UVC firmware...",
                             "Camera switch back to normal mode", "Please wait..."})
      QVERIFY2(capture.Contains(spdlog::level::info, line), line);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QVERIFY(kysim::SimulatedSystem::Instance().UsbControllers().empty());
    const auto cameras = kysim::SimulatedSystem::Instance().Cameras();
    QCOMPARE(cameras.size(), size_t{1});
    QCOMPARE(cameras[0]->Config().serialNumber, serial);
    std::shared_ptr<KxCamera> back = openCamera(0);
    QVERIFY(back);
    std::string version;
    QCOMPARE(KxGetUSBFirmwareVersion(back, version), 0);
    QCOMPARE(version, std::string("25.01.02.03"));
  }

  void rescueNeverSwitchesToProgramMode_data() {
    QTest::addColumn<bool>("withCamera");
    QTest::addColumn<int>("state");  // of the controller waiting on the bus
    QTest::addColumn<std::vector<int>>("waits");
    QTest::newRow("no camera, boot loader") << false << int(kysim::ControllerState::BootLoader)
                                            << std::vector<int>{1000, 2000};
    // A programmer already running: the first SPI write succeeds, RAM is never written.
    QTest::newRow("no camera, programmer") << false << int(kysim::ControllerState::FlashProgrammer)
                                           << std::vector<int>{2000};
    QTest::newRow("camera handle, boot loader") << true << int(kysim::ControllerState::BootLoader)
                                                << std::vector<int>{1000, 2000};
  }
  void rescueNeverSwitchesToProgramMode() {
    QFETCH(bool, withCamera);
    QFETCH(int, state);
    QFETCH(std::vector<int>, waits);
    std::shared_ptr<KxCamera> camera;
    std::shared_ptr<kysim::CameraDevice> device;
    kysim::UsbControllerConfig config;
    if (withCamera) {
      device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
      camera = openCamera(0);
      QVERIFY(camera);
      // The camera left its firmware before (a retry): the controller waiting is its own.
      config.camera = device->Config();
      QVERIFY(kysim::SimulatedSystem::Instance().UnplugCamera(device));
    }
    config.initialState = static_cast<kysim::ControllerState>(state);
    auto controller = kysim::SimulatedSystem::Instance().PlugUsbController(config);
    kytest::LogCapture capture({spdlog::default_logger()});
    auto thread = withCamera ? std::make_unique<UVCUpdaterThread>(camera) : std::make_unique<UVCUpdaterThread>();
    thread->setFirmwarePath(fx3Fixture("camera_firmware.img"));
    thread->setRescueMode(true);
    QCOMPARE(runToEnd(*thread, &UVCUpdaterThread::uvcUpdaterFinished), 0);
    QCOMPARE(waitsOf(sleeps_), waits);
    QVERIFY(!capture.Contains("Camera switch to program mode"));
    // The camera is back under its serial number.
    if (withCamera) {
      const auto cameras = kysim::SimulatedSystem::Instance().Cameras();
      QCOMPARE(cameras.size(), size_t{1});
      QCOMPARE(cameras[0]->Config().serialNumber, device->Config().serialNumber);
    }
  }

  void failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::vector<int>>("waits");
    QTest::newRow("generic camera refuses program mode")
        << "generic" << "Can't switch camera to program mode" << std::vector<int>{};
    QTest::newRow("flash programmer does not reach RAM") << "ram write fails" << "Can't retrieve CyBoot firmware to RAM"
                                                         << std::vector<int>{};
    QTest::newRow("programmer cannot write the image")
        << "erase fails" << "Flash Programmer device is required for downloading image to SPI " << std::vector<int>{1000};
  }
  void failures() {
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(std::vector<int>, waits);
    std::unique_ptr<UVCUpdaterThread> thread;
    if (kind == "generic") {
      kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::Generic);
      std::shared_ptr<KxCamera> camera = openCamera(0);
      QVERIFY(camera);
      thread = std::make_unique<UVCUpdaterThread>(camera);
    } else {
      auto controller = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
      thread = std::make_unique<UVCUpdaterThread>();
      thread->setRescueMode(true);
      // Only the last of the three passes over a chunk decides.
      if (kind == "ram write fails") controller->CorruptRamReadPasses({3});
      if (kind == "erase fails") controller->FailTransfer(0xC4, 1);
    }
    thread->setFirmwarePath(fx3Fixture("camera_firmware.img"));
    kytest::LogCapture capture({spdlog::default_logger()});
    int results = 0;
    QCOMPARE(runToEnd(*thread, &UVCUpdaterThread::uvcUpdaterFinished, &results), 1);
    QCOMPARE(results, 1);
    QVERIFY2(capture.Contains(spdlog::level::err, line.toStdString()), qPrintable(line));
    QCOMPARE(waitsOf(sleeps_), waits);
  }

  // The update is done only when a camera comes back. The build's flash
  // programmer written as the bridge image is written well, but the bridge
  // restarts as a programmer and no camera comes: failure after the bound.
  // The build's bridge.img brings the camera back. A camera listed before the
  // update never counts, also one whose handle a rescue thread holds.
  void bridgeUpdateIsDoneWhenTheCameraIsBack_data() {
    QTest::addColumn<QString>("file");    // in the viewer's program folder
    QTest::addColumn<QString>("start");   // "camera", "rescue" (a bare bridge)
    QTest::addColumn<bool>("bystander");  // a generic camera listed all along
    QTest::addColumn<std::vector<int>>("waits");
    const QString programmer = "driver/CyBootProgrammer.img";
    const QString bridge = "simulated-firmware/bridge.img";
    const std::vector<int> bound(10, 1000);
    const auto with = [](std::vector<int> first, const std::vector<int>& then) {
      first.insert(first.end(), then.begin(), then.end());
      return first;
    };
    for (const bool bystander : {false, true}) {
      const QByteArray other = bystander ? ", another camera listed" : "";
      QTest::newRow("camera, programmer image" + other)
          << programmer << "camera" << bystander << with({5000, 1000, 2000}, bound);
      QTest::newRow("camera, bridge.img" + other) << bridge << "camera" << bystander << std::vector<int>{5000, 1000, 2000};
    }
    QTest::newRow("rescue, programmer image") << programmer << "rescue" << false << with({1000, 2000}, bound);
    QTest::newRow("rescue, bridge.img") << bridge << "rescue" << false << std::vector<int>{1000, 2000};
  }
  void bridgeUpdateIsDoneWhenTheCameraIsBack() {
    QFETCH(QString, file);
    QFETCH(QString, start);
    QFETCH(bool, bystander);
    QFETCH(std::vector<int>, waits);
    const QString program = KYVERO_VIEWER_PROGRAM_DIR;
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(program + "/driver/CyBootProgrammer.img", "driver/CyBootProgrammer.img"));
    auto& system = kysim::SimulatedSystem::Instance();
    if (bystander) system.PlugCamera(kysim::CameraKind::Generic);
    std::shared_ptr<KxCamera> camera;
    std::shared_ptr<kysim::CameraDevice> running;
    std::shared_ptr<kysim::UsbController> bare;
    if (start != "rescue") {
      running = system.PlugCamera(kysim::CameraKind::ZTI);
      camera = openCamera(bystander ? 1 : 0);
      QVERIFY(camera);
    }
    if (start != "camera") bare = system.PlugUsbController(kysim::UsbControllerConfig{});
    const size_t listedBefore = system.Cameras().size();
    kytest::LogCapture capture({spdlog::default_logger()});
    auto thread = camera ? std::make_unique<UVCUpdaterThread>(camera) : std::make_unique<UVCUpdaterThread>();
    thread->setFirmwarePath(program + "/" + file);
    thread->setRescueMode(start != "camera");
    int results = 0;
    const int result = runToEnd(*thread, &UVCUpdaterThread::uvcUpdaterFinished, &results);
    QCOMPARE(results, 1);
    QCOMPARE(waitsOf(sleeps_), waits);
    // The write itself went well either way.
    QVERIFY(capture.Contains(spdlog::level::info, "Camera switch back to normal mode"));
    const bool back = file.endsWith("bridge.img");
    QCOMPARE(result, back ? 0 : 1);
    QCOMPARE(capture.Contains(spdlog::level::err, "No camera came back after the UVC firmware update"), !back);
    if (back) {
      QCOMPARE(system.Cameras().size(), listedBefore + (start == "camera" ? 0 : 1));
      QVERIFY(system.UsbControllers().empty());
      return;
    }
    // The bridge restarts into its boot loader, no camera: the rescue tool is the way back.
    QCOMPARE(system.Cameras().size(), listedBefore - (start == "camera" ? 1 : 0));
    const auto controllers = system.UsbControllers();
    QCOMPARE(controllers.size(), size_t{1});
    QCOMPARE(controllers[0]->State(), kysim::ControllerState::BootLoader);
    sleeps_.clear();
    UVCUpdaterThread rescue;
    rescue.setFirmwarePath(program + "/simulated-firmware/bridge.img");
    rescue.setRescueMode(true);
    QCOMPARE(runToEnd(rescue, &UVCUpdaterThread::uvcUpdaterFinished), 0);
    QCOMPARE(waitsOf(sleeps_), (std::vector<int>{1000, 2000}));
    QCOMPARE(system.Cameras().size(), listedBefore + (start == "camera" ? 0 : 1));
  }

  // Two cameras of one kind, the first waiting in its boot loader or gone: the
  // kit writes into the first controller it finds, whichever camera it was. An
  // update is refused while another controller waits, and it is done only when
  // the camera given comes back; alone it goes through.
  void bridgeUpdateOfOneTwinReachesThatTwin_data() {
    QTest::addColumn<QString>("first");   // "waits" in its boot loader, "runs", "gone"
    QTest::addColumn<QString>("second");  // "runs", or "waits" (it left its firmware before a retry)
    QTest::addColumn<bool>("rescue");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("back");  // serial tail of the camera listed after, "" none new
    QTest::newRow("update while the other waits") << "waits" << "runs" << false << 2 << "";
    QTest::newRow("retry while both wait") << "waits" << "waits" << true << 2 << "";
    QTest::newRow("rescue mode, running camera, the other waits") << "waits" << "runs" << true << 2 << "";
    QTest::newRow("update beside a running twin") << "runs" << "runs" << false << 0 << "002";
    QTest::newRow("retry, only its own waits") << "runs" << "waits" << true << 0 << "002";
    // The twin's controller is the only one: written, but the twin comes back, not this camera.
    QTest::newRow("retry of a camera that left, the other waits") << "waits" << "gone" << true << 3 << "001";
  }
  void bridgeUpdateOfOneTwinReachesThatTwin() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, rescue);
    QFETCH(int, result);
    QFETCH(QString, back);
    auto& system = kysim::SimulatedSystem::Instance();
    kysim::CameraConfig twins[2] = {kysim::CameraConfig::Default(kysim::CameraKind::ZTI),
                                    kysim::CameraConfig::Default(kysim::CameraKind::ZTI)};
    kysim::NumberCamera(twins[1], 2);
    std::shared_ptr<kysim::UsbController> waiting;
    if (first == "runs") {
      system.PlugCamera(twins[0]);
    } else {
      kysim::UsbControllerConfig config;
      config.camera = twins[0];
      waiting = system.PlugUsbController(config);
    }
    auto device = system.PlugCamera(twins[1]);
    const int index = first == "runs" ? 1 : 0;
    std::shared_ptr<KxCamera> camera = openCamera(index);
    QVERIFY(camera);
    std::vector<std::string> names;
    QVERIFY(KxDiscoverCameraDevices(names) > index);
    const std::string name = names[static_cast<size_t>(index)];
    QVERIFY2(QString::fromStdString(name).endsWith("-00002"), name.c_str());
    if (second == "waits") QCOMPARE(KxGotoFX3ProgramMode(camera), 0);
    if (second == "gone") QVERIFY(system.UnplugCamera(device));
    const auto controllersBefore = system.UsbControllers();
    kytest::LogCapture capture({spdlog::default_logger()});
    UVCUpdaterThread thread(camera);
    thread.setFirmwarePath(fx3Fixture("camera_firmware.img"));
    thread.setRescueMode(rescue);
    // A camera that already left the list is known by the name the slot kept; a running one is found by its path.
    if (second != "runs") thread.setCameraName(QString::fromStdString(name));
    QCOMPARE(runToEnd(thread, &UVCUpdaterThread::uvcUpdaterFinished), result);
    if (result == UVCUpdaterThread::kOtherDeviceWaits) {
      // Nothing was switched or written: the running camera streams on, the waiting ones wait as they were.
      QVERIFY(capture.Contains(spdlog::level::err, "Another device waits in its USB boot loader"));
      QVERIFY(!capture.Contains("Camera switch to program mode"));
      QVERIFY(!capture.Contains("Retrieving UVC firmware..."));
      QVERIFY(sleeps_.empty());
      QCOMPARE(device->Connected(), second == "runs");
      QCOMPARE(system.UsbControllers(), controllersBefore);
      for (const auto& controller : controllersBefore) {
        // Looking for them reads; nothing goes to them.
        for (const auto& transfer : controller->Transfers()) QVERIFY(!transfer.toDevice);
        QCOMPARE(controller->State(), kysim::ControllerState::BootLoader);
      }
      return;
    }
    QCOMPARE(capture.Contains(spdlog::level::err, "did not reach " + name),
             result == UVCUpdaterThread::kUpdateMissedCamera);
    std::vector<std::string> serials;
    for (const auto& listed : system.Cameras()) serials.push_back(listed->Config().serialNumber);
    QVERIFY(std::any_of(serials.begin(), serials.end(),
                        [&](const std::string& serial) { return QString::fromStdString(serial).endsWith(back); }));
    // The camera that came back is the one whose controller was written.
    const std::string other = back == "002" ? twins[0].serialNumber : twins[1].serialNumber;
    const bool otherListed = std::find(serials.begin(), serials.end(), other) != serials.end();
    QCOMPARE(otherListed, first == "runs");
  }

  // The camera list is read again each second after the restart wait, for at
  // most ten seconds: a camera back at the last poll counts, a later one not.
  void bridgeUpdateWaitsForALateCamera_data() {
    QTest::addColumn<int>("backAtPoll");  // the camera enumerates after this many poll waits
    QTest::addColumn<int>("result");
    QTest::newRow("at once") << 0 << 0;
    QTest::newRow("after three polls") << 3 << 0;
    QTest::newRow("at the last poll") << 10 << 0;
    QTest::newRow("after the bound") << 11 << 1;
  }
  void bridgeUpdateWaitsForALateCamera() {
    QFETCH(int, backAtPoll);
    QFETCH(int, result);
    kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    // The simulated camera comes back within its restart request: it is taken
    // off the bus during the restart wait and put back after the poll waits.
    std::vector<kysim::CameraConfig> away;
    int pollWaits = -1;
    const auto comeBack = [&away] {
      for (kysim::CameraConfig config : away) {
        config.symbolicLink.clear();
        kysim::SimulatedSystem::Instance().PlugCamera(config);
      }
      away.clear();
    };
    SetViewerSleepFunction([&](milliseconds d) {
      sleeps_.push_back(d);
      if (d == milliseconds(UVCUpdaterThread::kRestartWaitMs)) {
        for (const auto& device : kysim::SimulatedSystem::Instance().Cameras()) {
          away.push_back(device->Config());
          kysim::SimulatedSystem::Instance().UnplugCamera(device);
        }
        pollWaits = 0;
      } else if (pollWaits >= 0) {
        ++pollWaits;
      }
      if (pollWaits == backAtPoll) comeBack();
    });
    kytest::LogCapture capture({spdlog::default_logger()});
    UVCUpdaterThread thread(camera);
    thread.setFirmwarePath(fx3Fixture("camera_firmware.img"));
    QCOMPARE(runToEnd(thread, &UVCUpdaterThread::uvcUpdaterFinished), result);
    std::vector<int> waits{5000, 1000, 2000};
    waits.insert(waits.end(), static_cast<size_t>(std::min(backAtPoll, 10)), 1000);
    QCOMPARE(waitsOf(sleeps_), waits);
    QCOMPARE(capture.Contains(spdlog::level::err, "No camera came back after the UVC firmware update"), result != 0);
    comeBack();
  }

  // A bad image or flash programmer fails before the camera is told to leave
  // its firmware, with or without a camera, in rescue mode too; the log line
  // names the file.
  void badFilesFailBeforeTheBootLoader_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("programmer");  // fixture for driver/, "" for none
    QTest::addColumn<bool>("rescue");
    QTest::addColumn<QString>("named");
    const QString good = fx3Fixture("camera_firmware.img");
    for (const bool rescue : {false, true}) {
      const QByteArray mode = rescue ? "rescue, " : "camera, ";
      QTest::newRow(mode + "bad signature") << fx3Fixture("bad_signature.img") << "flash_programmer.img" << rescue
                                            << fx3Fixture("bad_signature.img");
      QTest::newRow(mode + "section past the end") << fx3Fixture("section_past_end.img") << "flash_programmer.img"
                                                   << rescue << fx3Fixture("section_past_end.img");
      QTest::newRow(mode + "empty image") << QString("empty.img") << "flash_programmer.img" << rescue << "empty.img";
      QTest::newRow(mode + "missing image") << QString("missing.img") << "flash_programmer.img" << rescue
                                            << "missing.img";
      QTest::newRow(mode + "no programmer") << good << "" << rescue << "/driver/CyBootProgrammer.img";
      QTest::newRow(mode + "programmer not a boot image") << good << "section_past_end.img" << rescue
                                                          << "/driver/CyBootProgrammer.img";
    }
  }
  void badFilesFailBeforeTheBootLoader() {
    QFETCH(QString, image);
    QFETCH(QString, programmer);
    QFETCH(bool, rescue);
    QFETCH(QString, named);
    QFile empty("empty.img");
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile::remove("driver/CyBootProgrammer.img");
    if (!programmer.isEmpty()) QVERIFY(QFile::copy(fx3Fixture(qPrintable(programmer)), "driver/CyBootProgrammer.img"));
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    std::string before;
    QCOMPARE(KxGetUSBFirmwareVersion(camera, before), 0);
    std::shared_ptr<kysim::UsbController> bridge;
    if (rescue) bridge = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
    kytest::LogCapture capture({spdlog::default_logger()});
    UVCUpdaterThread thread(camera);
    thread.setFirmwarePath(image);
    thread.setRescueMode(rescue);
    QCOMPARE(runToEnd(thread, &UVCUpdaterThread::uvcUpdaterFinished), 1);
    QVERIFY2(capture.Contains(spdlog::level::err, named.toStdString()), qPrintable(named));
    QVERIFY(!capture.Contains("Camera switch to program mode"));
    QVERIFY(!capture.Contains("Retrieving UVC firmware..."));
    QVERIFY(sleeps_.empty());
    // The camera streams on in its firmware, and a waiting bridge was not written to.
    QVERIFY(device->Connected());
    std::string version;
    QCOMPARE(KxGetUSBFirmwareVersion(camera, version), 0);
    QCOMPARE(version, before);
    if (bridge) QVERIFY(bridge->Transfers().empty());
    QCOMPARE(kysim::SimulatedSystem::Instance().UsbControllers().size(), size_t{rescue ? 1u : 0u});
  }

  // The files the build puts beside the viewer: with its flash programmer the
  // bridge image goes in and the camera comes back with the image's version;
  // each sensor file goes into its module family and the module shows its header.
  void buildFirmwareFilesUpdateTheSimulatedCameras_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");
    QTest::newRow("bridge image") << int(kysim::CameraKind::ZTI) << "simulated-firmware/bridge.img";
    QTest::newRow("ZTI sensor file") << int(kysim::CameraKind::ZTI) << "simulated-firmware/zti_sensor.bin";
    QTest::newRow("ZTS sensor file") << int(kysim::CameraKind::ZTS) << "simulated-firmware/zts_sensor.bin";
  }
  void buildFirmwareFilesUpdateTheSimulatedCameras() {
    QFETCH(int, kind);
    QFETCH(QString, file);
    const QString program = KYVERO_VIEWER_PROGRAM_DIR;
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(program + "/driver/CyBootProgrammer.img", "driver/CyBootProgrammer.img"));
    QFile image(program + "/" + file);
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();
    // The second camera of its kind: the ZTS file carries the first one's id.
    kysim::CameraConfig config = kysim::CameraConfig::Default(static_cast<kysim::CameraKind>(kind));
    kysim::NumberCamera(config, 2);
    kysim::SimulatedSystem::Instance().PlugCamera(config);
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    if (file.endsWith(".img")) {
      UVCUpdaterThread thread(camera);
      thread.setFirmwarePath(image.fileName());
      QCOMPARE(runToEnd(thread, &UVCUpdaterThread::uvcUpdaterFinished), 0);
      camera.reset();
      std::shared_ptr<KxCamera> back = openCamera(0);
      QVERIFY(back);
      std::string version;
      QCOMPARE(KxGetUSBFirmwareVersion(back, version), 0);
      // The version sits in the identification block that opens the image's first section.
      const QString expected = QString("%1.%2.%3.%4")
                                   .arg(uint8_t(bytes[20]), 2, 10, QChar('0'))
                                   .arg(uint8_t(bytes[21]), 2, 10, QChar('0'))
                                   .arg(uint8_t(bytes[22]), 2, 10, QChar('0'))
                                   .arg(uint8_t(bytes[23]), 2, 10, QChar('0'));
      QCOMPARE(QString::fromStdString(version), expected);
      return;
    }
    std::unique_ptr<KxHeaderV3> fileHeader;
    QCOMPARE(KxGetBootdataHeaderV3FromFile(image.fileName().toStdString(), fileHeader), 0);
    QCOMPARE(KxCheckSensorFW(camera, image.fileName().toStdString()), 0);
    std::string uidBefore;
    QCOMPARE(KxGetSensorUniqueID(camera, uidBefore), 0);
    const bool zts = kind == int(kysim::CameraKind::ZTS);
    SensorUpdaterThread thread(camera, false, zts, false);
    thread.setFirmwarePath(image.fileName());
    QCOMPARE(runToEnd(thread, &SensorUpdaterThread::sensorUpdaterFinished), 0);
    auto header = std::make_unique<KxHeaderV3>();
    QCOMPARE(KxGetBootdataHeaderV3(camera, header), 0);
    QCOMPARE(QByteArray(header->ProductName), QByteArray(fileHeader->ProductName));
    QCOMPARE(header->QLFWVersion[0], fileHeader->QLFWVersion[0]);
    QCOMPARE(header->QLFWVersion[1], fileHeader->QLFWVersion[1]);
    QVERIFY(header->FixChecksum != 0xFFFF);
    std::string uidAfter;
    QCOMPARE(KxGetSensorUniqueID(camera, uidAfter), 0);
    if (zts) {
      // A PAXS file is written as it is: its sealed header, the first ZTS camera's id with it.
      QCOMPARE(fileHeader->FixChecksum, header->FixChecksum);
      QCOMPARE(QByteArray::fromStdString(uidAfter),
               QByteArray(reinterpret_cast<const char*>(fileHeader->SensorFuseID), 16).toHex().toUpper());
    } else {
      // The ZTI file comes unsealed; the upgrade seals the module's header with its sensor's own id.
      QCOMPARE(fileHeader->FixChecksum, uint16_t{0xFFFF});
      QCOMPARE(QByteArray::fromStdString(uidAfter), QByteArray::fromStdString(uidBefore));
    }
  }

  void sensorCleanFailureStopsFirst() {
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    QVERIFY(writeZtiImage("bootdata.bin"));
    device->ModuleEeprom()->FailWriteAtPage(1);
    kytest::LogCapture capture({spdlog::default_logger()});
    SensorUpdaterThread thread(camera, true, false, false);
    thread.setFirmwarePath("bootdata.bin");
    const int result = runToEnd(thread, &SensorUpdaterThread::sensorUpdaterFinished);
    QVERIFY(result < 0 && result != -100);
    QVERIFY(capture.Contains(spdlog::level::err, "Can't clean ISP bootdata"));
    QVERIFY(!capture.Contains("Retrieving ISP bootdata..."));
    QVERIFY(sleeps_.empty());
  }

  // A file the write would refuse stops the thread before the clean: the
  // module keeps every byte, and a camera that is not the maker's is refused too.
  void sensorFileRefusedBeforeTheClean_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("file");  // "missing" for no file at all
    QTest::newRow("ZTI, empty") << int(kysim::CameraKind::ZTI) << QByteArray("");
    QTest::newRow("ZTI, larger than the EEPROM") << int(kysim::CameraKind::ZTI) << QByteArray(0x20001, '\x02');
    QTest::newRow("ZTI, missing") << int(kysim::CameraKind::ZTI) << QByteArray("missing");
    QTest::newRow("ZTI, cut inside its content") << int(kysim::CameraKind::ZTI) << ztiImage().left(400);
    QTest::newRow("ZTI, 124 bytes of a version-3 header") << int(kysim::CameraKind::ZTI) << ztiImage().left(124);
    QTest::newRow("ZTS, empty") << int(kysim::CameraKind::ZTS) << QByteArray("");
    // BinInfo: control image of 0x100 bytes, boot data of 0x100 bytes, in a file of 100 bytes.
    QByteArray lengths(100, '\0');
    lengths[9] = 0x01;
    lengths[17] = 0x01;
    QTest::newRow("ZTS, lengths past the end") << int(kysim::CameraKind::ZTS) << lengths;
    QTest::newRow("ZTS, missing") << int(kysim::CameraKind::ZTS) << QByteArray("missing");
    // BinInfo (0, 0): nothing to program after the erase.
    QTest::newRow("ZTS, no images") << int(kysim::CameraKind::ZTS) << QByteArray(20 + 125, '\0');
    QTest::newRow("generic camera") << int(kysim::CameraKind::Generic) << QByteArray(600, '\x11');
  }
  void sensorFileRefusedBeforeTheClean() {
    QFETCH(int, kind);
    QFETCH(QByteArray, file);
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(static_cast<kysim::CameraKind>(kind));
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    QFile::remove("bootdata.bin");
    if (file != "missing") {
      QFile out("bootdata.bin");
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(file);
    }
    const auto memory = [&device] {
      if (device->ModuleEeprom()) return device->ModuleEeprom()->Dump(0, 0x20000);
      if (device->ModuleMcu()) return device->ModuleMcu()->Flash(0, kysim::kModuleFlashSize);
      return std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> before = memory();
    if (device->Extension()) device->Extension()->ClearRequests();
    kytest::LogCapture capture({spdlog::default_logger()});
    SensorUpdaterThread thread(camera, true, false, false);
    thread.setFirmwarePath("bootdata.bin");
    const int result = runToEnd(thread, &SensorUpdaterThread::sensorUpdaterFinished);
    QVERIFY(result < 0 && result != -100);
    QVERIFY(capture.Contains(spdlog::level::err, "Can't use sensor firmware file bootdata.bin"));
    QVERIFY(!capture.Contains("Cleaning ISP bootdata..."));
    QVERIFY(memory() == before);
    if (device->Extension()) QVERIFY(device->Extension()->Requests().empty());
    if (device->ModuleMcu()) QCOMPARE(device->ModuleMcu()->Mode(), kysim::ModuleMode::Application);
    QVERIFY(sleeps_.empty());
  }

  // Both flag calls on a UVC camera (save, then disable); the reset and its wait only when asked.
  void sensorUpdateWritesTheModule_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("reset") << true;
    QTest::newRow("no reset") << false;
  }
  void sensorUpdateWritesTheModule() {
    QFETCH(bool, reset);
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    std::shared_ptr<KxCamera> camera = openCamera(0);
    QVERIFY(camera);
    const QByteArray image = ztiImage();
    QVERIFY(writeZtiImage("bootdata.bin"));
    device->Extension()->ClearRequests();
    kytest::LogCapture capture({spdlog::default_logger()});
    SensorUpdaterThread thread(camera, reset, false, false);
    thread.setFirmwarePath("bootdata.bin");
    QSignalSpy progress(&thread, &SensorUpdaterThread::sensorUpdaterReplyProgress);
    QCOMPARE(runToEnd(thread, &SensorUpdaterThread::sensorUpdaterFinished), 0);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    const std::vector<uint8_t> written = device->ModuleEeprom()->Dump(0, 600);
    QVERIFY(std::equal(written.begin() + sizeof(KxHeaderV3), written.end(), image.begin() + sizeof(KxHeaderV3)));
    QCOMPARE(written[0], uint8_t{3});
    QCOMPARE(capture.Contains("Reset UVC..."), reset);
    QCOMPARE(waitsOf(sleeps_), reset ? std::vector<int>{3000} : std::vector<int>{});
    // The camera-held profile flag writes, in order: save, then disable.
    std::vector<int> flags;
    for (const kysim::ExtensionUnitRequest& request : device->Extension()->Requests())
      if (request.set && request.selector == 7 && !request.data.empty()) flags.push_back(request.data[0]);
    QCOMPARE(flags, (std::vector<int>{KX_OSP_PROFILE_SAVE, KX_OSP_PROFILE_DISABLE}));
  }
};

KYVERO_VIEWER_TEST_MAIN(UpdaterThreadsTest, QCoreApplication, "offscreen")

#include "updater_threads_test.moc"
