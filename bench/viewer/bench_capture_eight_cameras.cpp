// Eight viewer slots over eight simulated maker cameras at MJPG 1920 × 1080 and
// 30 frames per second, each slot's renderer showing into a video sink, for a
// span of 10 s (KYVERO_BENCH_SECONDS changes it). Counters:
//   dropped          frames the cameras made and dropped because a read came late (goal 0)
//   min_fps          the lowest capture-loop frame rate of the eight slots
//   viewer_cores     CPU time of every thread but the simulator's, per second of span (goal < 2)
//   simulator_cores  CPU time of the simulator's stream threads, per second of span
//   capture_cores, pool_cores, gui_cores   parts of viewer_cores: the capture threads,
//                    the global thread pool (MJPG decoding) and the GUI thread
//   ratio            viewer_cores / baseline_cores, the baseline being eight bare loops over
//                    the same cameras for the same span, each reading with KxGetImage and
//                    decoding with TurboJPEG (the least that shows an MJPG frame), measured
//                    the same way
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoSink>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cameras.h"
#include "camera/slot/camera.h"
#include "camera/media/frame_memory.h"
#include "simulator/camera_stream.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCameras = 8;

double spanSeconds() {
  const char* text = std::getenv("KYVERO_BENCH_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 10.0;
}

// CPU seconds of each live thread of this process, by thread id, with its name.
struct ThreadTime {
  std::string name;
  double seconds = 0.0;
};
std::map<std::string, ThreadTime> threadTimes() {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<std::string, ThreadTime> times;
  const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    const std::string folder = "/proc/self/task/" + task.toStdString();
    std::ifstream comm(folder + "/comm");
    std::ifstream stat(folder + "/stat");
    ThreadTime time;
    std::string line;
    if (!std::getline(comm, time.name) || !std::getline(stat, line)) continue;
    // Fields after the name: state is field 3, utime 14, stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 13) continue;
    time.seconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
    times[task.toStdString()] = time;
  }
  return times;
}

// CPU cores of the simulator's threads and of all others between two snapshots.
struct Cores {
  double simulator = 0.0;
  double others = 0.0;
  // Parts of `others` by thread kind.
  double capture = 0.0;  // the slots' capture threads
  double pool = 0.0;     // the global thread pool, where MJPG frames are decoded
  double gui = 0.0;      // the GUI thread
  uint64_t dropped = 0;  // frames the cameras dropped over the span
};
Cores coresBetween(const std::map<std::string, ThreadTime>& before, const std::map<std::string, ThreadTime>& after,
                   double elapsed) {
  Cores cores;
  for (const auto& [tid, time] : after) {
    const auto earlier = before.find(tid);
    const double used = time.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
    (time.name == kysim::kStreamThreadName ? cores.simulator : cores.others) += used / elapsed;
    if (time.name.starts_with("CameraCapture"))
      cores.capture += used / elapsed;
    else if (time.name.starts_with("Thread (pooled)"))
      cores.pool += used / elapsed;
    else if (tid == std::to_string(getpid()))
      cores.gui += used / elapsed;
  }
  return cores;
}

// Runs the GUI thread's event loop for a while, asleep between events as the
// viewer's is. Calling processEvents in a loop instead would spin a whole core,
// and that core would be counted as the viewer's.
void runEventsFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

uint64_t droppedFrames(const std::vector<std::shared_ptr<kysim::CameraDevice>>& cameras) {
  uint64_t dropped = 0;
  for (const auto& camera : cameras) dropped += camera->Stream().FramesDropped();
  return dropped;
}

