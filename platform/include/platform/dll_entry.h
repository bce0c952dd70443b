// The library entry point. Include it only from the file that defines DllMain.
// On Windows the loader calls DllMain; the stand-in calls it when the library is loaded.
#pragma once

#include "platform/windows_base.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

#if !defined(_WIN32)
__attribute__((constructor)) static void KyveroPlatformLibraryLoaded() {
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}
#endif
