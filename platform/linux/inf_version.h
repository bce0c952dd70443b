// The [Version] section of a driver package's INF file, as the driver store reads it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform_linux {

// The section's entries with keys in lower case and values without their
// enclosing double quotes; nullopt when the INF has no [Version] section.
// Section names and keys are matched without regard to case; a ';' outside
// double quotes starts a comment.
std::optional<std::map<std::string, std::string>> ReadInfVersionSection(const std::string& inf);

// INF texts (section names, keys, the signature) compare without regard to case.
bool InfTextEquals(const std::string& a, const std::string& b);

// A "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" text of hexadecimal digits.
bool IsInfGuidText(const std::string& text);

}  // namespace platform_linux
