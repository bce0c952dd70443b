// The update archive's entry check: one entry per line, a leading 0x01 marks a
// symbolic link. Whatever is accepted can only land below the installation folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/archive_entry_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ArchiveEntry> entries;
  size_t start = 0;
  // Runs once past the last newline, so "a\n" gives the entries "a" and "", and empty input gives
  // one empty entry.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ArchiveEntry entry;
    entry.name = text.substr(start, end - start);
    if (!entry.name.empty() && entry.name[0] == '\x01') {
      entry.symbolicLink = true;
      entry.name.erase(0, 1);
    }
    entries.push_back(entry);
    start = end + 1;
  }
  // Only entry sets that the check accepts in full are held to the rules below.
  if (!CheckArchiveEntries(entries).empty()) return 0;
  std::set<std::string> folded;
  for (const auto& entry : entries) {
    const std::string& name = entry.name;
    if (entry.symbolicLink || name.empty() || name[0] == '/') std::abort();
    if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos) std::abort();
    std::string padded = "/" + name + "/";
    // Padding with slashes lets one search catch "." or ".." as the first, last or only component,
    // as when "../x" becomes "/../x/".
    if (padded.find("/../") != std::string::npos || padded.find("/./") != std::string::npos) std::abort();
    std::string key = name;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Names are folded to ASCII lower case and lose a trailing slash, so "Dir/" and "dir" count as
    // the same entry; the name is known to be non-empty here, so back() has a character to read.
    if (key.back() == '/') key.pop_back();
    if (!folded.insert(key).second) std::abort();
  }
  return 0;
}
