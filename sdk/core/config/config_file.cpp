#include "core/config/config_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/logging/sdk_logger.h"
#include "platform/native_path.h"
#include "platform/windows_base.h"

namespace {

// Far beyond any path Windows gives a program (32767 characters, up to three
// bytes each in a narrow code page).
constexpr size_t kMaxModulePathBytes = 1u << 17;

// A status that cannot be read (not ready, access denied) counts as missing.
bool EntryExists(const std::string& path) {
  std::error_code ec;
  bool exists = std::filesystem::exists(platform::NativePath(path), ec);
  return exists && !ec;
}

}  // namespace

std::vector<std::string> GetConfigFileCandidates() {
  std::vector<std::string> candidates;
  if (const char* folder = std::getenv("KYVEROSDK_CONFIG_PATH")) candidates.push_back(std::string(folder) + "\\KxConfig.conf");
  candidates.push_back("config\\KxConfig.conf");
  // Without the program's whole path there is no folder of its to look in:
  // a cut one would name some other folder.
  if (const std::string folder = GetExecutableDirectory(); !folder.empty()) {
    candidates.push_back(folder + "\\KxConfig.conf");
  }
  candidates.push_back("KxConfig.conf");
  candidates.push_back("C:\\Program Files\\kyverosdk\\bin\\KxConfig.conf");
  return candidates;
}

std::string GetExecutableDirectory() {
  // The whole path, however long: the buffer grows while the call fills it to
  // the brim, which is how it reports a cut text.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= kMaxModulePathBytes) return {};
    path.resize(path.size() * 2);
  }
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(0, cut);
}

std::string FindConfigFile(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates)
    if (EntryExists(candidate)) return candidate;
  std::string joined;
  for (const auto& candidate : candidates) {
    if (!joined.empty()) joined += ", ";
    joined += candidate;
  }
  SdkLogger()->error("Config file not found at: {}", joined);
  return {};
}

std::vector<std::string> SplitString(const std::string& text, char delimiter) {
  std::vector<std::string> items;
  std::istringstream stream(text);
  std::string item;
  while (std::getline(stream, item, delimiter)) items.push_back(item);
  return items;
}

int ParseConfigFile(const std::string& path, ConfigMap& map) {
  if (!EntryExists(path)) {
    SdkLogger()->error("Failed to get Config file");
    return -1;
  }
  // A folder opens as a stream here but not on Windows: it is no file to read.
  std::error_code ec;
  std::ifstream file;
  if (!std::filesystem::is_directory(platform::NativePath(path), ec)) file.open(platform::NativePath(path));
  if (!file.is_open()) {
    SdkLogger()->error("Failed to open the Config file");
    return -1;
  }

  constexpr std::string_view kSeparator = " = ";
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '/') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    size_t sign = line.find(kSeparator);
    if (line.size() < 3 || sign == std::string::npos) continue;
    std::vector<std::string> items = SplitString(line.substr(sign + kSeparator.size()), ',');
    if (items.empty()) continue;
    auto& values = map[section][line.substr(0, sign)];
    values.insert(values.end(), items.begin(), items.end());
  }
  SdkLogger()->debug("Success to get the Config Map");
  return 0;
}
