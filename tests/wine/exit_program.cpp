// A Windows program of someone else's that uses KyveroSDK.dll through its
// import library: the greeting, a log file in a folder given as a Windows path,
// the configuration file beside the executable, discovery without cameras and
// the codes of a few functions for an empty handle. It then ends the way its
// first argument says ("return" from main or "exit"); the process must end at
// once, with its log lines in the file.
//
//   kyvero_windows_exit_program return|exit <log folder>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kyvero_sdk.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s return|exit <log folder>\n", argv[0]);
    return 2;
  }
  const std::string how = argv[1];
  const std::string folder = argv[2];

  HelloKyveroSDK();
  Expect(KxSetLogFile(folder) == 0, "KxSetLogFile takes the Windows path");
  // Debug lines show which configuration file was read.
  KxSetLogLevel(KX_LOG_DEBUG);
  HelloKyveroSDK();

  std::vector<std::string> names{"left over"};
  Expect(KxDiscoverCameraDevices(names) == 0 && names.empty(), "no cameras under Wine");
  std::shared_ptr<KxCamera> camera = KxInitialCameraDevice(0);
  Expect(!camera, "KxInitialCameraDevice(0) gives an empty handle");

  Expect(KxOpen(camera) == -1, "KxOpen of an empty handle gives -1");
  uint8_t buffer[16] = {};
  int size = 0;
  Expect(KxGetImage(camera, buffer, &size, 10) == KX_CAPTURE_DEVICE_INVALID, "KxGetImage of an empty handle gives -3");
  std::string name = "kept";
  Expect(KxGetDeviceName(camera, name) == -1 && name == "kept", "KxGetDeviceName of an empty handle gives -1");
  Expect(KxIsKyveroCamera(camera) == -1, "KxIsKyveroCamera of an empty handle gives -1");
  // long is 32 bits here: the widest value the interface can carry.
  Expect(KxSetUVCImageProcessing(camera, KX_UVC_BRIGHTNESS, std::numeric_limits<long>::max(), 0) == -1,
         "KxSetUVCImageProcessing of an empty handle gives -1");

  const std::string log = ReadText(folder + "\\kylog.log");
  Expect(log.find("Hello KyveroSDK!") != std::string::npos, "the greeting is in the log file");
  Expect(log.find("Success to get the Config Map") != std::string::npos, "the configuration file was read");
  Expect(log.find("Config file not found") == std::string::npos, "no configuration-file error");
  Expect(log.find("Device index out of range: 0, size: 0") != std::string::npos, "the empty-handle line is logged");

  std::printf("exit program: %d failure(s), leaving by %s\n", failures, how.c_str());
  std::fflush(stdout);
  if (how == "exit") std::exit(failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
