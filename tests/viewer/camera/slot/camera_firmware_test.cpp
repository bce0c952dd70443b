// A viewer slot's firmware work and tools over the simulated cameras: header
// text lines (also as sent at open), the smallest format, percent texts,
// sensor updates from the loopback server and from a chosen file, the USB
// controller's update and its retry, the register tools, and what the slot
// and the other slots refuse while an update writes a camera.
#include <spdlog/spdlog.h>

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "camera/slot/camera.h"
#include "camera/firmware/firmware_limits.h"
#include "camera/firmware/header_text.h"
#include "camera/firmware/sensor_updater_thread.h"
#include "camera/firmware/uvc_updater_thread.h"
#include "camera/profiles/profile_store.h"
#include "camera/util/viewer_sleep.h"
#include "kyvero_sdk.h"
#include "simulator/camera_device.h"
#include "simulator/image_processor.h"
#include "simulator/firmware_images.h"
#include "simulator/sensor_module_eeprom.h"
#include "simulator/sensor_module_mcu.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_controller.h"
#include "support/boot_data_header_samples.h"
#include "support/log_capture.h"
#include "support/loopback_server/loopback_http_server.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/stored_profiles.h"
#include "viewer/support/viewer_test_main.h"

using std::chrono::milliseconds;

namespace {

using Formats = std::vector<KxFormat>;

KxFormat format(KX_IMAGE_FORMAT pixels, uint16_t width, uint16_t height) { return KxFormat{0, width, height, 30, pixels}; }

template <typename Header>
std::vector<uint8_t> bytesOf(const Header& header) {
  const auto* p = reinterpret_cast<const uint8_t*>(&header);
  return std::vector<uint8_t>(p, p + sizeof(header));
}

}  // namespace

Q_DECLARE_METATYPE(Formats)
Q_DECLARE_METATYPE(kysim::CameraKind)

class CameraFirmwareTest : public QObject {
  Q_OBJECT

 private:
  // Destroyed after the slot that uses it.
  std::unique_ptr<ProfileStore> store_;
  std::unique_ptr<Camera> camera_;
  std::vector<milliseconds> sleeps_;
  ViewerSleepFunction previousSleep_;
  kytest::LoopbackHttpServer server_;

  std::shared_ptr<kysim::CameraDevice> plug(kysim::CameraKind kind) {
    auto device = kysim::SimulatedSystem::Instance().PlugCamera(kind);
    return device;
  }

  // Opens the first camera and waits for it to stream.
  bool openStreaming() { return openStreamingAt(0); }
  // index -1: the camera listed last.
  bool openStreamingAt(int index) {
    if (index < 0) {
      std::vector<std::string> names;
      index = KxDiscoverCameraDevices(names) - 1;
    }
    camera_->setDeviceWithProfile(index, -1);
    return QTest::qWaitFor([this] { return camera_->status() == utils::KY_CAM_STREAMING; }, 20000);
  }

  static QString ispFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/isp"; }
  static QString uvcFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/uvc"; }

