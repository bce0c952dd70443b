// Entry point of KyveroSDK: the older logger lives from load to unload.
#include "core/logging/ky_logger.h"
#include "core/logging/sdk_logger.h"
#include "platform/dll_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The older logger's worker thread could never be stopped under the loader lock.
    platform::PinLibrary();
    KyLogger::Create();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Other threads may still be inside calls (the stand-in unloads at exit
    // too): only the loggers are dropped, and each is deleted by its last
    // user (the older one's worker writes what is queued). The camera
    // manager, the tables and the configuration stay until the process ends.
    KyLogger::Destroy();
    ReleaseSdkLogger();
  }
  // At process end the other threads are gone and may have left any lock
  // held: nothing is joined or released; the system reclaims it all.
  return TRUE;
}
