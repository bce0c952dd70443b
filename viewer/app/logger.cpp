/*
 * Sets up the process-wide spdlog default logger with a console sink, a rotating file sink under
 * the app data "Log" folder and a Qt sink that feeds the QML pane. The pane sink calls log2qml on
 * this object, which re-emits each line as sendLogger. The file sink is optional: when it can't be
 * opened, logging goes on to the console and the pane. The destructor swaps in a logger without
 * the pane sink, so this object must outlive nothing that still logs through it.
 */
#include "app/logger.h"

#include <spdlog/sinks/qt_sinks.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace {

constexpr const char* kLoggerName = "kyveroviewer_logger";
// 2097152 bytes is 2 MiB per file; with kMaxFiles the sink keeps the current file and at most two
// rotated ones.
constexpr size_t kMaxFileSize = 2097152;
constexpr size_t kMaxFiles = 2;

}  // namespace

Logger::Logger(QObject* parent) : QObject(parent) {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir dir(dataFolder);
  if (!dir.exists()) dir.mkpath(".");
  if (!dir.exists("Log")) dir.mkdir("Log");

  spdlog::set_pattern("%v");

  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  console->set_level(spdlog::level::info);
  console->set_pattern("[%Y-%m-%d %H:%M:%S] [%^%l%$] %v");

  std::vector<spdlog::sink_ptr> sinks{console};
  const std::string logFile = (dataFolder + "/Log/kyveroviewer.log").toStdString();
  std::string fileError;
  try {
    // The false keeps the existing file on open and appends to it; the constructor throws
    // spdlog_ex when the file can't be opened.
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logFile, kMaxFileSize, kMaxFiles, false);
    file->set_level(spdlog::level::info);
    file->set_pattern("[%Y-%m-%d %H:%M:%S] [%^%l%$] [thread %t] %v");
    sinks.push_back(file);
  } catch (const spdlog::spdlog_ex& ex) {
    fileError = ex.what();
  }

  // The sink invokes the slot by its name "log2qml", so that slot must keep this exact name.
  auto pane = std::make_shared<spdlog::sinks::qt_sink_mt>(this, "log2qml");
  pane->set_level(spdlog::level::info);
  pane->set_pattern("[%H:%M:%S] [%^%l%$] %v");
  sinks.push_back(pane);

  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
  // Warnings and errors are written out at once; info lines may stay buffered until a later flush.
  logger->flush_on(spdlog::level::warn);
  // Also takes the registry entry of the name over from an earlier Logger.
  spdlog::set_default_logger(logger);

  if (!fileError.empty()) {
    // Said on the console only: the pane has no listener yet and the file is what failed.
    const std::string text = "Logging without a log file: can't open " + logFile + ": " + fileError;
    // Logged on the console sink directly, bypassing the logger and so the file and pane sinks.
    console->log(spdlog::details::log_msg(kLoggerName, spdlog::level::warn, text));
  }
}

Logger::~Logger() {
  // The pane sink calls this object: later lines (threads at exit) must not reach it.
  auto current = spdlog::default_logger();
  std::vector<spdlog::sink_ptr> kept;
  for (const auto& sink : current->sinks())
    if (!std::dynamic_pointer_cast<spdlog::sinks::qt_sink_mt>(sink)) kept.push_back(sink);
  // The rebuilt logger keeps the console and file sinks under the same name and flush rule.
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, kept.begin(), kept.end());
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger);
}

void Logger::log2qml(QString str) { emit sendLogger(str); }
