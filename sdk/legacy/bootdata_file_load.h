// The file a boot-data download names, loaded as the older interface reports
// it: a null path is a file that cannot be opened, and that failure has one
// line for every module family and for the header readers.
#pragma once

#include "legacy/legacy_isp_controls.h"

// "Open Bootdata File Fail! binfile path=..." in the caller's name; "(null)"
// stands for a null path.
void LogBootdataFileOpenFail(const char* path, LegacyCaller caller);

// Loads `file` (PaxiBootdataFile, PaxsFirmwareFile) from `path`. A file that
// cannot be opened is logged here; any other refusal goes to `refused`, which
// logs what it means for the caller's module. True when the file loaded.
template <typename File, typename Refused>
bool LoadBootdataFile(File& file, const char* path, LegacyCaller caller, Refused&& refused) {
  const typename File::Status status = path == nullptr ? File::Status::CannotOpen : file.Load(path);
  if (status == File::Status::Ok) return true;
  if (status == File::Status::CannotOpen) {
    LogBootdataFileOpenFail(path, caller);
  } else {
    refused(status);
  }
  return false;
}
