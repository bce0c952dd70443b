#include "app/viewer_startup.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QtQml>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "app/dialog_support.h"
#include "app/frameless_window.h"
#include "app/hidden_focus_guard.h"
#include "app/kyvero_viewer.h"
#include "app/logger.h"
#include "app/ui_probe.h"
#include "app/viewer_settings.h"
#include "camera/media/frame_memory.h"
#include "camera/media/image_paint_item.h"
#include "camera/slot/utils.h"

namespace {

constexpr const char* kVersion = "25.06.1";

// Written by the signal handler, read on the GUI thread.
int quitPipe[2] = {-1, -1};

// Runs wherever the signal lands, possibly while the GUI thread holds Qt's
// locks: only async-signal-safe calls. The default disposition comes back, so
// a second signal of the same kind ends the process at once.
void onQuitSignal(int signalNumber) {
  const int savedErrno = errno;
  std::signal(signalNumber, SIG_DFL);
  const char byte = static_cast<char>(signalNumber);
  [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
  errno = savedErrno;
}

// The notifier quits the event loop on the GUI thread once a signal has been written.
void installQuitSignals(QObject* context) {
  if (quitPipe[0] < 0 && pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    spdlog::error("Can't watch for quit signals: {}", std::strerror(errno));
    return;
  }
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
    char bytes[16];
    while (read(quitPipe[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void onRootObjectCreated(QObject* object, const QUrl& url, const QUrl& mainPage) {
  if (object == nullptr && url == mainPage) QCoreApplication::exit(-1);
}

}  // namespace

void registerViewerQmlTypes() {
  qmlRegisterUncreatableMetaObject(utils::staticMetaObject, "com.quorlane.util", 1, 0, "Utils", "Error: only enums");
  qmlRegisterType<ImagePaintItem>("com.quorlane.util", 1, 0, "ImagePaintItem");
  qmlRegisterSingletonType<DialogSupport>("com.quorlane.util", 1, 0, "DialogSupport",
                                          [](QQmlEngine* engine, QJSEngine*) -> QObject* {
                                            return new DialogSupport(engine);
                                          });
}

int runKyveroViewer(int argc, char** argv, const QUrl& mainPage) {
  keepFreedFrameMemory();
  qputenv("QSG_INFO", "1");
  // Before any object: the logger and the controller derive the data folder from them.
  QCoreApplication::setApplicationVersion(kVersion);
  QCoreApplication::setOrganizationName("Quorlane");
  QCoreApplication::setApplicationName("KyveroViewer");

  auto logger = std::make_unique<Logger>();
  auto controller = std::make_unique<KyveroViewer>();
  frameless::initialize();
  auto app = std::make_unique<QApplication>(argc, argv);
  HiddenFocusGuard::install(app.get());
  QCoreApplication::setOrganizationName("Quorlane");
  QCoreApplication::setApplicationName("KyveroViewer");
  auto engine = std::make_unique<QQmlApplicationEngine>();
  frameless::registerTypes(engine.get());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyScript, QLocale::AnyTerritory));

  engine->rootContext()->setContextProperty("kyveroViewer", controller.get());
  registerViewerQmlTypes();
  engine->rootContext()->setContextProperty("logger", logger.get());

  spdlog::info("{}", QString("System info: %1").arg(QSysInfo::prettyProductName()).toStdString());
  spdlog::info("{}", QString("Start KyveroViewer %1").arg(QCoreApplication::applicationVersion()).toStdString());
  // Handed over to the updater, which ends every viewer: this one quits first, as for an update.
  if (KyveroViewer::settleUpdateAtStart()) return 0;

  QObject::connect(
      engine.get(), &QQmlApplicationEngine::objectCreated, app.get(),
      [mainPage](QObject* object, const QUrl& url) { onRootObjectCreated(object, url, mainPage); },
      Qt::QueuedConnection);
  writeSettingsDefaults(QCoreApplication::applicationVersion());
  engine->load(mainPage);
  installQuitSignals(app.get());
  UiProbe::fromEnvironment(app.get());

  const int code = QApplication::exec();

  // Every QML window and item goes before the cameras, the logger last.
  engine.reset();
  app.reset();
  controller.reset();
  logger.reset();
  return code;
}
