// The record of one placement of an update's files: every target with the
// staged file that replaces it and the backup of the file it replaces, and
// the folders the placement creates. It is on the disk before the first
// rename, so that an update cut off (a power cut, a killed process) can be
// undone by the next updater run or the viewer's start, which read it back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_identity.h"

struct PlacementStep {
  std::string target;  // relative to the installation folder
  std::string source;  // the staged file, relative to the staging folder
  std::string backup;  // relative to the staging folder; empty when nothing is replaced
  FileIdentity placed;  // the staged file that goes into place
  std::optional<FileIdentity> replaced;  // the file it replaces; present exactly when there is a backup
  bool operator==(const PlacementStep&) const = default;
};

struct PlacementRecord {
  std::vector<std::string> folders;  // created by the placement, relative to the installation, parents first
  std::vector<PlacementStep> steps;  // in placement order
  bool operator==(const PlacementRecord&) const = default;
};

// The record's file in the staging folder.
constexpr const char* kPlacementRecordName = "placement";
// No placement of ours comes near it; a longer file is not read.
constexpr std::size_t kMaxPlacementRecordSize = 16u << 20;
constexpr std::size_t kMaxRecordedPathLength = 4096;

// A path the record can hold: relative, '/'-separated steps, none empty, "."
// or "..", and no '\', ':' or control characters.
bool IsRecordablePath(std::string_view path);

std::string FormatPlacementRecord(const PlacementRecord& record);
// Nothing when the text is not a whole record of this form, written exactly
// as FormatPlacementRecord writes it.
std::optional<PlacementRecord> ParsePlacementRecord(std::string_view text);
