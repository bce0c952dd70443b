// What the firmware page tests need beyond the simulator: firmware files on
// a loopback HTTP server, the flash programmer in the working folder, the
// viewer's waits skipped, and the USB firmware version a camera reports.
#pragma once

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/firmware/uvc_updater_thread.h"
#include "camera/util/viewer_sleep.h"
#include "kyvero_sdk.h"
#include "simulator/simulated_system.h"
#include "simulator/usb_controller.h"
#include "support/loopback_server/loopback_http_server.h"

class FirmwareFixture : public QObject {
  Q_OBJECT

 public:
  // A fixture image of the USB controller (tests/sdk/firmware/data/fx3) served at path; its URL.
  Q_INVOKABLE QString serve(const QString& path, const QString& fixture) {
    if (!server_) {
      server_ = std::make_unique<kytest::LoopbackHttpServer>();
      if (!server_->listen()) return "";
    }
    QFile file(QString(KYVERO_FX3_FIXTURES) + "/" + fixture);
    if (!file.open(QIODevice::ReadOnly)) return "";
    server_->setFile(path, file.readAll());
    return server_->url(path);
  }
  // A fixture image of the USB controller copied to path.
  Q_INVOKABLE bool copyFixture(const QString& fixture, const QString& path) {
    QFile::remove(path);
    return QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/" + fixture, path);
  }
  Q_INVOKABLE bool installProgrammer() {
    QDir().mkpath("driver");
    QFile::remove("driver/CyBootProgrammer.img");
    return QFile::copy(QString(KYVERO_FX3_FIXTURES) + "/flash_programmer.img", "driver/CyBootProgrammer.img");
  }
  Q_INVOKABLE void skipWaits(bool skip) {
    SetViewerSleepFunction(skip ? ViewerSleepFunction([](std::chrono::milliseconds) {}) : ViewerSleepFunction());
  }
  // Waits skipped, and the bridge fails its first sector erase once it has
  // left the camera firmware: an update that fails in the boot loader.
  Q_INVOKABLE void failEraseAfterProgramMode() {
    SetViewerSleepFunction([](std::chrono::milliseconds d) {
      if (d != std::chrono::milliseconds(UVCUpdaterThread::kProgramModeWaitMs)) return;
      for (const auto& controller : kysim::SimulatedSystem::Instance().UsbControllers())
        controller->FailTransfer(0xC4, 1);
    });
  }
  // As failEraseAfterProgramMode, with the first wait held until releaseWaits: the update is running
  // while the test acts, and then fails.
  Q_INVOKABLE void holdWaitsThenFailErase() {
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    waitHeld_ = held;
    releaseWaits_ = release;
    SetViewerSleepFunction([held, release](std::chrono::milliseconds d) {
      held->store(true);
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (d != std::chrono::milliseconds(UVCUpdaterThread::kProgramModeWaitMs)) return;
      for (const auto& controller : kysim::SimulatedSystem::Instance().UsbControllers())
        controller->FailTransfer(0xC4, 1);
    });
  }
  // The next firmware wait holds its thread until releaseWaits; later waits pass at once.
  Q_INVOKABLE void holdWaits() {
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    waitHeld_ = held;
    releaseWaits_ = release;
    SetViewerSleepFunction([held, release](std::chrono::milliseconds) {
      held->store(true);
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  }
  Q_INVOKABLE bool waitHeld() const { return waitHeld_ && waitHeld_->load(); }
  Q_INVOKABLE void releaseWaits() {
    if (releaseWaits_) releaseWaits_->store(true);
  }
  // A path whose answer starts and then stalls (the download hangs until the server stops); its URL.
  Q_INVOKABLE QString serveStalled(const QString& path) {
    if (!server_) {
      server_ = std::make_unique<kytest::LoopbackHttpServer>();
      if (!server_->listen()) return "";
    }
    kytest::HttpRoute route = kytest::HttpRoute::file(QByteArray(4096, 'x'));
    route.stallAfter = 100;
    server_->setRoute(path, route);
    return server_->url(path);
  }
  // A path whose answer trickles one byte at a time (a download that runs on and on); its URL.
  Q_INVOKABLE QString serveTrickle(const QString& path) {
    if (!server_) {
      server_ = std::make_unique<kytest::LoopbackHttpServer>();
      if (!server_->listen()) return "";
    }
    kytest::HttpRoute route = kytest::HttpRoute::file(QByteArray(100000, 'x'));
    route.dripBytes = 1;
    route.dripIntervalMs = 50;
    server_->setRoute(path, route);
    return server_->url(path);
  }
  // The server goes, and with it every held connection: their downloads fail.
  Q_INVOKABLE void stopServing() { server_.reset(); }
  // A sensor firmware file (boot-data header version 3) for the named sensor module, written to path.
  Q_INVOKABLE bool writeSensorImage(const QString& path, const QString& productName) {
    KxHeaderV3 header{};
    header.HeaderVersion = 3;
    header.ContentOffset = sizeof(KxHeaderV3);
    const QByteArray name = productName.toUtf8();
    std::memcpy(header.ProductName, name.constData(),
                std::min(static_cast<size_t>(name.size()), sizeof(header.ProductName) - 1));
    const qsizetype size = 600;
    header.ContentLength = static_cast<uint32_t>(size - static_cast<qsizetype>(sizeof(KxHeaderV3)));
    QByteArray image(reinterpret_cast<const char*>(&header), sizeof(header));
    image += QByteArray(size - image.size(), '\x22');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
  }
  Q_INVOKABLE QString fixturePath(const QString& fixture) { return QString(KYVERO_FX3_FIXTURES) + "/" + fixture; }
  // A file the build puts beside the viewer (driver/CyBootProgrammer.img, simulated-firmware/bridge.img).
  Q_INVOKABLE QString programFile(const QString& name) { return QString(KYVERO_VIEWER_PROGRAM_DIR) + "/" + name; }
  // The build's flash programmer in the working folder, as beside the viewer.
  Q_INVOKABLE bool installBuildProgrammer() {
    QDir().mkpath("driver");
    QFile::remove("driver/CyBootProgrammer.img");
    return QFile::copy(programFile("driver/CyBootProgrammer.img"), "driver/CyBootProgrammer.img");
  }
  // A USB controller waiting in its boot loader (no camera firmware).
  Q_INVOKABLE void plugBareBridge() {
    bridge_ = kysim::SimulatedSystem::Instance().PlugUsbController(kysim::UsbControllerConfig{});
  }
  // Whether the last bare bridge's SPI flash starts with the fixture image.
  Q_INVOKABLE bool bridgeHolds(const QString& fixture) {
    QFile file(fixturePath(fixture));
    if (!bridge_ || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray image = file.readAll();
    const std::vector<uint8_t> flash = bridge_->SpiFlash(0, static_cast<size_t>(image.size()));
    return flash.size() == static_cast<size_t>(image.size()) &&
           std::equal(flash.begin(), flash.end(), reinterpret_cast<const uint8_t*>(image.constData()));
  }
  // The USB firmware version of the camera at a discovery position; "" when it cannot be read.
  Q_INVOKABLE QString usbFirmwareVersion(int index) {
    std::vector<std::string> names;
    KxDiscoverCameraDevices(names);
    auto camera = KxInitialCameraDevice(index);
    std::string version;
    if (!camera || KxOpen(camera) != 0) return "";
    const int read = KxGetUSBFirmwareVersion(camera, version);
    KxClose(camera);
    return read == 0 ? QString::fromStdString(version) : "";
  }

 private:
  std::unique_ptr<kytest::LoopbackHttpServer> server_;
  std::shared_ptr<std::atomic<bool>> waitHeld_;
  std::shared_ptr<std::atomic<bool>> releaseWaits_;
  std::shared_ptr<kysim::UsbController> bridge_;
};
