// The stand-in's media source of one simulated camera: the COM object that
// Media Foundation would give for a video-capture device, with the camera's
// control interfaces (IAMVideoProcAmp, IAMCameraControl) and its Kernel
// Streaming topology (IKsTopologyInfo, IKsControl) over a kysim::CameraDevice.
#pragma once

#include <atomic>
#include <memory>

#include "linux/com_object.h"
#include "platform/dshow_controls.h"
#include "platform/export.h"
#include "platform/kernel_streaming.h"
#include "platform/media_foundation.h"
#include "simulator/camera_device.h"

namespace kysim {
// A new media source for the camera, with one reference for the caller.
KYVERO_EXPORT HRESULT CreateSimulatedMediaSource(const std::shared_ptr<CameraDevice>& camera, IMFMediaSource** source);
}  // namespace kysim

// IAMVideoProcAmp and IAMCameraControl share their method names; this base
// answers each interface's methods with the UVC unit the interface reaches.
template <typename Interface, kysim::UvcUnit Unit>
class SimulatedControlInterface : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE GetRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                                     long* capsFlags) final {
    return ControlGetRange(Unit, property, minimum, maximum, step, defaultValue, capsFlags);
  }
  HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) final {
    return ControlSet(Unit, property, value, flags);
  }
  HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) final {
    return ControlGet(Unit, property, value, flags);
  }

 protected:
  ~SimulatedControlInterface() = default;
  virtual HRESULT ControlGetRange(kysim::UvcUnit unit, long property, long* minimum, long* maximum, long* step,
                                  long* defaultValue, long* capsFlags) = 0;
  virtual HRESULT ControlSet(kysim::UvcUnit unit, long property, long value, long flags) = 0;
  virtual HRESULT ControlGet(kysim::UvcUnit unit, long property, long* value, long* flags) = 0;
};

class KYVERO_EXPORT SimulatedMediaSource
    : public platform_linux::ComObject<IMFMediaSource,
                                       SimulatedControlInterface<IAMVideoProcAmp, kysim::UvcUnit::ProcessingUnit>,
                                       SimulatedControlInterface<IAMCameraControl, kysim::UvcUnit::CameraTerminal>,
                                       IKsTopologyInfo, IKsControl> {
 public:
  explicit SimulatedMediaSource(std::shared_ptr<kysim::CameraDevice> camera);

  const std::shared_ptr<kysim::CameraDevice>& Camera() const { return camera_; }
  // After Shutdown the source answers nothing; the source reader checks it.
  bool IsShutDown() const { return shutDown_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  // IMFMediaSource
  HRESULT STDMETHODCALLTYPE Shutdown() override;

  // IAMVideoProcAmp (the processing unit) and IAMCameraControl (the camera terminal)
  HRESULT ControlGetRange(kysim::UvcUnit unit, long property, long* minimum, long* maximum, long* step,
                          long* defaultValue, long* capsFlags) override;
  HRESULT ControlSet(kysim::UvcUnit unit, long property, long value, long flags) override;
  HRESULT ControlGet(kysim::UvcUnit unit, long property, long* value, long* flags) override;

  // IKsTopologyInfo: node 0 camera terminal, 1 processing unit, 2 the extension unit when there is one.
  HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE get_Category(DWORD index, GUID* category) override;
  HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD index, KSTOPOLOGY_CONNECTION* connection) override;
  HRESULT STDMETHODCALLTYPE get_NodeName(DWORD node, WCHAR* name, DWORD bufferSize, DWORD* nameLength) override;
  HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID* type) override;
  HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID iid, void** object) override;

  // IKsControl
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                       ULONG* bytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength,
                                     ULONG* bytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                                    ULONG* bytesReturned) override;

 protected:
  virtual ~SimulatedMediaSource();

 private:
  // S_OK when the source may reach the device.
  HRESULT CheckUsable() const;
  DWORD NodeCount() const;

  std::atomic<bool> shutDown_{false};
  std::shared_ptr<kysim::CameraDevice> camera_;
};
