// The real viewer window on the display it is given (scripts/bench uses Xvfb at 1920 × 1080
// when none is set): the program's own start-up, QML and controller, eight simulated maker
// cameras, the Simulation view with eight tiles streaming MJPG 1920 × 1080 at 30 frames per
// second, measured for a span of 10 s (KYVERO_BENCH_SECONDS changes it). Counters:
//   viewer_cores     CPU of the whole process but the simulator's threads, per second of span
//                    (the headline figure; exited threads included)
//   simulator_cores  CPU of the simulator's stream threads (they make and compress the frames)
//   render_cores, raster_cores, decode_cores, capture_cores, gui_cores, other_cores
//                    the viewer's share by thread kind: Qt Quick's render thread, Mesa's
//                    llvmpipe rasteriser threads, the MJPG decode pool, the slots' capture
//                    threads, the GUI thread, and every other thread
//   min_shown_fps    the lowest rate at which a tile's video sink received frames
//   min_tile_fps     the lowest frame rate a tile shows (its capture loop's meter, at the end)
//   min_preview_fps  the lowest of the renderers' own meters of frames reaching the sink, at the end
//   window_fps       how often the window was drawn (each time with every tile in it)
//   dropped          frames the cameras dropped because a read came late
//   not_shown        frames the capture threads read that no sink received
#include <benchmark/benchmark.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewer_startup.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/simulated_system.h"
#include "viewer/support/main_window_items.h"

namespace {

constexpr int kTiles = 8;
constexpr int kKyCamStreaming = 1;

double spanSeconds() {
  const char* text = std::getenv("KYVERO_BENCH_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 10.0;
}

// ---- CPU by thread ----

double ticksToSeconds(const std::string& utime, const std::string& stime) {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(utime) + std::stod(stime)) / ticks;
}

// The fields of a stat line after the command name (state is the first).
std::vector<std::string> statFields(const std::string& path) {
  std::ifstream stat(path);
  std::string line;
  std::vector<std::string> values;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return values;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  for (std::string value; fields >> value;) values.push_back(value);
  return values;
}

// The whole process, threads that have ended included.
double processSeconds() {
  const auto values = statFields("/proc/self/stat");
  return values.size() >= 13 ? ticksToSeconds(values[11], values[12]) : 0.0;
}

struct ThreadTime {
  std::string name;
  bool main = false;
  double seconds = 0.0;
};

std::map<std::string, ThreadTime> threadTimes() {
  std::map<std::string, ThreadTime> times;
  const std::string self = std::to_string(getpid());
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::string folder = "/proc/self/task/" + task.toStdString();
    std::ifstream comm(folder + "/comm");
    ThreadTime time;
    const auto values = statFields(folder + "/stat");
    if (!std::getline(comm, time.name) || values.size() < 13) continue;
    time.main = task.toStdString() == self;
    time.seconds = ticksToSeconds(values[11], values[12]);
    times[task.toStdString()] = time;
  }
  return times;
}

enum class Kind { Simulator, Render, Raster, Decode, Capture, Gui, Other };

Kind kindOf(const ThreadTime& thread) {
  const std::string& name = thread.name;
  if (thread.main) return Kind::Gui;
  if (name == kysim::kStreamThreadName) return Kind::Simulator;
  if (name == "QSGRenderThread") return Kind::Render;
  if (name.rfind("llvmpipe-", 0) == 0) return Kind::Raster;
  // Pool threads: while the tiles stream only MJPG decodes run there (the slots' commands have
  // a pool of their own, idle then, whose threads Qt names alike).
  if (name == "Thread (pooled)") return Kind::Decode;
  // Qt names a QThread after its class, cut to the kernel's 15 characters.
  if (name.rfind("CameraCapture", 0) == 0) return Kind::Capture;
  return Kind::Other;
}

struct Cores {
  double process = 0.0;  // everything but the simulator
  std::map<Kind, double> byKind;
  std::map<Kind, int> threads;  // those that ran in the span
  std::map<std::string, double> others;  // the "other" threads by name
};

