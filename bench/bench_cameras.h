// Simulated cameras for the benchmarks, opened through the exported interface
// as an outside program would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kyvero_sdk.h"
#include "simulator/camera_device.h"

namespace kybench {

enum class Format { YUY2, NV12, MJPG };

const char* FormatName(Format format);

// Replaces the simulated population with `count` maker cameras that offer the
// format at 1920 × 1080 and 30 frames per second (YUY2 at that rate is added).
std::vector<std::shared_ptr<kysim::CameraDevice>> PlugCameras(int count);

// An opened camera streaming the format, or null (with a message on stderr).
struct Streaming {
  std::shared_ptr<KxCamera> camera;
  KxFormat format{};
  std::vector<uint8_t> buffer;  // width × height × 3, as the viewer passes
};
std::unique_ptr<Streaming> OpenAndStart(int index, Format format);
void StopAndClose(Streaming& streaming);

// CPU time of the calling thread and of the whole process, in seconds.
double ThreadCpuSeconds();
double ProcessCpuSeconds();

}  // namespace kybench
