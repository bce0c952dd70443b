// The probe's calls into the library, in a module the probe loads at run
// time as a plug-in host or a language runtime loads the library: whatever the
// library registers for the process's exit comes after the probe's own handlers.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kyvero_cam.h"
#include "kyvero_cam_functions.h"
#include "kyvero_sdk.h"

namespace {

// What the probe's exit handlers reach after main returned: never destroyed.
std::shared_ptr<KxCamera>* camera = nullptr;
KyveroCam* olderCamera = nullptr;

int Fail(const std::string& step) {
  std::fprintf(stderr, "FAILED: %s\n", step.c_str());
  std::fflush(stderr);
  return -1;
}

}  // namespace

extern "C" {

// Opens the first camera of the maker's ZTI series through both interfaces.
__attribute__((visibility("default"))) int ProbeOpenZtiCamera() {
  std::vector<std::string> names;
  const int count = KxDiscoverCameraDevices(names);
  for (int i = 0; i < count; ++i) {
    auto candidate = KxInitialCameraDevice(i);
    KX_CAMERA_PRODUCT_TYPE type{};
    if (candidate && KxGetDeviceProductType(candidate, type) == 0 && type == KX_CAMERA_PRODUCT_ZTI) {
      if (KxOpen(candidate) != 0) return Fail("KxOpen");
      camera = new std::shared_ptr<KxCamera>(candidate);
      olderCamera = KcCreateKyveroCamDevice();
      if (olderCamera == nullptr || KcOpen(olderCamera, i) != 0) return Fail("KcOpen");
      return 0;
    }
  }
  return Fail("no ZTI camera");
}

// Every ISP control and its range, the camera list and an older-interface
// control, as a host reads them. The number of controls read, -1 on a failure.
__attribute__((visibility("default"))) int ProbeReadEverything() {
  int read = 0;
  for (int id = KX_ISP_BRIGHTNESS; id <= KX_ISP_EHDR_MAXIMUM; ++id) {
    const auto property = static_cast<KX_ISP_IMAGE_PROPERTIES>(id);
    int value = 0, flag = 0, minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    if (KxGetISPImageProcessingRange(*camera, property, minimum, maximum, step, defaultValue) != 0) {
      return Fail("range of ISP control " + std::to_string(id));
    }
    if (KxGetISPImageProcessing(*camera, property, value, flag) == 0) ++read;
  }
  std::vector<std::string> names;
  if (KxDiscoverCameraDevices(names) != 3) return Fail("discovery");
  double gamma = 0;
  if (KcGetGamma(olderCamera, &gamma) != 0) return Fail("KcGetGamma");
  return read;
}

// One older-interface call that logs one error: the header file does not exist.
__attribute__((visibility("default"))) int ProbeLogOneError(const char* tag) {
  unsigned char header[144];
  const std::string path = std::string("missing/") + tag + ".bin";
  return KcGetBootdataHeaderFromFile(header, path.c_str()) == -1 ? 0 : Fail("header of " + path);
}

__attribute__((visibility("default"))) int ProbeStartStreaming() {
  return KxStartStreaming(*camera) == 0 ? 0 : Fail("KxStartStreaming");
}

__attribute__((visibility("default"))) int ProbeGrabFrame() {
  std::vector<uint8_t> frame(1920 * 1080 * 3);
  int size = static_cast<int>(frame.size());
  return KxGetImage(*camera, frame.data(), &size, 3000) == KX_CAPTURE_SUCCESS ? 0 : Fail("KxGetImage");
}

__attribute__((visibility("default"))) int ProbeStopStreaming() {
  return KxStopStreaming(*camera) == 0 ? 0 : Fail("KxStopStreaming");
}

// Stops, closes and lets go of both camera objects, as a host does when it ends.
__attribute__((visibility("default"))) int ProbeReleaseCameras() {
  const bool stopped = KxStopStreaming(*camera) == 0;
  const bool closed = KxClose(*camera) == 0;
  camera->reset();
  const bool released = KcReleaseKyveroCamDevice(olderCamera) == 0;
  olderCamera = nullptr;
  return stopped && closed && released ? 0 : Fail("releasing the cameras");
}

}  // extern "C"
