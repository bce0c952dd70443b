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
  // until the library is unloaded.
  static KxCameraManagerWin* CreateInstance();
  // Deletes the manager and its devices' activation objects (library unload);
  // the next CreateInstance starts afresh and reads the configuration again.
  // No other thread may be using the manager meanwhile. Never called at process
  // end: the platform may already be gone then.
  static void ReleaseInstance();
  // Test hook: the same as ReleaseInstance.
  static void ResetInstanceForTesting() { ReleaseInstance(); }

  ~KxCameraManagerWin() override;

  std::shared_ptr<KxCamera> InitialCameraDevice(int index) override;
  std::vector<std::string> DiscoverCameraDevices() override;

 private:
  KxCameraManagerWin();
  // Replaces the device list with a fresh enumeration; the caller holds mutex_.
  void RefreshDeviceList();

  std::shared_ptr<PlatformCameraListWin> cameraList_;
};
