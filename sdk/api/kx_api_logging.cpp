// The exported logging functions and the greeting.
#include <exception>
#include <string>

#include "api/kx_api_checks.h"
#include "core/logging/sdk_logger.h"
#include "kyvero_sdk.h"

namespace {

// Written to the log only by HelloKyveroSDK.
constexpr const char* kKyveroSDKVersion = "25.06.0.1";
// 5 * 1024 * 1024 = 5,242,880 bytes; this and kLogFileCount are the size and count arguments of
// SetSdkLogFile.
constexpr std::size_t kLogFileSize = 5 * 1024 * 1024;
constexpr std::size_t kLogFileCount = 3;

}  // namespace

void HelloKyveroSDK() {
  kxapi::Guarded(KX_FUNCTION_NAME, 0, [] {
    auto logger = SdkLogger();
    logger->info("Hello KyveroSDK!");
    logger->info("Version: {}", kKyveroSDKVersion);
    return 0;
  });
}

// Returns 0 when SetSdkLogFile returns normally, and -1 when it throws. The error then goes to
// whatever logger SdkLogger gives, because the new file was not set.
int KxSetLogFile(const std::string& folder) {
  try {
    SetSdkLogFile(folder, kLogFileSize, kLogFileCount);
    return 0;
  } catch (const std::exception& e) {
    kxapi::Guarded(KX_FUNCTION_NAME, 0, [&] {
      SdkLogger()->error("Failed to set log file: {}", e.what());
      return 0;
    });
  } catch (...) {
    kxapi::Guarded(KX_FUNCTION_NAME, 0, [] {
      SdkLogger()->error("Failed to set log file: {}", "unknown exception");
      return 0;
    });
  }
  return -1;
}

void KxSetLogLevel(KX_LOG_LEVEL level) {
  // Levels outside 0 to 6 are kept for the next logger but not applied now.
  kxapi::Guarded(KX_FUNCTION_NAME, 0, [level] {
    SetSdkLogLevel(static_cast<int>(level));
    return 0;
  });
}
