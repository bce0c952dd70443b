#include "core/placement_record.h"

#include <algorithm>

// The form: a header line, then one line per folder and per file, each path
// written as its length in bytes, ':' and the bytes, and a closing "end" line
// (a record cut short is no record).
//   KyveroViewerUpdater placement 1
//   folder 7:plugins
//   file 15:plugins/new.dll 21:files/plugins/new.dll 0:
//   end

namespace {

constexpr std::string_view kHeader = "KyveroViewerUpdater placement 1\n";
constexpr std::string_view kEnd = "end\n";

void AppendPath(std::string& out, const std::string& path) {
  out += std::to_string(path.size());
  out += ':';
  out += path;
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

  // A length-prefixed path; an empty one only where `emptyAllowed`.
  bool Path(std::string& path, bool emptyAllowed) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      length = length * 10 + static_cast<std::size_t>(text_[at_] - '0');
      ++at_;
      if (++digits > 4 || length > kMaxRecordedPathLength) return false;
    }
    if (digits == 0 || !Take(":") || length > text_.size() - at_) return false;
    path.assign(text_.substr(at_, length));
    at_ += length;
    return path.empty() ? emptyAllowed : IsRecordablePath(path);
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
        !reader.Take(" ") || !reader.Path(step.backup, true) || !reader.Take("\n"))
      return std::nullopt;
    record.steps.push_back(std::move(step));
  }
  if (!reader.Take(kEnd) || !reader.AtEnd()) return std::nullopt;
  return record;
}
