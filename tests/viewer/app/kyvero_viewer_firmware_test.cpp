// The controller's firmware half against the loopback server and the
// simulated USB controller: server documents, saving a listed file, the
// rescue flashing and the register tools of the focused slot.
#include <spdlog/spdlog.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/kyvero_viewer.h"
#include "app/server_document.h"
#include "camera/firmware/download_tool.h"
#include "camera/slot/camera.h"
#include "camera/util/viewer_sleep.h"
#include "simulator/firmware_images.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_controller.h"
#include "support/log_capture.h"
#include "support/loopback_server/loopback_http_server.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

// Needed so HttpRoute can be a QTest data column and be read back with QFETCH in documentCeiling.
Q_DECLARE_METATYPE(kytest::HttpRoute)

class KyveroViewerFirmwareTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<KyveroViewer> viewer_;
  // One server serves the whole test case. Any test that changes a shared route must put it back
  // for later tests, as fetchFromTheServer and documentCeiling do.
  kytest::LoopbackHttpServer server_;
  // The sleep hook in place before the test case, restored in cleanupTestCase().
  ViewerSleepFunction previousSleep_;

  // Because init() clears the settings, each test has no download server until it calls this.
  void useServer(const QString& address) { QSettings("Quorlane", "KyveroViewer").setValue(kDownloadServerKey, address); }

 private slots:
  void initTestCase() {
    QVERIFY(kytest::WriteMakerCameraConfig());
    QVERIFY(server_.listen());
    // The firmware list is valid JSON with extra blanks, so its compacted form can be checked. The
    // camera modules document is deliberately not JSON, and the image is 3000 bytes of 'u'.
    server_.setFile("/.kyveroviewer/.firmware_list.json", "{ \"isp_firmware\" : { } ,\n \"isp_firmware_pool\": {} }");
    server_.setFile("/.kyveroviewer/.camera_modules.json", "not json");
    server_.setFile("/fw/ZTI_UVC.img", QByteArray(3000, 'u'));
    // Viewer waits return at once for the whole test case. Individual tests swap in blocking hooks
    // and then put the no-op back.
    previousSleep_ = SetViewerSleepFunction([](std::chrono::milliseconds) {});
  }

  void cleanupTestCase() { SetViewerSleepFunction(previousSleep_); }

  void init() {
    // Removes devices plugged by an earlier test, so each test plugs exactly what it uses.
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    viewer_ = std::make_unique<KyveroViewer>();
  }

  void cleanup() { viewer_.reset(); }

  // An empty value, a non-network scheme or a missing host all give an invalid URL, which the test
  // compares as an empty string. A trailing slash on the server does not double the slash before
  // the document path.
  void serverAddresses_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("url");
    QTest::newRow("none configured") << "" << "";
    QTest::newRow("not a network address") << "file:///etc" << "";
    QTest::newRow("no host") << "http://" << "";
    QTest::newRow("plain") << "https://example.test" << "https://example.test/.kyveroviewer/.firmware_list.json";
    QTest::newRow("trailing slash") << "http://127.0.0.1:8080/" << "http://127.0.0.1:8080/.kyveroviewer/.firmware_list.json";
  }
  void serverAddresses() {
    QFETCH(QString, server);
    QFETCH(QString, url);
    const QUrl made = serverDocumentUrl(server, "/.kyveroviewer/.firmware_list.json");
    QCOMPARE(made.isValid() ? made.toString() : QString(), url);
  }

  void documentTexts() {
    // Valid JSON is re-serialized in compact form. Invalid JSON, an empty body, or trailing text
    // after a valid object all give an empty result.
    QCOMPARE(compactServerDocument("{ \"a\" : [1, 2] }"), QByteArray("{\"a\":[1,2]}"));
    QCOMPARE(compactServerDocument("not json"), QByteArray());
    QCOMPARE(compactServerDocument(""), QByteArray());
    QCOMPARE(compactServerDocument("{\"a\":1} trailing"), QByteArray());
  }

  // Without a server every fetch fails at once, and nothing is sent anywhere.
  void fetchWithoutServer() {
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy list(viewer_.get(), &KyveroViewer::firmwareListChanged);
    // Earlier requests are dropped so the final check sees only what this fetch sent.
    server_.clearRequests();
    viewer_->checkFirmwareList();
    QTRY_COMPARE(list.count(), 1);
    QCOMPARE(list.at(0).at(0).toByteArray(), QByteArray());
    QVERIFY(capture.Contains(spdlog::level::info, "Start to check firmware update"));
    QVERIFY(capture.Contains(spdlog::level::info, "Can't connect Quorlane Cloud"));
    QVERIFY(server_.requests().isEmpty());
  }

  void fetchFromTheServer() {
    useServer(server_.url(""));
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy list(viewer_.get(), &KyveroViewer::firmwareListChanged);
    QSignalSpy modules(viewer_.get(), &KyveroViewer::cameraModulesChanged);
    viewer_->checkFirmwareList();
    viewer_->checkCameraModules();
    // Both fetches run at the same time, so the test waits for their combined count.
    QTRY_COMPARE(list.count() + modules.count(), 2);
    QCOMPARE(list.at(0).at(0).toByteArray(), QByteArray("{\"isp_firmware\":{},\"isp_firmware_pool\":{}}"));
    QVERIFY(capture.Contains("Fetch firmware update config file completed"));
    // Not JSON: completed, but QML gets empty text.
    QCOMPARE(modules.at(0).at(0).toByteArray(), QByteArray());
    QVERIFY(capture.Contains("Fetch camera modules config file completed"));
    // A missing document is an error status.
    server_.setFile("/.kyveroviewer/.camera_modules.json", QByteArray());
    server_.setRoute("/.kyveroviewer/.camera_modules.json", kytest::HttpRoute::file("gone", 404));
    capture.Clear();
    viewer_->checkCameraModules();
    QTRY_COMPARE(modules.count(), 2);
    QCOMPARE(modules.at(1).at(0).toByteArray(), QByteArray());
    QVERIFY(capture.Contains("Can't connect Quorlane Cloud"));
    // Restores the shared non-JSON document for later tests.
    server_.setFile("/.kyveroviewer/.camera_modules.json", "not json");
  }

  // Every server document is bounded: an endless body, a length announced
  // past the ceiling and one byte past it are given up and logged, quickly,
  // and the page gets empty text; a document of exactly the ceiling is read.
  void documentCeiling_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<kytest::HttpRoute>("route");
    QTest::addColumn<bool>("read");
    // The body opens an object and then never closes it: 64 KiB of blanks after "{\"a\":",
    // repeated without end, one piece per millisecond. The second route sends the same body framed
    // by closing the connection instead of chunks.
    const QByteArray piece(64 * 1024, ' ');
    kytest::HttpRoute endless = kytest::HttpRoute::file("{\"a\":" + piece);
    endless.length = kytest::HttpRoute::Length::Chunked;
    endless.endless = true;
    endless.dripIntervalMs = 1;
    kytest::HttpRoute endlessClose = endless;
    endlessClose.length = kytest::HttpRoute::Length::UntilClose;
    kytest::HttpRoute announced = kytest::HttpRoute::file("{}" + QByteArray(100, ' '));
    // Announces a length of 2^40 bytes, far past the ceiling, and then stalls, so only the
    // announced length can end the transfer early.
    announced.announcedLength = qint64{1} << 40;
    announced.stallAfter = 2;
    // Valid JSON of the given size: an object padded with blanks.
    const auto padded = [](qint64 size) {
      return kytest::HttpRoute::file("{}" + QByteArray(size - 2, ' '));
    };
    for (const char* document : {"/.kyveroviewer/.kyveroviewer.json", "/.kyveroviewer/.firmware_list.json",
                                 "/.kyveroviewer/.camera_modules.json"}) {
      // Drops the 15-character "/.kyveroviewer/" prefix to name the rows.
      const QByteArray name = QByteArray(document).mid(15);
      QTest::newRow(name + ": endless chunked") << document << endless << false;
      QTest::newRow(name + ": endless until close") << document << endlessClose << false;
      QTest::newRow(name + ": announced past the ceiling") << document << announced << false;
      QTest::newRow(name + ": one byte past the ceiling") << document << padded(kServerDocumentMaxBytes + 1) << false;
      QTest::newRow(name + ": the ceiling") << document << padded(kServerDocumentMaxBytes) << true;
    }
  }
  void documentCeiling() {
    QFETCH(QString, document);
    QFETCH(kytest::HttpRoute, route);
    QFETCH(bool, read);
    useServer(server_.url(""));
    server_.setRoute(document, route);
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy info(viewer_.get(), &KyveroViewer::updateInfoChanged);
    QSignalSpy list(viewer_.get(), &KyveroViewer::firmwareListChanged);
    QSignalSpy modules(viewer_.get(), &KyveroViewer::cameraModulesChanged);
    QElapsedTimer timer;
    timer.start();
    // The document's name decides which check runs, so each of the three fetch paths gets every
    // ceiling case.
    if (document.endsWith(".kyveroviewer.json"))
      viewer_->checkUpdate();
    else if (document.endsWith(".firmware_list.json"))
      viewer_->checkFirmwareList();
    else
      viewer_->checkCameraModules();
    // Exactly one of the three signals must fire, whichever check was started.
    QTRY_COMPARE_WITH_TIMEOUT(info.count() + list.count() + modules.count(), 1, 20000);
    const QSignalSpy& spy = !info.isEmpty() ? info : !list.isEmpty() ? list : modules;
    // The shared routes are restored before any assertion, because a failing QCOMPARE returns
    // early and would otherwise leave an oversized route for the next row.
    server_.setFile("/.kyveroviewer/.firmware_list.json", "{ \"isp_firmware\" : { } ,\n \"isp_firmware_pool\": {} }");
    server_.setFile("/.kyveroviewer/.camera_modules.json", "not json");
    server_.setFile("/.kyveroviewer/.kyveroviewer.json", "{}");
    if (read) {
      // A document of exactly the ceiling is read in full and compacts to "{}", with no size error
      // logged.
      QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("{}"));
      QVERIFY(!capture.Contains(spdlog::level::err, "larger than"));
      return;
    }
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray());
    // The logged ceiling is 4194304 bytes, that is 4 × 1024 × 1024.
    QVERIFY(capture.Contains(spdlog::level::err, "larger than 4194304 bytes"));
    QVERIFY(capture.Contains(spdlog::level::info, "Can't connect Quorlane Cloud"));
    // Given up long before the transfer time-out would end a silent one.
    QVERIFY2(timer.elapsed() < DownloadTool::kTransferTimeoutMs, qPrintable(QString::number(timer.elapsed())));
  }

  // The suffix is added when the name does not already end with it, and the match is
  // case-sensitive: "a.IMG" is saved as "a.IMG.img".
  void downloadAsFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("saved");
    QTest::newRow("suffix present") << "ZTI_UVC_25.01.img" << "img" << "ZTI_UVC_25.01.img";
    QTest::newRow("suffix missing") << "ZTI_UVC_25.01" << "img" << "ZTI_UVC_25.01.img";
    QTest::newRow("upper-case suffix") << "a.IMG" << "img" << "a.IMG.img";
  }
  void downloadAsFile() {
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(QString, saved);
    const QString folder = QDir::currentPath() + "/saves";
    QSignalSpy finished(viewer_.get(), &KyveroViewer::downloaderFinished);
    QSignalSpy progress(viewer_.get(), &KyveroViewer::downloaderReplyProgress);
    viewer_->downloadAsFile(server_.url("/fw/ZTI_UVC.img"), folder + "/" + name, suffix);
    QTRY_COMPARE(finished.count(), 1);
    // A result of 0 means success, and progress ends at "100" once all 3000 bytes are written.
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(progress.last().at(0).toString(), QString("100"));
    QFile file(folder + "/" + saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(3000, 'u'));
    file.close();
    file.remove();
  }

  void downloadAsFileFailure() {
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy finished(viewer_.get(), &KyveroViewer::downloaderFinished);
    // The server has no route for this path. The download reports −1, and no file is left at the
    // target in the working folder.
    viewer_->downloadAsFile(server_.url("/fw/missing.img"), QDir::currentPath() + "/missing.img", "img");
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), -1);
    QVERIFY(capture.Contains("Download firmware failed!"));
    QVERIFY(!QFile::exists("missing.img"));
  }

  void rescueFlashesABareBridge() {
    // The flash programmer fixture is placed at driver/CyBootProgrammer.img in the working folder
    // before the rescue.
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img"));
    // A default controller config is plugged as a bare bridge, so no switch to program mode is
    // expected.
    kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy finished(viewer_.get(), &KyveroViewer::rescueUVCFinished);
    QSignalSpy progress(viewer_.get(), &KyveroViewer::rescueUVCReplyProgress);
    // The bridge page of the focused slot listens to these: the rescue must leave them quiet.
    QSignalSpy slotFinished(viewer_.get(), &KyveroViewer::uVCUpdaterFinished);
    QSignalSpy slotProgress(viewer_.get(), &KyveroViewer::uVCUpdaterReplyProgress);
    viewer_->rescueUVC(QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(progress.count() > 1);
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QVERIFY(capture.Contains(spdlog::level::info, "UVC Update successful!"));
    QVERIFY(!capture.Contains("Camera switch to program mode"));
    // After the rescue the simulated system reports one camera.
    QCOMPARE(kysim::SimulatedSystem::Instance().Cameras().size(), size_t{1});
    // Written from a copy of the rescue's own, which goes with its thread.
    const QString uvc = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/uvc";
    QTRY_COMPARE(QDir(uvc).entryList(QDir::Files), QStringList());
    // A failed rescue reports 1 (another bare bridge, so the search ends at once).
    kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
    capture.Clear();
    viewer_->rescueUVC("missing.img");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(finished.at(1).at(0).toInt(), 1);
    QVERIFY(capture.Contains(spdlog::level::err, "UVC Update error!"));
    // Delivers any queued signals before checking that the slot's bridge signals stayed silent
    // through both rescues.
    QCoreApplication::processEvents();
    QCOMPARE(slotFinished.count(), 0);
    QCOMPARE(slotProgress.count(), 0);
  }

  // Closing the controller mid-rescue waits for the write: the flash gets the whole image.
  void exitWaitsForTheRescueWrite() {
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img"));
    auto controller = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
    QFile imageFile(QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img");
    QVERIFY(imageFile.open(QIODevice::ReadOnly));
    const QByteArray image = imageFile.readAll();
    // The wait after loading the flash programmer is held: the SPI write comes after it.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    SetViewerSleepFunction([&](std::chrono::milliseconds) {
      held = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    viewer_->rescueUVC(imageFile.fileName());
    // Continues only once the rescue thread is inside the hook, so the controller is destroyed
    // mid-rescue.
    QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
    kytest::LogCapture capture({spdlog::default_logger()});
    // Release comes after kWaitWarningMs + 500, so the destructor's wait passes its warning
    // threshold before the write finishes. It runs on its own thread because the main thread is
    // blocked in viewer_.reset().
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(Camera::kWaitWarningMs + 500));
      release = true;
    });
    viewer_.reset();
    // Reads back as many flash bytes as the image has, after the controller is gone.
    const std::vector<uint8_t> flashed = controller->SpiFlash(0, static_cast<size_t>(image.size()));
    releaser.join();
    // The blocking hook refers to locals of this test, so a no-op hook is installed before they go
    // out of scope.
    SetViewerSleepFunction([](std::chrono::milliseconds) {});
    QVERIFY(std::equal(flashed.begin(), flashed.end(), reinterpret_cast<const uint8_t*>(image.constData())));
    QVERIFY(capture.Contains(spdlog::level::warn, "Rescue update thread did not finish in time, still waiting"));
  }

  // A rescue and a slot's bridge update both write the first bridge in its boot
  // loader: while a rescue runs, the slot's bridge updates and a second rescue
  // are refused with an alert; while a slot's update runs, a rescue is.
  void bridgeWritesOneAtATime() {
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img"));
    const QString image = QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img";
    // Shared pointers keep the flags alive for any hook copy still running after the test returns.
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Sets release on every exit, including an early return from a failed check, so a held thread
    // never spins forever.
    struct ReleaseAtExit {
      std::shared_ptr<std::atomic<bool>> release;
      ~ReleaseAtExit() { *release = true; }
    } releaseAtExit{release};
    // Re-arms the flags and installs a hook that blocks the next viewer wait until release is set.
    const auto holdNextWait = [held, release] {
      *held = false;
      *release = false;
      SetViewerSleepFunction([held, release](std::chrono::milliseconds) {
        *held = true;
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
    };
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy alerts(viewer_.get(), &KyveroViewer::alert);
    QSignalSpy rescued(viewer_.get(), &KyveroViewer::rescueUVCFinished);
    QSignalSpy slotUpdated(viewer_.get(), &KyveroViewer::uVCUpdaterFinished);
    // Counts refusal log lines, so each refused call can be checked separately.
    const auto refusals = [&capture] {
      int count = 0;
      for (const std::string& line : capture.Lines())
        if (line.find("refused: another firmware update is running") != std::string::npos) ++count;
      return count;
    };

    kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
    holdNextWait();
    viewer_->rescueUVC(image);
    QTRY_VERIFY_WITH_TIMEOUT(*held, 20000);
    // While the held rescue runs, four calls are refused: a manual bridge update, a download-based
    // one (port 1 on the loopback address), a retry and a second rescue. Each refusal gives one
    // log line and one alert.
    viewer_->manualRunUVCUpdater(image);
    viewer_->runUVCUpdater("http://127.0.0.1:1/fw/ZTI_UVC.img");
    viewer_->retryUVCDownloader();
    viewer_->rescueUVC(image);
    QCOMPARE(refusals(), 4);
    QCOMPARE(alerts.count(), 4);
    QCOMPARE(alerts.at(0).at(0).toString(), QString("Firmware update in progress"));
    QVERIFY(!viewer_->focusedCamera()->firmwareUpdating());
    *release = true;
    QTRY_COMPARE_WITH_TIMEOUT(rescued.count(), 1, 20000);
    QCOMPARE(rescued.at(0).at(0).toInt(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(slotUpdated.count(), 0);

    // The rescued bridge came back as a camera: the focused slot updates it, and no rescue starts meanwhile.
    viewer_->setDeviceWithProfile(0, 0, -1);
    QTRY_COMPARE_WITH_TIMEOUT(viewer_->focusedCamera()->status(), utils::KY_CAM_STREAMING, 20000);
    holdNextWait();
    viewer_->manualRunUVCUpdater(image);
    QTRY_VERIFY_WITH_TIMEOUT(*held, 20000);
    QVERIFY(viewer_->focusedCamera()->firmwareUpdating());
    // A rescue during the slot's held bridge update is the fifth refusal.
    viewer_->rescueUVC(image);
    QCOMPARE(refusals(), 5);
    *release = true;
    QTRY_COMPARE_WITH_TIMEOUT(slotUpdated.count(), 1, 20000);
    QCOMPARE(slotUpdated.at(0).at(0).toInt(), 0);
    QCoreApplication::processEvents();
    // The refused rescue never ran, so the rescue count stays at one.
    QCOMPARE(rescued.count(), 1);
    SetViewerSleepFunction([](std::chrono::milliseconds) {});
  }

  // A sensor update of a camera that another view also streams closes that
  // view first: it would go on reading the camera while the module is written.
  void updateClosesTheOtherViewOfItsCamera() {
    kysim::SimulatedSystem::Instance().PlugCamera(kysim::CameraKind::ZTI);
    // Slot 1 opens the same device 0 as the focused slot, so both views stream one camera.
    Camera* other = viewer_->camera(1, "test");
    viewer_->setDeviceWithProfile(0, 0, -1);
    viewer_->setDeviceWithProfile(1, 0, -1);
    QTRY_COMPARE_WITH_TIMEOUT(viewer_->focusedCamera()->status(), utils::KY_CAM_STREAMING, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(other->status(), utils::KY_CAM_STREAMING, 20000);
    kysim::HeaderV3Fields header;
    header.productName = "ZTI Camera Module";
    header.firmwareVersion = {26, 1};
    // Builds a sensor file whose header names the ZTI module with firmware version 26.1.
    const std::vector<uint8_t> bytes = kysim::ZtiSensorFile(header, 0x500);
    QFile file("zti.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy updated(viewer_.get(), &KyveroViewer::iSPUpdaterFinished);
    viewer_->manualRunISPUpdater(QDir::current().absoluteFilePath("zti.bin"));
    // The close is already logged when manualRunISPUpdater() returns, so it is checked at once
    // rather than waited for.
    QVERIFY(capture.Contains(spdlog::level::info, "[1] Close camera for the firmware update of viewer 0"));
    QTRY_COMPARE_WITH_TIMEOUT(other->status(), utils::KY_CAM_STOP, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    QCOMPARE(updated.at(0).at(0).toInt(), 0);
    // The other view is still stopped after the update finishes and is not reopened by it.
    QCOMPARE(other->status(), utils::KY_CAM_STOP);
  }

  // No camera is opened after init(), so every tool on the focused slot has nothing to reach.
  void toolsReachTheFocusedSlot() {
    // No camera open in the focused slot: readers give "", writers false.
    QCOMPARE(viewer_->getThroughPut(), QString(""));
    QCOMPARE(viewer_->getAP1302I2CRead("1000"), QString(""));
    QVERIFY(!viewer_->setAP1302I2CRead("1000", "2a"));
    QVERIFY(!viewer_->setMaxFPS("30"));
  }
};

KYVERO_VIEWER_TEST_MAIN(KyveroViewerFirmwareTest, QGuiApplication, "offscreen")

#include "kyvero_viewer_firmware_test.moc"
