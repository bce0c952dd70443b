// The frames every exported function follows: no exception leaves the
// interface, and the three checks of a camera handle with their fixed
// messages. Each helper borrows the caller's handle; a typed camera is a
// second handle sharing ownership, dropped before the helper returns.
#pragma once

#include <exception>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/camera/kx_camera.h"
#include "core/discovery/kx_device_info.h"
#include "core/logging/sdk_logger.h"
#include "core/camera/kx_generic_camera.h"
#include "core/camera/kx_kyvero_camera.h"
#include "core/camera/kx_kyvero_uvc_camera.h"
#include "kx_enums.h"

namespace kxapi {

// "{function}: Invalid Camera Pointer" at error level.
void LogInvalidCamera(std::string_view function) noexcept;
// "{device name}: Cannot Support this Function: {function}" at error level.
void LogUnsupported(const KxCamera& camera, std::string_view function) noexcept;
void LogException(std::string_view function, const char* what) noexcept;

// Runs the body; anything it throws becomes `failure`.
template <typename Result, typename Body>
Result Guarded(std::string_view function, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogException(function, e.what());
  } catch (...) {
    LogException(function, "unknown exception");
  }
  return failure;
}

// Handle check: an empty handle logs and gives `invalid`; otherwise the
// operation's result.
template <typename Operation>
int WithCamera(std::string_view function, const std::shared_ptr<KxCamera>& camera, Operation&& operation,
               int invalid = -1) noexcept {
  return Guarded(function, -1, [&]() -> int {
    if (!camera) {
      LogInvalidCamera(function);
      return invalid;
    }
    return operation(*camera);
  });
}

// Type check against Camera or a class derived from it. The UVC image
// functions (Camera = KxGenericCamera) also need a UVC device record.
template <typename Camera, typename Operation>
int WithCameraAs(std::string_view function, const std::shared_ptr<KxCamera>& camera, Operation&& operation) noexcept {
  return Guarded(function, -1, [&]() -> int {
    if (!camera) {
      LogInvalidCamera(function);
      return -1;
    }
    std::shared_ptr<Camera> typed = std::dynamic_pointer_cast<Camera>(camera);
    bool supported = typed != nullptr;
    if constexpr (std::is_same_v<Camera, KxGenericCamera>) {
      supported = supported && camera->GetDeviceInfo().interfaceType == KX_CAMERA_INTERFACE_UVC;
    }
    if (!supported) {
      LogUnsupported(*camera, function);
      return -1;
    }
    // A sensor update running on the camera answers every other call of its
    // maker operations at once; none waits for the update or meets it.
    if constexpr (std::is_base_of_v<KxKyveroCamera, Camera>) {
      if (typed->RefusedDuringSensorUpdate(function)) return -1;
    }
    return operation(*typed);
  });
}

// KxCamera's own operations that would take the device from under a sensor
// update (open, close): refused while one runs on a maker's camera.
template <typename Operation>
int WithCameraNotUpdating(std::string_view function, const std::shared_ptr<KxCamera>& camera,
                          Operation&& operation) noexcept {
  return WithCamera(function, camera, [&](KxCamera& c) -> int {
    const auto* maker = dynamic_cast<const KxKyveroCamera*>(&c);
    if (maker != nullptr && maker->RefusedDuringSensorUpdate(function)) return -1;
    return operation(c);
  });
}

// The maker's camera operations.
template <typename Operation>
int WithMakerCamera(std::string_view function, const std::shared_ptr<KxCamera>& camera,
                    Operation&& operation) noexcept {
  return WithCameraAs<KxKyveroCamera>(function, camera, std::forward<Operation>(operation));
}

// Operations of the maker's USB controller.
template <typename Operation>
int WithMakerUVCCamera(std::string_view function, const std::shared_ptr<KxCamera>& camera,
                       Operation&& operation) noexcept {
  return WithCameraAs<KxKyveroUVCCamera>(function, camera, std::forward<Operation>(operation));
}

// UVC image processing, hardware id and link speed of any UVC camera.
template <typename Operation>
int WithUVCCamera(std::string_view function, const std::shared_ptr<KxCamera>& camera, Operation&& operation) noexcept {
  return WithCameraAs<KxGenericCamera>(function, camera, std::forward<Operation>(operation));
}

// Device-information check: an empty handle gives -1 without a log line;
// otherwise the record is read and the result is 0.
template <typename Read>
int WithDeviceInfo(std::string_view function, const std::shared_ptr<KxCamera>& camera, Read&& read) noexcept {
  return Guarded(function, -1, [&]() -> int {
    if (!camera) return -1;
    read(camera->GetDeviceInfo());
    return 0;
  });
}

}  // namespace kxapi
