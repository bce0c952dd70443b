// The version resource of a program file and its first translation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileVersionInfo {
 public:
  // False when the file has no version resource or no translation table.
  bool load(const std::wstring& fileName);
  // A value of "\StringFileInfo\<translation>\<name>"; empty when not loaded or missing.
  std::wstring value(const std::wstring& name) const;
  // Language in the high 16 bits, code page in the low 16 bits.
  uint32_t translation() const { return translation_; }

 private:
  std::vector<unsigned char> block_;
  uint32_t translation_ = 0;
  bool loaded_ = false;
};
