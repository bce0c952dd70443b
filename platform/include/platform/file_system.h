// Files that must reach the disk: plain files and folders opened by name
// (CreateFileW of windows_base.h), flushing them, renames that return only
// once they are on the disk, and hard links.
// On Windows the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#include "platform/windows_base.h"

#if !defined(_WIN32)

constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// The stand-in's CreateFileW opens a plain file or, with
// FILE_FLAG_BACKUP_SEMANTICS, a folder, for any name that no device serves.
// Sharing is kept among the stand-in's own opens only: one without any share
// flag excludes every other, and is refused while another is open
// (ERROR_SHARING_VIOLATION). FILE_FLAG_DELETE_ON_CLOSE removes the file when
// its handle is closed.

// The stand-in writes the file's data, or a folder's entries, to the disk (fsync).
BOOL FlushFileBuffers(HANDLE file);
// The stand-in follows two of the platform's rules about files:
// - A file in use as a program or a loaded library (by any process, under any
//   of its names) can be renamed away, but not replaced or deleted
//   (ERROR_ACCESS_DENIED).
// - Only an elevated process changes what lies in the folder named by
//   KYVERO_ADMIN_FOLDER (the installation under the programs' folder):
//   opening a file there to write or create it, renaming, linking or deleting
//   there is refused with ERROR_ACCESS_DENIED otherwise. A process is elevated
//   when its environment holds KYVERO_ELEVATED=1 (platform/process.h says who
//   gets it).

// The stand-in renames; with MOVEFILE_WRITE_THROUGH it returns once both
// folders' entries are on the disk. Without MOVEFILE_REPLACE_EXISTING an
// existing target is refused (ERROR_ALREADY_EXISTS).
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL CreateHardLinkW(LPCWSTR fileName, LPCWSTR existingFileName, LPSECURITY_ATTRIBUTES security);
// A file only, never a folder.
BOOL DeleteFileW(LPCWSTR fileName);

#endif  // _WIN32
