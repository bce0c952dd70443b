// Basic Windows types, HRESULTs, code pages, the program's path, INI reads,
// debugger output, handles and device I/O controls.
// On Windows this is the real SDK; elsewhere a stand-in with the same names and values.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define __stdcall

using BOOL = int;
using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WCHAR = wchar_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using INT = int;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT32 = int32_t;
using INT64 = int64_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using HRESULT = int32_t;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using LPVOID = void*;
using PVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using PWSTR = wchar_t*;
using PCWSTR = const wchar_t*;
using PDWORD = DWORD*;
using PCHAR = char*;
using PWCHAR = wchar_t*;
using PBYTE = uint8_t*;
using LPBYTE = uint8_t*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using UINT8 = uint8_t;
using FLOAT = float;
using DOUBLE = double;

// Both views share eight bytes. On a little-endian machine, QuadPart 0x100000002 reads as
// u.LowPart 2 and u.HighPart 1. QuadPart -1 reads as HighPart -1, since HighPart is signed here,
// unlike in ULARGE_INTEGER.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using LPBOOL = BOOL*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
// Behind #ifndef, so a definition seen earlier wins. 260 sizes fixed name buffers such as
// PROCESSENTRY32W.szExeFile.
#define MAX_PATH 260
#endif

// Only the sign bit counts: S_FALSE (1) succeeds like S_OK, and every code with the top bit set
// fails.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Keeps the low 16 bits of the code and adds facility 7 and the failure bit, so
// ERROR_ACCESS_DENIED (5) becomes 0x80070005, which is E_ACCESSDENIED. Zero and any value already
// negative as an HRESULT pass through unchanged: ERROR_SUCCESS gives S_OK, and 0xE0000100 stays
// 0xE0000100.
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000)))

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The cast turns values above 0x7FFFFFFF into negative HRESULTs, which is what makes FAILED true
// for them.
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// Built as HRESULT_FROM_WIN32 would build them: 0x57 is ERROR_INVALID_PARAMETER (87), and
// E_HANDLE's 0x06 is ERROR_INVALID_HANDLE, both below.
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_MORE_DATA = 234;
// Same number as STILL_ACTIVE in platform/process.h; which one is meant depends on the call that
// returned it.
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_DEVICE_REMOVED = 1617;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// Registry value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Declared and never defined, so HWND is a distinct pointer type: a HANDLE (void*) does not
// convert to it without a cast.
struct HWND__;
using HWND = HWND__*;

DWORD GetLastError();
void SetLastError(DWORD code);

// Code pages. The stand-in's ANSI code page is UTF-8, and wide text is UTF-32.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// Called with a null output and a zero count, it returns the count needed. WideFromNarrow and
// NativePath call it that way first, then again into a buffer of that size.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The program's own path (module null) and module handles.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Private-profile (INI) reads.
DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName);

// Debugger output.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
BOOL IsDebuggerPresent();

// Library entry point reasons.
constexpr DWORD DLL_PROCESS_DETACH = 0;
// Values a library's entry point gets as its reason argument. DLL_PROCESS_DETACH is 0, so a zero
// reason means detach.
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Handles, files and device I/O controls.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// Access rights are single high bits and combine with |: GENERIC_READ | GENERIC_WRITE is
// 0xC0000000. The share modes combine the same way, to 0x3.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
// Only declared, so only a pointer to it can appear here, such as a null last argument of
// DeviceIoControl.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
// Takes the codes of platform/usb_ioctl.h. The request goes in inBuffer, the answer comes back in
// outBuffer, and bytesReturned gets its length.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
// GetTickCount's DWORD of milliseconds wraps after 2^32 ms, about 49.7 days. The 64-bit count does
// not wrap within any real uptime.
ULONGLONG GetTickCount64();

// Events and waits. Event names are not supported: every event is unnamed.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Results of WaitForSingleObject. WAIT_FAILED shares 0xFFFFFFFF with INFINITE, but one is a result
// and the other a timeout argument.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Critical sections: recursive locks owned by a thread.
struct CRITICAL_SECTION {
  // 64 bytes aligned to 16, which the functions below work on.
  alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

// Initialize before the first Enter, and Delete only after the last Leave. Since the lock is
// recursive, a thread that enters twice must leave twice before another thread can get in.
void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Message texts of system error codes and HRESULTs.
using HLOCAL = HANDLE;
// Each flag is a separate bit: SystemErrorText passes FROM_SYSTEM | IGNORE_INSERTS, which is
// 0x1200.
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF;
constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;
// Puts the sub-language in bits 10 and up and the primary language below: MAKELANGID(LANG_NEUTRAL,
// SUBLANG_DEFAULT) is (1 << 10) | 0, which is 0x400.
#define MAKELANGID(primary, sub) ((((WORD)(sub)) << 10) | (WORD)(primary))
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM is served; the texts carry no inserts.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an LPSTR* that
// receives a LocalFree buffer.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
// Releases the buffer FormatMessageA allocated under FORMAT_MESSAGE_ALLOCATE_BUFFER; on success it
// returns null.
HLOCAL LocalFree(HLOCAL memory);

#endif  // _WIN32
