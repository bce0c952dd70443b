// Video recording, each against a baseline measured in the same run.
//   H.264 1080p30 on two CPUs: the writer's per-frame step over 300 frames
//   (10 s of stream); counter "realtime_ratio" = wall time / stream time, goal < 1.
//   MJPG 1080p30 stream copy vs fwrite of the same bytes; counter "ratio", goal <= 1.1.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "camera/media/video_saver.h"
#include "viewer/support/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 30;
constexpr int kDistinctFrames = 30;
constexpr int kStreamFrames = 300;
constexpr int64_t kPeriodNs = 1'000'000'000 / kRate;

std::vector<kytest::CapturedFrame> makeFrames(KX_IMAGE_FORMAT format) {
  std::vector<kytest::CapturedFrame> frames;
  for (int n = 0; n < kDistinctFrames; ++n) frames.push_back(kytest::simulatorFrame(format, 1920, 1080, uint64_t(n)));
  return frames;
}

// Records the stream with stamps 1/30 s apart as one timed iteration; the wall
// seconds, open to close, or -1 when the file cannot be opened.
double record(benchmark::State& state, const std::vector<kytest::CapturedFrame>& frames, KX_IMAGE_FORMAT format) {
  VideoSaver saver;
  int64_t now = 0;
  saver.setClock([&now] { return now; });
  saver.setInit(KxFormat{0, 1920, 1080, kRate, format});
  const auto start = Clock::now();
  if (saver.open() < 0) {
    state.SkipWithError("cannot open the video file");
    return -1;
  }
  for (int i = 0; i < kStreamFrames; ++i) {
    now = int64_t{i} * kPeriodNs;
    const auto& frame = frames[static_cast<size_t>(i % kDistinctFrames)];
    saver.writeFrameNow(frame.buffer, static_cast<int64_t>(frame.size));
  }
  saver.close();
  saver.release();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  QFile::remove(saver.filePath());
  state.SetIterationTime(seconds);
  return seconds;
}

void BM_H264RealTimeOnTwoCpus(benchmark::State& state) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof(all), &all);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  // The encoder's threads inherit the mask.
  if (sched_setaffinity(0, sizeof(two), &two) != 0) {
    state.SkipWithError("cannot restrict to two CPUs");
    return;
  }
  const auto frames = makeFrames(KX_IMAGE_FORMAT_YUY2);
  double ratio = 0;
  for (auto _ : state) {
    const double wall = record(state, frames, KX_IMAGE_FORMAT_YUY2);
    if (wall < 0) break;
    ratio = wall / (double(kStreamFrames) / kRate);
  }
  sched_setaffinity(0, sizeof(all), &all);
  state.counters["realtime_ratio"] = ratio;
}
BENCHMARK(BM_H264RealTimeOnTwoCpus)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_MjpgStreamCopy(benchmark::State& state) {
  const auto frames = makeFrames(KX_IMAGE_FORMAT_MJPG);
  const QString folder = QSettings("Quorlane", "KyveroViewer").value("videoPath").toString();
  // The fastest round of each: the least disturbed by other work on the machine.
  double saverSeconds = 1e9;
  double fwriteSeconds = 1e9;
  for (auto _ : state) {
    const double wall = record(state, frames, KX_IMAGE_FORMAT_MJPG);
    if (wall < 0) break;
    saverSeconds = std::min(saverSeconds, wall);
    // Baseline: the same bytes into a plain file.
    const QByteArray path = QFile::encodeName(folder + "/baseline.bin");
    const auto start = Clock::now();
    std::FILE* file = std::fopen(path.constData(), "wb");
    for (int i = 0; i < kStreamFrames; ++i) {
      const auto& frame = frames[static_cast<size_t>(i % kDistinctFrames)];
      std::fwrite(frame.buffer.get(), 1, frame.size, file);
    }
    std::fclose(file);
    fwriteSeconds = std::min(fwriteSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    std::remove(path.constData());
  }
  state.counters["fwrite_ms"] = fwriteSeconds * 1000;
  state.counters["ratio"] = saverSeconds / fwriteSeconds;
}
BENCHMARK(BM_MjpgStreamCopy)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A settings store and a video folder of the run's own.
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
  QDir(dir.path()).mkpath("videos");
  QCoreApplication app(argc, argv);
  QSettings("Quorlane", "KyveroViewer").setValue("videoPath", dir.path() + "/videos");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
