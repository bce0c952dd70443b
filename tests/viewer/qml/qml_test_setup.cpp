// Set-up of the QML test program: the per-user places move into a temporary
// folder, the offscreen platform is chosen, and each engine gets what start-up
// gives the pages (the real controller, the logger, the registered types) plus
// a `simulator` object with the knobs the tests need.
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QTest>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <map>
#include <memory>
#include <vector>

#include "app/frameless_window.h"
#include "app/hidden_focus_guard.h"
#include "app/kyvero_viewer.h"
#include "app/logger.h"
#include "app/viewer_startup.h"
#include "kyvero_sdk.h"
#include "firmware_fixture.h"
#include "simulator/camera_device.h"
#include "simulator/default_cameras.h"
#include "simulator/simulated_system.h"
#include "viewer/support/camera_configs.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

// The simulated hardware as the QML tests see it; cameras are named by plug order.
class QmlTestSimulator : public QObject {
  Q_OBJECT

 public:
  // kind: "zti", "zts" or "generic"; pid < 0 keeps the kind's own.
  Q_INVOKABLE int plug(const QString& kind, int pid = -1) {
    auto config = kysim::CameraConfig::Default(kind == "zti"   ? kysim::CameraKind::ZTI
                                               : kind == "zts" ? kysim::CameraKind::ZTS
                                                               : kysim::CameraKind::Generic);
    if (pid >= 0) config.pid = static_cast<uint16_t>(pid);
    kysim::NumberCamera(config, ++pluggedOfKind_[config.kind]);
    cameras_.push_back(kysim::SimulatedSystem::Instance().PlugCamera(config));
    return static_cast<int>(cameras_.size()) - 1;
  }
  // A maker camera whose header names firmware major.minor.vendor (its ISP version text).
  Q_INVOKABLE int plugWithVersion(const QString& kind, int major, int minor, int vendor) {
    auto config = kytest::WithHeaderVersion(kind == "zts" ? kysim::CameraKind::ZTS : kysim::CameraKind::ZTI,
                                            static_cast<uint8_t>(major), static_cast<uint8_t>(minor),
                                            static_cast<uint16_t>(vendor));
    kysim::NumberCamera(config, ++pluggedOfKind_[config.kind]);
    cameras_.push_back(kysim::SimulatedSystem::Instance().PlugCamera(config));
    return static_cast<int>(cameras_.size()) - 1;
  }
  // A processing-unit control's range and value, as the camera announces them.
  Q_INVOKABLE void defineControl(int camera, int id, int minimum, int maximum, int step, int value) {
    if (!valid(camera)) return;
    kysim::UvcControl control;
    control.supported = true;
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = minimum;
    control.value = value;
    cameras_[camera]->DefineControl(kysim::UvcUnit::ProcessingUnit, id, control);
  }
  // A 16-bit register of the image processor (ZTI cameras).
  Q_INVOKABLE int ispRegister(int camera, int address) {
    if (!valid(camera) || !cameras_[camera]->Isp()) return -1;
    return cameras_[camera]->Isp()->Word(static_cast<uint32_t>(address));
  }
  // An ISP control as the camera reports it through a handle of its own.
  Q_INVOKABLE int ispValue(int device, int property) {
    std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(device);
    if (!camera || KxOpen(camera) < 0) return -1;
    int value = 0, flag = 0;
    if (KxGetISPImageProcessing(camera, static_cast<KX_ISP_IMAGE_PROPERTIES>(property), value, flag) != 0) return -1;
    return value;
  }
  // The camera refuses its next extension-unit SET request.
  Q_INVOKABLE void refuseNextSet(int camera) {
    if (!valid(camera) || !cameras_[camera]->Extension()) return;
    kysim::ExtensionUnitFault fault;
    fault.set = true;
    fault.remaining = 1;
    cameras_[camera]->Extension()->AddFault(fault);
  }
  // A file of the application data folder ("" when it does not exist).
  Q_INVOKABLE QString dataFile(const QString& name) {
    return readFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/" + name);
  }
  Q_INVOKABLE QString homeFolder() { return QDir::homePath(); }
  Q_INVOKABLE QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  Q_INVOKABLE QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
  Q_INVOKABLE bool fileExists(const QString& path) { return QFile::exists(path); }
  // Non-empty files of a folder whose names end with `suffix`.
  Q_INVOKABLE QStringList filledFiles(const QString& folder, const QString& suffix) {
    QStringList found;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
      if (info.fileName().endsWith(suffix) && info.size() > 0) found << info.fileName();
    return found;
  }
  Q_INVOKABLE bool makeFolder(const QString& path) { return QDir().mkpath(path); }
  Q_INVOKABLE qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }
  // A small disk of its own (a tmpfs, which needs root) on folder until the next reset.
  Q_INVOKABLE bool mountDisk(const QString& folder, int megabytes) {
    if (geteuid() != 0 || !QDir().mkpath(folder)) return false;
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m";
    if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) return false;
    mounted_.push_back(folder);
    return true;
  }
  // Fills the disk of folder to its last byte.
  Q_INVOKABLE bool fillDisk(const QString& folder) {
    QFile file(folder + "/filler");
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(64 * 1024, '\0');
    while (file.write(block) == block.size() && file.flush()) {
    }
    file.close();
    return QStorageInfo(folder).bytesAvailable() == 0;
  }
  // An item of a window by its objectName, popups included (they sit in the window's overlay, beside
  // the content item, where QML cannot walk).
  Q_INVOKABLE QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    if (window == nullptr) return nullptr;
    QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    return findItemIn(root, name);
  }
  // Qt's own Quick file dialog shown in a window: the popup that holds the file list, which a click
  // on a listed file sets the selection of.
  Q_INVOKABLE QObject* quickFileDialog(QQuickWindow* window) {
    for (QQuickItem* item = findItem(window, "fileDialogListView"); item != nullptr; item = item->parentItem()) {
      for (QObject* owner = item->parent(); owner != nullptr; owner = owner->parent())
        if (owner->metaObject()->indexOfProperty("selectedFile") >= 0 && owner->inherits("QQuickPopup")) return owner;
    }
    return nullptr;
  }
  Q_INVOKABLE bool removeFolder(const QString& path) { return QDir(path).removeRecursively(); }
  Q_INVOKABLE bool removeFile(const QString& path) { return QFile::remove(path); }
  // Types text into a text field as keystrokes do, over its old text or after it.
  Q_INVOKABLE void typeInto(QQuickItem* field, const QString& text, bool replace = true) {
    field->forceActiveFocus();
    if (replace) QMetaObject::invokeMethod(field, "clear");
    // The window's first key event only makes it the focus window.
    QTest::keyClick(field->window(), Qt::Key_End);
    for (const QChar c : text) QTest::keyClick(field->window(), c.toLatin1());
  }
  // A key pressed and released in the window of item, which has the focus.
  Q_INVOKABLE void pressKey(QQuickItem* item, int key, int modifiers = Qt::NoModifier) {
    QTest::keyClick(item->window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  }
  Q_INVOKABLE QStringList files(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
  Q_INVOKABLE bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
  }
  // Makes `path` the desktop's folder of a kind ("DOWNLOAD", "PICTURES", ...), as the user's
  // user-dirs.dirs says; an empty path forgets them all.
  Q_INVOKABLE bool setUserFolder(const QString& kind, const QString& path) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    if (path.isEmpty()) return QFile::remove(config) || !QFile::exists(config);
    QFile file(config);
    if (!QDir().mkpath(path) || !file.open(QIODevice::Append)) return false;
    return file.write(QString("XDG_%1_DIR=\"%2\"\n").arg(kind, path).toUtf8()) > 0;
  }
  Q_INVOKABLE bool unplug(int camera) {
    return valid(camera) && kysim::SimulatedSystem::Instance().UnplugCamera(cameras_[camera]);
  }
  Q_INVOKABLE void holdReads(int camera, bool held) {
    if (valid(camera)) cameras_[camera]->Stream().HoldReads(held);
  }
  // The stream cannot start, as when another application holds the camera.
  Q_INVOKABLE void failStart(int camera, bool fail) {
    if (!valid(camera)) return;
    cameras_[camera]->Stream().SetReadOutcome(fail ? kysim::ReadOutcome::Failure(kysim::kStartStreamingFailed)
                                                   : kysim::ReadOutcome::Frame());
  }
  // A processing-unit control (0 brightness .. 9 gain): its value, and its default.
  Q_INVOKABLE int controlValue(int camera, int id) {
    return valid(camera) ? static_cast<int>(cameras_[camera]->Control(kysim::UvcUnit::ProcessingUnit, id).value) : -1;
  }
  Q_INVOKABLE int controlDefault(int camera, int id) {
    return valid(camera) ? static_cast<int>(cameras_[camera]->Control(kysim::UvcUnit::ProcessingUnit, id).defaultValue)
                         : -1;
  }
  // The camera does not answer reads of a register of its image processor (ZTI) or of its
  // module's control window (ZTS): the next `count` ones, -1 all; 0 answers them again.
  Q_INVOKABLE void failIspReads(int camera, int address, int count) {
    if (!valid(camera)) return;
    std::shared_ptr<kysim::RegisterDevice> device = cameras_[camera]->ModuleMcu();
    if (!device) device = cameras_[camera]->Isp();
    if (!device) return;
    if (count == 0)
      device->ClearReadFaults();
    else
      device->FailReads(static_cast<uint32_t>(address), count);
  }
  // The camera does not answer reads of a processing-unit control's value (its range and
  // writes still answer); count as above.
  Q_INVOKABLE void failControlReads(int camera, int id, int count) {
    if (valid(camera))
      cameras_[camera]->FailControlReads(kysim::UvcUnit::ProcessingUnit, id, count == 0 ? S_OK : E_FAIL, count);
  }
  Q_INVOKABLE int pluggedCount() const { return static_cast<int>(kysim::SimulatedSystem::Instance().Cameras().size()); }
  Q_INVOKABLE void reset() {
    for (const QString& folder : mounted_) umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    mounted_.clear();
    kysim::SimulatedSystem::Instance().Reset();
    cameras_.clear();
    pluggedOfKind_.clear();
  }

 private:
  static QQuickItem* findItemIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
      if (QQuickItem* found = findItemIn(child, name)) return found;
    return nullptr;
  }
  bool valid(int camera) const { return camera >= 0 && camera < static_cast<int>(cameras_.size()); }

  std::vector<std::shared_ptr<kysim::CameraDevice>> cameras_;
  // Repeated cameras of a kind are numbered as the viewer's default population numbers them.
  std::map<kysim::CameraKind, int> pluggedOfKind_;
  std::vector<QString> mounted_;
};

