// The older printf-style logger "KyLog": asynchronous, one background worker.
#pragma once

#include <spdlog/spdlog.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

#include <memory>
#include <string>
#include <vector>

#include "core/logging/sdk_logger.h"

class KyLogger {
 public:
  // Reads "logs/kycfg.ini" under the current folder for the log file's folder.
  KyLogger();
  ~KyLogger();
  KyLogger(const KyLogger&) = delete;
  KyLogger& operator=(const KyLogger&) = delete;

  // The process-wide older logger, made at library load and deleted when the
  // library is unloaded; left alone at process end, when its worker is gone.
  static void Create();
  static void Destroy();
  static KyLogger* Instance();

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
  std::string settingsFolder_;
  std::string settingsFileName_;
  std::string logFileName_;
  char logPath_[256] = {};
  std::string logFilePath_;
  std::shared_ptr<spdlog::sinks::sink> consoleSink_;
  std::shared_ptr<spdlog::sinks::sink> fileSink_;
  std::shared_ptr<spdlog::sinks::sink> debuggerSink_;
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
