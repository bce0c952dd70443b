// A camera's control object: the standard UVC controls and the maker's
// extension-unit commands of one device.
#pragma once

#include <atomic>

#include "core/control/extension_unit_command.h"
#include "core/discovery/kx_device_info.h"
#include "core/util/device_gone.h"
#include "platform/com.h"

class CameraControl {
 public:
  explicit CameraControl(const KxDeviceInfo& deviceInfo) : deviceInfo_(deviceInfo) {}
  virtual ~CameraControl() = default;
  CameraControl(const CameraControl&) = delete;
  CameraControl& operator=(const CameraControl&) = delete;

  // 0, or -1 when the request code is not SET_CUR (GET_CUR) or the camera refused it.
  virtual int SetExtensionUnit(const ExtensionUnitCommand& command) = 0;
  virtual int GetExtensionUnit(const ExtensionUnitCommand& command) = 0;
  // Standard controls; property ids and flags are the platform's.
  virtual HRESULT GetProcAmpProperty(long property, long* value, long* flags) = 0;
  virtual HRESULT GetCameraControlProperty(long property, long* value, long* flags) = 0;
  virtual HRESULT SetCameraControlProperty(long property, long value, long flags) = 0;
  virtual HRESULT SetProcAmpProperty(long property, long value, long flags) = 0;
  virtual HRESULT GetCameraControlRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                                        long* capsFlags) = 0;
  virtual HRESULT GetProcAmpRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                                  long* capsFlags) = 0;

  const KxDeviceInfo& GetDeviceInfo() const { return deviceInfo_; }

  // Whether the device has left: a request to it, or an activation of it,
  // answered so. A refused request alone says nothing about the device.
  bool DeviceGone() const { return deviceGone_; }
  // Keeps a result that says the device has left; returns the result.
  HRESULT NoteResult(HRESULT hr) {
    if (IsDeviceGone(hr)) deviceGone_ = true;
    return hr;
  }

 protected:
  KxDeviceInfo deviceInfo_;
  // Kept until the control is given a source of a new activation.
  std::atomic<bool> deviceGone_{false};
};
