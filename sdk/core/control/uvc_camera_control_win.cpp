/*
 * Implements the Windows camera control over one referenced Media Foundation source. Every request
 * holds `mutex_` and checks the source first. It then queries one interface (video ProcAmp, camera
 * control, or the extension unit's Kernel Streaming node), makes one call and releases the
 * interface. Each result that reached the device passes through `NoteResult`, so a reply saying
 * the device has left sets the gone mark, while a missing source returns E_FAIL and leaves the
 * mark as it was. `SetVideoSource` swaps the source and clears that mark.
 */
#include "core/control/uvc_camera_control_win.h"

#include "core/control/ks_node_property.h"

#include "core/logging/sdk_logger.h"
#include "core/util/safe_release.h"
#include "platform/dshow_controls.h"
#include "platform/kernel_streaming.h"

UVCCameraControlWin::UVCCameraControlWin(const KxDeviceInfo& deviceInfo) : CameraControl(deviceInfo) {}

// Drops the reference `SetVideoSource` took.
UVCCameraControlWin::~UVCCameraControlWin() { SafeRelease(videoSource_); }

// A null source releases the held one. Every later request then returns E_FAIL until a new source
// is set.
void UVCCameraControlWin::SetVideoSource(IMFMediaSource* source) {
  // Reference the new source first: it may be the one already held.
  if (source != nullptr) source->AddRef();
  SafeRelease(videoSource_);
  videoSource_ = source;
  // A source of a new activation: the device is there again.
  if (source != nullptr) deviceGone_ = false;
}

// Runs one call on an interface of the media source; the caller holds the mutex.
template <typename Interface, typename Call>
HRESULT UVCCameraControlWin::WithInterface(REFIID iid, Call call) {
  Interface* control = nullptr;
  HRESULT hr = videoSource_->QueryInterface(iid, reinterpret_cast<void**>(&control));
  // A failed query is noted as well, so a departed device is marked even before any call runs.
  if (FAILED(hr)) return NoteResult(hr);
  hr = call(control);
  // The reference from `QueryInterface` is released right after the one call, before the result is
  // noted.
  control->Release();
  return NoteResult(hr);
}

// All six standard-control methods share this shape: lock, check the source, then exactly one
// interface call through `WithInterface`.
HRESULT UVCCameraControlWin::GetProcAmpProperty(long property, long* value, long* flags) {
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }
  return WithInterface<IAMVideoProcAmp>(IID_IAMVideoProcAmp,
                                        [&](IAMVideoProcAmp* amp) { return amp->Get(property, value, flags); });
}

HRESULT UVCCameraControlWin::GetCameraControlProperty(long property, long* value, long* flags) {
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }
  return WithInterface<IAMCameraControl>(IID_IAMCameraControl,
                                         [&](IAMCameraControl* cam) { return cam->Get(property, value, flags); });
}

HRESULT UVCCameraControlWin::SetCameraControlProperty(long property, long value, long flags) {
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }
  return WithInterface<IAMCameraControl>(IID_IAMCameraControl,
                                         [&](IAMCameraControl* cam) { return cam->Set(property, value, flags); });
}

HRESULT UVCCameraControlWin::SetProcAmpProperty(long property, long value, long flags) {
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }
  return WithInterface<IAMVideoProcAmp>(IID_IAMVideoProcAmp,
                                        [&](IAMVideoProcAmp* amp) { return amp->Set(property, value, flags); });
}

HRESULT UVCCameraControlWin::GetCameraControlRange(long property, long* minimum, long* maximum, long* step,
                                                   long* defaultValue, long* capsFlags) {
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }
  return WithInterface<IAMCameraControl>(IID_IAMCameraControl, [&](IAMCameraControl* cam) {
    return cam->GetRange(property, minimum, maximum, step, defaultValue, capsFlags);
  });
}

HRESULT UVCCameraControlWin::GetProcAmpRange(long property, long* minimum, long* maximum, long* step,
                                             long* defaultValue, long* capsFlags) {
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }
  return WithInterface<IAMVideoProcAmp>(IID_IAMVideoProcAmp, [&](IAMVideoProcAmp* amp) {
    return amp->GetRange(property, minimum, maximum, step, defaultValue, capsFlags);
  });
}

int UVCCameraControlWin::SetExtensionUnit(const ExtensionUnitCommand& command) {
  // A mismatched request code is refused before anything reaches the device. `GetExtensionUnit`
  // mirrors this for `UVC_GET_CUR`.
  if (command.request != UVC_SET_CUR) return -1;
  return SendCommand(command, EXTENSION_UNIT_SET_FLAGS);
}

int UVCCameraControlWin::GetExtensionUnit(const ExtensionUnitCommand& command) {
  if (command.request != UVC_GET_CUR) return -1;
  return SendCommand(command, EXTENSION_UNIT_GET_FLAGS);
}

int UVCCameraControlWin::SendCommand(const ExtensionUnitCommand& command, ULONG flags) {
  // A null buffer is accepted only with length 0.
  if (command.data == nullptr && command.length > 0) {
    KX_ERROR("Extension unit data buffer is NULL, selector: {}, length: {}", command.selector, command.length);
    return -1;
  }
  ULONG bytesReturned = 0;
  HRESULT hr = SetGetExtensionUnit(EXTENSION_UNIT_PROPERTY_SET, command.unit, command.selector, flags, command.data,
                                   command.length, &bytesReturned);
  // Any result other than S_OK, including other success codes, becomes -1.
  if (hr != S_OK) return -1;
  // A short reply leaves request bytes or zeros where the data should be.
  if (command.request == UVC_GET_CUR && bytesReturned != command.length) {
    KX_ERROR("Extension unit reply too short, selector: {}, requested: {}, returned: {}", command.selector,
             command.length, bytesReturned);
    return -1;
  }
  return 0;
}

HRESULT UVCCameraControlWin::SetGetExtensionUnit(REFGUID propertySet, ULONG nodeId, ULONG selector, ULONG flags,
                                                 void* data, ULONG length, ULONG* bytesReturned) {
  // The source is read under the mutex: a stop replaces it while holding the mutex.
  std::lock_guard lock(mutex_);
  if (videoSource_ == nullptr) {
    KX_ERROR("VideoSource is NULL");
    return E_FAIL;
  }

  IKsTopologyInfo* topology = nullptr;
  IUnknown* node = nullptr;
  IKsControl* control = nullptr;
  // Each step runs only if the one before succeeded, so `hr` holds the first failure. The steps
  // are: topology, node instance, `IKsControl`, then the property request.
  HRESULT hr = videoSource_->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology));
  if (SUCCEEDED(hr)) {
    GUID nodeType = {};
    topology->get_NodeType(nodeId, &nodeType);
    hr = topology->CreateNodeInstance(nodeId, IID_IUnknown, reinterpret_cast<void**>(&node));
  }
  if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&control));
  if (SUCCEEDED(hr)) hr = SendKsNodeProperty(control, propertySet, nodeId, selector, flags, data, length, bytesReturned);
  // The releases run on every path, in reverse order of acquisition. Interfaces never obtained are
  // still nullptr here.
  SafeRelease(control);
  SafeRelease(node);
  SafeRelease(topology);
  // The chain's result is noted, so a departed device found at any step sets the gone mark.
  return NoteResult(hr);
}
