// Turns the narrow Windows path texts of product code into file-system paths.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windows_base.h"

namespace platform {

#if defined(_WIN32)
// The narrow text is in the file system's (ANSI) code page.
inline std::filesystem::path NativePath(const std::string& narrow) {
  if (narrow.empty()) return {};
  int count = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), static_cast<int>(narrow.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0)
    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), static_cast<int>(narrow.size()), wide.data(), count);
  return std::filesystem::path(wide);
}

// For libraries that open files by narrow name through the C runtime (the
// logging library's file sinks): that runtime reads the active code page, so
// the text goes through unchanged.
inline std::string NativePathText(const std::string& narrow) { return narrow; }
#else
// Windows separators become '/'; the text is otherwise kept.
inline std::filesystem::path NativePath(const std::string& narrow) {
  std::string converted = narrow;
  for (char& c : converted)
    if (c == '\\') c = '/';
  return std::filesystem::path(converted);
}

inline std::string NativePathText(const std::string& narrow) { return NativePath(narrow).string(); }
#endif

}  // namespace platform
