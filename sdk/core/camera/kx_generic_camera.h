// The camera for any UVC device: streaming forwarded to its streamer, the
// standard UVC controls through its control object, its USB link speed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/camera/kx_camera.h"

class KxGenericCamera : public KxCamera {
 public:
  // Copies the record and looks up the link speed; the camera is not opened.
  explicit KxGenericCamera(const KxDeviceInfo& deviceInfo);

  int GetFormatList(std::vector<KxFormat>& formats) override;
  int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) override;
  int GetImageFd(int* descriptor, uint16_t timeoutMs) override;
  int ReleaseImageFd(int descriptor) override;
  int SetFormat(KxFormat format) override;
  int StartStreaming() override;
  int StopStreaming() override;

  // Walks the USB tree for the device's VID and PID and keeps its speed code.
  int InitUSBDeviceSpeed();
  // -1 unless the device is a UVC device whose speed (KX_USB_DEVICE_SPEED 0 to 3) was found.
  int GetUSBDeviceSpeed(int& speed);

  // Standard controls by KX_UVC_IMAGE_PROPERTIES id; flag 1 is automatic.
  int GetUVCImageProcessing(int id, int& value, int& flag);
  int GetUVCImageProcessingRange(int id, int& minimum, int& maximum, int& step, int& defaultValue);
  int SetUVCImageProcessing(int id, int value, int flag);

 protected:
  int usbSpeed_ = 5;  // KX_USB_UNKNOWN_SPEED until found
};
