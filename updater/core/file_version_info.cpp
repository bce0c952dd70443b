/*
 * Loads a file's version resource into memory and reads string values under the language and code
 * page listed first in its translation table. load must succeed before value returns anything.
 * Each load clears the previous result first, so a failed load leaves nothing readable.
 */
#include "core/file_version_info.h"

#include <cwchar>

#include "platform/version_info.h"

bool FileVersionInfo::load(const std::wstring& fileName) {
  loaded_ = false;
  translation_ = 0;
  block_.clear();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
  if (size == 0) return false;
  // DWORD elements keep the block aligned for the wide texts the query returns.
  std::vector<DWORD> aligned((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  if (!GetFileVersionInfoW(fileName.c_str(), 0, size, aligned.data())) return false;
  block_.assign(reinterpret_cast<unsigned char*>(aligned.data()),
                reinterpret_cast<unsigned char*>(aligned.data()) + aligned.size() * sizeof(DWORD));
  void* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4)
    return false;
  const auto* words = static_cast<const unsigned char*>(translation);
  // Each table entry is two little-endian 16-bit words, language then code page. For example,
  // bytes 09 04 b0 04 give language 0x0409 and code page 0x04b0, so translation_ becomes
  // 0x040904b0.
  uint32_t language = static_cast<uint32_t>(words[0] | words[1] << 8);
  uint32_t codePage = static_cast<uint32_t>(words[2] | words[3] << 8);
  translation_ = language << 16 | codePage;
  loaded_ = true;
  return true;
}

std::wstring FileVersionInfo::value(const std::wstring& name) const {
  if (!loaded_) return {};
  wchar_t subBlock[256];
  // Formats the translation as eight hex digits to match the block names. A name too long for the
  // 256-character buffer makes swprintf fail, and the result is empty.
  if (std::swprintf(subBlock, sizeof(subBlock) / sizeof(subBlock[0]), L"\\StringFileInfo\\%08lx\\%ls",
                    static_cast<unsigned long>(translation_), name.c_str()) < 0)
    return {};
  void* text = nullptr;
  UINT length = 0;
  // The query writes wide text into the block's spare room on some platforms.
  auto* block = const_cast<unsigned char*>(block_.data());
  if (!VerQueryValueW(block, subBlock, &text, &length) || text == nullptr) return {};
  const auto* characters = static_cast<const wchar_t*>(text);
  // length is in characters and may include the terminating null; wcsnlen stops at the first null
  // within it.
  return std::wstring(characters, wcsnlen(characters, length));
}
