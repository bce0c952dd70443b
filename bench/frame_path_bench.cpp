// KxGetImage per frame against one memcpy of the same frame, for 1920 × 1080
// YUY2, NV12 and MJPG from an unpaced simulated camera. The camera first
// hands out one prepared frame again and again, so that what is measured is
// the SDK (the calling thread's CPU time) and the platform's hand-over; then
// it draws every frame, which adds the camera's frame making.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_cameras.h"
#include "simulator/camera_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;

double MicrosecondsPer(Clock::duration elapsed, int count) {
  return std::chrono::duration<double, std::micro>(elapsed).count() / count;
}

// One memcpy of `bytes`, from and into buffers as large as GetImage's, in
// CPU time of this thread (as the SDK's share is), so that a busy machine
// taking the processor away does not count.
double MemcpyMicroseconds(size_t bytes) {
  std::vector<uint8_t> source(bytes, 0x5A);
  std::vector<uint8_t> target(static_cast<size_t>(1920) * 1080 * 3, 0);
  std::memcpy(target.data(), source.data(), bytes);
  constexpr int kCopies = 500;
  const double begin = kybench::ThreadCpuSeconds();
  for (int i = 0; i < kCopies; ++i) {
    source[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  return (kybench::ThreadCpuSeconds() - begin) * 1e6 / kCopies;
}

void BM_GetImageAgainstMemcpy(benchmark::State& state) {
  const auto format = static_cast<kybench::Format>(state.range(0));
  auto cameras = kybench::PlugCameras(1);
  kysim::CameraStream& stream = cameras[0]->Stream();
  stream.SetPacing(false);
  stream.SetPreparedFrames(true);
  auto streaming = kybench::OpenAndStart(0, format);
  if (!streaming) {
    state.SkipWithError("camera does not stream");
    return;
  }
  int size = 0;
  auto get = [&] {
    if (KxGetImage(streaming->camera, streaming->buffer.data(), &size, 5000) != KX_CAPTURE_SUCCESS) {
      state.SkipWithError("KxGetImage failed");
      return false;
    }
    return true;
  };
  for (int i = 0; i < 10; ++i) {
    if (!get()) return;
  }
  const double memcpyUs = MemcpyMicroseconds(static_cast<size_t>(size));

  // Prepared frames: the SDK's own work and the hand-over.
  const double thread0 = kybench::ThreadCpuSeconds();
  const double process0 = kybench::ProcessCpuSeconds();
  const auto begin = Clock::now();
  for (auto _ : state) {
    if (!get()) return;
  }
  const int frames = static_cast<int>(state.iterations());
  const double preparedWallUs = MicrosecondsPer(Clock::now() - begin, frames);
  const double sdkUs = (kybench::ThreadCpuSeconds() - thread0) * 1e6 / frames;
  const double preparedProcessUs = (kybench::ProcessCpuSeconds() - process0) * 1e6 / frames;

  // Drawn frames: the camera's frame making on top.
  stream.SetPreparedFrames(false);
  for (int i = 0; i < 3; ++i) {
    if (!get()) return;
  }
  const double process1 = kybench::ProcessCpuSeconds();
  const auto begin1 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (!get()) return;
  }
  const double drawnWallUs = MicrosecondsPer(Clock::now() - begin1, frames);
  const double drawnProcessUs = (kybench::ProcessCpuSeconds() - process1) * 1e6 / frames;
  kybench::StopAndClose(*streaming);

  state.counters["frame_KB"] = size / 1024.0;
  state.counters["memcpy_us"] = memcpyUs;
  state.counters["sdk_cpu_us"] = sdkUs;
  state.counters["sdk_x_memcpy"] = sdkUs / memcpyUs;
  state.counters["wall_prepared_us"] = preparedWallUs;
  state.counters["wall_x_memcpy"] = preparedWallUs / memcpyUs;
  state.counters["making_cpu_us"] = drawnProcessUs - preparedProcessUs;
  state.counters["wall_drawn_us"] = drawnWallUs;
  state.SetLabel(kybench::FormatName(format));
}

BENCHMARK(BM_GetImageAgainstMemcpy)
    ->ArgName("format")
    ->Arg(static_cast<int>(kybench::Format::YUY2))
    ->Arg(static_cast<int>(kybench::Format::NV12))
    ->Arg(static_cast<int>(kybench::Format::MJPG))
    ->Iterations(kFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
