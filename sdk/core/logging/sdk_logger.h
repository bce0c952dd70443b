// The SDK's process-wide "Kyvero" logger.
#pragma once

#include <spdlog/spdlog.h>

#include "platform/function_name.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The current logger; a caller holds its own copy while it logs, so a swap
// by another thread never pulls the logger from under it.
std::shared_ptr<spdlog::logger> SdkLogger();

// Creates the logger when there is none yet.
void EnsureSdkLogger();
// Appends a console sink to the sink list and publishes a new logger over the whole list.
void CreateSdkLogger();
// Rebuilds the sinks as [rotating "kylog.log" in folder, console]; throws on failure.
void SetSdkLogFile(const std::string& folder, std::size_t maxSize, std::size_t maxFiles);
// Stores the level; applies it to the live logger when it lies in 0 to 6.
void SetSdkLogLevel(int level);
int GetStoredSdkLogLevel();
// Empties the sink list and drops the logger (library unload, from the entry
// point; never from a static destructor, which also runs at process end).
void ReleaseSdkLogger();

// "Class::Method" out of the compiler's function signature text.
std::string_view QualifiedFunctionName(std::string_view prettyFunction);

#define KX_FUNCTION_NAME (QualifiedFunctionName(KY_FUNCTION_SIGNATURE))
// The function's own name without its class: "Method".
constexpr std::string_view UnqualifiedFunctionName(std::string_view qualified) {
  const size_t colon = qualified.rfind("::");
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 2);
}
#define KX_FUNCTION_BASE_NAME (UnqualifiedFunctionName(KX_FUNCTION_NAME))

// Messages start with "[function][line] ".
#define KX_LOG(level, fmtText, ...) \
  SdkLogger()->log(level, "[{}][{}] " fmtText, KX_FUNCTION_NAME, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define KX_TRACE(fmtText, ...) KX_LOG(spdlog::level::trace, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define KX_DEBUG(fmtText, ...) KX_LOG(spdlog::level::debug, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define KX_INFO(fmtText, ...) KX_LOG(spdlog::level::info, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define KX_WARN(fmtText, ...) KX_LOG(spdlog::level::warn, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define KX_ERROR(fmtText, ...) KX_LOG(spdlog::level::err, fmtText __VA_OPT__(, ) __VA_ARGS__)
#define KX_CRITICAL(fmtText, ...) KX_LOG(spdlog::level::critical, fmtText __VA_OPT__(, ) __VA_ARGS__)

namespace sdk_logger_detail {
// Every module that includes this header makes sure the logger exists during
// its own static initialisation, whatever order the modules start in.
[[maybe_unused]] inline const bool moduleLoggerReady = (EnsureSdkLogger(), true);
}  // namespace sdk_logger_detail
