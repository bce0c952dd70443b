// Stand-in for CreateFile (devices by their openers, then plain files),
// DeviceIoControl, WaitForSingleObject and CloseHandle over the handle table.
#include "linux/handle_table.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "linux/file_system.h"

namespace platform_linux {
namespace {

// The one process-wide table: the registered openers, the objects keyed by their handle value, and
// the next value to hand out. All of them are guarded by mutex.
struct Table {
  std::mutex mutex;
  std::vector<HandleOpener> openers;
  std::map<uintptr_t, std::shared_ptr<HandleObject>> objects;
  uintptr_t next = 0x1000;
};

// Never destroyed: handles may be closed from static destructors of other modules.
Table& TheTable() {
  // Allocated once and never freed, so the table outlives every static destructor.
  static Table* table = new Table();
  return *table;
}

}  // namespace

// Any I/O control on an object without its own override fails with code 1.
BOOL HandleObject::DeviceIoControl(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) {
  SetLastError(1);  // ERROR_INVALID_FUNCTION
  return FALSE;
}

DWORD HandleObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

void RegisterHandleOpener(HandleOpener opener) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  table.openers.push_back(std::move(opener));
}

// Values run 0x1000, 0x1004, 0x1008 and so on, and are never reused after a close. A stale handle
// therefore finds nothing instead of a newer object.
HANDLE InsertHandle(std::shared_ptr<HandleObject> object) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  // Multiples of four, like kernel handles; never null or INVALID_HANDLE_VALUE.
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  // Declared before the lock_guard, so it is destroyed after the mutex is unlocked. An object's
  // destructor can thus close handles or touch the table without deadlocking.
  std::shared_ptr<HandleObject> object;  // released outside the lock
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return false;
  object = std::move(it->second);
  table.objects.erase(it);
  return true;
}

size_t OpenHandleCount() {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  return table.objects.size();
}

}  // namespace platform_linux

using namespace platform_linux;

// The opener list is copied under the lock, then called without it, because a successful open
// calls InsertHandle, which takes the same mutex.
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flags,
                   HANDLE) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  OpenRequest request{fileName, access, shareMode, creation, flags};
  std::vector<HandleOpener> openers;
  {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    openers = table.openers;
  }
  // Openers that do not serve the name leave this untouched. One that refuses with another error
  // both reports that error and stops the plain-file attempt.
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (const auto& opener : openers) {
    if (auto object = opener(request, error)) {
      SetLastError(ERROR_SUCCESS);
      return InsertHandle(std::move(object));
    }
  }
  // Device names begin "\\.\" or "\\?\"; any other name no device served is a plain file.
  if (error == ERROR_FILE_NOT_FOUND && request.name.rfind("\\\\", 0) != 0) {
    if (auto object = OpenPlainFile(request, error)) {
      SetLastError(ERROR_SUCCESS);
      return InsertHandle(std::move(object));
    }
  }
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE templateFile) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The size counts the terminating null. The second call fills it, and the resize drops it from
  // the std::string.
  int size = WideCharToMultiByte(CP_UTF8, 0, fileName, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, fileName, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size) - 1);
  return CreateFileA(narrow.c_str(), access, shareMode, security, creation, flags, templateFile);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED) {
  auto object = LookupHandle(device);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Whatever the object reports is passed back when the caller asked for it, on failure as well.
  DWORD returned = 0;
  BOOL ok = object->DeviceIoControl(ioControlCode, inBuffer, inSize, outBuffer, outSize, &returned);
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return ok;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // The wait holds the object: closing the handle meanwhile does not end it.
  auto object = LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  if (!RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
