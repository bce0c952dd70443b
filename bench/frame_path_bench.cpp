// KxGetImage per frame against one memcpy of the same frame, for 1920 × 1080
// YUY2, NV12 and MJPG from an unpaced simulated camera. The camera first
// hands out one prepared frame again and again, so that what is measured is
// the SDK (the calling thread's CPU time) and the platform's hand-over; then
// it draws every frame, which adds the camera's frame making. The platform's
// own hand-over (a bare reader's request, wait and wake-up) is timed apart,
// so that the SDK's own work shows without it. Last, the camera's frame making
// with a picture setting (brightness, saturation and flip set once) against
// the defaults, and with the brightness changed every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_cameras.h"
#include "platform/media_foundation.h"
#include "simulator/camera_stream.h"
#include "simulator/frame_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
// Thread CPU times are taken per batch of frames and the least one counts: on
// a busy machine, the batches that others disturbed are dropped.
constexpr int kBatch = 30;

// Least CPU time of the calling thread per call of `body`, over batches.
template <typename Body>
double LeastMicroseconds(int calls, Body&& body) {
  double least = 1e30;
  for (int done = 0; done < calls;) {
    const int batch = std::min(kBatch, calls - done);
    const double begin = kybench::ThreadCpuSeconds();
    for (int i = 0; i < batch; ++i) body();
    least = std::min(least, (kybench::ThreadCpuSeconds() - begin) * 1e6 / batch);
    done += batch;
  }
  return least;
}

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
  size_t i = 0;
  return LeastMicroseconds(kFrames, [&] {
    source[i % bytes] = static_cast<uint8_t>(i);
    ++i;
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  });
}

// Only signals that a read completed: what any reader of the platform pays.
class SignallingCallback final : public IMFSourceReaderCallback {
 public:
  explicit SignallingCallback(HANDLE event) : event_(event) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IMFSourceReaderCallback) {
      *object = static_cast<IMFSourceReaderCallback*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the stack of its user
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT, DWORD, DWORD, LONGLONG, IMFSample*) override {
    SetEvent(event_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFlush(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

 private:
  HANDLE event_;
};

// CPU time of the calling thread per read of the platform's reader alone:
// request, wait, wake-up, with the camera's prepared frame and no copy.
double HandOverMicroseconds() {
  IMFAttributes* attributes = nullptr;
  MFCreateAttributes(&attributes, 1);
  attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  MFEnumDeviceSources(attributes, &activates, &count);
  attributes->Release();
  if (count == 0) return 0.0;
  for (UINT32 i = 1; i < count; ++i) activates[i]->Release();
  IMFActivate* activate = activates[0];
  CoTaskMemFree(activates);

  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SignallingCallback callback(event);
  IMFMediaSource* source = nullptr;
  IMFSourceReader* reader = nullptr;
  double microseconds = 0.0;
  if (SUCCEEDED(activate->ActivateObject(IID_IMFMediaSource, reinterpret_cast<void**>(&source)))) {
    MFCreateAttributes(&attributes, 1);
    attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, &callback);
    if (SUCCEEDED(MFCreateSourceReaderFromMediaSource(source, attributes, &reader))) {
      auto read = [&] {
        reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
        WaitForSingleObject(event, 5000);
      };
      for (int i = 0; i < 10; ++i) read();
      microseconds = LeastMicroseconds(kFrames, read);
      reader->Release();
    }
    attributes->Release();
    source->Release();
  }
  activate->ShutdownObject();
  activate->Release();
  CloseHandle(event);
  return microseconds;
}

void BM_GetImageAgainstMemcpy(benchmark::State& state) {
  const auto format = static_cast<kybench::Format>(state.range(0));
  auto cameras = kybench::PlugCameras(1);
  kysim::CameraStream& stream = cameras[0]->Stream();
  stream.SetPacing(false);
  stream.SetPreparedFrames(true);
  const double handOverUs = HandOverMicroseconds();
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
  const double process0 = kybench::ProcessCpuSeconds();
  const auto begin = Clock::now();
  double sdkUs = 1e30;
  double batchBegin = kybench::ThreadCpuSeconds();
  int inBatch = 0;
  for (auto _ : state) {
    if (!get()) return;
    if (++inBatch == kBatch) {
      const double now = kybench::ThreadCpuSeconds();
      sdkUs = std::min(sdkUs, (now - batchBegin) * 1e6 / kBatch);
      batchBegin = now;
      inBatch = 0;
    }
  }
  const int frames = static_cast<int>(state.iterations());
  const double preparedWallUs = MicrosecondsPer(Clock::now() - begin, frames);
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
  state.counters["handover_cpu_us"] = handOverUs;
  state.counters["sdk_own_x_memcpy"] = (sdkUs - handOverUs) / memcpyUs;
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

// The camera's frame making alone, in CPU time of this thread per frame: at the
// defaults, with brightness, saturation and flip set once, and with the brightness
// changed every frame (the bars are redrawn through new tables each time).
void BM_FrameMakingWithPicture(benchmark::State& state) {
  const auto format = static_cast<kybench::Format>(state.range(0));
  const uint32_t fourcc = format == kybench::Format::YUY2   ? kysim::Fourcc('Y', 'U', 'Y', '2')
                          : format == kybench::Format::NV12 ? kysim::Fourcc('N', 'V', '1', '2')
                                                            : kysim::Fourcc('M', 'J', 'P', 'G');
  kysim::NativeMediaType type;
  type.subtype = kysim::VideoSubtypeFromFourcc(fourcc);
  type.width = 1920;
  type.height = 1080;
  type.frameRateNumerator = 30;
  std::vector<uint8_t> out(kysim::FrameGenerator::Capacity(type));
  kysim::FrameGenerator generator;
  uint64_t number = 0;
  auto make = [&] {
    benchmark::DoNotOptimize(generator.GenerateInto(type, ++number, out.data(), out.size()));
    benchmark::ClobberMemory();
  };
  double defaultsUs = 0, setOnceUs = 0, changingUs = 0;
  for (auto _ : state) {
    generator.SetPicture({});
    for (int i = 0; i < 3; ++i) make();
    defaultsUs = LeastMicroseconds(kFrames, make);

    kysim::PictureSetting set;
    set.brightness = 30;
    set.saturation = 384;
    set.flip = 3;
    generator.SetPicture(set);
    for (int i = 0; i < 3; ++i) make();
    setOnceUs = LeastMicroseconds(kFrames, make);

    int step = 0;
    changingUs = LeastMicroseconds(kFrames, [&] {
      set.brightness = -60 + (step++ % 120);
      generator.SetPicture(set);
      make();
    });
  }
  state.counters["defaults_cpu_us"] = defaultsUs;
  state.counters["set_once_cpu_us"] = setOnceUs;
  state.counters["set_once_x_defaults"] = setOnceUs / defaultsUs;
  state.counters["changing_cpu_us"] = changingUs;
  state.counters["changing_x_defaults"] = changingUs / defaultsUs;
  state.SetLabel(kybench::FormatName(format));
}

BENCHMARK(BM_FrameMakingWithPicture)
    ->ArgName("format")
    ->Arg(static_cast<int>(kybench::Format::YUY2))
    ->Arg(static_cast<int>(kybench::Format::NV12))
    ->Arg(static_cast<int>(kybench::Format::MJPG))
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
