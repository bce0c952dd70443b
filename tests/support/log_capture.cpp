/*
 * Attaches one recording sink to a set of spdlog loggers. The sink stores each message's level and
 * payload under the base sink's mutex and wakes waiters through a condition variable. LogCapture's
 * queries take a copy of the recorded list and search it. The destructor detaches the sink from
 * every logger, then fails the running test for any recorded line whose prefix names a lambda or
 * an anonymous namespace.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace kytest {

std::string_view LogLinePrefix(std::string_view text) {
  size_t end = 0;
  // Takes back-to-back bracketed groups from the start. "[A][12] x" gives "[A][12]", and the space
  // stops the walk. A line that does not begin with '[' gives an empty prefix, and an unclosed '['
  // ends the prefix just before it.
  while (end < text.size() && text[end] == '[') {
    const size_t close = text.find(']', end);
    if (close == std::string_view::npos) break;
    end = close + 1;
  }
  return text.substr(0, end);
}

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> Entries() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers scan it without holding the lock while a logger thread appends.
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before waiting and after each wakeup. A matching
    // line recorded earlier returns true at once, and the result is false only when limit passes
    // with no match.
    return arrived_.wait_for(lock, limit, [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const LogLine& line) { return line.text.find(text) != std::string::npos; });
    });
  }

 protected:
  // Called with the base sink's mutex held.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Only the payload is kept, so recorded text carries no time stamp or level, whatever pattern
    // the loggers use.
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    arrived_.notify_all();
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
  std::condition_variable_any arrived_;
};

LogCapture::LogCapture(std::vector<std::shared_ptr<spdlog::logger>> loggers)
    : sink_(std::make_shared<Sink>()), loggers_(std::move(loggers)) {
  // Trace, so the sink itself drops nothing; each logger's own level still decides what reaches
  // it.
  sink_->set_level(spdlog::level::trace);
  for (auto& logger : loggers_)
    if (logger) logger->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  for (auto& logger : loggers_) {
    if (!logger) continue;
    auto& sinks = logger->sinks();
    // Removes every copy of this sink, so a logger listed twice is fully detached.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  // Checks what was recorded since the last Clear; lines cleared earlier are not checked.
  for (const LogLine& line : sink_->Entries()) {
    const std::string_view prefix = LogLinePrefix(line.text);
    if (prefix.find("<lambda") != std::string_view::npos || prefix.find("{anonymous}") != std::string_view::npos)
      ADD_FAILURE() << "log line names no operation: " << line.text;
  }
}

std::vector<LogLine> LogCapture::Entries() const { return sink_->Entries(); }

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  for (auto& entry : sink_->Entries()) lines.push_back(entry.text);
  return lines;
}

bool LogCapture::Contains(std::string_view text) const {
  auto entries = sink_->Entries();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const LogLine& line) { return line.text.find(text) != std::string::npos; });
}

bool LogCapture::Contains(spdlog::level::level_enum level, std::string_view text) const {
  auto entries = sink_->Entries();
  return std::any_of(entries.begin(), entries.end(), [&](const LogLine& line) {
    return line.level == level && line.text.find(text) != std::string::npos;
  });
}

bool LogCapture::WaitFor(std::string_view text, std::chrono::milliseconds limit) const {
  return sink_->WaitFor(text, limit);
}

std::vector<std::string> LogCapture::LinesWithoutLineNumbers(spdlog::level::level_enum level) const {
  std::vector<std::string> lines;
  for (const LogLine& line : sink_->Entries()) {
    if (line.level != level) continue;
    const std::string_view text = line.text;
    const std::string_view prefix = LogLinePrefix(text);
    if (prefix.empty()) {
      lines.emplace_back(text);
      continue;
    }
    // The first bracketed group names the operation; the groups after it are the line.
    const std::string_view name = text.substr(0, text.find(']') + 1);
    std::string_view message = text.substr(prefix.size());
    // Drops one separating space, so the rejoined line has exactly one.
    if (!message.empty() && message.front() == ' ') message.remove_prefix(1);
    lines.push_back(std::string(name) + " " + std::string(message));
  }
  return lines;
}

void LogCapture::Clear() { sink_->Clear(); }

}  // namespace kytest
