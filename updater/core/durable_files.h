// File steps of an update that are on the disk when they return, so that a
// power cut after one never loses what the next relies on (a file system may
// commit a rename before the data of the file renamed).
#pragma once

#include <filesystem>
#include <string>

// A path in UTF-8 for messages, whatever the platform's narrow code page holds.
std::string PathText(const std::filesystem::path& path);

// Each answers an empty text on success, otherwise why it failed.

// Writes a file's data to the disk.
std::string FlushFile(const std::filesystem::path& file);
// Writes a folder's entries (files created, renamed or removed in it) to the disk.
std::string FlushFolder(const std::filesystem::path& folder);
// Renames `from` to `to` in one step: an existing `to` is replaced, never
// absent for a moment. Both folders are on the disk when it returns.
std::string ReplaceDurably(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives the file `existing` the second name `link` (a new name, on the same volume).
std::string LinkFile(const std::filesystem::path& link, const std::filesystem::path& existing);
// Renames `from` to the new name `to` in one step; an existing `to` is refused.
// A program or library in use may be renamed so (never replaced or deleted).
// Both folders are on the disk when it returns.
std::string MoveDurably(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `file` into `folder` under `name`, or, when that is taken, `name`
// followed by ".1", ".2", ...: answers the name given, empty with `error` set
// when it could not be moved.
std::filesystem::path MoveAway(const std::filesystem::path& file, const std::filesystem::path& folder,
                               const std::string& name, std::string& error);
// Removes a file and writes its folder's entries to the disk; a file already gone is no failure.
std::string RemoveDurably(const std::filesystem::path& file);
// Removes a folder with all it holds, as far as it can: a program still
// running or a library still loaded stays. Empty when all is gone, otherwise
// what stays and why.
std::string RemoveTree(const std::filesystem::path& folder);
