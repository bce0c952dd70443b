/*
 * Reads the [Version] section out of INF text and offers two case-insensitive text helpers.
 * ReadInfVersionSection goes line by line: it strips comments and spaces, tracks whether the
 * current section is Version, and stores key and value pairs in one map. Lower and Trim are shared
 * by all three functions.
 */
#include "linux/inf_version.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

namespace platform_linux {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadInfVersionSection(const std::string& inf) {
  // Three leading bytes of that exact value are removed before the text is split into lines.
  std::istringstream lines(inf.rfind("\xEF\xBB\xBF", 0) == 0 ? inf.substr(3) : inf);
  std::optional<std::map<std::string, std::string>> version;
  bool inVersion = false;
  std::string line;
  while (std::getline(lines, line)) {
    // A ';' outside double quotes starts a comment.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == ';' && !quoted) {
        line.resize(i);
        break;
      }
    }
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // Every header switches the state. A second [Version] header adds to the same map, and a
      // later key overwrites an earlier one.
      inVersion = close != std::string::npos && Lower(Trim(line.substr(1, close - 1))) == "version";
      if (inVersion && !version) version.emplace();
      continue;
    }
    size_t equals = line.find('=');
    if (!inVersion || equals == std::string::npos) continue;
    std::string value = Trim(line.substr(equals + 1));
    // Only a value wrapped in quotes at both ends loses them. A lone '"' stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    (*version)[Lower(Trim(line.substr(0, equals)))] = value;
  }
  return version;
}

bool InfTextEquals(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool IsInfGuidText(const std::string& text) {
  static const char kPattern[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  // The pattern is 38 characters, so any other length fails before the loop.
  if (text.size() != sizeof(kPattern) - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kPattern[i] == 'x' ? !std::isxdigit(static_cast<unsigned char>(text[i])) : text[i] != kPattern[i]) return false;
  }
  return true;
}

}  // namespace platform_linux
