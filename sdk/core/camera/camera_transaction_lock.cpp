#include "core/camera/camera_transaction_lock.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

struct LockRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<CameraTransaction>> locks;
};

// Never destroyed: an object ending at process exit may still hold a lock.
LockRegistry& Registry() {
  static LockRegistry* registry = new LockRegistry;
  return *registry;
}

}  // namespace

bool CameraTransaction::Refuses() {
  std::lock_guard lock(mutex_);
  return updating_ && !(inSteps_ && updater_ == std::this_thread::get_id());
}

bool CameraTransaction::BeginUpdate() {
  // Waits for a transaction in progress, never for an update.
  std::lock_guard lock(mutex_);
  if (updating_) return false;
  updating_ = true;
  inSteps_ = true;
  updater_ = std::this_thread::get_id();
  return true;
}

void CameraTransaction::EndUpdate() {
  std::lock_guard lock(mutex_);
  updating_ = false;
  inSteps_ = false;
  updater_ = std::thread::id();
}

void CameraTransaction::LeaveUpdateSteps() {
  std::lock_guard lock(mutex_);
  inSteps_ = false;
}

void CameraTransaction::ReturnToUpdateSteps() {
  std::lock_guard lock(mutex_);
  inSteps_ = true;
}

std::shared_ptr<CameraTransaction> CameraTransactionLock(const std::string& devicePath) {
  if (devicePath.empty()) return std::make_shared<CameraTransaction>();
  std::string key = devicePath;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  LockRegistry& registry = Registry();
  std::lock_guard guard(registry.mutex);
  // Devices come and go; their dropped entries go with the next lookup.
  std::erase_if(registry.locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<CameraTransaction>& entry = registry.locks[key];
  std::shared_ptr<CameraTransaction> lock = entry.lock();
  if (!lock) {
    lock = std::make_shared<CameraTransaction>();
    entry = lock;
  }
  return lock;
}
