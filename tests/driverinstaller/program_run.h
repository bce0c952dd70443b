// Runs a built program as its own process and collects what it printed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kytest {

struct ProgramRun {
  std::string output;  // standard output, byte for byte
  int status = -1;     // exit status; 128 + signal when a signal ended it
};

// `environment` sets (a value) or removes (nullopt) variables of this process's
// environment for the program only; `folder` is its current folder.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::optional<std::string>>& environment,
                      const std::filesystem::path& folder);

}  // namespace kytest
