// Exported ISP controls and counters of the maker's cameras.
#include <memory>

#include "api/kx_api_checks.h"
#include "kyvero_sdk.h"

// property goes to the camera as its int value. The camera writes value and flag through the
// references, which are passed on unchanged.
int KxGetISPImageProcessing(std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES property, int& value, int& flag) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) {
    return maker.GetISPImageProcessing(static_cast<int>(property), value, flag);
  });
}

// Reports the property's minimum, maximum, step and default through the four references, so that a
// caller can check a value before calling KxSetISPImageProcessing.
int KxGetISPImageProcessingRange(std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES property, int& minimum,
                                 int& maximum, int& step, int& defaultValue) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) {
    return maker.GetISPImageProcessingRange(static_cast<int>(property), minimum, maximum, step, defaultValue);
  });
}

// No range check is made here: value reaches the camera as given, whatever
// KxGetISPImageProcessingRange reported.
int KxSetISPImageProcessing(std::shared_ptr<KxCamera> camera, KX_ISP_IMAGE_PROPERTIES property, int value) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) {
    return maker.SetISPImageProcessing(static_cast<int>(property), value);
  });
}

// KxResetOSPProfileConfig calls this first and saves the result as the camera-held profile only
// when it is not negative.
int KxSetISPImageProcessingDefault(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [](KxKyveroCamera& maker) { return maker.SetISPImageProcessingDefault(); });
}

// Like every function in this file, this reaches only cameras that WithMakerCamera hands over as a
// KxKyveroCamera.
int KxGetCurrentGain(std::shared_ptr<KxCamera> camera, uint8_t& gain) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetCurrentGain(gain); });
}

int KxGetCurrentExposure(std::shared_ptr<KxCamera> camera, uint32_t& exposure) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetCurrentExposure(exposure); });
}

int KxGetMaxFPS(std::shared_ptr<KxCamera> camera, uint8_t& fps) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetMaxFPS(fps); });
}

// fps is one byte wide, so no rate above 255 can be asked for.
int KxSetMaxFPS(std::shared_ptr<KxCamera> camera, uint8_t fps) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.SetMaxFPS(fps); });
}

// The throughput value is 16 bits wide in both directions, from 0 to 65535.
int KxGetThroughPut(std::shared_ptr<KxCamera> camera, uint16_t& value) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetThroughPut(value); });
}

int KxSetThroughPut(std::shared_ptr<KxCamera> camera, uint16_t value) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.SetThroughPut(value); });
}

// The timestamp comes back as float seconds; KxResetTimestamp below takes no arguments.
int KxGetTimestamp(std::shared_ptr<KxCamera> camera, float& seconds) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetTimestamp(seconds); });
}

int KxResetTimestamp(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera& maker) { return maker.ResetTimestamp(); });
}

// The frame count is one byte wide, from 0 to 255.
int KxGetFrameCount(std::shared_ptr<KxCamera> camera, uint8_t& count) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetFrameCount(count); });
}

int KxResetFrameCount(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera& maker) { return maker.ResetFrameCount(); });
}