// Eight bare read-and-decode loops: what showing the cameras costs at the least.
Cores baselineCores(double span) {
  auto cameras = kybench::PlugCameras(kCameras);
  std::vector<std::unique_ptr<kybench::Streaming>> streams;
  for (int i = 0; i < kCameras; ++i) streams.push_back(kybench::OpenAndStart(i, kybench::Format::MJPG));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (auto& streaming : streams) {
    if (!streaming) continue;
    readers.emplace_back([&stop, s = streaming.get()] {
      tjhandle decoder = tjInitDecompress();
      std::vector<unsigned char> planes;
      int size = 0;
      while (!stop) {
        if (KxGetImage(s->camera, s->buffer.data(), &size, 1000) != KX_CAPTURE_SUCCESS) continue;
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        const auto* jpeg = s->buffer.data();
        if (tjDecompressHeader3(decoder, jpeg, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                &colourspace) != 0)
          continue;
        planes.resize(tjBufSizeYUV2(width, 1, height, subsampling));
        tjDecompressToYUV2(decoder, jpeg, static_cast<unsigned long>(size), planes.data(), width, 1, height, TJFLAG_FASTDCT);
      }
      tjDestroy(decoder);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t dropped0 = droppedFrames(cameras);
  const auto before = threadTimes();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(span));
  Cores cores = coresBetween(before, threadTimes(), std::chrono::duration<double>(Clock::now() - start).count());
  cores.dropped = droppedFrames(cameras) - dropped0;
  stop = true;
  for (auto& reader : readers) reader.join();
  for (auto& streaming : streams)
    if (streaming) kybench::StopAndClose(*streaming);
  return cores;
}

void BM_CaptureEightCameras(benchmark::State& state) {
  const double span = spanSeconds();
  Cores viewer;
  double minFps = 0.0;
  uint64_t dropped = 0;
  bool allStreaming = true;
  for (auto _ : state) {
    auto cameras = kybench::PlugCameras(kCameras);
    QVideoSink sinks[kCameras];
    std::vector<std::unique_ptr<Camera>> viewers;
    for (int i = 0; i < kCameras; ++i) {
      viewers.push_back(std::make_unique<Camera>(i));
      viewers.back()->renderer()->setVideoSink(&sinks[i]);
      viewers.back()->setDeviceWithProfile(i, -1);
    }
    // Every slot streams its camera's first format, MJPG 1920 × 1080 at 30.
    const auto opening = Clock::now() + std::chrono::seconds(20);
    auto streamingCount = [&viewers] {
      return std::count_if(viewers.begin(), viewers.end(),
                           [](const auto& slot) { return slot->status() == utils::KY_CAM_STREAMING; });
    };
    while (streamingCount() < kCameras && Clock::now() < opening) runEventsFor(std::chrono::milliseconds(50));
    allStreaming = streamingCount() == kCameras;
    for (const auto& slot : viewers) {
      const KxFormat format = slot->currentFormat();
      if (format.format != KX_IMAGE_FORMAT_MJPG || format.width != 1920 || format.framerate != 30) allStreaming = false;
    }
    // Settle, then measure the span.
    runEventsFor(std::chrono::milliseconds(500));
    const uint64_t dropped0 = droppedFrames(cameras);
    const auto before = threadTimes();
    const auto start = Clock::now();
    runEventsFor(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(span)));
    viewer = coresBetween(before, threadTimes(), std::chrono::duration<double>(Clock::now() - start).count());
    dropped = droppedFrames(cameras) - dropped0;
    minFps = 1e9;
    for (const auto& slot : viewers) minFps = std::min(minFps, slot->fps());
    viewers.clear();
  }
  const Cores baseline = baselineCores(span);
  if (!allStreaming) state.SkipWithError("not every slot streamed MJPG 1920 x 1080 at 30 frames/s");
  std::printf("viewer threads %.3f cores (capture %.3f, pool %.3f, GUI %.3f), simulator threads %.3f cores; "
              "bare read-and-decode loops %.3f cores (simulator %.3f, dropped %llu); dropped %llu; "
              "lowest loop rate %.2f frames/s\n",
              viewer.others, viewer.capture, viewer.pool, viewer.gui, viewer.simulator, baseline.others, baseline.simulator,
              static_cast<unsigned long long>(baseline.dropped), static_cast<unsigned long long>(dropped), minFps);
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["min_fps"] = minFps;
  state.counters["viewer_cores"] = viewer.others;
  state.counters["simulator_cores"] = viewer.simulator;
  state.counters["capture_cores"] = viewer.capture;
  state.counters["pool_cores"] = viewer.pool;
  state.counters["gui_cores"] = viewer.gui;
  state.counters["baseline_cores"] = baseline.others;
  state.counters["baseline_dropped"] = static_cast<double>(baseline.dropped);
  state.counters["ratio"] = baseline.others > 0.0 ? viewer.others / baseline.others : 0.0;
}

BENCHMARK(BM_CaptureEightCameras)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // As the viewer does at its start.
  keepFreedFrameMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The user's settings and logs stay untouched; the SDK learns the maker's products from a file of its own.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  qputenv("KYVEROSDK_CONFIG_PATH", QFile::encodeName(home.path()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QFile config(home.filePath("KxConfig.conf"));
  if (!config.open(QIODevice::WriteOnly) || config.write("[ZTI]\nproducts = ZTI\n[ZTS]\nproducts = ZTS\n") < 0) return 1;
  config.close();
  int appArgc = 1;
  QGuiApplication app(appArgc, argv);
  QCoreApplication::setOrganizationName("Quorlane");
  QCoreApplication::setApplicationName("KyveroViewer");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
