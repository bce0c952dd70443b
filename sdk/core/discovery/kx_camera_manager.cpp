/*
 * Holds the state that the platform managers share. The constructor loads the configuration map
 * once, and CameraDisplayName builds the name each device is listed under.
 */
#include "core/discovery/kx_camera_manager.h"

#include <algorithm>

#include "kx_enums.h"

namespace {

// Uses explicit ranges rather than std::isalnum, so the locale and negative char values play no
// part.
bool IsAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

KxCameraManager::KxCameraManager() {
  std::string path = FindConfigFile(GetConfigFileCandidates());
  // A failed read leaves the map empty or partly filled; either way discovery goes on.
  if (!path.empty()) ParseConfigFile(path, configMap_);
}

KxCameraManager::~KxCameraManager() = default;

std::string CameraDisplayName(const KxDeviceInfo& device) {
  constexpr size_t kSuffixLength = 5;
  const std::string& serial = device.serialNumber;
  // For example, serial "AB12CD34" gives "Name-2CD34". A generic camera, a 4-character serial or a
  // serial containing '-' keeps the bare device name.
  if (device.productType != KX_CAMERA_PRODUCT_GENERIC && serial.size() >= kSuffixLength &&
      std::all_of(serial.begin(), serial.end(), IsAsciiAlphanumeric))
    return device.deviceName + "-" + serial.substr(serial.size() - kSuffixLength);
  return device.deviceName;
}
