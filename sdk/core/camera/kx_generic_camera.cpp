/*
 * Drives a UVC camera through the platform's DirectShow-style controls. Construction walks the USB
 * host controllers to record this device's link speed, and GetUSBDeviceSpeed reports it later.
 * Each streaming call fetches the streamer afresh and forwards to it, failing when there is none.
 * The standard image controls map a KX_UVC_IMAGE_PROPERTIES id to a property and send ids above 9
 * to the camera-control interface and the rest to the proc-amp interface. Descriptor-based image
 * access is not offered.
 */
#include "core/camera/kx_generic_camera.h"

#include <exception>
#include <memory>

#include "core/logging/sdk_logger.h"
#include "core/discovery/usb_view.h"
#include "core/control/uvc_property_map.h"
#include "kx_enums.h"
#include "platform/dshow_controls.h"

namespace {
// Ids 0 to 9 are video-processing controls, the others camera controls.
bool IsCameraControlId(int id) { return id > 9; }
}  // namespace

// The speed lookup's result is ignored here; a failed lookup leaves usbSpeed_ at its unknown
// value, so GetUSBDeviceSpeed later answers -1.
KxGenericCamera::KxGenericCamera(const KxDeviceInfo& deviceInfo) : KxCamera(deviceInfo) { InitUSBDeviceSpeed(); }

int KxGenericCamera::InitUSBDeviceSpeed() {
  // A non-UVC device, or one with a zero VID or PID, cannot be located in the USB tree, so
  // usbSpeed_ is left untouched.
  if (deviceInfo_.interfaceType != KX_CAMERA_INTERFACE_UVC || deviceInfo_.vid == 0 || deviceInfo_.pid == 0) return -1;
  USBView view;
  view.VID = deviceInfo_.vid;
  view.PID = deviceInfo_.pid;
  view.speed = 0;
  // The port of this device, not the last one of its model: twins may sit on ports of different speeds.
  view.SelectDeviceByLink(view.VID, view.PID, deviceInfo_.devicePath);
  view.EnumerateHostControllers();
  // Only a speed that came with text and lies between low and super speed is kept; anything else
  // leaves the unknown value in place.
  if (!view.speedText.empty() && view.speed >= KX_USB_LOW_SPEED && view.speed <= KX_USB_SUPER_SPEED) {
    usbSpeed_ = view.speed;
  }
  // Returns 0 even when no speed was found, so success here does not mean usbSpeed_ was set.
  return 0;
}

int KxGenericCamera::GetUSBDeviceSpeed(int& speed) {
  if (deviceInfo_.interfaceType != KX_CAMERA_INTERFACE_UVC || usbSpeed_ == KX_USB_UNKNOWN_SPEED) return -1;
  speed = usbSpeed_;
  return 0;
}

int KxGenericCamera::GetFormatList(std::vector<KxFormat>& formats) {
  // The local shared_ptr keeps the streamer alive for the whole call, even if the camera drops it
  // meanwhile.
  std::shared_ptr<CameraStreamer> streamer = Streamer();
  if (streamer == nullptr) return -1;
  try {
    // A failed enumeration may leave part of the list; it still counts as failed.
    return streamer->GetFormatList(formats) == 0 ? 0 : -1;
  } catch (const std::exception&) {
    // Exceptions from the streamer are turned into the plain -1 failure code.
    return -1;
  }
}

int KxGenericCamera::GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) {
  std::shared_ptr<CameraStreamer> streamer = Streamer();
  if (streamer == nullptr) return KX_CAPTURE_DEVICE_INVALID;
  return streamer->GetImage(buffer, size, timeoutMs);
}

// No descriptor-based capture exists for this camera, so both descriptor calls always fail.
int KxGenericCamera::GetImageFd(int* /*descriptor*/, uint16_t /*timeoutMs*/) { return KX_CAPTURE_DEVICE_INVALID; }