Cores coresBetween(double processBefore, const std::map<std::string, ThreadTime>& before, double processAfter,
                   const std::map<std::string, ThreadTime>& after, double elapsed) {
  Cores cores;
  for (const auto& [tid, time] : after) {
    const auto earlier = before.find(tid);
    const double used = (time.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0)) / elapsed;
    const Kind kind = kindOf(time);
    cores.byKind[kind] += used;
    if (used > 0.0) ++cores.threads[kind];
    if (kind == Kind::Other) cores.others[time.name] += used;
  }
  cores.process = (processAfter - processBefore) / elapsed - cores.byKind[Kind::Simulator];
  return cores;
}

// ---- Driving the window ----

struct Result {
  bool ok = false;
  std::string failure;
  double seconds = 0.0;
  Cores cores;
  double minShownFps = 0.0;
  double maxShownFps = 0.0;
  double minTileFps = 0.0;
  double minPreviewFps = 0.0;
  double windowFps = 0.0;
  uint64_t dropped = 0;
  int64_t notShown = 0;
  QSize window;
  QSize tilePicture;
};
Result result;
// Frames each tile's sink received and windows drawn; for the program's whole life, as the
// sinks and the render thread may still call in while the viewer ends.
std::array<std::atomic<uint64_t>, kTiles> shownFrames{};
std::atomic<uint64_t> drawnFrames{0};

// Runs the event loop as exec() does until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || timer.elapsed() >= ms) loop.quit();
  });
  poll.start(50);
  if (!done()) loop.exec();
  return done();
}

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}



QQuickItem* findWithProperty(QQuickItem* root, const char* property) {
  for (QQuickItem* child : root->childItems()) {
    if (child->metaObject()->indexOfProperty(property) >= 0) return child;
    if (QQuickItem* found = findWithProperty(child, property)) return found;
  }
  return nullptr;
}

// Clicks until `done` holds: under load the layout may still be settling when the first click lands.
bool clickUntil(QQuickWindow* window, QQuickItem* item, const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    kytest::click(window, item);
    if (waitFor(done, 2500)) return true;
  }
  return false;
}

std::string startEightTiles(QQuickWindow* window, std::vector<QQuickItem*>& tiles) {
  // Xvfb has no window manager to maximise the window: give it the screen.
  window->setGeometry(window->screen()->availableGeometry());
  if (!waitFor([&] { return kytest::deviceLocations(window).size() == kTiles; }, 20000))
    return "the device list does not hold the eight cameras";
  QQuickItem* tab = kytest::findByText(window->contentItem(), "Simulation");
  if (tab == nullptr || !clickUntil(window, tab, [&] { return window->property("previewMode").toBool(); }))
    return "the Simulation tab does not open";
  QObject* viewer = kytest::viewerPage(window);
  QQuickItem* countButton = kytest::findByText(viewer->property("grid").value<QQuickItem*>()->parentItem(), "8");
  if (countButton == nullptr ||
      !clickUntil(window, countButton, [&] { return window->property("enableViewer").toInt() == kTiles; }))
    return "eight tiles are not shown";

  const QStringList locations = kytest::deviceLocations(window);
  for (const QVariant& tile : viewer->property("tiles").toList()) tiles.push_back(tile.value<QQuickItem*>());
  if (tiles.size() < kTiles) return "the page has fewer than eight tiles";
  tiles.resize(kTiles);
  for (int i = 0; i < kTiles; ++i) {
    // The camera picker, as a user opens it from the tile.
    QMetaObject::invokeMethod(viewer, "openPicker", Q_ARG(QVariant, i));
    QMetaObject::invokeMethod(viewer, "choose", Q_ARG(QVariant, locations.value(i)));
    QMetaObject::invokeMethod(viewer, "confirmPick");
  }
  const bool streaming = waitFor(
      [&] {
        return std::all_of(tiles.begin(), tiles.end(), [](QQuickItem* tile) {
          return tile->property("itemCameraStatus").toInt() == kKyCamStreaming &&
                 tile->property("previewFps").toDouble() > 0;
        });
      },
      60000);
  if (!streaming) return "not every tile shows frames";
  for (QQuickItem* tile : tiles) {
    const QVariantMap format = tile->property("camFormat").value<QJSValue>().toVariant().toMap();
    if (format.value("format").toString() != "MJPG" || format.value("width").toInt() != 1920 ||
        format.value("height").toInt() != 1080 || format.value("framerate").toInt() != 30)
      return "a tile does not stream MJPG 1920 x 1080 at 30 frames/s";
  }
  return {};
}

