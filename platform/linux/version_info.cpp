// Stand-in for version resources over the PE resource reader.
#include "platform/version_info.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "linux/pe_version_resource.h"
#include "platform/native_path.h"
#include "platform/wide_text.h"

namespace {

constexpr size_t kLargestProgram = 512u * 1024 * 1024;

size_t Align4(size_t value) { return (value + 3) & ~size_t{3}; }

std::optional<std::string> ResourceOf(LPCWSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::ifstream in(platform::NativePath(platform::NarrowFromWide(fileName)), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  std::string image;
  image.reserve(4096);
  char chunk[65536];
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    image.append(chunk, static_cast<size_t>(in.gcount()));
    if (image.size() > kLargestProgram) break;
  }
  auto resource = platform_linux::ReadPeVersionResource(image);
  if (!resource) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return resource;
}

// The block: the resource, padded to four bytes, then twice its size of room for wide text.
size_t BlockSize(size_t resourceSize) { return Align4(resourceSize) * 3; }

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  auto resource = ResourceOf(fileName);
  if (!resource) return 0;
  return static_cast<DWORD>(BlockSize(resource->size()));
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto resource = ResourceOf(fileName);
  if (!resource) return FALSE;
  if (size < BlockSize(resource->size())) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(data, 0, BlockSize(resource->size()));
  std::memcpy(data, resource->data(), resource->size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) return FALSE;
  const auto* bytes = static_cast<const char*>(block);
  // The root block's length is the resource's; GetFileVersionInfoW checked it against the file.
  size_t resourceSize = static_cast<uint8_t>(bytes[0]) | static_cast<size_t>(static_cast<uint8_t>(bytes[1])) << 8;
  std::string_view tree(bytes, resourceSize);
  std::u16string path;
  for (const wchar_t* c = subBlock; *c; ++c) path.push_back(static_cast<char16_t>(*c));
  auto value = platform_linux::FindVersionValue(tree, path);
  if (!value) return FALSE;
  if (!value->text) {
    *buffer = const_cast<char*>(bytes + value->offset);
    *length = static_cast<UINT>(value->length);
    return TRUE;
  }
  // The text, as wide text, goes to its own slot of the room behind the resource.
  size_t units = value->length / 2;
  auto* wide = reinterpret_cast<wchar_t*>(const_cast<char*>(bytes) + Align4(resourceSize) + value->offset * 2);
  for (size_t i = 0; i < units; ++i) {
    const auto* unit = reinterpret_cast<const uint8_t*>(bytes + value->offset + i * 2);
    wide[i] = static_cast<wchar_t>(unit[0] | unit[1] << 8);
  }
  // Surrogate pairs are not joined: version texts are plain.
  *buffer = wide;
  *length = static_cast<UINT>(units);
  return TRUE;
}
