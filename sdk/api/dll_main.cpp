// Entry point of KyveroSDK: the older logger lives from load to unload.
#include <cstdlib>

#include "core/logging/ky_logger.h"
#include "platform/dll_entry.h"

namespace {
void DeleteOlderLogger() { KyLogger::Destroy(); }
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    KyLogger::Create();
    std::atexit(DeleteOlderLogger);
  }
  return TRUE;
}
