// A camera's control object: the standard UVC controls and the maker's
// extension-unit commands of one device.
#pragma once

#include "core/control/extension_unit_command.h"
#include "core/discovery/kx_device_info.h"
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

 protected:
  KxDeviceInfo deviceInfo_;
};
