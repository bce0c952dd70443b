// Cameras of the SDK over plugged simulated devices, made as discovery makes
// them: the concrete class inside its shared handle, given the activation
// object of its enumeration position.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/discovery/kx_device_info.h"
#include "kx_enums.h"
#include "kx_format.h"
#include "platform/media_foundation.h"
#include "simulator/camera_device.h"
#include "simulator/camera_stream.h"
#include "simulator/frame_generator.h"
#include "simulator/simulated_system.h"

namespace kytest {

inline KxDeviceInfo DeviceInfoOf(const kysim::CameraDevice& device, int index) {
  const kysim::CameraConfig& config = device.Config();
  KxDeviceInfo info;
  info.index = index;
  info.interfaceType = KX_CAMERA_INTERFACE_UVC;
  switch (config.kind) {
    case kysim::CameraKind::ZTI: info.productType = KX_CAMERA_PRODUCT_ZTI; break;
    case kysim::CameraKind::ZTS: info.productType = KX_CAMERA_PRODUCT_ZTS; break;
    default: info.productType = KX_CAMERA_PRODUCT_GENERIC; break;
  }
  info.friendlyName = info.deviceName = config.friendlyName;
  info.devicePath = config.symbolicLink;
  char hardwareId[32];
  std::snprintf(hardwareId, sizeof hardwareId, "vid_%04x&pid_%04x", config.vid, config.pid);
  info.hardwareId = hardwareId;
  info.serialNumber = config.serialNumber;
  info.vid = config.vid;
  info.pid = config.pid;
  return info;
}

// The activation object at the enumeration position, with one reference for the caller.
inline IMFActivate* ActivateAt(int index) {
  IMFAttributes* attributes = nullptr;
  if (FAILED(MFCreateAttributes(&attributes, 1))) return nullptr;
  attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  IMFActivate** sources = nullptr;
  UINT32 count = 0;
  HRESULT hr = MFEnumDeviceSources(attributes, &sources, &count);
  attributes->Release();
  if (FAILED(hr)) return nullptr;
  IMFActivate* chosen = nullptr;
  for (UINT32 i = 0; i < count; ++i) {
    if (static_cast<int>(i) == index) {
      chosen = sources[i];
    } else {
      sources[i]->Release();
    }
  }
  CoTaskMemFree(sources);
  return chosen;
}

// The camera for the device plugged at `index`, not opened.
template <typename Camera>
std::shared_ptr<Camera> MakeCamera(int index) {
  auto devices = kysim::SimulatedSystem::Instance().Cameras();
  if (index < 0 || index >= static_cast<int>(devices.size())) return nullptr;
  auto camera = std::shared_ptr<Camera>(new Camera(DeviceInfoOf(*devices[index], index)));
  camera->SetActivateObject(ActivateAt(index));
  return camera;
}

// The symbolic link an activation object carries; empty when it has none.
inline std::string LinkOf(IMFActivate* activate) {
  WCHAR* wide = nullptr;
  UINT32 length = 0;
  if (activate == nullptr ||
      FAILED(activate->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, &wide, &length)))
    return {};
  std::string text(wide, wide + length);
  CoTaskMemFree(wide);
  return text;
}

// Releases held reads and waits until the one outstanding is answered with
// its frame, nobody waiting for it; false when no frame came within 2 s.
inline bool ReleaseHeldReadAndLetItLand(kysim::CameraStream& stream) {
  const uint64_t delivered = stream.FramesDelivered();
  stream.HoldReads(false);
  for (int i = 0; i < 2000 && stream.FramesDelivered() == delivered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return stream.FramesDelivered() == delivered + 1;
}

// A whole frame of an image format (1 YUY2, 2 UYVY, 3 NV12, 4 MJPG), as the
// public headers promise it: the most a read may write into the caller's buffer.
inline size_t WholeFrame(int format, uint16_t width, uint16_t height) {
  const size_t pixels = static_cast<size_t>(width) * height;
  switch (format) {
    case KX_IMAGE_FORMAT_YUY2:
    case KX_IMAGE_FORMAT_UYVY: return pixels * 2;
    case KX_IMAGE_FORMAT_NV12: return pixels * 3 / 2;
    default: return pixels * 3;
  }
}

// Whether a frame handed out is one the camera made in `type`: an
// uncompressed one of exactly its size, a JPEG one a whole JPEG image, and
// its frame number legible in that type's layout, which a frame of another
// format or byte order does not give.
inline ::testing::AssertionResult IsFrameOf(const std::vector<uint8_t>& frame, const kysim::NativeMediaType& type) {
  const size_t exact = kysim::UncompressedFrameSize(kysim::PixelFormatOf(type.subtype), type.width, type.height);
  if (frame.size() < 2 || (exact > 0 && frame.size() != exact)) {
    return ::testing::AssertionFailure() << "a frame of " << frame.size() << " bytes";
  }
  if (exact == 0 && (frame[0] != 0xFF || frame[1] != 0xD8 || frame.back() != 0xD9)) {
    return ::testing::AssertionFailure() << "not a JPEG image";
  }
  if (!kysim::ReadFrameNumber(frame, type).has_value()) {
    return ::testing::AssertionFailure() << "no frame number legible in this format";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kytest
