/*
 * Supplies the update tests' file helpers: fixture bytes looked up by name in the fixtures folder,
 * zip archives whose entries carry Unix mode bits so that symbolic links come back as links, a
 * folder captured as a map from relative path to content for before-and-after comparison, and the
 * recorder's log split into lines.
 */
#include "update_fixture.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace kytest {

fs::path FixturePath(const std::string& name) { return fs::path(KYVERO_UPDATE_FIXTURES) / name; }

std::string FixtureBytes(const std::string& name) {
  std::string bytes = ReadFile(FixturePath(name));
  // Only an empty result is checked, so an empty fixture file is refused the same way as a missing
  // one.
  if (bytes.empty()) throw std::runtime_error("missing fixture " + name);
  return bytes;
}

void WriteZip(const fs::path& path, const std::vector<ZipItem>& items) {
  fs::create_directories(path.parent_path());
  QuaZip zip(QString::fromStdString(path.string()));
  zip.setOsCode(3);  // Unix, so that the mode bits (and links) are read back
  if (!zip.open(QuaZip::mdCreate)) throw std::runtime_error("cannot create " + path.string());
  for (const auto& item : items) {
    QuaZipNewInfo info(QString::fromStdString(item.name));
    // The mode sits in the high 16 bits of the external attributes: 0120777 marks a symbolic link,
    // 0100644 a regular file with rw-r--r--; for example 0100644 is 0x81A4, stored as 0x81A40000.
    info.externalAttr = (item.symbolicLink ? 0120777u : 0100644u) << 16;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info)) throw std::runtime_error("cannot add " + item.name);
    file.write(item.content.data(), static_cast<qint64>(item.content.size()));
    file.close();
  }
  zip.close();
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string relative = fs::relative(entry.path(), folder).string();
    // Links are tested first and recorded by their target as "link:<target>" rather than read
    // through; folders get a key ending in "/" with empty content, so that empty folders count in
    // a comparison.
    if (entry.is_symlink())
      files[relative] = "link:" + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      files[relative] = ReadFile(entry.path());
    else if (entry.is_directory())
      files[relative + "/"] = "";
  }
  return files;
}

std::vector<std::string> RecordedStarts(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(log));
  // A final newline adds no empty line, and an empty log gives no lines at all.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kytest