int KxGenericCamera::ReleaseImageFd(int /*descriptor*/) { return -1; }

int KxGenericCamera::SetFormat(KxFormat format) {
  std::shared_ptr<CameraStreamer> streamer = Streamer();
  if (streamer == nullptr) return -1;
  return streamer->SetFormat(format);
}

int KxGenericCamera::StartStreaming() {
  std::shared_ptr<CameraStreamer> streamer = Streamer();
  if (streamer == nullptr) return -1;
  return streamer->StartStreaming();
}

int KxGenericCamera::StopStreaming() {
  std::shared_ptr<CameraStreamer> streamer = Streamer();
  if (streamer == nullptr) return -1;
  return streamer->StopStreaming();
}

int KxGenericCamera::GetUVCImageProcessing(int id, int& value, int& flag) {
  // The outputs are reset first, so every failure leaves value 0 and flag -1; the debug line logs
  // these reset values, not anything read.
  value = 0;
  flag = -1;
  HRESULT hr = E_FAIL;
  long reported = 0;
  long flags = 0;
  if (std::shared_ptr<CameraControl> control = Control(); control != nullptr) {
    // For example, id 10 goes to GetCameraControlProperty and id 9 to GetProcAmpProperty.
    long property = MapUVCPropertyId(id);
    hr = IsCameraControlId(id) ? control->GetCameraControlProperty(property, &reported, &flags)
                               : control->GetProcAmpProperty(property, &reported, &flags);
  }
  if (FAILED(hr)) {
    KX_DEBUG("GetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", id, value, flag);
    return -1;
  }
  value = static_cast<int>(reported);
  // Only bit 0 of the reported flags is kept; it is the Auto bit of both DirectShow flag sets, so
  // 1 means automatic.
  flag = static_cast<int>(flags & 1);
  return 0;
}

int KxGenericCamera::GetUVCImageProcessingRange(int id, int& minimum, int& maximum, int& step, int& defaultValue) {
  HRESULT hr = E_FAIL;
  if (std::shared_ptr<CameraControl> control = Control(); control != nullptr) {
    long property = MapUVCPropertyId(id);
    // The locals start from the caller's values, and the outputs below are written back whether or
    // not the range call succeeded.
    long lMin = minimum, lMax = maximum, lStep = step, lDefault = defaultValue, caps = 0;
    hr = IsCameraControlId(id) ? control->GetCameraControlRange(property, &lMin, &lMax, &lStep, &lDefault, &caps)
                               : control->GetProcAmpRange(property, &lMin, &lMax, &lStep, &lDefault, &caps);
    minimum = static_cast<int>(lMin);
    maximum = static_cast<int>(lMax);
    step = static_cast<int>(lStep);
    defaultValue = static_cast<int>(lDefault);
  }
  if (FAILED(hr)) {
    KX_DEBUG("GetUVCImageProcessingRange failed: PropID: {}, Min: {}, Max: {}, Step: {}, Def: {}", id, minimum, maximum,
             step, defaultValue);
    return -1;
  }
  return 0;
}

int KxGenericCamera::SetUVCImageProcessing(int id, int value, int flag) {
  HRESULT hr = E_FAIL;
  if (std::shared_ptr<CameraControl> control = Control(); control != nullptr) {
    long property = MapUVCPropertyId(id);
    if (IsCameraControlId(id)) {
      hr = control->SetCameraControlProperty(property, value,
                                             flag != 0 ? CameraControl_Flags_Auto : CameraControl_Flags_Manual);
    } else {
      hr = control->SetProcAmpProperty(property, value,
                                       flag != 0 ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual);
    }
  }
  // Without a control object hr stays E_FAIL, so a closed camera also answers -1.
  if (FAILED(hr)) {
    KX_DEBUG("SetUVCImageProcessing failed: PropID: {}, Value: {}, Flag: {}", id, value, flag);
    return -1;
  }
  return 0;
}
