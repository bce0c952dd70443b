// Stand-in for the COM basics.
#include "platform/com.h"

#include <cstdio>
#include <cstdlib>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Apartments are not modelled: every thread may use every object.
HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
// There is nothing to undo, since CoInitializeEx keeps no state.
void CoUninitialize() {}

// A zero-size request asks malloc for one byte, so it does not depend on what malloc(0) returns.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }
void CoTaskMemFree(LPVOID memory) { std::free(memory); }

// The text is formatted before the buffer is checked: 38 characters of braces, hex digits and
// dashes, plus the terminator, make 39.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int count) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  // A buffer shorter than 39 characters gets nothing written and a return of 0.
  if (buffer == nullptr || count < 39) return 0;
  // Index 38 copies the formatter's terminating zero, so the wide result is terminated; each ASCII
  // character widens one to one.
  for (int i = 0; i < 39; ++i) buffer[i] = static_cast<wchar_t>(text[i]);
  return 39;
}
