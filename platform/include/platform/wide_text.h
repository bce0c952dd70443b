// Conversions between the narrow texts of a code page and the platform's wide texts.
#pragma once

#include <string>

#include "platform/windows_base.h"

namespace platform {

// Empty when the text is empty or not valid in the code page.
inline std::wstring WideFromNarrow(const std::string& narrow, UINT codePage = CP_UTF8) {
  if (narrow.empty()) return {};
  int count = MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), count);
  return wide;
}

inline std::string NarrowFromWide(const std::wstring& wide, UINT codePage = CP_UTF8) {
  if (wide.empty()) return {};
  int count =
      WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string narrow(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), count, nullptr, nullptr);
  return narrow;
}

}  // namespace platform
