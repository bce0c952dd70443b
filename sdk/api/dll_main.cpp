// Entry point of KyveroSDK: the older logger lives from load to unload.
#include "core/discovery/kx_camera_manager_win.h"
#include "core/logging/ky_logger.h"
#include "core/logging/sdk_logger.h"
#include "platform/dll_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The older logger's worker thread could never be stopped under the loader lock.
    platform::PinLibrary();
    KyLogger::Create();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded while the process goes on: the manager's devices first, as they
    // may still log, then both loggers (the worker writes what is queued).
    KxCameraManagerWin::ReleaseInstance();
    KyLogger::Destroy();
    ReleaseSdkLogger();
  }
  // At process end the other threads are gone and may have left any lock
  // held: nothing is joined or released; the system reclaims it all.
  return TRUE;
}
