// Helpers of the update tests: fixture files, archives, folder snapshots and
// the recorder that stands in for started programs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kytest {

// The bytes of a file of the signing fixtures.
std::string FixtureBytes(const std::string& name);
std::filesystem::path FixturePath(const std::string& name);

struct ZipItem {
  std::string name;
  std::string content;
  bool symbolicLink = false;
};
// Writes a zip archive with the items in order (names stored as given).
void WriteZip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// Every file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// Lines the recorder wrote.
std::vector<std::string> RecordedStarts(const std::filesystem::path& log);

}  // namespace kytest