void drive() {
  QQuickWindow* window = nullptr;
  if (!waitFor([&] { return (window = kytest::mainWindow()) != nullptr && window->isExposed(); }, 30000)) {
    result.failure = "the main window did not appear";
    QCoreApplication::exit(1);
    return;
  }
  std::vector<QQuickItem*> tiles;
  result.failure = startEightTiles(window, tiles);
  if (!result.failure.empty()) {
    QCoreApplication::exit(1);
    return;
  }

  for (size_t i = 0; i < tiles.size(); ++i) {
    auto* picture = tiles[i]->property("pictureFrame").value<QQuickItem*>();
    QQuickItem* output = picture != nullptr ? findWithProperty(picture, "videoSink") : nullptr;
    auto* sink = output != nullptr ? output->property("videoSink").value<QVideoSink*>() : nullptr;
    if (sink == nullptr) {
      result.failure = "a tile has no video sink";
      QCoreApplication::exit(1);
      return;
    }
    QObject::connect(sink, &QVideoSink::videoFrameChanged, sink,
                     [i] { shownFrames[i].fetch_add(1, std::memory_order_relaxed); });
    result.tilePicture = picture->size().toSize();
  }
  result.window = window->size();
  // Emitted on the render thread.
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window, [] { drawnFrames.fetch_add(1, std::memory_order_relaxed); },
      Qt::DirectConnection);
  const auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  auto cameraTotals = [&cameras] {
    std::pair<uint64_t, uint64_t> droppedDelivered;
    for (const auto& camera : cameras) {
      droppedDelivered.first += camera->Stream().FramesDropped();
      droppedDelivered.second += camera->Stream().FramesDelivered();
    }
    return droppedDelivered;
  };

  runFor(2000);  // settle: the meters smooth, the pool has its threads
  std::vector<uint64_t> shown0;
  for (const auto& count : shownFrames) shown0.push_back(count.load());
  const auto cameras0 = cameraTotals();
  const uint64_t drawn0 = drawnFrames.load();
  const auto threads0 = threadTimes();
  const double process0 = processSeconds();
  QElapsedTimer elapsed;
  elapsed.start();

  runFor(static_cast<int>(spanSeconds() * 1000));

  const double process1 = processSeconds();
  const auto threads1 = threadTimes();
  const auto cameras1 = cameraTotals();
  const uint64_t drawn1 = drawnFrames.load();
  result.seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
  result.windowFps = static_cast<double>(drawn1 - drawn0) / result.seconds;
  result.cores = coresBetween(process0, threads0, process1, threads1, result.seconds);
  uint64_t shownTotal = 0;
  result.minShownFps = 1e9;
  for (size_t i = 0; i < shownFrames.size(); ++i) {
    const uint64_t count = shownFrames[i].load() - shown0[i];
    shownTotal += count;
    result.minShownFps = std::min(result.minShownFps, static_cast<double>(count) / result.seconds);
    result.maxShownFps = std::max(result.maxShownFps, static_cast<double>(count) / result.seconds);
  }
  result.minTileFps = 1e9;
  result.minPreviewFps = 1e9;
  for (QQuickItem* tile : tiles) {
    result.minTileFps = std::min(result.minTileFps, tile->property("fps").toDouble());
    result.minPreviewFps = std::min(result.minPreviewFps, tile->property("previewFps").toDouble());
  }
  result.dropped = cameras1.first - cameras0.first;
  result.notShown = static_cast<int64_t>(cameras1.second - cameras0.second) - static_cast<int64_t>(shownTotal);
  result.ok = true;
  QCoreApplication::exit(0);
}

// The viewer's console says less than warnings no more: the figures stand out. Its log file keeps all.
void scheduleDriver() {
  for (const auto& sink : spdlog::default_logger()->sinks())
    if (std::dynamic_pointer_cast<spdlog::sinks::stdout_color_sink_mt>(sink)) sink->set_level(spdlog::level::warn);
  QTimer::singleShot(0, drive);
}
Q_COREAPP_STARTUP_FUNCTION(scheduleDriver)

