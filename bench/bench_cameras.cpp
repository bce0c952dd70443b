/*
 * Plugs simulated cameras and opens them through the exported Kx interface for the benchmarks.
 * PlugCameras resets the simulator's single instance, plugs the cameras and adds a YUY2 1920×1080
 * media type at 30 frames per second to each. OpenAndStart then opens one camera by index, picks
 * its matching format and starts streaming. StopAndClose stops and closes what OpenAndStart
 * started.
 */
#include "bench_cameras.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "simulator/simulated_system.h"

namespace kybench {
namespace {

// Joins whole seconds and nanoseconds into one value: 3 s and 500000000 ns give 3.5.
double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

const char* FormatName(Format format) {
  switch (format) {
    case Format::YUY2:
      return "YUY2";
    case Format::NV12:
      return "NV12";
    case Format::MJPG:
      return "MJPG";
  }
  return "?";
}

std::vector<std::shared_ptr<kysim::CameraDevice>> PlugCameras(int count) {
  kysim::SimulatedSystem& system = kysim::SimulatedSystem::Instance();
  system.Reset();
  std::vector<std::shared_ptr<kysim::CameraDevice>> cameras;
  for (int i = 0; i < count; ++i) {
    // Kinds alternate by index: with a count of 3, cameras 0 and 2 are ZTI and camera 1 is ZTS.
    kysim::CameraConfig config = kysim::CameraConfig::Default(i % 2 == 0 ? kysim::CameraKind::ZTI
                                                                         : kysim::CameraKind::ZTS);
    char serial[16];
    // The serial fits the 16-byte buffer: index 7 gives "BENCH0007", 9 characters plus the
    // terminator.
    std::snprintf(serial, sizeof serial, "BENCH%04d", i);
    config.serialNumber = serial;
    auto camera = system.PlugCamera(config);
    kysim::NativeMediaType yuy2;
    yuy2.subtype = kysim::VideoSubtypeFromFourcc(kysim::Fourcc('Y', 'U', 'Y', '2'));
    yuy2.width = 1920;
    yuy2.height = 1080;
    yuy2.frameRateNumerator = 30;
    yuy2.frameRateDenominator = 1;
    camera->AddMediaType(yuy2);
    cameras.push_back(camera);
  }
  return cameras;
}

std::unique_ptr<Streaming> OpenAndStart(int index, Format format) {
  // A function-local static, so discovery runs once per process, on the first call; the names it
  // fills are thrown away.
  static const int discovered = [] {
    std::vector<std::string> names;
    return KxDiscoverCameraDevices(names);
  }();
  (void)discovered;
  auto streaming = std::make_unique<Streaming>();
  streaming->camera = KxInitialCameraDevice(index);
  if (!streaming->camera || KxOpen(streaming->camera) != 0) {
    std::fprintf(stderr, "camera %d does not open\n", index);
    return nullptr;
  }
  std::vector<KxFormat> formats;
  KxGetFormatList(streaming->camera, formats);
  const KX_IMAGE_FORMAT wanted = format == Format::YUY2   ? KX_IMAGE_FORMAT_YUY2
                                 : format == Format::NV12 ? KX_IMAGE_FORMAT_NV12
                                                          : KX_IMAGE_FORMAT_MJPG;
  bool found = false;
  for (const KxFormat& f : formats) {
    // The !found test keeps the first matching entry when the list repeats one.
    if (!found && f.format == wanted && f.width == 1920 && f.height == 1080 && f.framerate == 30) {
      streaming->format = f;
      found = true;
    }
  }
  // Short-circuiting skips setting the format and starting when no format matched; any failure
  // after opening closes the camera before returning null.
  if (!found || KxSetFormat(streaming->camera, streaming->format) != 0 ||
      KxStartStreaming(streaming->camera) != 0) {
    std::fprintf(stderr, "camera %d does not stream %s 1920x1080@30\n", index, FormatName(format));
    KxClose(streaming->camera);
    return nullptr;
  }
  // Cast before multiplying: 1920 × 1080 × 3 gives 6,220,800 bytes.
  streaming->buffer.assign(static_cast<size_t>(1920) * 1080 * 3, 0);
  return streaming;
}

void StopAndClose(Streaming& streaming) {
  KxStopStreaming(streaming.camera);
  KxClose(streaming.camera);
}

double ThreadCpuSeconds() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace kybench
