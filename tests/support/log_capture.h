// Records what loggers write, for tests that check log lines.
#pragma once

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kytest {

// The leading "[...]" groups of a line ("[Foo::Bar][12] " of "[Foo::Bar][12] text").
std::string_view LogLinePrefix(std::string_view text);

struct LogLine {
  spdlog::level::level_enum level;
  std::string text;  // the message as logged, without time stamp or level
};

// Attaches one recording sink to each given logger for the life of the
// object, e.g. LogCapture capture({SdkLogger(), KyLogger::Instance()->Logger()}).
// An asynchronous logger delivers on its worker thread: check its lines with
// WaitFor, and detach only once its worker is idle (its owner gone).
// A line whose bracketed prefix names a lambda or an anonymous namespace
// fails the running test when the capture ends: callers read the prefix as
// the operation's name.
class LogCapture {
 public:
  explicit LogCapture(std::vector<std::shared_ptr<spdlog::logger>> loggers);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Entries() const;
  std::vector<std::string> Lines() const;
  // A recorded line contains `text`.
  bool Contains(std::string_view text) const;
  bool Contains(spdlog::level::level_enum level, std::string_view text) const;
  // Waits until a line containing `text` has been recorded; false after `limit`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The lines of one level, oldest first, each with the source line of its
  // prefix left out ("[Foo::Bar] text" for "[Foo::Bar][12] text"), so that a
  // test can compare whole lines without pinning line numbers.
  std::vector<std::string> LinesWithoutLineNumbers(spdlog::level::level_enum level) const;
  void Clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::vector<std::shared_ptr<spdlog::logger>> loggers_;
};

}  // namespace kytest
