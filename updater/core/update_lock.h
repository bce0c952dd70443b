// One update of an installation at a time: the updater holds this lock from
// before it ends the viewers until its files are in place, and the viewer's
// start takes it before it repairs an update cut off. A process that ends in
// any way lets it go.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windows_base.h"

class UpdateLock {
 public:
  enum class State { Held, Busy, Failed };

  explicit UpdateLock(const std::filesystem::path& installation);
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  State state() const { return state_; }
  // Why the lock could not be taken when Failed.
  const std::string& error() const { return error_; }
  void Release();

  // In the installation folder while held.
  static constexpr const char* kName = "kyveroviewerupdater.lock";

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  State state_ = State::Failed;
  std::string error_;
};
