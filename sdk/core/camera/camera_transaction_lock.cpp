#include "core/camera/camera_transaction_lock.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

struct LockRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<std::recursive_mutex>> locks;
};

// Never destroyed: an object ending at process exit may still hold a lock.
LockRegistry& Registry() {
  static LockRegistry* registry = new LockRegistry;
  return *registry;
}

}  // namespace

std::shared_ptr<std::recursive_mutex> CameraTransactionLock(const std::string& devicePath) {
  if (devicePath.empty()) return std::make_shared<std::recursive_mutex>();
  std::string key = devicePath;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  LockRegistry& registry = Registry();
  std::lock_guard guard(registry.mutex);
  // Devices come and go; their dropped entries go with the next lookup.
  std::erase_if(registry.locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::recursive_mutex>& entry = registry.locks[key];
  std::shared_ptr<std::recursive_mutex> lock = entry.lock();
  if (!lock) {
    lock = std::make_shared<std::recursive_mutex>();
    entry = lock;
  }
  return lock;
}
