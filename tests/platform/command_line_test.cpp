// The platform's command-line quoting and its inverse.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::BuildCommandLine;
using platform::QuoteCommandLineArgument;
using platform::SplitCommandLine;

// The arguments cover what the quoting must carry unchanged: blanks and tabs, the empty argument,
// lone and doubled quotes, shell and environment metacharacters that must stay literal, runs of
// backslashes before a quote or at the end, a UNC path and non-ASCII text.
const std::vector<std::wstring> kArguments = {
    L"plain",
    L"with blanks  and\ttab",
    L"",
    L"\"",
    L"\"\"",
    L"quote\"inside",
    L"semi;colon & ampersand | pipe > out",
    L"$(touch canary) `touch canary`",
    L"%PATH% %SystemRoot%",
    L"escaped \\\" quote",
    L"trailing backslash\\",
    L"two trailing\\\\",
    L"C:\\Program Files\\Kyvero\\driver.inf",
    L"\\\\server\\share\\",
    L"\\\\\\\"",
    L"ümlaut ✓",
};

TEST(CommandLineTest, EveryArgumentSurvivesTheRoundTrip) {
  for (const auto& argument : kArguments) {
    // Each wide character is narrowed to a char for the trace, so non-ASCII arguments show only
    // their low bytes in a failure message.
    SCOPED_TRACE(std::string(argument.begin(), argument.end()));
    // The empty argument must also come back as one element, so its quoted form cannot be empty.
    EXPECT_EQ(std::vector<std::wstring>{argument}, SplitCommandLine(QuoteCommandLineArgument(argument)));
  }
  // All of them in one command line, in order.
  EXPECT_EQ(kArguments, SplitCommandLine(BuildCommandLine(kArguments)));
}

TEST(CommandLineTest, QuotesAsThePlatformExpects) {
  const struct {
    std::wstring argument;
    std::wstring quoted;
  } cases[] = {
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"\"", L"\"\\\"\""},
      {L"a\\b", L"\"a\\b\""},          // a backslash not before a quote stays single
      {L"a\\\"b", L"\"a\\\\\\\"b\""},  // one backslash and a quote: three and the quote
      {L"dir\\", L"\"dir\\\\\""},      // doubled before the closing quote
  };
  // Backslashes are doubled only where a quote follows them, inside the argument or at the closing
  // quote: for a\"b, 1 backslash becomes 2×1+1 = 3, and the quote follows.
  for (const auto& c : cases) EXPECT_EQ(c.quoted, QuoteCommandLineArgument(c.argument));
}

TEST(CommandLineTest, SplitsCommandLinesWrittenByHand) {
  const struct {
    std::wstring commandLine;
    std::vector<std::wstring> arguments;
  } cases[] = {
      {L"", {}},
      {L"  \t ", {}},
      {L"a  b\tc", {L"a", L"b", L"c"}},
      {L"\"C:\\Program Files\\x.exe\" -i", {L"C:\\Program Files\\x.exe", L"-i"}},
      {L"a\\\\b c\\", {L"a\\\\b", L"c\\"}},
      {L"a\\\\\"b c\"", {L"a\\b c"}},
      {L"a\\\\\\\"b", {L"a\\\"b"}},
      {L"\"a\"\"b\"", {L"a\"b"}},
      {L"x\"y z\"w", {L"xy zw"}},
      {L"\"unterminated quote", {L"unterminated quote"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine.begin(), c.commandLine.end()));
    // 2n backslashes before a quote give n and toggle quoting, and 2n+1 give n and a literal
    // quote. Backslashes not before a quote are kept as they are, "" inside quotes gives one
    // quote, and an unclosed quote runs to the end.
    EXPECT_EQ(c.arguments, SplitCommandLine(c.commandLine));
  }
}

}  // namespace
