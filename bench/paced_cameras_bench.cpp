// Simulated 1920 × 1080 cameras at 30 frames per second, mixed YUY2 and
// MJPG, each read by its own thread through KxGetImage for a span of time
// (10 s; KYVERO_BENCH_SECONDS changes it): frames delivered against the
// nominal count of the span, frames dropped, and the process's CPU time per
// second of streaming (cores).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_cameras.h"
#include "simulator/camera_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double SpanSeconds() {
  const char* text = std::getenv("KYVERO_BENCH_SECONDS");
  double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 10.0;
}

struct CameraResult {
  kybench::Format format = kybench::Format::YUY2;
  double nominal = 0.0;    // frames the rate gives over the reader's span
  uint64_t taken = 0;      // frames KxGetImage returned in the span
  uint64_t made = 0;       // frames the camera made in the span
  uint64_t dropped = 0;    // of those, lost because the reader was late
  int failures = 0;        // KxGetImage calls that did not return a frame
  bool streaming = false;
};

void BM_PacedCameras(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const double span = SpanSeconds();
  std::vector<CameraResult> results(static_cast<size_t>(count));
  double cores = 0.0;
  for (auto _ : state) {
    auto cameras = kybench::PlugCameras(count);
    std::barrier opened(count + 1);
    std::barrier started(count + 1);
    std::barrier finished(count + 1);
    std::atomic<int64_t> deadline{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        CameraResult& result = results[static_cast<size_t>(i)];
        result.format = i % 2 == 0 ? kybench::Format::YUY2 : kybench::Format::MJPG;
        auto streaming = kybench::OpenAndStart(i, result.format);
        result.streaming = streaming != nullptr;
        kysim::CameraStream& stream = cameras[static_cast<size_t>(i)]->Stream();
        opened.arrive_and_wait();
        started.arrive_and_wait();
        const Clock::time_point end{Clock::duration(deadline.load())};
        // The frames made while the other cameras were opened are not the reader's to keep up with:
        // the span starts with the first frame taken.
        int size = 0;
        if (streaming) KxGetImage(streaming->camera, streaming->buffer.data(), &size, 1000);
        const Clock::time_point first = Clock::now();
        const uint64_t made0 = stream.FramesMade();
        const uint64_t dropped0 = stream.FramesDropped();
        while (streaming && Clock::now() < end) {
          if (KxGetImage(streaming->camera, streaming->buffer.data(), &size, 1000) == KX_CAPTURE_SUCCESS) {
            ++result.taken;
          } else {
            ++result.failures;
          }
        }
        result.nominal = std::chrono::duration<double>(Clock::now() - first).count() * 30.0;
        result.made = stream.FramesMade() - made0;
        result.dropped = stream.FramesDropped() - dropped0;
        finished.arrive_and_wait();
        if (streaming) kybench::StopAndClose(*streaming);
      });
    }
    opened.arrive_and_wait();
    const Clock::time_point begin = Clock::now();
    deadline = (begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(span)))
                   .time_since_epoch()
                   .count();
    const double cpu0 = kybench::ProcessCpuSeconds();
    started.arrive_and_wait();
    finished.arrive_and_wait();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    cores = (kybench::ProcessCpuSeconds() - cpu0) / elapsed;
    for (auto& thread : threads) thread.join();
  }

  double worst = 1e9;
  double worstError = 0.0;
  uint64_t dropped = 0;
  std::printf("camera  format  delivered  nominal  delivered/nominal  dropped  failed\n");
  // Nominal: the rate times the span from the reader's first frame to its last call.
  for (size_t i = 0; i < results.size(); ++i) {
    const CameraResult& r = results[i];
    const double share = 100.0 * static_cast<double>(r.taken) / r.nominal;
    std::printf("%6zu  %6s  %9llu  %7.0f  %16.2f%%  %7llu  %6d%s\n", i, kybench::FormatName(r.format),
                static_cast<unsigned long long>(r.taken), r.nominal, share,
                static_cast<unsigned long long>(r.dropped), r.failures, r.streaming ? "" : "  (did not stream)");
    worst = std::min(worst, share);
    worstError = std::max(worstError, std::fabs(share - 100.0));
    dropped += r.dropped;
  }
  std::printf("process CPU: %.3f cores over %.1f s\n", cores, span);
  state.counters["cameras"] = count;
  state.counters["min_delivered_pct"] = worst;
  state.counters["max_rate_error_pct"] = worstError;
  state.counters["dropped"] = static_cast<double>(dropped);
  state.counters["cpu_cores"] = cores;
}

BENCHMARK(BM_PacedCameras)
    ->ArgName("cameras")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
