// The optional SDK configuration file "KxConfig.conf": which product names
// belong to which camera series.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// section -> key -> values in file order; keys before the first header belong to "".
using ConfigMap = std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>;

// The candidates in their order; the program's folder is left out when its
// path cannot be read whole.
std::vector<std::string> GetConfigFileCandidates();
// The folder of the running program, from its whole path however long;
// empty when that path cannot be read.
std::string GetExecutableDirectory();
// The first candidate that exists, or "" (with one error line naming them all).
std::string FindConfigFile(const std::vector<std::string>& candidates);
// Adds the file's items to the map; 0 after the whole file was read, -1 otherwise.
int ParseConfigFile(const std::string& path, ConfigMap& map);
// Items between delimiters; empty inner items stay, a trailing delimiter adds none.
std::vector<std::string> SplitString(const std::string& text, char delimiter);
