// The library entry point. Include it only from the file that defines DllMain.
//
// Windows calls DllMain under the loader lock. At DLL_PROCESS_DETACH with a
// non-null `reserved` the process is ending: its other threads are already
// gone, so nothing may be joined or released there. A null `reserved` means the
// library is unloaded while the process goes on.
//
// The stand-in calls DllMain with DLL_PROCESS_ATTACH when the library is loaded
// and with DLL_PROCESS_DETACH (null `reserved`) when it is unloaded, at exit or
// dlclose: the library's threads are still running then, as at FreeLibrary.
#pragma once

#include <cstdlib>

#include "platform/windows_base.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace platform {

#if defined(_WIN32)
// Keeps the library loaded until the process ends. A library with threads of
// its own cannot be unloaded by FreeLibrary: joining them under the loader
// lock hangs, because a thread needs that lock to end; leaving them running
// leaves them in unmapped code. FreeLibrary then only drops a reference.
inline void PinLibrary() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&DllMain)), &self);
}
#else
// Unloading here runs outside any loader lock; nothing to keep.
inline void PinLibrary() {}

static void LibraryUnloaded() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

// Registered after everything the attach made (its statics included), so the
// detach runs before their destructors.
__attribute__((constructor)) static void LibraryLoaded() {
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
  std::atexit(LibraryUnloaded);
}
#endif

}  // namespace platform
