// The operating system's message text for a system error code.
#pragma once

#include <cstdio>
#include <string>

#include "platform/windows_base.h"

namespace platform {

// The text without its line end; a code the system has no text for is named by its number.
inline std::string SystemErrorText(DWORD code) {
  char buffer[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof(buffer), nullptr);
  std::string text(buffer, length < sizeof(buffer) ? length : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) {
    std::snprintf(buffer, sizeof(buffer), "Unknown error 0x%08X.", static_cast<unsigned>(code));
    text = buffer;
  }
  return text;
}

}  // namespace platform
