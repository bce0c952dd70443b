#include "api/kx_api_checks.h"

#include "core/logging/sdk_logger.h"

namespace kxapi {

// The interface's own messages name the exported function, not the source line.

void LogInvalidCamera(std::string_view function) noexcept {
  try {
    SdkLogger()->error("{}: Invalid Camera Pointer", function);
  } catch (...) {
  }
}

void LogUnsupported(const KxCamera& camera, std::string_view function) noexcept {
  try {
    SdkLogger()->error("{}: Cannot Support this Function: {}", camera.GetDeviceInfo().deviceName, function);
  } catch (...) {
  }
}

void LogException(std::string_view function, const char* what) noexcept {
  try {
    SdkLogger()->error("{}: Exception: {}", function, what);
  } catch (...) {
  }
}

}  // namespace kxapi
