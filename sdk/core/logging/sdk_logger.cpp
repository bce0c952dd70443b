#include "core/logging/sdk_logger.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/logging/fork_gate_sink.h"
#include "platform/fork_handlers.h"
#include "platform/native_path.h"

namespace {

constexpr const char* kLoggerName = "Kyvero";
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";

// Held on the heap and never destroyed: modules may log from their own static
// destructors after this file's statics would be gone.
struct LoggerState {
  std::mutex sinkMutex;  // guards the sink list and the gate, serialises rebuilds
  std::vector<spdlog::sink_ptr> sinks;
  // The current logger's sinks behind the lock a fork waits for.
  std::shared_ptr<ForkGateSink> gate;
  // A lock rather than an atomic handle: a fork takes it, so that the child
  // never inherits it held by a thread that stayed in the parent. A plain
  // mutex: a reader-writer lock knows its writer by thread id, which the
  // child's thread does not share.
  std::mutex currentMutex;
  std::shared_ptr<spdlog::logger> current;
  std::atomic<int> storedLevel{2};
  std::atomic<bool> released{false};
};

void HoldForFork();
void ReleaseAfterFork();

LoggerState& State() {
  static LoggerState* state = [] {
    platform::RegisterForkHandlers(HoldForFork, ReleaseAfterFork, ReleaseAfterFork);
    return new LoggerState();
  }();
  return *state;
}

std::shared_ptr<spdlog::logger> Current(LoggerState& state) {
  std::lock_guard lock(state.currentMutex);
  return state.current;
}

void Publish(LoggerState& state, std::shared_ptr<spdlog::logger> logger) {
  std::shared_ptr<spdlog::logger> previous;
  std::lock_guard lock(state.currentMutex);
  previous.swap(state.current);
  state.current = std::move(logger);
  // The previous logger lives on until the last caller holding a copy lets go
  // (here at the latest, after the lock).
}

// No thread is inside the logger's sinks or its locks when the process forks.
void HoldForFork() {
  LoggerState& state = State();
  state.sinkMutex.lock();
  state.currentMutex.lock();
  if (state.gate) {
    try {
      state.gate->HoldForFork();
    } catch (...) {
      // A failed flush leaves the gate held all the same.
    }
  }
}

// In the parent and in the child alike: the child's logger writes in its callers' threads.
void ReleaseAfterFork() {
  LoggerState& state = State();
  if (state.gate) state.gate->ReleaseAfterFork();
  state.currentMutex.unlock();
  state.sinkMutex.unlock();
}

bool ValidLevel(int level) { return level >= 0 && level <= 6; }

// Caller holds the sink mutex.
void CreateLoggerLocked(LoggerState& state) {
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
  state.sinks.push_back(console);

  auto gate = std::make_shared<ForkGateSink>(state.sinks);
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, gate);
  logger->flush_on(spdlog::level::info);
  int level = state.storedLevel.load();
  if (ValidLevel(level)) logger->set_level(static_cast<spdlog::level::level_enum>(level));
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, "\r\n"));
  state.gate = std::move(gate);
  Publish(state, std::move(logger));
  state.released = false;
}

}  // namespace

std::shared_ptr<spdlog::logger> SdkLogger() {
  LoggerState& state = State();
  auto logger = Current(state);
  if (logger) return logger;
  if (!state.released) {
    EnsureSdkLogger();
    logger = Current(state);
    if (logger) return logger;
  }
  // After unload: a logger without sinks, so late callers never crash.
  static auto* silent = new std::shared_ptr<spdlog::logger>(std::make_shared<spdlog::logger>(kLoggerName));
  return *silent;
}

void EnsureSdkLogger() {
  LoggerState& state = State();
  std::lock_guard lock(state.sinkMutex);
  if (!Current(state)) CreateLoggerLocked(state);
}

void CreateSdkLogger() {
  LoggerState& state = State();
  std::lock_guard lock(state.sinkMutex);
  CreateLoggerLocked(state);
}

void SetSdkLogFile(const std::string& folder, std::size_t maxSize, std::size_t maxFiles) {
  LoggerState& state = State();
  std::lock_guard lock(state.sinkMutex);
  // The current logger keeps its own copies of the sinks until it is replaced.
  state.sinks.clear();

  const std::filesystem::path dir = platform::NativePath(folder);
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec) || ec) {
    std::error_code createError;
    std::filesystem::create_directories(dir, createError);
    if (createError) throw std::runtime_error("Failed to create log folder: " + folder);
  }

  const std::filesystem::path probe = platform::NativePath(folder + "/test.tmp");
  {
    std::ofstream out(probe, std::ios::out | std::ios::trunc);
    if (!out.is_open()) throw std::runtime_error("Log folder is not writable: " + folder);
  }
  std::filesystem::remove(probe);

  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
      platform::NativePathText(folder + "/kylog.log"), maxSize, maxFiles, false);
  state.sinks.push_back(file);
  CreateLoggerLocked(state);
}

void SetSdkLogLevel(int level) {
  LoggerState& state = State();
  state.storedLevel = level;
  if (!ValidLevel(level)) return;
  if (auto logger = Current(state)) logger->set_level(static_cast<spdlog::level::level_enum>(level));
}

int GetStoredSdkLogLevel() { return State().storedLevel.load(); }

void ReleaseSdkLogger() {
  LoggerState& state = State();
  std::lock_guard lock(state.sinkMutex);
  state.sinks.clear();
  state.released = true;
  state.gate.reset();
  Publish(state, nullptr);
}

std::string_view QualifiedFunctionName(std::string_view pretty) {
  // "int Foo::Bar(int) const" -> "Foo::Bar". Template arguments and local
  // classes bring their own blanks and brackets, so work from the parameter list
  // at the end backwards, counting nesting.
  // A lambda's lines belong to the function that holds it.
  size_t lambda = pretty.find("::<lambda");
  if (lambda != std::string_view::npos) pretty = pretty.substr(0, lambda);
  size_t with = pretty.find(" [with ");
  if (with != std::string_view::npos) pretty = pretty.substr(0, with);
  size_t close = pretty.rfind(')');
  if (close == std::string_view::npos) return pretty;
  int depth = 0;
  size_t open = std::string_view::npos;
  for (size_t i = close + 1; i-- > 0;) {
    if (pretty[i] == ')') ++depth;
    else if (pretty[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) return pretty;
  std::string_view head = pretty.substr(0, open);
  depth = 0;
  size_t begin = 0;
  for (size_t i = head.size(); i-- > 0;) {
    char c = head[i];
    if (c == '>' || c == ')') ++depth;
    else if (c == '<' || c == '(') --depth;
    else if (c == ' ' && depth == 0) {
      begin = i + 1;
      break;
    }
  }
  return head.substr(begin);
}
