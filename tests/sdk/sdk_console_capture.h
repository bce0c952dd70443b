// Capturing the SDK logger's console lines in a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/logging/sdk_logger.h"

namespace kytest {

// Starts capturing standard output and remakes the logger (console only, at
// the stored level) inside the capture: a console sink on Windows keeps the
// output handle it was made with, so one made earlier would write past it.
// Read the lines with testing::internal::GetCapturedStdout().
inline void CaptureSdkConsole() {
  testing::internal::CaptureStdout();
  ReleaseSdkLogger();
  EnsureSdkLogger();
}

// The logger ends its lines with CR LF; GoogleTest reads a capture back in
// text mode, which on Windows turns them into LF.
#if defined(_WIN32)
inline const std::string kCapturedLineEnd = "\n";
#else
inline const std::string kCapturedLineEnd = "\r\n";
#endif

}  // namespace kytest
