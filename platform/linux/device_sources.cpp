// Stand-in for the enumeration of video-capture device sources: one
// activation object per plugged simulated camera, in plug order.
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "linux/com_object.h"
#include "linux/forwarded_attributes.h"
#include "linux/simulated_media_source.h"
#include "platform/media_foundation.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"

namespace {

// The conversion takes two passes: the first call measures the UTF-16 length and the second
// converts, and a failed or empty conversion gives an empty string.
std::wstring Widen(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Hands out one media source of the camera until it is shut down or detached.
class SimulatedActivate final : public platform_linux::ComObject<platform_linux::ForwardedAttributes<IMFActivate>> {
 public:
  // Every activation is marked as video capture; the name and link attributes are set only when
  // configured.
  explicit SimulatedActivate(std::shared_ptr<kysim::CameraDevice> camera) : camera_(std::move(camera)) {
    const kysim::CameraConfig& config = camera_->Config();
    Store()->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    // A device without a name or link has no such attribute.
    if (!config.friendlyName.empty()) {
      Store()->SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, Widen(config.friendlyName).c_str());
    }
    if (!config.symbolicLink.empty()) {
      Store()->SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, Widen(config.symbolicLink).c_str());
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    IMFActivate* self = this;
    // All three ids answer the same pointer, since IMFActivate derives from IMFAttributes and that
    // from IUnknown.
    return AnswerInterface(riid, object, {{IID_IUnknown, self}, {IID_IMFAttributes, self}, {IID_IMFActivate, self}});
  }

  HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The lock makes concurrent activations share one source instead of each building its own.
    std::lock_guard lock(mutex_);
    // The source is made once and cached, so later calls return the same object until
    // ShutdownObject or DetachObject clears it.
    if (source_ == nullptr) {
      // The wait is given the camera's connection state as its condition. ActivationResult is read
      // only after the wait returns, and a failure from it goes back to the caller without a
      // source being made.
      camera_->Stream().WaitWhileActivationHeld([this] { return camera_->Connected(); });
      HRESULT hr = camera_->Stream().ActivationResult();
      if (FAILED(hr)) return hr;
      hr = kysim::CreateSimulatedMediaSource(camera_, &source_);
      if (FAILED(hr)) return hr;
      // An activation is counted only after a source was made, so failed attempts and repeat calls
      // on a cached source are not counted.
      camera_->Stream().CountActivation();
    }
    // The caller gets its own reference through QueryInterface, while the reference held in
    // source_ stays with this object.
    return source_->QueryInterface(riid, object);
  }

  HRESULT STDMETHODCALLTYPE ShutdownObject() override {
    std::lock_guard lock(mutex_);
    if (source_ != nullptr) {
      // The source is shut down for all its holders before this object's reference is dropped, and
      // a later ActivateObject builds a new one.
      source_->Shutdown();
      source_->Release();
      source_ = nullptr;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DetachObject() override {
    std::lock_guard lock(mutex_);
    // Unlike ShutdownObject, this does not shut the source down, so callers still holding it keep
    // a working source; only this object's reference goes.
    if (source_ != nullptr) {
      source_->Release();
      source_ = nullptr;
    }
    return S_OK;
  }

 private:
  ~SimulatedActivate() {
    // Drops the cached source's reference when the last Release deletes this object without a
    // shutdown or detach.
    if (source_ != nullptr) source_->Release();
  }

  std::shared_ptr<kysim::CameraDevice> camera_;
  std::mutex mutex_;
  IMFMediaSource* source_ = nullptr;
};

}  // namespace

HRESULT MFEnumDeviceSources(IMFAttributes* attributes, IMFActivate*** sources, UINT32* count) {
  if (attributes == nullptr || sources == nullptr || count == nullptr) return E_POINTER;
  *sources = nullptr;
  *count = 0;
  GUID sourceType{};
  // A query without a source type is an invalid argument, while a type other than video capture
  // succeeds with no entries.
  if (FAILED(attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &sourceType))) return E_INVALIDARG;
  // Only video-capture devices are simulated.
  if (sourceType != MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID) return S_OK;

  auto cameras = kysim::SimulatedSystem::Instance().Cameras();
  if (cameras.empty()) return S_OK;
  // The array comes from CoTaskMemAlloc, so the caller releases each entry and then frees the
  // array with CoTaskMemFree.
  auto* array = static_cast<IMFActivate**>(CoTaskMemAlloc(cameras.size() * sizeof(IMFActivate*)));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < cameras.size(); ++i) {
    array[i] = new (std::nothrow) SimulatedActivate(cameras[i]);
    // With three cameras and the third allocation failing, the first two are released and the
    // array freed, and the outputs stay null and 0.
    if (array[i] == nullptr) {
      for (size_t k = 0; k < i; ++k) array[k]->Release();
      CoTaskMemFree(array);
      return E_OUTOFMEMORY;
    }
  }
  *sources = array;
  *count = static_cast<UINT32>(cameras.size());
  return S_OK;
}
