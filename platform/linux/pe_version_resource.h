// The version resource of a platform program file (PE) and the value tree
// inside it, read with every offset and length checked against the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform_linux {

// The bytes of the first version resource (VS_VERSIONINFO) of a PE image,
// cut to the length its root block gives; nullopt when the file is no PE
// image, has no version resource or its structures run outside the bytes.
std::optional<std::string> ReadPeVersionResource(std::string_view image);

// Where a value lies in a VS_VERSIONINFO tree: its offset and length in bytes
// and whether it is text (UTF-16 units, the terminating zero counted when present).
struct VersionValue {
  size_t offset = 0;
  size_t length = 0;
  bool text = false;
};

// Finds the value of a sub-block path such as "\StringFileInfo\040904b0\ProductVersion";
// "\" is the root's value. Keys compare without regard to ASCII case.
std::optional<VersionValue> FindVersionValue(std::string_view tree, std::u16string_view path);

}  // namespace platform_linux
