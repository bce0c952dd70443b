// DevInfSetup: installs one driver package, named by the full path of its INF
// file, into the driver store by running pnputil.
#include <cstdio>
#include <string>

#include "platform/system_error_text.h"
#include "platform/wide_text.h"
#include "platform/windows_base.h"
#include "pnputil_runner.h"

int main(int argc, char* argv[]) {
  // An empty argument names no file.
  if (argc < 2 || argv[1][0] == '\0') {
    std::fputs("Argmument Error! DevInfSetup.exe [FullFilePath]", stdout);
    std::fflush(stdout);
    return -1;
  }
  const std::string infPath = argv[1];
  std::fputs("Start PnP Driver Install...\n", stdout);
  std::printf("INF File Path: %s\n", infPath.c_str());
  // pnputil writes to the same output: ours must come first.
  std::fflush(stdout);

  DWORD error = ERROR_SUCCESS;
  const std::wstring wideInfPath = platform::WideFromNarrow(infPath, CP_ACP);
  if (wideInfPath.empty()) {
    error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_PARAMETER;
  } else {
    error = RunPnpUtil(wideInfPath);
  }
  // Once pnputil has run, its own output tells how it went; an installer must
  // not take a pnputil that never ran for one that did.
  if (error != ERROR_SUCCESS) {
    std::printf("pnputil could not be started: %s\n", platform::SystemErrorText(error).c_str());
    std::fflush(stdout);
    return -2;
  }
  return 0;
}
