#include "core/config/config_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/logging/sdk_logger.h"
#include "platform/native_path.h"
#include "platform/windows_base.h"

namespace {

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
  candidates.push_back(GetExecutableDirectory() + "\\KxConfig.conf");
  candidates.push_back("KxConfig.conf");
  candidates.push_back("C:\\Program Files\\kyverosdk\\bin\\KxConfig.conf");
  return candidates;
}

std::string GetExecutableDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length < MAX_PATH ? length : MAX_PATH - 1);
  size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? text : text.substr(0, cut);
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