  static QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  static QString writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return "";
    file.write(bytes);
    return QDir::current().absoluteFilePath(name);
  }

  // A version-3 sensor image for the named product; the SDK completes fuse id and sums.
  static QByteArray sensorImage(const char* productName) {
    KxHeaderV3 header{};
    header.HeaderVersion = 3;
    header.ContentOffset = sizeof(KxHeaderV3);
    std::strcpy(header.ProductName, productName);
    header.ContentLength = 600 - sizeof(KxHeaderV3);
    QByteArray image(reinterpret_cast<const char*>(&header), sizeof(header));
    return image + QByteArray(600 - image.size(), '\x22');
  }

  // A sensor firmware file of a module family, with its product's name and a
  // version of its own, built as the simulated modules take it.
  static QByteArray sensorFile(kysim::CameraKind family, const char* productName) {
    kysim::HeaderV3Fields header;
    header.productName = productName;
    header.firmwareVersion = {26, 1};
    const std::vector<uint8_t> bytes = family == kysim::CameraKind::ZTI
                                           ? kysim::ZtiSensorFile(header, 0x500)
                                           : kysim::ZtsSensorFile({26, 1, 0, 0}, header, 0x300, 0x500);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }

  // A ZTS file's BinInfo block naming other image lengths, followed by `rest`.
  static QByteArray withBinInfo(const QByteArray& file, uint32_t controlLen, uint32_t bootdataLen,
                                const QByteArray& rest) {
    QByteArray block = file.left(20);
    for (int i = 0; i < 4; ++i) {
      block[8 + i] = static_cast<char>(controlLen >> (8 * i));
      block[16 + i] = static_cast<char>(bootdataLen >> (8 * i));
    }
    return block + rest;
  }

  // The memory the module boots from: the ZTI module's EEPROM, the ZTS module's flash.
  static std::vector<uint8_t> bootMemory(const std::shared_ptr<kysim::CameraDevice>& device) {
    if (device->ModuleEeprom()) return device->ModuleEeprom()->Dump(0, 0x20000);
    return device->ModuleMcu()->Flash(0, kysim::kModuleFlashSize);
  }

  // A ZTI camera streams in the slot, and the slot's open of a generic camera waits, held, behind it.
  bool queueOpenOfAnother(std::shared_ptr<kysim::CameraDevice>& device, std::shared_ptr<kysim::CameraDevice>& other) {
    device = plug(kysim::CameraKind::ZTI);
    other = plug(kysim::CameraKind::Generic);
    if (!openStreaming()) return false;
    other->Stream().HoldActivation(true);
    camera_->setDeviceWithProfile(1, -1);
    return QTest::qWaitFor([&other] { return other->Stream().ActivationsWaiting() == 1; }, 10000);
  }

  // Closes the slot's camera and opens it again.
  bool reopen() {
    camera_->setCameraClose();
    if (!QTest::qWaitFor([this] { return !camera_->captureThread()->isRunning(); }, 10000)) return false;
    camera_->waitForTasks();
    return openStreaming();
  }

  // Tunnel writes the camera received (the sensor module is written through them).
  static int tunnelWrites(const std::shared_ptr<kysim::CameraDevice>& device) {
    int count = 0;
    for (const auto& r : device->Extension()->Requests())
      if (r.set && r.selector == 6 && !r.data.empty() && (r.data[0] & 1) == 0) ++count;
    return count;
  }

 private slots:
  void initTestCase() {
    QVERIFY(kytest::WriteMakerCameraConfig());
    QVERIFY(server_.listen());
  }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    QSettings("Quorlane", "KyveroViewer").clear();
    sleeps_.clear();
    previousSleep_ = SetViewerSleepFunction([this](milliseconds d) { sleeps_.push_back(d); });
    camera_ = std::make_unique<Camera>(2);
    camera_->captureThread()->setReadTimeoutMs(300);
  }

  void cleanup() {
    if (!camera_) {
      SetViewerSleepFunction(previousSleep_);
      kysim::SimulatedSystem::Instance().Reset();
      return;
    }
    // Stopped with the event loop running: a frame decode may still want the GUI thread.
    camera_->setCameraClose();
    (void)QTest::qWaitFor([this] { return !camera_->captureThread()->isRunning(); }, 10000);
    camera_->waitForTasks();
    camera_.reset();
    store_.reset();
    SetViewerSleepFunction(previousSleep_);
    kysim::SimulatedSystem::Instance().Reset();
  }

  void headerLinesV2() {
    const QStringList lines = headerV2Text(kytest::SampleHeaderV2());
    QCOMPARE(lines, (QStringList{"2", "Header Version: 2", "Content Offset: 256", "Product Name: ZTI-V2-CAM",
                                 "Product Version: 1", "Head Info: HEAD-A", "Lens Version: 12", "Content Version: 3",
                                 "Content Checksum: CAFEBABE", "Content Len: 126976", "Pll Bootdata Len: 516"}));
  }

  void headerLinesV3() {
    const QStringList lines = headerV3Text(kytest::SampleHeaderV3());
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines, (QStringList{"3", "Header Version: 3", "Content Offset: 128", "[Sensor Type] Color: M Package: P",
                                 "Sensor FuseID: A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", "Product Name: ZTS-V3-CAM",
                                 "QL FW Version: 24.7", "Fix Checksum: 0FE3", "Lens ID: LENS-7",
                                 "Vendor FW Version: 3", "Custom Number: 5", "Build Year: 24", "Build Month: 6",
                                 "Build Day: 30", "Build Hour: 23", "Build Minute: 59", "Build Second: 58",
                                 "MIPI Datarate: 800", "Content Len: 61440", "Content Checksum: 1234",
                                 "Total Checksum: 131D"}));
  }

  // An erased module or a field without a zero byte never reads past its field.
  void headerTextsStayInTheirFields() {
    KxHeaderV3 erased;
    std::memset(&erased, 0xFF, sizeof(erased));
    erased.HeaderVersion = 3;
    const QStringList lines = headerV3Text(erased);
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines[5].size(), QString("Product Name: ").size() + 64);
    QCOMPARE(lines[8].size(), QString("Lens ID: ").size() + 16);
    QCOMPARE(lines[7], QString("Fix Checksum: FFFF"));
    KxHeaderV2 full = kytest::SampleHeaderV2();
    std::memset(full.ProductName, 'A', sizeof(full.ProductName));
    std::memset(full.HeadInfo, 'B', sizeof(full.HeadInfo));
    const QStringList v2 = headerV2Text(full);
    QCOMPARE(v2[3], "Product Name: " + QString(64, 'A'));
    QCOMPARE(v2[5], "Head Info: " + QString(64, 'B'));
    QCOMPARE(v2[6], QString("Lens Version: 12"));
  }

  void headerLinesAtOpen_data() {
    QTest::addColumn<std::vector<uint8_t>>("header");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("V2") << bytesOf(kytest::SampleHeaderV2()) << headerV2Text(kytest::SampleHeaderV2());
    KxHeaderV3 v3 = kytest::SampleHeaderV3();
    v3.FixChecksum = 0xFFFF;  // the UID is not taken, the lines still are
    QTest::newRow("V3, erased fix sum") << bytesOf(v3) << headerV3Text(v3);
    QTest::newRow("erased module") << std::vector<uint8_t>{} << QStringList{};
  }
  void headerLinesAtOpen() {
    QFETCH(std::vector<uint8_t>, header);
    QFETCH(QStringList, lines);
    kysim::CameraConfig config = kysim::CameraConfig::Default(kysim::CameraKind::ZTI);
    config.bootDataHeader = header;
    kysim::SimulatedSystem::Instance().PlugCamera(config);
    QSignalSpy spy(camera_.get(), &Camera::headerChanged);
    QVERIFY(openStreaming());
    QVERIFY(spy.size() >= 1);
    QCOMPARE(spy.first().at(1).toStringList(), QStringList());  // cleared at the start of the open
    QCOMPARE(spy.last().at(1).toStringList(), lines);
  }

  void smallestFormat_data() {
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("chosen");
    const Formats part{format(KX_IMAGE_FORMAT_YUY2, 640, 480), format(KX_IMAGE_FORMAT_MJPG, 1920, 1080),
                       format(KX_IMAGE_FORMAT_MJPG, 1280, 720), format(KX_IMAGE_FORMAT_YUY2, 320, 240)};
    QTest::newRow("MJPG wins over smaller YUY2") << part << "0101" << 0 << 2;
    QTest::newRow("bridge without firmware, 0000") << part << "0000" << -1 << -1;
    QTest::newRow("bridge without firmware, ffff") << part << "ffff" << -1 << -1;
    QTest::newRow("bridge without firmware, FFFF") << part << "FFFF" << -1 << -1;
    const Formats raw{format(KX_IMAGE_FORMAT_NV12, 1280, 720), format(KX_IMAGE_FORMAT_UYVY, 640, 480),
                      format(KX_IMAGE_FORMAT_YUY2, 640, 360), format(KX_IMAGE_FORMAT_RGB, 160, 120)};
    QTest::newRow("no MJPG: strictly smaller raw") << raw << "0101" << 0 << 1;
    const Formats larger{format(KX_IMAGE_FORMAT_MJPG, 640, 480), format(KX_IMAGE_FORMAT_MJPG, 1280, 720),
                         format(KX_IMAGE_FORMAT_MJPG, 640, 360)};
    QTest::newRow("MJPG needs both sides smaller") << larger << "0101" << 0 << 0;
    QTest::newRow("nothing usable") << Formats{format(KX_IMAGE_FORMAT_RGB, 160, 120)} << "0101" << -1 << -1;
    QTest::newRow("empty") << Formats{} << "0101" << -1 << -1;
  }
  void smallestFormat() {
    QFETCH(Formats, formats);
    QFETCH(QString, productId);
    QFETCH(int, result);
    QFETCH(int, chosen);
    KxFormat out = format(KX_IMAGE_FORMAT_NONE, 7, 7);
    QCOMPARE(pickSmallestFormat(formats, productId, out), result);
    const KxFormat expected = chosen < 0 ? format(KX_IMAGE_FORMAT_NONE, 7, 7) : formats[static_cast<size_t>(chosen)];
    QCOMPARE(out.format, expected.format);
    QCOMPARE(out.width, expected.width);
    QCOMPARE(out.height, expected.height);
  }

  void percentTexts() {
    QCOMPARE(percentText(0.0), QString("0"));
    QCOMPARE(percentText(0.125), QString("13"));  // halves away from zero
    QCOMPARE(percentText(0.124), QString("12"));
    QCOMPARE(percentText(0.995), QString("100"));
    QCOMPARE(percentText(1.0), QString("100"));
  }

  void tools() {
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    // Readers: "" for text that is not a number or too wide for its field.
    QCOMPARE(camera_->getAP1302I2CRead("zz"), QString(""));
    QCOMPARE(camera_->getAP1302I2CRead("10000"), QString(""));
    QVERIFY(camera_->setAP1302I2CRead("1000", "2A"));
    QCOMPARE(camera_->getAP1302I2CRead("1000"), QString("0x002a"));
    QVERIFY(!camera_->setAP1302I2CRead("1000", "12345"));  // five hex digits: not written
    QCOMPARE(camera_->getAP1302I2CRead("1000"), QString("0x002a"));
    QVERIFY(!camera_->setAP1302I2CRead("1000", "zz"));
    // Generic I2C: one or two data bytes, the first one high.
    QCOMPARE(camera_->getGenI2CRead("3D", "2", "1000", "3"), QString(""));
    QCOMPARE(camera_->getGenI2CRead("3D", "2", "1000", "0"), QString(""));
    QCOMPARE(camera_->getGenI2CRead("3D", "2", "1000", "2"), QString("0x002a"));
    QVERIFY(camera_->setGenI2CWrite("3D", "2", "1000", "2", "BEEF"));
    QCOMPARE(camera_->getAP1302I2CRead("1000"), QString("0xbeef"));
    QVERIFY(!camera_->setGenI2CWrite("3D", "2", "1000", "3", "BEEF"));
    QVERIFY(!camera_->setGenI2CWrite("3D", "2", "1000", "2", "1BEEF"));
    QVERIFY(!camera_->setGenI2CWrite("13D", "2", "1000", "2", "BEEF"));
    // Decimal tools refuse what their field cannot hold.
    QVERIFY(!camera_->setMaxFPS("300"));
    QVERIFY(!camera_->setMaxFPS("-1"));
    QVERIFY(!camera_->setThroughPut("70000"));
    QVERIFY(!camera_->setThroughPut("x"));
  }

  void toolsWithoutACamera() {
    QCOMPARE(camera_->getThroughPut(), QString(""));
    QCOMPARE(camera_->getMaxFPS(), QString(""));
    QCOMPARE(camera_->getSensorReg("6C", "0000"), QString(""));
    QVERIFY(!camera_->setSensorReg("6C", "0000", "1"));
    QVERIFY(!camera_->setMaxFPS("30"));
  }

  void sensorDownloadFailureWritesNothing() {
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    device->Extension()->ClearRequests();
    QSignalSpy downloaded(camera_.get(), &Camera::iSPDownloaderFinished);
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    camera_->runISPUpdater(server_.url("/fw/missing.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(downloaded.count(), 1, 5000);
    QCOMPARE(downloaded.at(0).at(0).toInt(), -1);
    camera_->waitForTasks();
    QTest::qWait(50);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(tunnelWrites(device), 0);
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
  }

  void chosenSensorFileOfAnotherProduct() {
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    device->Extension()->ClearRequests();
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    for (const char* name : {"ZTS Camera Module", ""}) {
      updated.clear();
      camera_->manualRunISPUpdater(writeFile("other.bin", sensorImage(name)));
      QCOMPARE(updated.count(), 1);
      QCOMPARE(updated.at(0).at(0).toInt(), -5);
    }
    camera_->manualRunISPUpdater("missing.bin");
    QCOMPARE(updated.last().at(0).toInt(), -5);
    QVERIFY(capture.Contains(spdlog::level::err, "The firmware file does not match the device."));
    camera_->waitForTasks();
    QCOMPARE(tunnelWrites(device), 0);
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
  }

  // Download from the loopback server, ISP defaults, pause, smallest format,
  // the module written, then streaming stopped and the camera closed.
  void fullSensorUpdate() {
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    const QByteArray image = sensorImage("ZTI Camera Module");
    server_.setFile("/fw/zti_sensor.bin", image);
    QSignalSpy progress(camera_.get(), &Camera::iSPDownloaderReplyProgress);
    QSignalSpy downloaded(camera_.get(), &Camera::iSPDownloaderFinished);
    QSignalSpy updating(camera_.get(), &Camera::iSPUpdaterReplyProgress);
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    QSignalSpy status(camera_.get(), &Camera::cameraStatusChanged);
    QSignalSpy formats(camera_.get(), &Camera::cameraFormatChanged);
    camera_->runISPUpdater(server_.url("/fw/zti_sensor.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    QCOMPARE(updated.at(0).at(0).toInt(), 0);
    QCOMPARE(downloaded.count(), 1);
    QCOMPARE(downloaded.at(0).at(0).toInt(), 0);
    QCOMPARE(progress.last().at(0).toString(), QString("100"));
    QCOMPARE(updating.last().at(0).toInt(), 100);
    // The download was the update's own file, gone with the update.
    QCOMPARE(QDir(ispFolder()).entryList(QDir::Files), QStringList());
    const std::vector<uint8_t> written = device->ModuleEeprom()->Dump(sizeof(KxHeaderV3), 600 - sizeof(KxHeaderV3));
    QVERIFY(std::equal(written.begin(), written.end(), image.begin() + sizeof(KxHeaderV3)));
    // Paused first, then the smallest format (the simulator's smallest MJPG).
    QVERIFY(!camera_->captureThread()->isRunning());
    std::vector<int> states;
    for (const auto& args : status) states.push_back(args.at(1).toInt());
    const auto paused = std::find(states.begin(), states.end(), int(utils::KY_CAM_PAUSED));
    QVERIFY(paused != states.end());
    QVERIFY(std::find(paused, states.end(), int(utils::KY_CAM_LOADING)) != states.end());
    QVERIFY(!formats.isEmpty());
    KxFormat smallest{};
    QCOMPARE(pickSmallestFormat(camera_->formatList(), "0101", smallest), 0);
    QCOMPARE(formats.last().at(3).value<uint16_t>(), smallest.width);
    QVERIFY(!camera_->captureThread()->isRunning());
  }

  // Destroying the slot mid-write waits for the write: the module gets the whole image.
  void exitWaitsForTheSensorWrite() {
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    const QByteArray image = sensorImage("ZTI Camera Module");
    const QString path = writeFile("held.bin", image);
    std::atomic<int> writes{0};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    device->Extension()->SetRequestHook([&](const kysim::ExtensionUnitRequest& request) {
      // The module's own writes, from the updater thread (the slot's task writes controls first).
      if (!request.set || request.selector != 6 || request.data.empty() || (request.data[0] & 1) != 0) return;
      if (qobject_cast<SensorUpdaterThread*>(QThread::currentThread()) == nullptr || ++writes != 3) return;
      held = true;
      while (!release) std::this_thread::sleep_for(milliseconds(5));
    });
    camera_->manualRunISPUpdater(path);
    QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
    kytest::LogCapture capture({spdlog::default_logger()});
    // Past one warning period, so the wait says it still waits.
    std::thread releaser([&] {
      std::this_thread::sleep_for(milliseconds(Camera::kWaitWarningMs + 500));
      release = true;
    });
    camera_.reset();
    const bool releasedFirst = release;
    releaser.join();
    device->Extension()->SetRequestHook(nullptr);
    QVERIFY(releasedFirst);
    const std::vector<uint8_t> written = device->ModuleEeprom()->Dump(sizeof(KxHeaderV3), 600 - sizeof(KxHeaderV3));
    QVERIFY(std::equal(written.begin(), written.end(), image.begin() + sizeof(KxHeaderV3)));
    QVERIFY(capture.Contains(spdlog::level::warn, "[2] Firmware update thread did not finish in time, still waiting"));
  }

  // A firmware task still queued when the slot goes never starts, and its thread goes with the slot.
  void exitDropsAQueuedFirmwareTask() {
    std::shared_ptr<kysim::CameraDevice> device, other;
    QVERIFY(queueOpenOfAnother(device, other));
    const int writesBefore = tunnelWrites(device);
    camera_->manualRunISPUpdater(writeFile("queued.bin", sensorImage("ZTI Camera Module")));
    const QList<QThread*> threads = camera_->findChildren<QThread*>();
    QCOMPARE(threads.size(), 1);
    QPointer<QThread> queued(threads.front());
    QVERIFY(!queued->isRunning());
    std::thread releaser([&] {
      std::this_thread::sleep_for(milliseconds(200));
      other->Stream().HoldActivation(false);
    });
    camera_.reset();
    releaser.join();
    QVERIFY(queued.isNull());
    QCOMPARE(tunnelWrites(device), writesBefore);
  }

  // Sensor files of both module families, downloaded and chosen: one the
  // write would refuse erases nothing, and the camera still answers its
  // version and UID; the good one is written.
  void sensorFiles_data() {
    QTest::addColumn<kysim::CameraKind>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<bool>("good");
    for (const bool downloaded : {true, false}) {
      const char* how = downloaded ? "downloaded" : "chosen";
      for (const auto kind : {kysim::CameraKind::ZTI, kysim::CameraKind::ZTS}) {
        const bool zti = kind == kysim::CameraKind::ZTI;
        const char* product = zti ? "ZTI Camera Module" : "ZTS Camera Module";
        const QByteArray good = sensorFile(kind, product);
        const QByteArray tag = QByteArray(zti ? "ZTI " : "ZTS ") + how;
        // Past what the module holds (ZTI) or what the SDK reads at all (ZTS); the header still names the product.
        QByteArray oversize = good;
        oversize.append(QByteArray((zti ? 0x20001 : (16 << 20) + 1) - good.size(), '\x5A'));
        QTest::newRow(tag + ", good") << kind << good << downloaded << true;
        QTest::newRow(tag + ", empty") << kind << QByteArray() << downloaded << false;
        QTest::newRow(tag + ", over the size limit") << kind << oversize << downloaded << false;
        QTest::newRow(tag + ", other family's file")
            << kind
            << sensorFile(zti ? kysim::CameraKind::ZTS : kysim::CameraKind::ZTI,
                          zti ? "ZTS Camera Module" : "ZTI Camera Module")
            << downloaded << false;
        QTest::newRow(tag + ", other product") << kind << sensorFile(kind, "ZTX Camera Module") << downloaded << false;
        // The other family's layout with a header naming this product where
        // that layout keeps it, and the USB controller's image.
        QTest::newRow(tag + ", other family's layout naming this product")
            << kind << sensorFile(zti ? kysim::CameraKind::ZTS : kysim::CameraKind::ZTI, product) << downloaded
            << false;
        const std::vector<uint8_t> bridge = kysim::CameraFirmwareImage({25, 2, 1, 0});
        QTest::newRow(tag + ", USB-controller image")
            << kind << QByteArray(reinterpret_cast<const char*>(bridge.data()), static_cast<qsizetype>(bridge.size()))
            << downloaded << false;
        if (!zti) {
          // The truncated download of the field report: BinInfo promises one byte more.
          QTest::newRow(tag + ", lengths past the end") << kind << good.left(good.size() - 1) << downloaded << false;
          // Images that would leave the erased module without firmware or
          // boot data; the header still names the product where it is looked for.
          const QByteArray control = good.mid(20, 0x300);
          const QByteArray bootdata = good.mid(20 + 0x300);
          QTest::newRow(tag + ", BinInfo (0, 0)")
              << kind << withBinInfo(good, 0, 0, bootdata.left(sizeof(KxHeaderV3))) << downloaded << false;
          QTest::newRow(tag + ", BinInfo (0, n)")
              << kind << withBinInfo(good, 0, 0x500, bootdata) << downloaded << false;
          QTest::newRow(tag + ", BinInfo (n, 124)")
              << kind << withBinInfo(good, 0x300, 124, control + bootdata) << downloaded << false;
          // Boot data cut inside the content its own header names (to 0x500),
          // BinInfo's length matching the cut.
          QTest::newRow(tag + ", boot data cut to its header")
              << kind << withBinInfo(good, 0x300, 125, control + bootdata.left(125)) << downloaded << false;
          QTest::newRow(tag + ", boot data cut inside its content")
              << kind << withBinInfo(good, 0x300, 0x400, control + bootdata.left(0x400)) << downloaded << false;
        } else {
          // Cut inside the content its header names, and inside the header itself.
          QTest::newRow(tag + ", cut inside its content") << kind << good.left(0x400) << downloaded << false;
          QTest::newRow(tag + ", shorter than its header") << kind << good.left(124) << downloaded << false;
        }
      }
    }
  }
  void sensorFiles() {
    QFETCH(kysim::CameraKind, kind);
    QFETCH(QByteArray, file);
    QFETCH(bool, downloaded);
    QFETCH(bool, good);
    auto device = plug(kind);
    QVERIFY(openStreaming());
    const CameraInfo before = camera_->info();
    QVERIFY(!before.uid.isEmpty());
    QVERIFY(!before.ispVersion.isEmpty());
    const std::vector<uint8_t> memory = bootMemory(device);
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy downloadedSpy(camera_.get(), &Camera::iSPDownloaderFinished);
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    QString path;
    // A download past the largest file of the module's kind stops as a failed download.
    const bool tooLarge =
        downloaded && file.size() > (kind == kysim::CameraKind::ZTI ? kMaxZtiSensorFileBytes : kMaxZtsSensorFileBytes);
    if (downloaded) {
      server_.setFile("/fw/sensor.bin", file);
      camera_->runISPUpdater(server_.url("/fw/sensor.bin"));
      // Each update downloads into a file of its own.
      path = ispFolder() + "/bootdata-";
    } else {
      path = writeFile("chosen.bin", file);
      camera_->manualRunISPUpdater(path);
    }
    if (tooLarge) {
      QTRY_COMPARE_WITH_TIMEOUT(downloadedSpy.count(), 1, 30000);
      QCOMPARE(downloadedSpy.at(0).at(0).toInt(), -1);
      QVERIFY(capture.Contains(spdlog::level::err, "the file is larger than"));
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 30000);
    }
    if (downloaded && !tooLarge) {
      QCOMPARE(downloadedSpy.count(), 1);
      QCOMPARE(downloadedSpy.at(0).at(0).toInt(), 0);
    }
    camera_->waitForTasks();
    // The update's own file goes with it; a chosen one stays the user's.
    QCOMPARE(QDir(ispFolder()).entryList(QDir::Files), QStringList());
    if (!downloaded) QVERIFY(QFile::exists(path));
    if (!good) {
      // The page's failure text for a download, the mismatch text for a chosen file.
      QCOMPARE(updated.count(), tooLarge ? 0 : 1);
      if (!tooLarge) QCOMPARE(updated.at(0).at(0).toInt(), downloaded ? -1 : -5);
      QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
      QVERIFY(bootMemory(device) == memory);
      if (device->ModuleMcu()) QVERIFY(device->ModuleMcu()->BslPackets().empty());
      if (downloaded && !tooLarge) QVERIFY(capture.Contains(spdlog::level::err, path.toStdString()));
      QVERIFY(reopen());
      const CameraInfo after = camera_->info();
      QCOMPARE(after.ispVersion, before.ispVersion);
      QCOMPARE(after.uid, before.uid);
      QCOMPARE(after.paxsVersion, before.paxsVersion);
      return;
    }
    QCOMPARE(updated.at(0).at(0).toInt(), 0);
    // What the module holds now: the file's content (the ZTI header is completed on the module).
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    if (kind == kysim::CameraKind::ZTI) {
      const std::vector<uint8_t> now = device->ModuleEeprom()->Dump(0, static_cast<size_t>(file.size()));
      QVERIFY(std::equal(now.begin() + sizeof(KxHeaderV3), now.end(), bytes + sizeof(KxHeaderV3)));
    } else {
      QVERIFY(device->ModuleMcu()->Flash(kysim::kModuleControlImageAddress, 0x300) ==
              std::vector<uint8_t>(bytes + 20, bytes + 20 + 0x300));
      QVERIFY(device->ModuleMcu()->Flash(kysim::kModuleBootDataAddress, 0x500) ==
              std::vector<uint8_t>(bytes + 20 + 0x300, bytes + 20 + 0x300 + 0x500));
    }
    QVERIFY(reopen());
    const CameraInfo after = camera_->info();
    QVERIFY(after.ispVersion.startsWith("26.01."));
    QVERIFY(!after.uid.isEmpty());
    // The ZTI file is sealed with a zero id: the module keeps its sensor's own.
    if (kind == kysim::CameraKind::ZTI) QCOMPARE(after.uid, before.uid);
  }

  // While an update writes a camera, nothing of its slot reaches it: another
  // camera, a stored or camera-held profile, defaults, format, controls, the
  // register tools and a second update are refused (said once). Another slot
  // cannot open the camera being written, and opens the others. The end closes
  // the camera updated, leaves the other slot's streaming, and its result
  // reaches the page; then the slot takes commands again.
  void commandsWaitForTheUpdate_data() {
    QTest::addColumn<bool>("bridge");
    QTest::newRow("sensor update") << false;
    QTest::newRow("bridge update") << true;
  }
  void commandsWaitForTheUpdate() {
    QFETCH(bool, bridge);
    QFile::remove("update-profiles.json");
    store_ = std::make_unique<ProfileStore>();
    store_->load(QDir::current().absoluteFilePath("update-profiles.json"));
    camera_ = std::make_unique<Camera>(2, store_.get());
    camera_->captureThread()->setReadTimeoutMs(300);
    auto zti = plug(kysim::CameraKind::ZTI);
    auto zts = plug(kysim::CameraKind::ZTS);
    {
      // A stored profile of the camera to update, as the picker offers it.
      auto sdk = kytest::OpenSdkCamera(1);
      QVERIFY(sdk);
      std::vector<KxFormat> formats;
      QCOMPARE(KxGetFormatList(sdk, formats), 0);
      const QString device = kytest::SdkName(sdk);
      store_->addProfile(device, "Profile_1");
      QCOMPARE(store_->saveProfile(device, 0, kytest::StoredProfile(sdk, device, "Profile_1", formats.back(), 7)), 0);
      KxClose(sdk);
    }
    camera_->setDeviceWithProfile(1, -1);
    QTRY_COMPARE_WITH_TIMEOUT(camera_->status(), utils::KY_CAM_STREAMING, 20000);
    const CameraInfo before = camera_->info();
    QVERIFY(before.isPAXS);
    // A second view of the same camera, opened before the update (two tiles of the Setting view can;
    // the controller closes it when the update starts).
    auto twin = std::make_unique<Camera>(4, store_.get());
    twin->captureThread()->setReadTimeoutMs(300);
    twin->setDeviceWithProfile(1, -1);
    QTRY_VERIFY_WITH_TIMEOUT(twin->status() == utils::KY_CAM_STREAMING || twin->status() == utils::KY_CAM_OCCUPIED,
                             20000);

    // The update is held in its write: the module's third write, or the bridge's restart as its
    // boot loader. The hooks share the state, so a failed check still lets the write end.
    struct Hold {
      std::atomic<bool> held{false};
      std::atomic<bool> release{false};
      std::atomic<int> moduleWrites{0};
      std::atomic<int> otherRequests{0};
      void wait() {
        held = true;
        while (!release) std::this_thread::sleep_for(milliseconds(5));
      }
    };
    const auto state = std::make_shared<Hold>();
    struct ReleaseAtExit {
      std::shared_ptr<Hold> state;
      ~ReleaseAtExit() { state->release = true; }
    } releaseAtExit{state};
    std::atomic<bool>& held = state->held;
    std::atomic<int>& otherRequests = state->otherRequests;
    zts->Extension()->SetRequestHook([state, bridge](const kysim::ExtensionUnitRequest& request) {
      const bool updater = qobject_cast<SensorUpdaterThread*>(QThread::currentThread()) != nullptr ||
                           qobject_cast<UVCUpdaterThread*>(QThread::currentThread()) != nullptr;
      if (state->held && !updater) ++state->otherRequests;
      if (!bridge && updater && request.set && request.selector == 6 && !request.data.empty() &&
          (request.data[0] & 1) == 0 && ++state->moduleWrites == 3)
        state->wait();
    });
    if (bridge) {
      QVERIFY(QDir().mkpath("driver"));
      QFile::remove("driver/CyBootProgrammer.img");
      QVERIFY(QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img"));
      SetViewerSleepFunction([state](milliseconds d) {
        if (d == milliseconds(UVCUpdaterThread::kProgramModeWaitMs)) state->wait();
      });
    }
    QSignalSpy sensorDone(camera_.get(), &Camera::iSPUpdaterFinished);
    QSignalSpy bridgeDone(camera_.get(), &Camera::uVCUpdaterFinished);
    QSignalSpy& done = bridge ? bridgeDone : sensorDone;
    if (bridge)
      camera_->manualRunUVCUpdater(QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img");
    else
      camera_->manualRunISPUpdater(writeFile("zts.bin", sensorFile(kysim::CameraKind::ZTS, "ZTS Camera Module")));
    QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
    QVERIFY(camera_->firmwareUpdating());
    QVERIFY(Camera::locationUpdating(before.location));
    const utils::KY_CAM_STATUS statusBefore = camera_->status();

    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy alerts(camera_.get(), &Camera::alert);
    QSignalSpy statuses(camera_.get(), &Camera::cameraStatusChanged);
    QSignalSpy names(camera_.get(), &Camera::profilesNameChanged);
    const std::vector<std::pair<const char*, std::function<void(Camera&)>>> commands = {
        {"another camera", [](Camera& c) { c.setDeviceWithProfile(0, -1); }},
        {"the same camera with its profile", [](Camera& c) { c.setDeviceWithProfile(1, 0); }},
        {"stored profile", [](Camera& c) { c.activateProfile(0); }},
        {"camera-held profile", [](Camera& c) { c.activateOSPProfile(); }},
        {"UVC defaults", [](Camera& c) { c.setUVCDefault(); }},
        {"ISP defaults", [](Camera& c) { c.setISPDefault(); }},
        {"format", [](Camera& c) { c.clickSetFormat(1, 0); }},
        {"ISP control", [](Camera& c) { QCOMPARE(c.setISPImageProcessingValue(0, 5), -1); }},
        {"UVC control", [](Camera& c) { c.setUVCImageProcessingValue(0, false, 5); }},
        {"control mode", [](Camera& c) { c.setUVCMode(true); }},
        {"profile save", [](Camera& c) { c.saveProfile(0, "ISP"); }},
        {"camera-held profile on", [](Camera& c) { c.enableOSPProfile(); }},
        {"camera-held profile off", [](Camera& c) { c.disableOSPProfile(); }},
        {"camera-held profile save", [](Camera& c) { c.saveOSPProfile("ISP"); }},
        {"camera-held profile clear", [](Camera& c) { c.clearOSPProfile(); }},
        {"time stamp reset", [](Camera& c) { c.resetTimestamp(); }},
        {"register read", [](Camera& c) { QCOMPARE(c.getAP1302I2CRead("1000"), QString("")); }},
        {"register write", [](Camera& c) { QVERIFY(!c.setAP1302I2CRead("1000", "2A")); }},
        {"sensor register write", [](Camera& c) { QVERIFY(!c.setSensorReg("6C", "0000", "1")); }},
        {"I2C write", [](Camera& c) { QVERIFY(!c.setGenI2CWrite("6C", "2", "0000", "1", "1")); }},
        {"throughput", [](Camera& c) { QVERIFY(!c.setThroughPut("100")); }},
        {"frame-rate limit", [](Camera& c) { QCOMPARE(c.getMaxFPS(), QString("")); }},
        {"second sensor update", [](Camera& c) { c.manualRunISPUpdater("zts.bin"); }},
        {"second bridge update", [](Camera& c) { c.retryUVCDownloader(); }},
    };
    for (const auto& [name, command] : commands) {
      command(*camera_);
      if (QTest::currentTestFailed()) QFAIL(name);
    }
    camera_->waitForTasks();
    QCoreApplication::processEvents();
    QCOMPARE(otherRequests.load(), 0);
    QCOMPARE(camera_->info().location, before.location);
    QCOMPARE(camera_->status(), statusBefore);
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(names.count(), 0);
    QCOMPARE(sensorDone.count(), 0);
    QCOMPARE(bridgeDone.count(), 0);
    QCOMPARE(alerts.count(), 1);
    QCOMPARE(alerts.at(0).at(0).toString(), QString("Firmware update in progress"));
    int refusals = 0;
    for (const std::string& line : capture.Lines())
      if (line.find("refused: the camera's firmware is being updated") != std::string::npos) ++refusals;
    QCOMPARE(refusals, static_cast<int>(commands.size()));
    QVERIFY(!capture.Contains("Activate profile"));
    if (!bridge) {  // the second view of the camera waits too, each click said
      QSignalSpy twinAlerts(twin.get(), &Camera::alert);
      twin->activateProfile(0);
      twin->setISPDefault();
      twin->setDeviceWithProfile(0, -1);
      twin->waitForTasks();
      QCOMPARE(twinAlerts.count(), 3);
      QCOMPARE(twin->info().location, before.location);
      QCOMPARE(otherRequests.load(), 0);
    }
    twin->setCameraClose();
    QTRY_VERIFY_WITH_TIMEOUT(!twin->captureThread()->isRunning(), 10000);
    twin->waitForTasks();
    twin.reset();

    // Another slot: not the camera being written, but another one.
    auto other = std::make_unique<Camera>(3);
    other->captureThread()->setReadTimeoutMs(300);
    QSignalSpy otherAlerts(other.get(), &Camera::alert);
    if (!bridge) {  // the bridge being written is listed as no camera meanwhile
      other->setDeviceWithProfile(1, -1);
      other->waitForTasks();
      QCOMPARE(other->status(), utils::KY_CAM_STOP);
      QCOMPARE(other->getDeviceLocation(), QString(""));
      QCOMPARE(otherAlerts.count(), 1);
      QCOMPARE(otherRequests.load(), 0);
    }
    std::vector<std::string> listed;
    KxDiscoverCameraDevices(listed);
    int ztiIndex = -1;
    for (size_t i = 0; i < listed.size(); ++i)
      if (kytest::SdkPath(KxInitialCameraDevice(static_cast<int>(i))) != before.location) ztiIndex = static_cast<int>(i);
    QVERIFY(ztiIndex >= 0);
    other->setDeviceWithProfile(ztiIndex, -1);
    QTRY_COMPARE_WITH_TIMEOUT(other->status(), utils::KY_CAM_STREAMING, 20000);

    state->release = true;
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    camera_->waitForTasks();
    zts->Extension()->SetRequestHook(nullptr);
    SetViewerSleepFunction([this](milliseconds d) { sleeps_.push_back(d); });
    QVERIFY(!camera_->firmwareUpdating());
    QVERIFY(!Camera::locationUpdating(before.location));
    // The other slot's camera streams on: only the updated camera was closed.
    const uint64_t delivered = zti->Stream().FramesDelivered();
    QTRY_VERIFY_WITH_TIMEOUT(zti->Stream().FramesDelivered() > delivered + 2, 10000);
    QCOMPARE(other->status(), utils::KY_CAM_STREAMING);
    other->setCameraClose();
    QTRY_VERIFY_WITH_TIMEOUT(!other->captureThread()->isRunning(), 10000);
    other->waitForTasks();
    other.reset();
    // Commands reach the slot again: it opens the updated camera once more.
    QVERIFY(openStreamingAt(-1));
    QFile::remove("driver/CyBootProgrammer.img");
  }

  // An open queued before an update replaces the camera the update was asked
  // for: the update writes nothing and ends as failed, the new camera streams.
  void updateOfACameraReplacedMeanwhileWritesNothing() {
    std::shared_ptr<kysim::CameraDevice> device, other;
    QVERIFY(queueOpenOfAnother(device, other));
    const int writesBefore = tunnelWrites(device);
    const std::vector<uint8_t> memory = bootMemory(device);
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    camera_->manualRunISPUpdater(writeFile("replaced.bin", sensorImage("ZTI Camera Module")));
    const bool updating = camera_->firmwareUpdating();
    other->Stream().HoldActivation(false);
    QVERIFY(updating);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    QCOMPARE(updated.at(0).at(0).toInt(), -1);
    camera_->waitForTasks();
    QVERIFY(capture.Contains(spdlog::level::err, "[2] The camera to update is no longer open, nothing written"));
    QVERIFY(!camera_->firmwareUpdating());
    QCOMPARE(tunnelWrites(device), writesBefore);
    QVERIFY(bootMemory(device) == memory);
    QTRY_COMPARE_WITH_TIMEOUT(camera_->status(), utils::KY_CAM_STREAMING, 20000);
    QCOMPARE(camera_->info().location, kytest::SdkPath(KxInitialCameraDevice(1)));
    QTRY_VERIFY(camera_->findChildren<QThread*>().isEmpty());
  }

  // An update that failed mid-write leaves a module whose header cannot be
  // read: the camera still takes a file its family's check passes (no product
  // name to compare), still refuses any other, and the same update then succeeds.
  void failedSensorUpdateCanBeRepeated_data() {
    QTest::addColumn<kysim::CameraKind>("kind");
    QTest::newRow("ZTI, a page of the clean refused") << kysim::CameraKind::ZTI;
    QTest::newRow("ZTS, the loader silent mid-write") << kysim::CameraKind::ZTS;
  }
  void failedSensorUpdateCanBeRepeated() {
    QFETCH(kysim::CameraKind, kind);
    const bool zti = kind == kysim::CameraKind::ZTI;
    auto device = plug(kind);
    QVERIFY(openStreaming());
    QVERIFY(camera_->info().headerRead);
    const QString path = writeFile("repair.bin", sensorFile(kind, zti ? "ZTI Camera Module" : "ZTS Camera Module"));
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    // Past the header's page (ZTI); past unlock, erase and a first program
    // packet once the module is in its loader, which entering clears (ZTS).
    std::atomic<bool> armed{false};
    if (zti) {
      device->ModuleEeprom()->FailWriteAtPage(600);
    } else {
      auto mcu = device->ModuleMcu();
      device->Extension()->SetRequestHook([mcu, &armed](const kysim::ExtensionUnitRequest&) {
        if (mcu->Mode() == kysim::ModuleMode::BootStrapLoader && !armed.exchange(true)) mcu->SilenceBslAfter(3);
      });
    }
    camera_->manualRunISPUpdater(path);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 30000);
    device->Extension()->SetRequestHook(nullptr);
    QVERIFY(updated.at(0).at(0).toInt() != 0);
    QCOMPARE(armed.load(), !zti);
    camera_->waitForTasks();

    // The user picks the camera again.
    QSignalSpy kyvero(camera_.get(), &Camera::isKyveroCamChanged);
    QVERIFY(reopen());
    QVERIFY(!camera_->info().headerRead);
    QVERIFY(camera_->info().productName.isEmpty());
    QVERIFY(!kyvero.isEmpty());
    QCOMPARE(kyvero.last().at(1).toBool(), true);
    QCOMPARE(kyvero.last().at(2).toBool(), false);

    const std::vector<uint8_t> memory = bootMemory(device);
    const std::vector<uint8_t> bridge = kysim::CameraFirmwareImage({25, 2, 1, 0});
    const QByteArray others[] = {
        sensorFile(zti ? kysim::CameraKind::ZTS : kysim::CameraKind::ZTI, zti ? "ZTI Camera Module" : "ZTS Camera Module"),
        QByteArray(reinterpret_cast<const char*>(bridge.data()), static_cast<qsizetype>(bridge.size())),
    };
    for (const QByteArray& other : others) {
      updated.clear();
      camera_->manualRunISPUpdater(writeFile("other.bin", other));
      QCOMPARE(updated.count(), 1);
      QCOMPARE(updated.at(0).at(0).toInt(), -5);
      QVERIFY(bootMemory(device) == memory);
    }

    updated.clear();
    camera_->manualRunISPUpdater(path);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 30000);
    QCOMPARE(updated.at(0).at(0).toInt(), 0);
    camera_->waitForTasks();
    QVERIFY(reopen());
    QVERIFY(camera_->info().headerRead);
    QVERIFY(camera_->info().ispVersion.startsWith("26.01."));
  }

  // A bad bridge image, or no usable flash programmer, fails before the
  // camera leaves its firmware: it keeps streaming and stays in the lists.
  void badBridgeFilesLeaveTheCameraStreaming_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("programmer");  // fixture copied to driver/, "" for none
    QTest::addColumn<QString>("named");       // the file the log line names
    const QString good = QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img";
    const QString programmer = QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img";
    const QString bad = QString(KYVERO_FX3_FIXTURES) + "/bad_signature.img";
    const QString short_ = QString(KYVERO_FX3_FIXTURES) + "/section_past_end.img";
    QTest::newRow("bad signature") << bad << programmer << bad;
    QTest::newRow("section past the end") << short_ << programmer << short_;
    QTest::newRow("missing image") << "missing.img" << programmer << "missing.img";
    QTest::newRow("no programmer") << good << "" << "driver/CyBootProgrammer.img";
    QTest::newRow("programmer not a boot image") << good << bad << "driver/CyBootProgrammer.img";
  }
  void badBridgeFilesLeaveTheCameraStreaming() {
    QFETCH(QString, image);
    QFETCH(QString, programmer);
    QFETCH(QString, named);
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    if (!programmer.isEmpty()) QVERIFY(QFile::copy(programmer, "driver/CyBootProgrammer.img"));
    device->Extension()->ClearRequests();
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy updated(camera_.get(), &Camera::uVCUpdaterFinished);
    camera_->manualRunUVCUpdater(image);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    QCOMPARE(updated.at(0).at(0).toInt(), 1);
    camera_->waitForTasks();
    QVERIFY(capture.Contains(spdlog::level::err, named.toStdString()));
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
    QVERIFY(kysim::SimulatedSystem::Instance().UsbControllers().empty());
    QVERIFY(device->Connected());
    for (const auto& request : device->Extension()->Requests()) QVERIFY(!(request.set && request.selector == 2));
    std::vector<std::string> names;
    QCOMPARE(KxDiscoverCameraDevices(names), 1);
    // The retry the page offers fails the same way.
    camera_->retryUVCDownloader();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 20000);
    QCOMPARE(updated.at(1).at(0).toInt(), 1);
    QVERIFY(kysim::SimulatedSystem::Instance().UsbControllers().empty());
    QVERIFY(device->Connected());
    QFile::remove("driver/CyBootProgrammer.img");
  }

  // Two updates whose downloads end close together: B's download ends after
  // A's file was checked and before A's module is written (held there). Each
  // camera gets only the file its own check passed, and both files go.
  void downloadsEndingTogetherEachWriteTheirOwn() {
    auto deviceA = plug(kysim::CameraKind::ZTI);
    auto deviceB = plug(kysim::CameraKind::ZTS);
    QVERIFY(openStreamingAt(0));
    Camera other(3);
    other.captureThread()->setReadTimeoutMs(300);
    other.setDeviceWithProfile(1, -1);
    QVERIFY(QTest::qWaitFor([&other] { return other.status() == utils::KY_CAM_STREAMING; }, 20000));
    const QByteArray fileA = sensorFile(kysim::CameraKind::ZTI, "ZTI Camera Module");
    const QByteArray fileB = sensorFile(kysim::CameraKind::ZTS, "ZTS Camera Module");
    server_.setFile("/fw/a.bin", fileA);
    kytest::HttpRoute routeB = kytest::HttpRoute::file(fileB);
    routeB.lastPieceBytes = 64;
    routeB.holdLastPiece = true;
    server_.setRoute("/fw/b.bin", routeB);
    std::atomic<bool> aHeld{false};
    std::atomic<bool> bEnded{false};
    deviceA->Extension()->SetRequestHook([&](const kysim::ExtensionUnitRequest&) {
      if (qobject_cast<SensorUpdaterThread*>(QThread::currentThread()) == nullptr) return;
      aHeld = true;
      for (int waited = 0; !bEnded && waited < 20000; waited += 2) std::this_thread::sleep_for(milliseconds(2));
    });
    QSignalSpy downloadedB(&other, &Camera::iSPDownloaderFinished);
    QSignalSpy updatedA(camera_.get(), &Camera::iSPUpdaterFinished);
    QSignalSpy updatedB(&other, &Camera::iSPUpdaterFinished);
    camera_->runISPUpdater(server_.url("/fw/a.bin"));
    other.runISPUpdater(server_.url("/fw/b.bin"));
    QTRY_VERIFY_WITH_TIMEOUT(aHeld.load(), 20000);
    QCOMPARE(downloadedB.count(), 0);
    server_.release("/fw/b.bin");
    QTRY_COMPARE_WITH_TIMEOUT(downloadedB.count(), 1, 10000);
    bEnded = true;
    QTRY_COMPARE_WITH_TIMEOUT(updatedA.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(updatedB.count(), 1, 30000);
    deviceA->Extension()->SetRequestHook(nullptr);
    QCOMPARE(downloadedB.at(0).at(0).toInt(), 0);
    QCOMPARE(updatedA.at(0).at(0).toInt(), 0);
    QCOMPARE(updatedB.at(0).at(0).toInt(), 0);
    const auto* a = reinterpret_cast<const uint8_t*>(fileA.constData());
    const std::vector<uint8_t> eeprom = deviceA->ModuleEeprom()->Dump(0, static_cast<size_t>(fileA.size()));
    QVERIFY(std::equal(eeprom.begin() + sizeof(KxHeaderV3), eeprom.end(), a + sizeof(KxHeaderV3)));
    const auto* b = reinterpret_cast<const uint8_t*>(fileB.constData());
    QVERIFY(deviceB->ModuleMcu()->Flash(kysim::kModuleControlImageAddress, 0x300) ==
            std::vector<uint8_t>(b + 20, b + 20 + 0x300));
    QVERIFY(deviceB->ModuleMcu()->Flash(kysim::kModuleBootDataAddress, 0x500) ==
            std::vector<uint8_t>(b + 20 + 0x300, b + 20 + 0x300 + 0x500));
    camera_->waitForTasks();
    other.waitForTasks();
    QCOMPARE(QDir(ispFolder()).entryList(QDir::Files), QStringList());
    other.setCameraClose();
    (void)QTest::qWaitFor([&other] { return !other.captureThread()->isRunning(); }, 10000);
    other.waitForTasks();
  }

  // A chosen file replaced by another product's while its update runs (after
  // its check, before the module is written): the module gets the file checked.
  void chosenFileReplacedMidUpdate() {
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    const QByteArray checked = sensorFile(kysim::CameraKind::ZTI, "ZTI Camera Module");
    const QString path = writeFile("chosen.bin", checked);
    std::atomic<bool> replaced{false};
    device->Extension()->SetRequestHook([&](const kysim::ExtensionUnitRequest&) {
      if (qobject_cast<SensorUpdaterThread*>(QThread::currentThread()) == nullptr || replaced.exchange(true)) return;
      writeFile("chosen.bin", sensorFile(kysim::CameraKind::ZTI, "ZTX Camera Module"));
    });
    QSignalSpy updated(camera_.get(), &Camera::iSPUpdaterFinished);
    camera_->manualRunISPUpdater(path);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 30000);
    device->Extension()->SetRequestHook(nullptr);
    QVERIFY(replaced.load());
    QCOMPARE(updated.at(0).at(0).toInt(), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(checked.constData());
    const std::vector<uint8_t> now = device->ModuleEeprom()->Dump(0, static_cast<size_t>(checked.size()));
    QVERIFY(std::equal(now.begin() + sizeof(KxHeaderV3), now.end(), bytes + sizeof(KxHeaderV3)));
    KxHeaderV3 header{};
    std::memcpy(&header, now.data(), sizeof(header));
    QCOMPARE(QByteArray(header.ProductName), QByteArray("ZTI Camera Module"));
    camera_->waitForTasks();
    QCOMPARE(QDir(ispFolder()).entryList(QDir::Files), QStringList());
  }

  // A running download can be left: it ends, its file goes, the slot takes
  // commands again and nothing reached the camera. Once it has ended there is
  // nothing to cancel.
  void cancelledDownloadGivesTheSlotBack_data() {
    QTest::addColumn<bool>("bridge");
    QTest::newRow("sensor") << false;
    QTest::newRow("bridge") << true;
  }
  void cancelledDownloadGivesTheSlotBack() {
    QFETCH(bool, bridge);
    auto device = plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    device->Extension()->ClearRequests();
    kytest::HttpRoute trickle = kytest::HttpRoute::file(QByteArray(4000, 'x'));
    trickle.dripBytes = 1;
    trickle.dripIntervalMs = 50;
    server_.setRoute("/fw/trickle.bin", trickle);
    const QString folder = bridge ? uvcFolder() : ispFolder();
    QSignalSpy progress(camera_.get(), bridge ? &Camera::uVCDownloaderReplyProgress : &Camera::iSPDownloaderReplyProgress);
    QSignalSpy downloaded(camera_.get(), bridge ? &Camera::uVCDownloaderFinished : &Camera::iSPDownloaderFinished);
    QSignalSpy updated(camera_.get(), bridge ? &Camera::uVCUpdaterFinished : &Camera::iSPUpdaterFinished);
    if (bridge)
      camera_->runUVCUpdater(server_.url("/fw/trickle.bin"));
    else
      camera_->runISPUpdater(server_.url("/fw/trickle.bin"));
    QVERIFY(camera_->firmwareUpdating());
    QTRY_VERIFY(progress.count() > 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QVERIFY(camera_->getThroughPut().isEmpty());  // held by the update
    kytest::LogCapture capture({spdlog::default_logger()});
    QVERIFY(camera_->cancelFirmwareDownload());
    QCOMPARE(downloaded.count(), 1);
    QCOMPARE(downloaded.at(0).at(0).toInt(), Camera::kDownloadCancelled);
    QVERIFY(capture.Contains(spdlog::level::info, "[2] Firmware download cancelled"));
    QVERIFY(!camera_->firmwareUpdating());
    QVERIFY(!camera_->cancelFirmwareDownload());
    QTest::qWait(300);
    QCOMPARE(downloaded.count(), 1);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    camera_->waitForTasks();
    QCOMPARE(tunnelWrites(device), 0);
    QCOMPARE(camera_->status(), utils::KY_CAM_STREAMING);
    QVERIFY(!camera_->getThroughPut().isEmpty());
  }

  // A bridge image download that never ends stops at the largest image, with nothing kept.
  void endlessBridgeDownloadStops() {
    plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    kytest::HttpRoute endless = kytest::HttpRoute::file(QByteArray(64 * 1024, 'u'));
    endless.length = kytest::HttpRoute::Length::Chunked;
    endless.endless = true;
    endless.dripIntervalMs = 1;
    server_.setRoute("/fw/endless.img", endless);
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy downloaded(camera_.get(), &Camera::uVCDownloaderFinished);
    camera_->runUVCUpdater(server_.url("/fw/endless.img"));
    QTRY_COMPARE_WITH_TIMEOUT(downloaded.count(), 1, 20000);
    QCOMPARE(downloaded.at(0).at(0).toInt(), -1);
    QVERIFY(capture.Contains(spdlog::level::err,
                             "the file is larger than " + std::to_string(kMaxBridgeImageBytes) + " bytes"));
    QVERIFY(!camera_->firmwareUpdating());
    QCOMPARE(QDir(uvcFolder()).entryList(QDir::Files), QStringList());
  }

  // A failed bridge update is retried with the same image, in rescue mode.
  void retryWritesTheSameImage() {
    QSignalSpy updated(camera_.get(), &Camera::uVCUpdaterFinished);
    camera_->retryUVCDownloader();
    QCOMPARE(updated.count(), 1);  // nothing to retry yet
    QCOMPARE(updated.at(0).at(0).toInt(), 1);
    updated.clear();

    plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img"));
    // The bridge fails its first sector erase once it has left the camera firmware.
    SetViewerSleepFunction([this](milliseconds d) {
      sleeps_.push_back(d);
      if (d != milliseconds(UVCUpdaterThread::kProgramModeWaitMs)) return;
      for (const auto& controller : kysim::SimulatedSystem::Instance().UsbControllers())
        controller->FailTransfer(0xC4, 1);
    });
    camera_->manualRunUVCUpdater(QString(KYVERO_FX3_FIXTURES) + "/camera_firmware.img");
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    QCOMPARE(updated.at(0).at(0).toInt(), 1);
    QCOMPARE(kysim::SimulatedSystem::Instance().UsbControllers().size(), size_t{1});
    QVERIFY(kysim::SimulatedSystem::Instance().Cameras().empty());

    SetViewerSleepFunction([this](milliseconds d) { sleeps_.push_back(d); });
    sleeps_.clear();
    camera_->retryUVCDownloader();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 20000);
    QCOMPARE(updated.at(1).at(0).toInt(), 0);
    // No program mode, and the flash programmer still runs from the first attempt.
    QCOMPARE(sleeps_, (std::vector<milliseconds>{milliseconds(2000)}));
    const auto cameras = kysim::SimulatedSystem::Instance().Cameras();
    QCOMPARE(cameras.size(), size_t{1});
    std::vector<std::string> names;
    KxDiscoverCameraDevices(names);
    auto back = KxInitialCameraDevice(0);
    QCOMPARE(KxOpen(back), 0);
    std::string version;
    QCOMPARE(KxGetUSBFirmwareVersion(back, version), 0);
    QCOMPARE(version, std::string("25.01.02.03"));
  }
  // A bridge update from a chosen file is done only when the camera is back:
  // the build's flash programmer as the image is written, but leaves no
  // camera, and the slot reports the failure, its retry too; the rescue
  // tool's thread with the build's bridge.img brings the camera back. With
  // bridge.img chosen the update succeeds with the camera back.
  void bridgeFileUpdateEndsWithTheCameraBack_data() {
    QTest::addColumn<QString>("file");  // in the viewer's program folder
    QTest::newRow("programmer image") << "driver/CyBootProgrammer.img";
    QTest::newRow("bridge.img") << "simulated-firmware/bridge.img";
  }
  void bridgeFileUpdateEndsWithTheCameraBack() {
    QFETCH(QString, file);
    const QString program = KYVERO_VIEWER_PROGRAM_DIR;
    const bool back = file.endsWith("bridge.img");
    plug(kysim::CameraKind::ZTI);
    QVERIFY(openStreaming());
    QVERIFY(QDir().mkpath("driver"));
    QFile::remove("driver/CyBootProgrammer.img");
    QVERIFY(QFile::copy(program + "/driver/CyBootProgrammer.img", "driver/CyBootProgrammer.img"));
    kytest::LogCapture capture({spdlog::default_logger()});
    QSignalSpy updated(camera_.get(), &Camera::uVCUpdaterFinished);
    camera_->manualRunUVCUpdater(program + "/" + file);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 20000);
    QCOMPARE(updated.at(0).at(0).toInt(), back ? 0 : 1);
    camera_->waitForTasks();
    QCOMPARE(capture.Contains(spdlog::level::info, "Update successful!"), back);
    QCOMPARE(capture.Contains(spdlog::level::err, "Update error!"), !back);
    std::vector<std::string> names;
    QCOMPARE(KxDiscoverCameraDevices(names), back ? 1 : 0);
    const auto bridgeVersion = [&program] {
      const QByteArray bytes = readFile(program + "/simulated-firmware/bridge.img");
      return bytes.size() < 24 ? QString() : QString("%1.%2.%3.%4")
                                                 .arg(uint8_t(bytes[20]), 2, 10, QChar('0'))
                                                 .arg(uint8_t(bytes[21]), 2, 10, QChar('0'))
                                                 .arg(uint8_t(bytes[22]), 2, 10, QChar('0'))
                                                 .arg(uint8_t(bytes[23]), 2, 10, QChar('0'));
    };
    const auto versionListed = [] {
      std::vector<std::string> listed;
      if (KxDiscoverCameraDevices(listed) != 1) return QString();
      auto camera = KxInitialCameraDevice(0);
      std::string version;
      if (!camera || KxOpen(camera) != 0) return QString();
      const int read = KxGetUSBFirmwareVersion(camera, version);
      KxClose(camera);
      return read == 0 ? QString::fromStdString(version) : QString();
    };
    if (back) {
      QCOMPARE(versionListed(), bridgeVersion());
      return;
    }
    // The retry the page offers writes the same image again: no camera again.
    camera_->retryUVCDownloader();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 20000);
    QCOMPARE(updated.at(1).at(0).toInt(), 1);
    QCOMPARE(KxDiscoverCameraDevices(names), 0);
    QVERIFY(!capture.Contains(spdlog::level::info, "Update successful!"));
    UVCUpdaterThread rescue;
    rescue.setFirmwarePath(program + "/simulated-firmware/bridge.img");
    rescue.setRescueMode(true);
    QSignalSpy rescued(&rescue, &UVCUpdaterThread::uvcUpdaterFinished);
    rescue.start();
    QVERIFY(rescue.wait(20000));
    QCOMPARE(rescued.count(), 1);
    QCOMPARE(rescued.at(0).at(0).toInt(), 0);
    QCOMPARE(versionListed(), bridgeVersion());
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraFirmwareTest, QGuiApplication, "offscreen")

#include "camera_firmware_test.moc"
