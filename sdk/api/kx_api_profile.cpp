// Exported camera-held profile and profile-document functions.
#include <memory>
#include <string>
#include <utility>

#include "api/kx_api_checks.h"
#include "kyvero_sdk.h"

namespace {

// The camera's profile-document operations. A camera class that does not
// carry a profile document yet answers -1, as every operation does whose
// service is missing.
template <typename Camera>
int LoadProfileDocument(Camera& maker, std::string json) {
  if constexpr (requires { maker.LoadProfileConfig(std::move(json)); }) {
    return maker.LoadProfileConfig(std::move(json));
  } else {
    return -1;
  }
}

template <typename Camera>
int ActivateProfileDocumentStreaming(Camera& maker) {
  if constexpr (requires { maker.ActivateProfileStreaming(); }) {
    return maker.ActivateProfileStreaming();
  } else {
    return -1;
  }
}

template <typename Camera>
int ActivateProfileDocumentImageProcessing(Camera& maker) {
  if constexpr (requires { maker.ActivateProfileImageProcessing(); }) {
    return maker.ActivateProfileImageProcessing();
  } else {
    return -1;
  }
}

}  // namespace

int KxGetOSPProfileConfig(std::shared_ptr<KxCamera> camera, std::string& json) {
  return kxapi::WithMakerCamera(__func__, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetOSPProfileConfig(json); });
}

int KxGetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG& flag) {
  return kxapi::WithMakerCamera(__func__, camera, [&](KxKyveroCamera& maker) { return maker.GetOSPProfileFlag(flag); });
}

int KxSetOSPProfileFlag(std::shared_ptr<KxCamera> camera, KX_OSP_PROFILE_FLAG flag) {
  return kxapi::WithMakerCamera(__func__, camera, [&](KxKyveroCamera& maker) { return maker.SetOSPProfileFlag(flag); });
}

int KxResetOSPProfileConfig(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithCamera(__func__, camera, [&](KxCamera&) {
    int result = KxSetISPImageProcessingDefault(camera);
    if (result < 0) return result;
    // The defaults just written become the camera-held profile.
    return KxSetOSPProfileFlag(camera, KX_OSP_PROFILE_SAVE);
  });
}

int KxLoadProfileConfig(std::shared_ptr<KxCamera> camera, std::string json) {
  return kxapi::WithMakerCamera(__func__, camera,
                                [&](KxKyveroCamera& maker) { return LoadProfileDocument(maker, std::move(json)); });
}

int KxActivateProfileStreaming(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(__func__, camera,
                                [](KxKyveroCamera& maker) { return ActivateProfileDocumentStreaming(maker); });
}

int KxActivateProfileImageProcessing(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(__func__, camera,
                                [](KxKyveroCamera& maker) { return ActivateProfileDocumentImageProcessing(maker); });
}
