// Exported opening, formats and frame reads: KxCamera's own operations.
#include <memory>
#include <vector>

#include "api/kx_api_checks.h"
#include "kyvero_sdk.h"

// Only KxOpen and KxClose go through WithCameraNotUpdating; the other calls go through WithCamera
// and work on any KxCamera, not only the maker's.
int KxOpen(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCameraNotUpdating(KX_FUNCTION_NAME, camera, [](KxCamera& c) { return c.Open(); });
}

int KxClose(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCameraNotUpdating(KX_FUNCTION_NAME, camera, [](KxCamera& c) { return c.Close(); });
}

// A camera that does not override these gets the base KxCamera results: -1 for the format list,
// the format setting and streaming, and -3 for the image reads.
int KxGetFormatList(std::shared_ptr<KxCamera> camera, std::vector<KxFormat>& formats) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [&](KxCamera& c) { return c.GetFormatList(formats); });
}

int KxSetFormat(std::shared_ptr<KxCamera> camera, KxFormat format) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [&](KxCamera& c) { return c.SetFormat(format); });
}

int KxStartStreaming(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [](KxCamera& c) { return c.StartStreaming(); });
}

int KxStopStreaming(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [](KxCamera& c) { return c.StopStreaming(); });
}

// The camera's int result is cast to KX_CAPTURE_RESULT. KX_CAPTURE_DEVICE_INVALID goes to
// WithCamera as a fourth argument that the int-returning calls leave out.
KX_CAPTURE_RESULT KxGetImage(std::shared_ptr<KxCamera> camera, uint8_t* buffer, int* size, uint16_t timeoutMs) {
  return static_cast<KX_CAPTURE_RESULT>(kxapi::WithCamera(
      KX_FUNCTION_NAME, camera, [&](KxCamera& c) { return c.GetImage(buffer, size, timeoutMs); }, KX_CAPTURE_DEVICE_INVALID));
}

// Writes a descriptor instead of filling a buffer; KxReleaseImageFd takes a descriptor of the same
// int type back.
KX_CAPTURE_RESULT KxGetImageFd(std::shared_ptr<KxCamera> camera, int* descriptor, uint16_t timeoutMs) {
  return static_cast<KX_CAPTURE_RESULT>(kxapi::WithCamera(
      KX_FUNCTION_NAME, camera, [&](KxCamera& c) { return c.GetImageFd(descriptor, timeoutMs); }, KX_CAPTURE_DEVICE_INVALID));
}

int KxReleaseImageFd(std::shared_ptr<KxCamera> camera, int descriptor) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [&](KxCamera& c) { return c.ReleaseImageFd(descriptor); });
}
