// The older printf-style logger "KyLog": asynchronous, one background worker.
#pragma once

#include <spdlog/spdlog.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/logging/sdk_logger.h"

class ForkGateSink;

class KyLogger {
 public:
  // Reads "logs/kycfg.ini" under the current folder for the log file's folder.
  KyLogger();
  ~KyLogger();
  KyLogger(const KyLogger&) = delete;
  KyLogger& operator=(const KyLogger&) = delete;

  // The process-wide logger for the length of one call: the logger it names
  // stays alive while the handle does, even when another thread destroys or
  // replaces the process-wide one meanwhile. Converts to a (possibly null)
  // pointer; keep the handle, not the pointer, beyond the expression.
  class Handle {
   public:
    Handle() = default;
    explicit Handle(std::shared_ptr<KyLogger> logger) : logger_(std::move(logger)) {}
    operator KyLogger*() const { return logger_.get(); }
    KyLogger* operator->() const { return logger_.get(); }

   private:
    std::shared_ptr<KyLogger> logger_;
  };

  // The process-wide older logger, made at library load and dropped when the
  // library is unloaded; its last user deletes it, writing out what is queued.
  // A forked child writes through a logger of its own, directly: the worker
  // belongs to the parent, so the child neither queues for it nor waits for it.
  static void Create();
  static void Destroy();
  static Handle Instance();

  // printf-style; the text is cut at 4095 characters. A null logger logs nothing.
  static void Trace(KyLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Debug(KyLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Info(KyLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Warn(KyLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Error(KyLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // 0 trace ... 5 critical, anything else off.
  void SetLevel(int level);
  std::shared_ptr<spdlog::logger> Logger() const { return logger_; }
  // The log file's path, empty when there is no file sink.
  const std::string& LogFilePath() const { return logFilePath_; }

 private:
  struct DirectTag {};
  // Writes in the caller's thread over the sinks of `parent`, at its level.
  KyLogger(const KyLogger& parent, DirectTag);

  static void HoldForFork();
  static void ReleaseInParent();
  static void ReleaseInChild();

  std::string settingsFolder_;
  std::string settingsFileName_;
  std::string logFileName_;
  char logPath_[256] = {};
  std::string logFilePath_;
  std::shared_ptr<spdlog::sinks::sink> consoleSink_;
  std::shared_ptr<spdlog::sinks::sink> fileSink_;
  std::shared_ptr<spdlog::sinks::sink> debuggerSink_;
  // The sinks above, in order, behind one lock a fork waits for.
  std::shared_ptr<ForkGateSink> gate_;
  // Null when the logger writes directly.
  std::shared_ptr<spdlog::details::thread_pool> threadPool_;
  std::shared_ptr<spdlog::logger> logger_;
};

// Messages start with "[function][line] ".
#define KY_LOG_AT(method, format, ...)                                                    \
  KyLogger::method(KyLogger::Instance(), "[%s][%d] " format,                              \
                   std::string(QualifiedFunctionName(KY_FUNCTION_SIGNATURE)).c_str(), __LINE__ \
                       __VA_OPT__(, ) __VA_ARGS__)
#define KY_TRACE(format, ...) KY_LOG_AT(Trace, format __VA_OPT__(, ) __VA_ARGS__)
#define KY_DEBUG(format, ...) KY_LOG_AT(Debug, format __VA_OPT__(, ) __VA_ARGS__)
#define KY_INFO(format, ...) KY_LOG_AT(Info, format __VA_OPT__(, ) __VA_ARGS__)
#define KY_WARN(format, ...) KY_LOG_AT(Warn, format __VA_OPT__(, ) __VA_ARGS__)
#define KY_ERROR(format, ...) KY_LOG_AT(Error, format __VA_OPT__(, ) __VA_ARGS__)
