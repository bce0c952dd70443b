// Stand-in for the basic Windows calls: last error, code pages, module path,
// INI reads, debugger output, sleeping and tick counts.
#include "platform/windows_base.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/native_path.h"
#include "simulator/simulated_system.h"

namespace {

// Each thread keeps its own last error, starting at ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;

// Decodes UTF-8 into code points; false on a malformed sequence.
bool DecodeUtf8(const char* text, size_t length, std::u32string& out) {
  out.clear();
  size_t i = 0;
  while (i < length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t extra;
    // The lead byte fixes the sequence length. Example: C3 A9 has lead bits 110, so cp starts as
    // 3, and (3 << 6) | 0x29 gives U+00E9.
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // All continuation bytes must lie inside length, so E2 82 at the very end fails.
    if (extra > 0 && i + extra >= length) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

// The byte count follows the code point's range: U+00E9 becomes C3 A9, and U+20AC takes three
// bytes.
void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Copies a result into a caller buffer the way the conversion calls do:
// count only when the buffer size is 0, failure when it is too small.
template <typename Char>
int CopyOut(const std::basic_string<Char>& result, Char* buffer, int bufferCount) {
  if (bufferCount == 0) return static_cast<int>(result.size());
  // Example: a 5-unit result into a 3-unit buffer returns 0 and writes nothing.
  if (buffer == nullptr || static_cast<size_t>(bufferCount) < result.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, result.data(), result.size() * sizeof(Char));
  return static_cast<int>(result.size());
}

// Text that is all whitespace gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Each byte is compared separately with tolower, so only single-byte letters fold.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount) {
  // CP_ACP is decoded as UTF-8 just like CP_UTF8. Any other code page is refused.
  if (multiByte == nullptr || multiByteCount == 0 || wideCount < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1 means the text is zero-terminated and the terminator is converted too.
  size_t length = multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  std::u32string points;
  if (!DecodeUtf8(multiByte, length, points)) {
    SetLastError(1113);  // ERROR_NO_UNICODE_TRANSLATION
    return 0;
  }
  // Each code point becomes exactly one wide unit.
  std::wstring result(points.begin(), points.end());
  return CopyOut(result, wide, wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                        LPCSTR, LPBOOL usedDefaultChar) {
  if (wide == nullptr || wideCount == 0 || multiByteCount < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = wideCount < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
  std::string result;
  for (size_t i = 0; i < length; ++i) {
    char32_t cp = static_cast<char32_t>(wide[i]);
    // Values above U+10FFFF and surrogate values are each written as '?'.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = U'?';
    EncodeUtf8(cp, result);
  }
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  return CopyOut(result, multiByte, multiByteCount);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size) {
  char path[4096];
  // readlink does not add a terminator, and one byte of the 4096 is kept for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n < 0 || fileName == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Like the platform: a short buffer gets the truncated, terminated text and the size.
  if (static_cast<DWORD>(n) >= size) {
    // Example: a 20-character path with size 10 copies 9 characters and a zero and returns 10.
    std::memcpy(fileName, path, size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path, static_cast<size_t>(n));
  fileName[n] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  char narrow[4096];
  // Each byte of the narrow path is widened to one unit separately, without UTF-8 decoding.
  if (GetModuleFileNameA(module, narrow, sizeof(narrow)) == 0 || fileName == nullptr || size == 0) return 0;
  std::wstring wide(narrow, narrow + std::strlen(narrow));
  DWORD n = static_cast<DWORD>(wide.size()) < size ? static_cast<DWORD>(wide.size()) : size - 1;
  std::wmemcpy(fileName, wide.data(), n);
  fileName[n] = L'\0';
  // A truncated copy returns size, matching the narrow call.
  return n == wide.size() ? n : size;
}

DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName) {
  // With no room for even a terminator, nothing is written.
  if (returned == nullptr || size == 0) return 0;
  std::string value = defaultValue ? defaultValue : "";
  // The platform looks for a bare file name in the Windows folder; here the
  // stand-in reads the path as given.
  if (appName != nullptr && keyName != nullptr && fileName != nullptr) {
    std::ifstream in(platform::NativePath(fileName));
    std::string line;
    bool inSection = false;
    // A section header switches inSection on or off. The first matching key inside a matching
    // section wins, and a missing file leaves the default.
    while (std::getline(in, line)) {
      std::string t = Trim(line);
      // Only lines starting with ';' after trimming count as comments.
      if (t.empty() || t[0] == ';') continue;
      if (t.front() == '[' && t.back() == ']') {
        inSection = EqualsNoCase(Trim(t.substr(1, t.size() - 2)), appName);
        continue;
      }
      size_t eq = t.find('=');
      if (inSection && eq != std::string::npos && EqualsNoCase(Trim(t.substr(0, eq)), keyName)) {
        value = Trim(t.substr(eq + 1));
        // One pair of matching quotes is removed, so "abc" gives abc.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
          value = value.substr(1, value.size() - 2);
        break;
      }
    }
  }
  // Longer values are cut to size - 1 characters plus the terminator.
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(returned, value.data(), n);
  returned[n] = '\0';
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName) {
  char buffer[64];
  // A missing key or an empty value gives the default. Text that is not a number gives 0 through
  // strtol, and negative numbers wrap when cast to UINT.
  if (GetPrivateProfileStringA(appName, keyName, "", buffer, sizeof(buffer), fileName) == 0)
    return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(std::strtol(buffer, nullptr, 10));
}

void OutputDebugStringA(LPCSTR text) {
  auto& system = kysim::SimulatedSystem::Instance();
  // Text is kept only while the simulated system reports a debugger, and is dropped otherwise.
  if (text != nullptr && system.DebuggerAttached()) system.AppendDebuggerOutput(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  std::string narrow;
  for (const wchar_t* p = text; *p; ++p) EncodeUtf8(static_cast<char32_t>(*p), narrow);
  OutputDebugStringA(narrow.c_str());
}

BOOL IsDebuggerPresent() { return kysim::SimulatedSystem::Instance().DebuggerAttached() ? TRUE : FALSE; }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

ULONGLONG GetTickCount64() {
  using namespace std::chrono;
  // The steady clock is monotonic, so system time changes do not affect these counts.
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The cast keeps the low 32 bits, so the count wraps every 2^32 milliseconds, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
