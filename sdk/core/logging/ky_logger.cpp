#include "core/logging/ky_logger.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/native_path.h"
#include "platform/windows_base.h"

namespace {

constexpr const char* kLoggerName = "KyLog";
constexpr size_t kQueueSize = 8192;
constexpr size_t kFormatBufferSize = 4096;

// Writes to the debugger's output, only while a debugger is attached.
class DebuggerSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!IsDebuggerPresent()) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    formatted.push_back('\0');
    OutputDebugStringA(formatted.data());
  }
  void flush_() override {}
};

std::atomic<KyLogger*> olderLogger{nullptr};
std::mutex olderLoggerMutex;

// Each call formats into its own buffer, so concurrent callers never share one.
void LogFormatted(KyLogger* logger, spdlog::level::level_enum level, const char* format, va_list args) {
  if (logger == nullptr || format == nullptr) return;
  auto target = logger->Logger();
  if (!target || !target->should_log(level)) return;
  char buffer[kFormatBufferSize];
  int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1;
  target->log(level, spdlog::string_view_t(buffer, length));
  target->flush();
}

}  // namespace

KyLogger::KyLogger() : settingsFolder_("logs/"), settingsFileName_("kycfg.ini"), logFileName_("kylog.txt") {
  // The pool belongs to this logger, so a later logger's pool never pulls it away.
  threadPool_ = std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1);
  debuggerSink_ = std::make_shared<DebuggerSink>();
  consoleSink_ = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);

  std::vector<spdlog::sink_ptr> sinks{consoleSink_};
  const std::string settingsFile = settingsFolder_ + settingsFileName_;
  if (std::ifstream(platform::NativePath(settingsFile)).is_open()) {
    GetPrivateProfileStringA("KyLog", "LogPath", "", logPath_, sizeof(logPath_), settingsFile.c_str());
    // No separator is inserted: the value names a folder only when it ends with one.
    const std::string fileName = std::string(logPath_) + logFileName_;
    try {
      fileSink_ = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(platform::NativePathText(fileName),
                                                                         10485760, 3, false);
      logFilePath_ = fileName;
      sinks.push_back(fileSink_);
    } catch (const std::exception&) {
      fileSink_.reset();
    }
  }
  sinks.push_back(debuggerSink_);

  logger_ = std::make_shared<spdlog::async_logger>(kLoggerName, sinks.begin(), sinks.end(), threadPool_,
                                                   spdlog::async_overflow_policy::block);
  spdlog::drop(kLoggerName);
  spdlog::register_logger(logger_);
}

KyLogger::~KyLogger() {
  if (spdlog::get(kLoggerName) == logger_) spdlog::drop(kLoggerName);
  logger_.reset();
  // Joining the worker writes what is still queued first.
  threadPool_.reset();
}

void KyLogger::Create() {
  std::lock_guard lock(olderLoggerMutex);
  auto* created = new KyLogger();
  delete olderLogger.exchange(created);
}

void KyLogger::Destroy() {
  std::lock_guard lock(olderLoggerMutex);
  delete olderLogger.exchange(nullptr);
}

KyLogger* KyLogger::Instance() { return olderLogger.load(); }

void KyLogger::SetLevel(int level) {
  auto target = (level >= 0 && level <= 5) ? static_cast<spdlog::level::level_enum>(level) : spdlog::level::off;
  logger_->set_level(target);
}

#define KY_LOGGER_FUNCTION(name, level)                             \
  void KyLogger::name(KyLogger* logger, const char* format, ...) { \
    va_list args;                                                  \
    va_start(args, format);                                        \
    LogFormatted(logger, level, format, args);                     \
    va_end(args);                                                  \
  }

KY_LOGGER_FUNCTION(Trace, spdlog::level::trace)
KY_LOGGER_FUNCTION(Debug, spdlog::level::debug)
KY_LOGGER_FUNCTION(Info, spdlog::level::info)
KY_LOGGER_FUNCTION(Warn, spdlog::level::warn)
KY_LOGGER_FUNCTION(Error, spdlog::level::err)