int viewerArgc = 0;
char** viewerArgv = nullptr;

void BM_ViewerWindowEightTiles(benchmark::State& state) {
  for (auto _ : state) {
    const int code = runKyveroViewer(viewerArgc, viewerArgv, QUrl("qrc:/qml/main.qml"));
    if (code != 0 && result.failure.empty()) result.failure = "the viewer ended with code " + std::to_string(code);
  }
  if (!result.ok) {
    state.SkipWithError(result.failure.c_str());
    return;
  }
  const Cores& cores = result.cores;
  auto kind = [&cores](Kind k) {
    const auto found = cores.byKind.find(k);
    return found != cores.byKind.end() ? found->second : 0.0;
  };
  auto threads = [&cores](Kind k) {
    const auto found = cores.threads.find(k);
    return found != cores.threads.end() ? found->second : 0;
  };
  std::printf("window %dx%d drawn %.1f times/s, tile picture %dx%d, %.1f s\n", result.window.width(),
              result.window.height(), result.windowFps, result.tilePicture.width(), result.tilePicture.height(),
              result.seconds);
  std::printf("viewer process without the simulator %.2f cores: render %.2f, rasteriser %.2f (%d threads), "
              "decode pool %.2f (%d threads), capture %.2f, GUI %.2f, other %.2f; simulator %.2f\n",
              cores.process, kind(Kind::Render), kind(Kind::Raster), threads(Kind::Raster), kind(Kind::Decode),
              threads(Kind::Decode), kind(Kind::Capture), kind(Kind::Gui), kind(Kind::Other), kind(Kind::Simulator));
  std::vector<std::pair<double, std::string>> others;
  for (const auto& [name, used] : cores.others) others.emplace_back(used, name);
  std::sort(others.rbegin(), others.rend());
  std::printf("other threads, the busiest:");
  for (size_t i = 0; i < others.size() && i < 6 && others[i].first >= 0.001; ++i)
    std::printf(" %s %.3f;", others[i].second.c_str(), others[i].first);
  std::printf("\nframes shown per tile %.2f to %.2f /s; tiles' meters at the end: capture at least %.2f /s, "
              "preview at least %.2f /s; dropped by the cameras %llu, read but not shown %lld\n",
              result.minShownFps, result.maxShownFps, result.minTileFps, result.minPreviewFps,
              static_cast<unsigned long long>(result.dropped), static_cast<long long>(result.notShown));
  state.counters["viewer_cores"] = cores.process;
  state.counters["simulator_cores"] = kind(Kind::Simulator);
  state.counters["render_cores"] = kind(Kind::Render);
  state.counters["raster_cores"] = kind(Kind::Raster);
  state.counters["decode_cores"] = kind(Kind::Decode);
  state.counters["capture_cores"] = kind(Kind::Capture);
  state.counters["gui_cores"] = kind(Kind::Gui);
  state.counters["other_cores"] = kind(Kind::Other);
  state.counters["min_shown_fps"] = result.minShownFps;
  state.counters["min_tile_fps"] = result.minTileFps;
  state.counters["min_preview_fps"] = result.minPreviewFps;
  state.counters["window_fps"] = result.windowFps;
  state.counters["dropped"] = static_cast<double>(result.dropped);
  state.counters["not_shown"] = static_cast<double>(result.notShown);
}

BENCHMARK(BM_ViewerWindowEightTiles)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "no display: run it under xvfb-run -a -s \"-screen 0 1920x1080x24\", or through scripts/bench\n");
    return 1;
  }
  // The user's settings and logs stay untouched; the SDK learns the maker's products from a file of its own.
  QTemporaryDir home;
  if (!home.isValid() || !QDir(home.path()).mkpath("runtime")) return 1;
  QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("runtime")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  qputenv("KYVEROSDK_CONFIG_PATH", QFile::encodeName(home.path()));
  qputenv("KYVERO_SIMULATED_CAMERAS", "zti,zts,zti,zts,zti,zts,zti,zts");
  QFile config(home.filePath("KxConfig.conf"));
  if (!config.open(QIODevice::WriteOnly) || config.write("[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n") < 0) return 1;
  config.close();
  viewerArgc = argc;
  viewerArgv = argv;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return result.failure.empty() ? 0 : 1;
}
