// The check of an update archive's entry names before anything is unpacked.
#pragma once

#include <string>
#include <vector>

struct ArchiveEntry {
  std::string name;  // as stored, UTF-8
  bool symbolicLink = false;
};

// Empty when every entry may be unpacked below the installation folder;
// otherwise why the first refused entry is refused. Refused: empty names,
// absolute names, '\' separators, ':' (drive prefixes and alternate streams),
// "." or ".." steps, steps ending in '.' or ' ', control characters, symbolic links, and two entries
// whose names differ only in ASCII letter case; and, at any depth, a step the
// platform could take for one of the updater's own (a staging folder, its
// lock or its log, in any letter case) or a short name ("~" and a digit).
std::string CheckArchiveEntries(const std::vector<ArchiveEntry>& entries);

// The updater's log in the installation folder.
constexpr const char* kUpdaterLogName = "kyveroviewerupdater.log";

// A QML module's qmldir file (any letter case, in any folder): Qt reads it as
// the module's description, so it can name native code to load.
bool IsQmldir(const std::string& name);

// Empty when a qmldir only names plugins by their plain name, found beside it,
// names no script and prefers only a resource folder; otherwise why it is
// refused. Each of these runs unsigned code in the next program that imports
// the module: a "plugin" line with a path (or a name that holds one) loads a
// library from anywhere, a script entry (any word ending in ".js" or ".mjs",
// any letter case) runs that script, and a "prefer" line naming anything but
// a resource path (":/...") takes the module's scripts and documents from there.
std::string CheckQmldir(const std::string& content);

// Program and library files (".exe", ".dll", any letter case) must carry a signature.
bool NeedsSignature(const std::string& name);
