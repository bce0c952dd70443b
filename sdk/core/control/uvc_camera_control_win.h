// The UVC control object over the platform's media source: standard controls
// through IAMVideoProcAmp / IAMCameraControl, vendor commands as Kernel
// Streaming property requests on the extension unit's topology node.
#pragma once

#include <mutex>

#include "core/control/camera_control.h"
#include "platform/media_foundation.h"

class UVCCameraControlWin : public CameraControl {
 public:
  explicit UVCCameraControlWin(const KxDeviceInfo& deviceInfo);
  ~UVCCameraControlWin() override;

  // Keeps a reference to the new source and releases the previous one. Takes no
  // lock: the streamer calls it before the control is shared, or while it holds
  // GetMutex() during a stop.
  void SetVideoSource(IMFMediaSource* source);
  // Serialises every request of this control; the streamer's stop holds it too.
  std::mutex& GetMutex() { return mutex_; }

  int SetExtensionUnit(const ExtensionUnitCommand& command) override;
  int GetExtensionUnit(const ExtensionUnitCommand& command) override;
  HRESULT GetProcAmpProperty(long property, long* value, long* flags) override;
  HRESULT GetCameraControlProperty(long property, long* value, long* flags) override;
  HRESULT SetCameraControlProperty(long property, long value, long flags) override;
  HRESULT SetProcAmpProperty(long property, long value, long flags) override;
  HRESULT GetCameraControlRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                                long* capsFlags) override;
  HRESULT GetProcAmpRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                          long* capsFlags) override;

  // One node property request: property set, id = selector, flags, node id.
  HRESULT SetGetExtensionUnit(REFGUID propertySet, ULONG nodeId, ULONG selector, ULONG flags, void* data, ULONG length,
                              ULONG* bytesReturned);

 private:
  template <typename Interface, typename Call>
  HRESULT WithInterface(REFIID iid, Call call);
  int SendCommand(const ExtensionUnitCommand& command, ULONG flags);

  IMFMediaSource* videoSource_ = nullptr;
  std::mutex mutex_;
};
