// Exported camera-held profile and profile-document functions.
#include <memory>
#include <string>

#include "api/kx_api_checks.h"
#include "kyvero_sdk.h"

int KxGetOSPProfileConfig(std::shared_ptr<KxCamera> camera, std::string& json) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetOSPProfileConfig(json); });
}

int KxGetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG& flag) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.GetOSPProfileFlag(flag); });
}

int KxSetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG flag) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) { return maker.SetOSPProfileFlag(flag); });
}

int KxResetOSPProfileConfig(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [&](KxCamera&) {
    int result = KxSetISPImageProcessingDefault(camera);
    if (result < 0) return result;
    // The defaults just written become the camera-held profile.
    return KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE);
  });
}

// The camera's profile document comes with its own service; until then the
// three document functions pass the type check and answer -1.
int KxLoadProfileConfig(std::shared_ptr<KxCamera> camera, [[maybe_unused]] std::string json) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera&) { return -1; });
}

int KxActivateProfileStreaming(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera&) { return -1; });
}

int KxActivateProfileImageProcessing(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera&) { return -1; });
}
