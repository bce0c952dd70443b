// Kernel-object handles of the stand-in: CreateFile, DeviceIoControl,
// WaitForSingleObject and CloseHandle dispatch to the object behind a handle. Each area registers an
// opener for the names it serves ("\\.\HCD0", hub names, ...).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/windows_base.h"

namespace platform_linux {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
  // The default answers as a file that knows no I/O control.
  virtual BOOL DeviceIoControl(DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                               LPDWORD bytesReturned);
  // WaitForSingleObject on the handle; the default is an object that cannot be waited for.
  virtual DWORD Wait(DWORD milliseconds);
};

struct OpenRequest {
  std::string name;  // narrow (UTF-8) text as the caller gave it
  DWORD access;
  DWORD shareMode;
  DWORD creation;
  DWORD flags;
};

// Returns the object for a name it serves; otherwise null with `error` set.
// An opener that does not serve the name leaves `error` untouched.
using HandleOpener = std::function<std::shared_ptr<HandleObject>(const OpenRequest& request, DWORD& error)>;

// Openers are tried in registration order; the first object wins.
void RegisterHandleOpener(HandleOpener opener);

HANDLE InsertHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);
// Handles currently open, for leak checks in tests.
size_t OpenHandleCount();

// Waits for `ready` as WaitForSingleObject waits: without limit for INFINITE.
// False when the time ran out first.
template <typename Ready>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
               Ready ready) {
  if (milliseconds != INFINITE) return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
  changed.wait(lock, ready);
  return true;
}

}  // namespace platform_linux
