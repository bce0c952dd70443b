// The process's camera manager over Media Foundation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/discovery/kx_camera_manager.h"
#include "core/discovery/platform_camera_list_win.h"

class KxCameraManagerWin : public KxCameraManager {
 public:
  // The process's one manager, made on the first call (thread-safe) and kept
  // until the process ends: a discovery on another thread may still be using
  // it when the library is unloaded or the program returns from main.
  static KxCameraManagerWin* CreateInstance();
  // Test hook: deletes the manager and its devices' activation objects; the
  // next CreateInstance starts afresh and reads the configuration again. No
  // other thread may be using the manager meanwhile.
  static void ResetInstanceForTesting();

  ~KxCameraManagerWin() override;

  std::shared_ptr<KxCamera> InitialCameraDevice(int index) override;
  std::vector<std::string> DiscoverCameraDevices() override;

 private:
  KxCameraManagerWin();
  // Replaces the device list with a fresh enumeration; the caller holds mutex_.
  void RefreshDeviceList();

  std::shared_ptr<PlatformCameraListWin> cameraList_;
};
