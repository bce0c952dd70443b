// Frame renderer throughput, each against a baseline measured in the same run
// (counter "ratio" = renderer time per frame / baseline time per frame).
//   MJPG, pushFrame to the sink, vs the same TurboJPEG call into a ready buffer: goal <= 1.1
//   YUY2, UYVY, NV12 hand-over at 1080p vs one memcpy into a fresh buffer: goal <= 1.25
// And the CPU conversions off the GUI thread, in time per call: the whole
// 1080p frame for a photo, a focus region's grey.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QThreadPool>
#include <QVideoSink>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/camera_frame_renderer.h"
#include "viewer/support/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 8;
constexpr int kBaselineRounds = 40;

std::vector<kytest::CapturedFrame> makeFrames(KX_IMAGE_FORMAT format, int width, int height) {
  std::vector<kytest::CapturedFrame> frames;
  for (int n = 0; n < kFrames; ++n) frames.push_back(kytest::simulatorFrame(format, width, height, uint64_t(n)));
  return frames;
}

// Seconds per call of `work` over the frames.
template <typename Work>
double secondsPerFrame(const std::vector<kytest::CapturedFrame>& frames, Work work) {
  const auto start = Clock::now();
  for (int round = 0; round < kBaselineRounds; ++round)
    for (const auto& frame : frames) work(frame);
  return std::chrono::duration<double>(Clock::now() - start).count() / (kBaselineRounds * frames.size());
}

// Pushes frames through a renderer and waits for each to reach the sink.
void runRenderer(benchmark::State& state, const std::vector<kytest::CapturedFrame>& frames, double baseline) {
  CameraFrameRenderer renderer(0);
  QVideoSink sink;
  renderer.setVideoSink(&sink);
  int delivered = 0;
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&delivered] { ++delivered; });
  size_t index = 0;
  int64_t shown = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto& frame = frames[index++ % frames.size()];
    const int target = delivered + 1;
    renderer.pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
    while (delivered < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The decode task ends just after its hand-over; the next frame must not find it running.
    QThreadPool::globalInstance()->waitForDone();
    ++shown;
  }
  const double perFrame = std::chrono::duration<double>(Clock::now() - start).count() / double(shown);
  renderer.freeVideoFrame();
  state.counters["ratio"] = perFrame / baseline;
  state.counters["baseline_ms"] = baseline * 1e3;
}

void BM_MjpgToSink(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const auto frames = makeFrames(KX_IMAGE_FORMAT_MJPG, width, height);

  // Baseline: the decoder alone, into planes allocated once.
  tjhandle handle = tjInitDecompress();
  int jpegWidth = 0, jpegHeight = 0, subsampling = 0;
  tjDecompressHeader2(handle, frames[0].buffer.get(), frames[0].size, &jpegWidth, &jpegHeight, &subsampling);
  std::vector<unsigned char> planes(tjBufSizeYUV2(width, 1, height, subsampling));
  const double baseline = secondsPerFrame(frames, [&](const kytest::CapturedFrame& frame) {
    tjDecompressToYUV2(handle, frame.buffer.get(), frame.size, planes.data(), width, 1, height, TJFLAG_FASTDCT);
    benchmark::DoNotOptimize(planes.data());
  });
  tjDestroy(handle);

  runRenderer(state, frames, baseline);
}
BENCHMARK(BM_MjpgToSink)->Args({1920, 1080})->Args({1280, 720})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UncompressedHandover(benchmark::State& state) {
  const auto format = KX_IMAGE_FORMAT(state.range(0));
  const auto frames = makeFrames(format, 1920, 1080);

  // Baseline: one copy into a freshly allocated buffer.
  const double baseline = secondsPerFrame(frames, [](const kytest::CapturedFrame& frame) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[frame.size]);
    std::memcpy(copy.get(), frame.buffer.get(), frame.size);
    benchmark::DoNotOptimize(copy.get());
  });

  runRenderer(state, frames, baseline);
}
BENCHMARK(BM_UncompressedHandover)
    ->ArgName("format")
    ->Arg(KX_IMAGE_FORMAT_YUY2)
    ->Arg(KX_IMAGE_FORMAT_UYVY)
    ->Arg(KX_IMAGE_FORMAT_NV12)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The current frame converted as the photo thread and the focus measure take it.
void BM_CpuConversion(benchmark::State& state) {
  const auto format = KX_IMAGE_FORMAT(state.range(0));
  const int regionSize = int(state.range(1));  // 0: the whole frame
  const auto frames = makeFrames(format, 1920, 1080);
  CameraFrameRenderer renderer(0);
  QVideoSink sink;
  renderer.setVideoSink(&sink);
  renderer.pushFrame(frames[0].buffer, frames[0].width, frames[0].height, frames[0].format, frames[0].size);
  QThreadPool::globalInstance()->waitForDone();
  const QRect region(800, 400, regionSize, regionSize);
  for (auto _ : state) {
    const QImage image = regionSize == 0 ? renderer.getFrame() : renderer.getGreyRegion(region);
    if (image.isNull()) {
      state.SkipWithError("no frame");
      break;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  renderer.freeVideoFrame();
}
BENCHMARK(BM_CpuConversion)
    ->ArgNames({"format", "region"})
    ->Args({KX_IMAGE_FORMAT_YUY2, 0})
    ->Args({KX_IMAGE_FORMAT_NV12, 0})
    ->Args({KX_IMAGE_FORMAT_MJPG, 0})
    ->Args({KX_IMAGE_FORMAT_YUY2, 256})
    ->Args({KX_IMAGE_FORMAT_MJPG, 256})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  QGuiApplication app(appArgc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
