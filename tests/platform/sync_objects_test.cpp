// The stand-in's events, waits, critical sections and system message texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "linux/handle_table.h"
#include "platform/media_foundation.h"
#include "platform/windows_base.h"

namespace {

TEST(EventTest, AutoResetEventReleasesOneWaitPerSignal) {
  // Auto-reset (FALSE) and created unsignalled (FALSE), so a zero-timeout wait times out before
  // any SetEvent.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  // Two signals before a wait leave one pending signal.
  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  // The second SetEvent did not queue a second release. Once one wait has consumed the signal,
  // even a 1 ms wait times out.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 1));

  // The main thread blocks with INFINITE until the other thread's SetEvent, so a lost signal would
  // hang this test rather than fail it.
  std::thread signaller([event] { SetEvent(event); });
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
  signaller.join();

  SetEvent(event);
  // ResetEvent clears a pending signal that no wait has consumed yet, so the next zero-timeout
  // wait times out.
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventTest, ManualResetEventStaysSignalledUntilReset) {
  // Manual reset (TRUE) and created signalled (TRUE). Successful waits leave the state set, so
  // both zero-timeout waits succeed until ResetEvent.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  ResetEvent(event);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  CloseHandle(event);
}

TEST(EventTest, WaitsOnNoEventFailWithInvalidHandle) {
  // Counting table slots before creating the event lets the check after CloseHandle show that the
  // event's slot was released.
  size_t before = platform_linux::OpenHandleCount();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(event);
  EXPECT_EQ(before, platform_linux::OpenHandleCount());
  for (HANDLE handle : {event, static_cast<HANDLE>(nullptr)}) {
    // Clearing the last error first shows that the failed wait itself set ERROR_INVALID_HANDLE,
    // for the closed handle and for null alike.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(handle, 1000));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(SetEvent(handle));
  }
  // The Win32 code wrapped as an HRESULT must equal E_HANDLE, so callers may compare either form.
  EXPECT_EQ(E_HANDLE, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

// Each iteration enters twice before leaving twice. A non-recursive section would deadlock on the
// second Enter, and without exclusion between the two threads increments would be lost and the
// total would fall below 2 × 10000.
TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      EnterCriticalSection(&section);
      EnterCriticalSection(&section);
      ++counter;
      LeaveCriticalSection(&section);
      LeaveCriticalSection(&section);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(20000, counter);
  DeleteCriticalSection(&section);
}

std::string Message(DWORD code) {
  LPSTR text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "<none>";
  // A buffer allocated under FORMAT_MESSAGE_ALLOCATE_BUFFER is released with LocalFree.
  LocalFree(text);
  return message;
}

TEST(FormatMessageTest, KnowsTheTextsOfTheCodesThePlatformAnswers) {
  struct Case {
    HRESULT code;
    const char* text;
  };
  const Case cases[] = {
      {E_FAIL, "Unspecified error\r\n"},
      {E_ACCESSDENIED, "Access is denied.\r\n"},
      {HRESULT_FROM_WIN32(1617), "The device has been removed.\r\n"},
      {MF_E_HW_MFT_FAILED_START_STREAMING,
       "The hardware MFT failed to start streaming due to lack of hardware resources.\r\n"},
      {MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, "The video recording device is no longer present.\r\n"},
      {MF_E_SHUTDOWN, "The request is invalid because Shutdown() has been called.\r\n"},
      {static_cast<HRESULT>(ERROR_ACCESS_DENIED), "Access is denied.\r\n"},
  };
  // Each code is passed as its DWORD message id, and a mismatch prints the code in hex. A bare
  // Win32 code and the HRESULT form both resolve, as the two access-denied cases show.
  for (const Case& c : cases) EXPECT_EQ(c.text, Message(static_cast<DWORD>(c.code))) << std::hex << c.code;

  SetLastError(ERROR_SUCCESS);
  // A code with no known text yields length 0 and sets ERROR_MR_MID_NOT_FOUND.
  EXPECT_EQ("<none>", Message(0xC0DE0001u));
  EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, GetLastError());

  char buffer[8];
  // Without ALLOCATE_BUFFER the caller's size counts characters. Eight cannot hold the
  // 19-character text plus its terminator, so the call returns 0 with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buffer,
                               sizeof buffer, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  char fits[64];
  // The result is the 19 characters of "Unspecified error\r\n" (17 letters and spaces plus CR and
  // LF), not counting the terminator written after them.
  EXPECT_EQ(19u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, fits,
                                sizeof fits, nullptr));
  EXPECT_STREQ("Unspecified error\r\n", fits);
}

}  // namespace
