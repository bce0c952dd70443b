// Ending and starting programs for the update hand-over.
#pragma once

#include <string>

// Ends every process whose program file name is exactly `exeName` (letter
// case counts) and waits up to `timeoutMilliseconds` for each to be gone.
// Processes that cannot be opened are skipped. False when one that was
// ended has not gone in time, so its files may still be in use.
bool EndProcessesNamed(const std::wstring& exeName, unsigned timeoutMilliseconds);

// Starts a program without arguments, in `workingFolder` or, when that is
// empty, in the caller's working folder. False when it did not start.
bool StartDetachedProgram(const std::wstring& program, const std::wstring& workingFolder = {});

// Starts a program without arguments as the desktop's user: with a primary
// copy of the shell process's token, never the caller's own (an elevated
// updater must not hand its rights to the viewer). False, with nothing
// started, when there is no shell or any step fails.
bool StartProgramAsDesktopUser(const std::wstring& program, const std::wstring& workingFolder = {});

// Starts a program without arguments with administrator's rights: the
// platform asks the user. False when the user refused or it did not start.
bool StartProgramElevated(const std::wstring& program, const std::wstring& workingFolder = {});
