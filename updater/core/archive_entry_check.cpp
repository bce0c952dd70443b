#include "core/archive_entry_check.h"

#include <set>

#include "core/placement_rollback.h"
#include "core/update_lock.h"

namespace {

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// As the platform compares file names: without letter case. Besides ASCII,
// the letters whose upper case is an ASCII one ("\u0131" dotless i, "\u017f"
// long s) and the Kelvin sign fold too, so that none can spell a reserved name.
std::string FoldedLikeThePlatform(const std::string& text) {
  std::string folded;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::string rest = text.substr(i, 3);
    if (rest.compare(0, 2, "\xC4\xB1") == 0) {
      folded += 'i';
      ++i;
    } else if (rest.compare(0, 2, "\xC5\xBF") == 0) {
      folded += 's';
      ++i;
    } else if (rest == "\xE2\x84\xAA") {
      folded += 'k';
      i += 2;
    } else {
      folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
  }
  return folded;
}

// A short (8.3) name the platform may give a long one ("KYVERO~1"): it could
// name a staging folder or any file by another spelling.
bool MayBeShortName(const std::string& step) {
  for (size_t at = step.find('~'); at != std::string::npos; at = step.find('~', at + 1))
    if (at + 1 < step.size() && step[at + 1] >= '0' && step[at + 1] <= '9') return true;
  return false;
}

// What the updater keeps in the installation for itself: its staging folders
// (where its placement records lie), its lock and its log.
bool IsUpdatersOwn(const std::string& step) {
  const std::string folded = FoldedLikeThePlatform(step);
  const std::string prefix = kStagingPrefix;
  return folded.compare(0, prefix.size(), prefix) == 0 || folded == UpdateLock::kName ||
         folded == kUpdaterLogName;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name.front() == '/') return "absolute name";
  for (unsigned char c : name) {
    if (c == '\\') return "backslash in name";
    if (c == ':') return "drive or stream in name";
    if (c < 0x20 || c == 0x7F) return "control character in name";
  }
  // A folder entry ends with '/'; every step between separators must be a real name.
  std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  if (body.empty()) return "empty name";
  size_t start = 0;
  for (;;) {
    size_t end = body.find('/', start);
    std::string step = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (step.empty() || step == "." || step == "..") return "climbs out of its folder";
    // The platform drops trailing dots and blanks: "x.dll." would land as "x.dll".
    if (step.back() == '.' || step.back() == ' ') return "name the platform would change";
    if (MayBeShortName(step)) return "may be the platform's short name of another";
    if (IsUpdatersOwn(step)) return "names what the updater keeps for itself";
    // Names that steer the loader or Qt's start-up: an update of the viewer never needs them,
    // and an elevated updater must not install them beside its own programs.
    const std::string folded = Folded(step);
    if (folded == "qt.conf") return "steers Qt's start-up";
    if (EndsWith(folded, ".local")) return "steers the loader";
    if (end == std::string::npos && name.back() != '/' && EndsWith(folded, ".manifest")) return "steers the loader";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string CheckArchiveEntries(const std::vector<ArchiveEntry>& entries) {
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    std::string problem = NameProblem(entry.name);
    if (problem.empty() && entry.symbolicLink) problem = "symbolic link";
    std::string key = Folded(entry.name);
    if (!key.empty() && key.back() == '/') key.pop_back();
    if (problem.empty() && !seen.insert(key).second) problem = "duplicate name";
    if (!problem.empty()) return entry.name + ": " + problem;
  }
  return {};
}

bool IsQmldir(const std::string& name) {
  const size_t slash = name.rfind('/');
  return Folded(slash == std::string::npos ? name : name.substr(slash + 1)) == "qmldir";
}

std::string CheckQmldir(const std::string& content) {
  std::string text = content;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Qt splits words at any Unicode white space; module descriptions are ASCII,
  // so anything else could hide a separator from the reading below.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  for (unsigned char c : text)
    if (c >= 0x7F || (c < 0x20 && c != '\n' && !blank(static_cast<char>(c)))) return "not plain text";
  // As Qt reads it: lines end at '\n', and a word starting with '#' ends the line.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> words;
    for (size_t at = start; at < end;) {
      while (at < end && blank(text[at])) ++at;
      if (at == end || text[at] == '#') break;
      size_t wordEnd = at;
      while (wordEnd < end && !blank(text[wordEnd])) ++wordEnd;
      words.push_back(text.substr(at, wordEnd - at));
      at = wordEnd;
    }
    if (!words.empty() && Folded(words[0]) == "optional") words.erase(words.begin());
    if (!words.empty() && Folded(words[0]) == "plugin") {
      if (words.size() > 2) return "plugin " + words[1] + " loaded from " + words[2];
      if (words.size() == 2 && words[1].find_first_of("/\\:") != std::string::npos)
        return "plugin " + words[1] + " names a path";
    }
    // Qt loads the module's further files from a preferred folder: only the program's resources.
    if (!words.empty() && Folded(words[0]) == "prefer" && (words.size() != 2 || words[1].compare(0, 2, ":/") != 0))
      return "prefer " + (words.size() > 1 ? words[1] : std::string()) + " is not a resource path";
    // Qt takes any entry whose file ends so as a script, and runs it when the module is imported.
    for (const auto& word : words) {
      const std::string folded = Folded(word);
      if (EndsWith(folded, ".js") || EndsWith(folded, ".mjs")) return "script " + word;
    }
    start = end + 1;
  }
  return {};
}

bool NeedsSignature(const std::string& name) {
  const std::string folded = Folded(name);
  return EndsWith(folded, ".exe") || EndsWith(folded, ".dll");
}
