// Exported camera-held profile and profile-document functions.
#include <memory>
#include <string>
#include <utility>

#include "api/kx_api_checks.h"
#include "firmware/profile_config.h"
#include "kyvero_sdk.h"

// The camera writes the profile it holds into json.
int KxGetOSPProfileConfig(std::shared_ptr<KxCamera> camera, std::string& json) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetOSPProfileConfig(json); });
}

int KxGetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG& flag) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetOSPProfileFlag(flag); });
}

// KxResetOSPProfileConfig passes KX_OSP_PROFILE_SAVE here to keep the defaults it has just
// written.
int KxSetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG flag) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.SetOSPProfileFlag(flag); });
}

// Runs two steps in order, first writing the ISP defaults and then saving them. A negative result
// from the first step is returned before the save, so nothing is saved when the defaults were not
// written; a positive result still goes on to the save.
int KxResetOSPProfileConfig(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [&](KxCamera&) {
    int result = KxSetISPImageProcessingDefault(camera);
    if (result < 0) return result;
    // The defaults just written become the camera-held profile.
    return KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE);
  });
}

// json is moved into Load on what GetProfileConfig returns; the two Activate functions below call
// into what GetProfileConfig returns in the same way.
int KxLoadProfileConfig(std::shared_ptr<KxCamera> camera, std::string json) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetProfileConfig().Load(std::move(json)); });
}

int KxActivateProfileStreaming(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [](KxKyveroCamera& maker) { return maker.GetProfileConfig().ActivateStreaming(); });
}

int KxActivateProfileImageProcessing(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera& maker) {
    return maker.GetProfileConfig().ActivateImageProcessing();
  });
}
