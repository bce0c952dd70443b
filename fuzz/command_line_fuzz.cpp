// The platform's command-line splitting: any text splits into arguments that,
// quoted again, split back into the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every byte one character: what matters is blanks, tabs, quotes and backslashes.
  const std::wstring commandLine(data, data + size);
  const auto arguments = platform::SplitCommandLine(commandLine);
  if (platform::SplitCommandLine(platform::BuildCommandLine(arguments)) != arguments) std::abort();
  for (const auto& argument : arguments) {
    if (platform::SplitCommandLine(platform::QuoteCommandLineArgument(argument)) != std::vector<std::wstring>{argument})
      std::abort();
  }
  return 0;
}
