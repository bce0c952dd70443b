// Stand-in for events and critical sections. Events are kernel objects in the
// handle table, so WaitForSingleObject and CloseHandle reach them like any other handle.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "linux/handle_table.h"
#include "platform/windows_base.h"

namespace {

// An Event is a flag guarded by mutex_ that waiters block on through changed_. A manual-reset
// event stays signalled until Reset, while an auto-reset one is cleared by the single waiter that
// observes it.
class Event final : public platform_linux::HandleObject {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  void Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    // A manual-reset event stays set for every waiter, so all of them are woken. An auto-reset
    // event can be consumed only once, so waking one waiter is enough.
    if (manualReset_) {
      changed_.notify_all();
    } else {
      changed_.notify_one();
    }
  }

  void Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }

  // Signalled within the time, or timed out; an auto-reset event is consumed.
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock lock(mutex_);
    if (!platform_linux::WaitUntil(changed_, lock, milliseconds, [this] { return signalled_; })) return WAIT_TIMEOUT;
    // The flag is cleared under the same lock that saw it set, so two waiters cannot both return
    // WAIT_OBJECT_0 for one Set of an auto-reset event.
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

 private:
  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

HANDLE NewEvent(BOOL manualReset, BOOL initialState) {
  // The last error reads success whenever the event is created.
  SetLastError(ERROR_SUCCESS);
  return platform_linux::InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

std::shared_ptr<Event> FindEvent(HANDLE handle) {
  // The cast yields null both for an unknown handle and for a handle of another kind, such as a
  // USB node, so both report ERROR_INVALID_HANDLE.
  auto event = std::dynamic_pointer_cast<Event>(platform_linux::LookupHandle(handle));
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

// A critical section is a recursive mutex placed in the caller's structure.
std::recursive_mutex* SectionMutex(LPCRITICAL_SECTION section) {
  // The mutex lives in the opaque bytes through placement new, so InitializeCriticalSection must
  // run before Enter or Leave, and nothing may use it after DeleteCriticalSection.
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->opaque));
}
// These checks keep the placement new in InitializeCriticalSection within the size and alignment
// of the caller's structure.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  return NewEvent(manualReset, initialState);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return NewEvent(manualReset, initialState);
}

BOOL SetEvent(HANDLE handle) {
  auto event = FindEvent(handle);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = FindEvent(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { new (section->opaque) std::recursive_mutex(); }

// Being recursive, the owning thread may enter again, and each Enter needs its own Leave.
void EnterCriticalSection(LPCRITICAL_SECTION section) { SectionMutex(section)->lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { SectionMutex(section)->unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { SectionMutex(section)->~recursive_mutex(); }
