// Stand-in for the system's pnputil: "pnputil -i -a <INF>" adds a driver
// package to the driver store through SetupCopyOEMInfW and reports it.
// Test knobs: KYVERO_PNPUTIL_RECORD names a file that receives the program's
// own path and then each argument, every entry ended by a NUL character;
// KYVERO_PNPUTIL_CRASH (non-empty) makes the program crash after recording.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/setupapi.h"
#include "platform/system_error_text.h"
#include "platform/wide_text.h"
#include "platform/windows_base.h"

namespace {

void Record(const char* file, int argc, char* argv[]) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  char self[4096];
  if (GetModuleFileNameA(nullptr, self, sizeof(self)) == 0) self[0] = '\0';
  out << self << '\0';
  for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const char* record = std::getenv("KYVERO_PNPUTIL_RECORD"); record != nullptr && *record != '\0')
    Record(record, argc, argv);
  if (const char* crash = std::getenv("KYVERO_PNPUTIL_CRASH"); crash != nullptr && *crash != '\0') {
    std::fflush(stdout);
    // A crash on purpose: the default action, not a handler a sanitizer installed, ends the program.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }

  if (argc != 4 || std::string(argv[1]) != "-i" || std::string(argv[2]) != "-a") {
    std::printf("Usage: pnputil -i -a <INF file>\n");
    return 2;
  }
  const std::string inf = argv[3];
  std::printf("Adding driver package: %s\n", inf.c_str());

  const std::wstring wide = platform::WideFromNarrow(inf);
  if (wide.empty()) {
    std::printf("Failed to add the driver package: %s (0x%08X)\n",
                platform::SystemErrorText(ERROR_INVALID_PARAMETER).c_str(),
                static_cast<unsigned>(ERROR_INVALID_PARAMETER));
    return 1;
  }
  WCHAR stored[MAX_PATH * 4];
  PWSTR name = nullptr;
  if (!SetupCopyOEMInfW(wide.c_str(), nullptr, SPOST_PATH, 0, stored, sizeof(stored) / sizeof(stored[0]), nullptr,
                        &name)) {
    DWORD error = GetLastError();
    std::printf("Failed to add the driver package: %s (0x%08X)\n", platform::SystemErrorText(error).c_str(),
                static_cast<unsigned>(error));
    return 1;
  }
  std::string published;
  for (PWSTR p = name; p != nullptr && *p != L'\0'; ++p) published.push_back(static_cast<char>(*p));
  std::printf("Driver package added: %s\n", published.c_str());
  return 0;
}
