// The platform's command-line quoting: a started program gets one text and its
// C runtime splits it into arguments. Quoting each argument by these rules and
// splitting by the same rules gives every argument back unchanged, blanks,
// double quotes and backslashes included.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Wraps the argument in double quotes; a double quote inside is escaped with a
// backslash, and backslashes before a double quote (the closing one included)
// are doubled. Other backslashes stay single.
inline std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The quoted arguments, separated by one blank.
inline std::wstring BuildCommandLine(const std::vector<std::wstring>& arguments) {
  std::wstring commandLine;
  for (const auto& argument : arguments) {
    if (!commandLine.empty()) commandLine.push_back(L' ');
    commandLine += QuoteCommandLineArgument(argument);
  }
  return commandLine;
}

// Splits a command line as the C runtime does: blanks and tabs outside double
// quotes separate arguments; 2n backslashes before a double quote give n
// backslashes and the quote opens or closes a quoted part; 2n+1 give n and a
// literal double quote; "" inside a quoted part is a literal double quote;
// other backslashes are kept.
inline std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> arguments;
  const size_t n = commandLine.size();
  size_t i = 0;
  for (;;) {
    while (i < n && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
    if (i >= n) break;
    std::wstring argument;
    bool quoted = false;
    while (i < n) {
      wchar_t c = commandLine[i];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        size_t count = 0;
        while (i < n && commandLine[i] == L'\\') {
          ++count;
          ++i;
        }
        if (i < n && commandLine[i] == L'"') {
          argument.append(count / 2, L'\\');
          if (count % 2 == 1) {
            argument.push_back(L'"');
            ++i;
          }
        } else {
          argument.append(count, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < n && commandLine[i + 1] == L'"') {
          argument.push_back(L'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace platform
