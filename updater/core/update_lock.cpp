#include "core/update_lock.h"

#include "core/durable_files.h"

#include "platform/file_system.h"
#include "platform/system_error_text.h"

UpdateLock::UpdateLock(const std::filesystem::path& installation) {
  const std::filesystem::path path = installation / kName;
  // Shared with nobody: a second open is refused while this one is held; the
  // file goes when its handle closes, also at a process's end.
  handle_ = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle_ != INVALID_HANDLE_VALUE) {
    state_ = State::Held;
    return;
  }
  const DWORD error = GetLastError();
  state_ = error == ERROR_SHARING_VIOLATION ? State::Busy : State::Failed;
  error_ = PathText(path) + ": " + platform::SystemErrorText(error);
}

UpdateLock::~UpdateLock() { Release(); }

void UpdateLock::Release() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}
