/*
 * Writes the open-failure log line for a boot-data file. caller.function is a view, so it is
 * printed with an explicit length and needs no terminating NUL.
 */
#include "legacy/bootdata_file_load.h"

#include "core/logging/ky_logger.h"

void LogBootdataFileOpenFail(const char* path, LegacyCaller caller) {
  KyLogger::Error(KyLogger::Instance(), "[%.*s][%d] Open Bootdata File Fail! binfile path=%s",
                  static_cast<int>(caller.function.size()), caller.function.data(), caller.line,
                  path == nullptr ? "(null)" : path);
}
