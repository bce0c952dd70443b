// Discovery of the cameras and making of camera objects; one manager per process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config/config_file.h"
#include "core/discovery/kx_device_info.h"

class KxCamera;

class KxCameraManager {
 public:
  // Reads the configuration file once; the map stays fixed afterwards.
  KxCameraManager();
  virtual ~KxCameraManager();
  KxCameraManager(const KxCameraManager&) = delete;
  KxCameraManager& operator=(const KxCameraManager&) = delete;

  // A new, unopened camera for list position `index`; empty when there is none.
  virtual std::shared_ptr<KxCamera> InitialCameraDevice(int index) = 0;
  // The display names of the devices present now, in enumeration order.
  virtual std::vector<std::string> DiscoverCameraDevices() = 0;

 protected:
  std::vector<KxDeviceInfo> devices_;
  ConfigMap configMap_;
  // Discovery and camera making both replace the device list.
  std::mutex mutex_;
};

// The name a device is listed under: a series camera with a serial number of
// more than 4 letters and digits gets "-" and the serial's last 5 characters
// after its device name, so that cameras of one model can be told apart.
std::string CameraDisplayName(const KxDeviceInfo& device);
