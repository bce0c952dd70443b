// Stand-in for FormatMessageA over the system's message table, for the codes
// that the platform stand-in and the simulated devices answer with.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows_base.h"

namespace {

// One entry of a message table: the code that Lookup matches and the text that FormatMessageA
// returns for it.
struct Message {
  DWORD code;
  const char* text;
};

// System error codes (also reached as HRESULT_FROM_WIN32 values).
const Message kWin32Messages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {31, "A device attached to the system is not functioning."},
    {50, "The request is not supported."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {170, "The requested resource is in use."},
    {193, "%1 is not a valid Win32 application."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1004, "Invalid flags."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1168, "Element not found."},
    {1170, "The property set specified does not exist on the object."},
    {1460, "This operation returned because the timeout period expired."},
    {1617, "The device has been removed."},
    {1784, "The supplied user buffer is not valid for the requested operation."},
};

// HRESULTs of other facilities and SetupAPI's own error codes.
const Message kHresultMessages[] = {
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000000Au, "The data necessary to complete this operation is not yet available."},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80010106u, "Cannot change thread mode after it is set."},
    {0xE0000100u, "The INF file is not of the type specified in the function call."},
    {0xE0000200u, "The INF or the device information set or element does not have an associated install class."},
    {0xE000022Fu, "The third-party INF does not contain digital signature information."},
    {0xC00D36B0u, "The function call failed because Media Foundation was not initialized."},
    {0xC00D36B1u, "The buffer was too small to carry out the requested action."},
    {0xC00D36B2u, "The request is invalid in the current state."},
    {0xC00D36B3u, "The stream number provided was invalid."},
    {0xC00D36B4u, "The data specified for the media type is invalid, inconsistent, or not supported by this object."},
    {0xC00D36B5u, "The callee is currently not accepting further input."},
    {0xC00D36B9u,
     "An object ran out of media types to suggest therefore the requested chain of streaming objects cannot be "
     "completed."},
    {0xC00D36BAu, "The object does not support the specified service."},
    {0xC00D36E6u, "The requested attribute was not found."},
    {0xC00D3704u, "The hardware MFT failed to start streaming due to lack of hardware resources."},
    {0xC00D3E85u, "The request is invalid because Shutdown() has been called."},
    {0xC00D3EA2u, "The video recording device is no longer present."},
};

// Tries the HRESULT table first with the full id, then the system table. For example, 0x80070005
// is not in the first table, so its low word 5 gives "Access is denied.", while 0x80004005 is
// answered at once from the first table.
const char* Lookup(DWORD id) {
  for (const auto& message : kHresultMessages) {
    if (message.code == id) return message.text;
  }
  // HRESULT_FROM_WIN32 values carry the system error code in their low word.
  DWORD code = id;
  // Only the 0x8007xxxx form is cut to its low word. Any other id above 0xFFFF that the first
  // table did not hold gets null, so it never reaches the system table.
  if ((id & 0xFFFF0000u) == 0x80070000u) {
    code = id & 0xFFFFu;
  } else if (id > 0xFFFFu) {
    return nullptr;
  }
  for (const auto& message : kWin32Messages) {
    if (message.code == code) return message.text;
  }
  return nullptr;
}

}  // namespace

// The source, language and argument list are ignored. The text comes only from Lookup and is
// copied as stored.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
  // Only system lookups are served. A text given by the caller, or no buffer at all, fails with
  // ERROR_INVALID_PARAMETER.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_FROM_STRING) != 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* found = Lookup(messageId);
  if (found == nullptr) {
    // An id found in neither table fails here, before any memory is touched.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // System texts end with a line break.
  std::string text = std::string(found) + "\r\n";
  // The returned count leaves out the terminating null. For "Access is denied." it is 17 + 2 = 19.
  DWORD length = static_cast<DWORD>(text.size());

  // With this flag, `buffer` really points to an LPSTR that receives a malloc'd copy. The caller
  // frees it with LocalFree, which calls free.
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    auto* memory = static_cast<char*>(std::malloc(text.size() + 1));
    if (memory == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(memory, text.c_str(), text.size() + 1);
    *reinterpret_cast<LPSTR*>(buffer) = memory;
    SetLastError(ERROR_SUCCESS);
    return length;
  }
  // The caller's buffer must also hold the null. The 19-character example needs a size of at least
  // 20.
  if (size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return length;
}

// Pairs with the malloc in FormatMessageA. It always returns null, the value that means success.
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}
