#include "core/logging/ky_logger.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "core/logging/fork_gate_sink.h"
#include "platform/fork_handlers.h"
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

// Never destroyed: calls on other threads may still log while the process ends.
struct OlderLoggerSlot {
  std::mutex replace;  // one Create or Destroy at a time
  // Guards `current`. A plain mutex: the child of a fork can release one its
  // parent's thread took; a reader-writer lock knows its writer by thread id.
  std::mutex mutex;
  std::shared_ptr<KyLogger> current;
  // Loggers a fork left behind: their worker is in the parent. Kept, never
  // destroyed, as destroying one would wait for that worker.
  std::vector<std::shared_ptr<KyLogger>> leftByFork;
};

OlderLoggerSlot& Slot() {
  static OlderLoggerSlot* slot = new OlderLoggerSlot();
  return *slot;
}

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
  gate_ = std::make_shared<ForkGateSink>(std::move(sinks));

  logger_ = std::make_shared<spdlog::async_logger>(kLoggerName, gate_, threadPool_,
                                                   spdlog::async_overflow_policy::block);
  spdlog::drop(kLoggerName);
  spdlog::register_logger(logger_);
}

KyLogger::KyLogger(const KyLogger& parent, DirectTag)
    : settingsFolder_(parent.settingsFolder_),
      settingsFileName_(parent.settingsFileName_),
      logFileName_(parent.logFileName_),
      logFilePath_(parent.logFilePath_),
      consoleSink_(parent.consoleSink_),
      fileSink_(parent.fileSink_),
      debuggerSink_(parent.debuggerSink_),
      gate_(parent.gate_) {
  std::copy(std::begin(parent.logPath_), std::end(parent.logPath_), std::begin(logPath_));
  logger_ = std::make_shared<spdlog::logger>(kLoggerName, gate_);
  logger_->set_level(parent.logger_->level());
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
  static std::once_flag forkHandlers;
  std::call_once(forkHandlers, [] { platform::RegisterForkHandlers(HoldForFork, ReleaseInParent, ReleaseInChild); });
  OlderLoggerSlot& slot = Slot();
  std::lock_guard replacing(slot.replace);
  auto created = std::make_shared<KyLogger>();
  {
    std::lock_guard lock(slot.mutex);
    created.swap(slot.current);
  }
  // The previous logger goes when its last caller lets go of it.
}

void KyLogger::Destroy() {
  OlderLoggerSlot& slot = Slot();
  std::shared_ptr<KyLogger> previous;
  {
    std::lock_guard replacing(slot.replace);
    std::lock_guard lock(slot.mutex);
    previous.swap(slot.current);
  }
}

KyLogger::Handle KyLogger::Instance() {
  OlderLoggerSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  return Handle(slot.current);
}

// No thread is inside the logger's sinks or between its locks when the process forks.
void KyLogger::HoldForFork() {
  OlderLoggerSlot& slot = Slot();
  slot.replace.lock();
  slot.mutex.lock();
  if (slot.current) {
    try {
      slot.current->gate_->HoldForFork();
    } catch (...) {
      // A failed flush leaves the gate held all the same.
    }
  }
}

void KyLogger::ReleaseInParent() {
  OlderLoggerSlot& slot = Slot();
  if (slot.current) slot.current->gate_->ReleaseAfterFork();
  slot.mutex.unlock();
  slot.replace.unlock();
}

void KyLogger::ReleaseInChild() {
  OlderLoggerSlot& slot = Slot();
  if (slot.current) {
    slot.current->gate_->ReleaseAfterFork();
    if (slot.current->threadPool_) {
      // The worker stayed in the parent, with what was queued for it.
      auto direct = std::shared_ptr<KyLogger>(new KyLogger(*slot.current, DirectTag{}));
      slot.leftByFork.push_back(std::move(slot.current));
      slot.current = std::move(direct);
    }
  }
  slot.mutex.unlock();
  slot.replace.unlock();
}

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
