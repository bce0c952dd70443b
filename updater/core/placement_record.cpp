#include "core/placement_record.h"

#include <algorithm>
#include <cstdint>

// The form: a header line, then one line per folder and per file, each path
// written as its length in bytes, ':' and the bytes, and a closing "end" line
// (a record cut short is no record). A file line ends with the size and
// SHA-256 of the file placed and, when it replaces one, of the file replaced.
// Numbers are written without leading zeros, and only so read.
//   KyveroViewerUpdater placement 2
//   folder 7:plugins
//   file 15:plugins/new.dll 21:files/plugins/new.dll 0: 12 <64 hex digits>
//   file 7:app.exe 13:files/app.exe 8:backup/1 30 <64 hex digits> 28 <64 hex digits>
//   end

namespace {

constexpr std::string_view kHeader = "KyveroViewerUpdater placement 2\n";
// Far beyond any file of an installation.
constexpr std::size_t kMaxSizeDigits = 15;
constexpr std::string_view kEnd = "end\n";

void AppendPath(std::string& out, const std::string& path) {
  out += std::to_string(path.size());
  out += ':';
  out += path;
}

void AppendIdentity(std::string& out, const FileIdentity& identity) {
  out += ' ';
  out += std::to_string(identity.size);
  out += ' ';
  out += identity.sha256;
}

bool IsDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }

  bool Take(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }

  // A decimal number as written: no sign, no leading zero.
  bool Number(std::uint64_t& value, std::size_t maxDigits) {
    value = 0;
    std::size_t digits = 0;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
      if (++digits > maxDigits) return false;
    }
    return digits > 0 && (digits == 1 || text_[start] != '0');
  }

  // A length-prefixed path; an empty one only where `emptyAllowed`.
  bool Path(std::string& path, bool emptyAllowed) {
    std::uint64_t length = 0;
    if (!Number(length, 4) || length > kMaxRecordedPathLength || !Take(":") || length > text_.size() - at_)
      return false;
    path.assign(text_.substr(at_, static_cast<std::size_t>(length)));
    at_ += static_cast<std::size_t>(length);
    return path.empty() ? emptyAllowed : IsRecordablePath(path);
  }

  // " <size> <digest>"
  bool Identity(FileIdentity& identity) {
    if (!Take(" ") || !Number(identity.size, kMaxSizeDigits) || !Take(" ")) return false;
    const std::string_view digest = text_.substr(at_, 64);
    if (!IsDigest(digest)) return false;
    identity.sha256.assign(digest);
    at_ += digest.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool IsRecordablePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxRecordedPathLength) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view step = path.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return false;
    for (char c : step)
      if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

std::string FormatPlacementRecord(const PlacementRecord& record) {
  std::string out(kHeader);
  for (const auto& folder : record.folders) {
    out += "folder ";
    AppendPath(out, folder);
    out += '\n';
  }
  for (const auto& step : record.steps) {
    out += "file ";
    AppendPath(out, step.target);
    out += ' ';
    AppendPath(out, step.source);
    out += ' ';
    AppendPath(out, step.backup);
    AppendIdentity(out, step.placed);
    if (step.replaced) AppendIdentity(out, *step.replaced);
    out += '\n';
  }
  out += kEnd;
  return out;
}

std::optional<PlacementRecord> ParsePlacementRecord(std::string_view text) {
  if (text.size() > kMaxPlacementRecordSize) return std::nullopt;
  Reader reader(text);
  if (!reader.Take(kHeader)) return std::nullopt;
  PlacementRecord record;
  // Folders come before files, as they are written.
  while (reader.Take("folder ")) {
    std::string folder;
    if (!reader.Path(folder, false) || !reader.Take("\n")) return std::nullopt;
    record.folders.push_back(std::move(folder));
  }
  while (reader.Take("file ")) {
    PlacementStep step;
    if (!reader.Path(step.target, false) || !reader.Take(" ") || !reader.Path(step.source, false) ||
        !reader.Take(" ") || !reader.Path(step.backup, true) || !reader.Identity(step.placed))
      return std::nullopt;
    // A replaced file has a backup, and only then an identity of its own.
    if (!step.backup.empty() && !reader.Identity(step.replaced.emplace())) return std::nullopt;
    if (!reader.Take("\n")) return std::nullopt;
    record.steps.push_back(std::move(step));
  }
  if (!reader.Take(kEnd) || !reader.AtEnd()) return std::nullopt;
  return record;
}