QtMessageHandler previousMessageHandler = nullptr;

// A QML module that cannot be loaded in normal use ends the program: the pages would half work.
void failOnMissingModules(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previousMessageHandler != nullptr) previousMessageHandler(type, context, message);
  if (message.contains("is not installed") || message.contains("Failed to load"))
    qFatal("QML module missing: %s", qPrintable(message));
}

class QmlTestSetup : public QObject {
  Q_OBJECT

 public:
  QmlTestSetup() {
    // Tests of drawn pictures run on a display (Xvfb): the offscreen platform draws no video.
    const char* platform = qEnvironmentVariableIsSet("KYVERO_QML_TEST_ON_DISPLAY") ? nullptr : "offscreen";
    if (!kytest::PrepareViewerTestEnvironment(dir_, platform)) qFatal("cannot prepare the temporary test folder");
    // The desktop's default folders (Pictures, Videos, Downloads) are made by the viewer: never in the real home.
    if (!QDir(dir_.path()).mkpath("home")) qFatal("cannot make the temporary home folder");
    qputenv("HOME", QFile::encodeName(dir_.path() + "/home"));
    previousMessageHandler = qInstallMessageHandler(failOnMissingModules);
    if (!kytest::WriteMakerCameraConfig()) qFatal("cannot write the SDK configuration");
    qputenv("KYVERO_SIMULATED_CAMERAS", "none");
    kysim::SimulatedSystem::Instance().Reset();
    logger_ = std::make_unique<Logger>();
    controller_ = std::make_unique<KyveroViewer>();
    frameless::initialize();
  }

 public slots:
  // As start-up does once the application object exists.
  void applicationAvailable() { HiddenFocusGuard::install(QCoreApplication::instance()); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    frameless::registerTypes(engine);
    registerViewerQmlTypes();
    engine->rootContext()->setContextProperty("kyveroViewer", controller_.get());
    engine->rootContext()->setContextProperty("logger", logger_.get());
    engine->rootContext()->setContextProperty("simulator", &simulator_);
    engine->rootContext()->setContextProperty("firmwareFixture", &firmwareFixture_);
  }
  void cleanupTestCase() { simulator_.reset(); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<KyveroViewer> controller_;
  QmlTestSimulator simulator_;
  FirmwareFixture firmwareFixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(viewer_qml, QmlTestSetup)

#include "qml_test_setup.moc"
