// Frame renderer throughput, each against a baseline measured in the same run
// (counter "ratio" = renderer time per frame / baseline time per frame).
//   MJPG, pushFrame to the sink, vs the same TurboJPEG call into ready planes: goal <= 1.2
//   MJPG scaled for a tile of eight vs the full-size decode, both pushFrame to the sink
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

#include "camera/media/camera_frame_renderer.h"
#include "camera/media/frame_memory.h"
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
double secondsPerFrame(const std::vector<kytest::CapturedFrame>& frames, Work&& work) {
  const auto start = Clock::now();
  for (int round = 0; round < kBaselineRounds; ++round)
    for (const auto& frame : frames) work(frame);
  return std::chrono::duration<double>(Clock::now() - start).count() / (kBaselineRounds * frames.size());
}

// A renderer over a bare sink, `shown` its picture's size (empty: full-size decoding).
class SinkRenderer {
 public:
  explicit SinkRenderer(QSize shown = QSize()) : renderer_(0) {
    renderer_.setVideoSink(&sink_);
    renderer_.setDisplaySize(shown);
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, [this] { ++delivered_; });
  }
  ~SinkRenderer() { renderer_.freeVideoFrame(); }

  // Seconds from pushFrame until the sink has the frame.
  double show(const kytest::CapturedFrame& frame) {
    const int target = delivered_ + 1;
    const auto start = Clock::now();
    renderer_.pushFrame(frame.buffer, frame.width, frame.height, frame.format, frame.size);
    while (delivered_ < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The decode task ends just after its hand-over; the next frame must not find it running.
    QThreadPool::globalInstance()->waitForDone();
    return seconds;
  }
  QSize shownSize() const { return sink_.videoSize(); }

 private:
  CameraFrameRenderer renderer_;
  QVideoSink sink_;
  int delivered_ = 0;
};

// One iteration is one frame through the renderer and one call of the
// baseline, in turn, so that both see the same load on a shared machine.
template <typename Baseline>
void runAgainst(benchmark::State& state, const std::vector<kytest::CapturedFrame>& frames, SinkRenderer& renderer,
                Baseline&& baseline) {
  size_t index = 0;
  double rendererSeconds = 0, baselineSeconds = 0;
  for (auto _ : state) {
    const auto& frame = frames[index++ % frames.size()];
    const double seconds = renderer.show(frame);
    const auto start = Clock::now();
    baseline(frame);
    baselineSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    rendererSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["ratio"] = rendererSeconds / baselineSeconds;
  state.counters["baseline_ms"] = baselineSeconds * 1e3 / double(index);
}

// Pushes frames through a renderer and waits for each to reach the sink.
void runRenderer(benchmark::State& state, const std::vector<kytest::CapturedFrame>& frames, double baseline) {
  SinkRenderer renderer;
  size_t index = 0;
  int64_t shown = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double frameSeconds = renderer.show(frames[index++ % frames.size()]);
    seconds += frameSeconds;
    state.SetIterationTime(frameSeconds);
    ++shown;
  }
  state.counters["ratio"] = seconds / double(shown) / baseline;
  state.counters["baseline_ms"] = baseline * 1e3;
}

// The decoder alone: the same call the renderer makes into planes allocated once.
class PlaneDecoder {
 public:
  PlaneDecoder(const kytest::CapturedFrame& sample, QSize out) : handle_(tjInitDecompress()), out_(out) {
    int width = 0, height = 0;
    tjDecompressHeader2(handle_, sample.buffer.get(), sample.size, &width, &height, &subsampling_);
    for (int i = 0; i < 3; ++i) {
      strides_[i] = tjPlaneWidth(i, out.width(), subsampling_);
      planes_[i].resize(size_t(strides_[i]) * size_t(tjPlaneHeight(i, out.height(), subsampling_)));
    }
  }
  ~PlaneDecoder() { tjDestroy(handle_); }
  PlaneDecoder(const PlaneDecoder&) = delete;
  PlaneDecoder& operator=(const PlaneDecoder&) = delete;
  void operator()(const kytest::CapturedFrame& frame) {
    unsigned char* planes[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
    tjDecompressToYUVPlanes(handle_, frame.buffer.get(), frame.size, planes, out_.width(), strides_, out_.height(),
                            TJFLAG_FASTDCT);
    benchmark::DoNotOptimize(planes_[0].data());
  }

 private:
  tjhandle handle_;
  QSize out_;
  int subsampling_ = 0;
  int strides_[3] = {};
  std::vector<unsigned char> planes_[3];
};

// Full size, as one tile of one or a bare sink shows it: the renderer against
// the decoder alone (goal <= 1.2).
void BM_MjpgToSink(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const auto frames = makeFrames(KX_IMAGE_FORMAT_MJPG, width, height);
  PlaneDecoder decoder(frames[0], QSize(width, height));
  SinkRenderer renderer;
  runAgainst(state, frames, renderer, decoder);
}
BENCHMARK(BM_MjpgToSink)->Args({1920, 1080})->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMillisecond);

// A tile of eight on a 1920 x 1080 screen (its picture about 460 x 259): the
// renderer's scaled decode against the same renderer decoding the whole frame;
// "decode_ratio" is the decoder alone at the scaled size against the full one.
void BM_MjpgScaledToSink(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const QSize shown(width * 460 / 1920, height * 259 / 1080);
  const auto frames = makeFrames(KX_IMAGE_FORMAT_MJPG, width, height);
  const QSize decoded = CameraFrameRenderer::mjpgDecodeSize(QSize(width, height), shown);

  PlaneDecoder full(frames[0], QSize(width, height));
  PlaneDecoder scaled(frames[0], decoded);
  const double fullSeconds = secondsPerFrame(frames, full);
  state.counters["decode_ratio"] = secondsPerFrame(frames, scaled) / fullSeconds;

  SinkRenderer scaledRenderer(shown);
  SinkRenderer fullRenderer;
  runAgainst(state, frames, scaledRenderer, [&fullRenderer](const kytest::CapturedFrame& frame) {
    fullRenderer.show(frame);
  });
  if (scaledRenderer.shownSize() != decoded) state.SkipWithError("the frames were not scaled");
  state.counters["decoded_width"] = decoded.width();
}
BENCHMARK(BM_MjpgScaledToSink)->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);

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
    ->UseManualTime()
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
  // As the viewer does at its start.
  keepFreedFrameMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  QGuiApplication app(appArgc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
