// The process-wide simulated hardware behind the platform stand-in.
// Tests and programs drive it through this API; the stand-in answers the
// platform calls from it. It models devices, never SDK state.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kysim {

class UsbTopology;
class CameraDevice;
class UsbController;
struct UsbControllerConfig;
struct CameraConfig;
struct UsbCamera;
enum class CameraKind;

class KYVERO_EXPORT SimulatedSystem {
 public:
  static SimulatedSystem& Instance();

  // Back to an empty machine: no devices, no faults, no recorded output.
  void Reset();

  // USB tree and device-setup database.
  UsbTopology& Usb();

  // Cameras in plug order. Plugging makes the device and, when the config
  // names no symbolic link, puts it on the USB tree (at `placement`'s hub, port
  // and speed; vid, pid and serial come from the config), whose video interface
  // link it takes. Unplugging removes it; the device object, still held by
  // whoever uses it, answers every request as a removed device.
  std::shared_ptr<CameraDevice> PlugCamera(const CameraConfig& config);
  std::shared_ptr<CameraDevice> PlugCamera(const CameraConfig& config, const UsbCamera& placement);
  std::shared_ptr<CameraDevice> PlugCamera(CameraKind kind);
  bool UnplugCamera(const std::shared_ptr<CameraDevice>& camera);
  std::vector<std::shared_ptr<CameraDevice>> Cameras() const;

  // USB controllers outside their camera firmware, as the boot-loader kit
  // lists them. A maker camera told to restart as its boot loader (selector
  // 2 = 1) leaves the cameras and its controller joins this list; a bare
  // controller can be plugged so as well. Plugging a listed one again is a no-op.
  std::shared_ptr<UsbController> PlugUsbController(const UsbControllerConfig& config);
  void PlugUsbController(const std::shared_ptr<UsbController>& controller);
  bool UnplugUsbController(const UsbController* controller);
  std::vector<std::shared_ptr<UsbController>> UsbControllers() const;

  // Debugger attached to the process, and what was written to its output.
  void SetDebuggerAttached(bool attached);
  bool DebuggerAttached() const;
  void AppendDebuggerOutput(const std::string& text);
  std::vector<std::string> DebuggerOutput() const;

  // Guards every piece of simulated state; platform calls take it briefly.
  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  SimulatedSystem();
  ~SimulatedSystem();

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<UsbTopology> usb_;
  std::vector<std::shared_ptr<CameraDevice>> cameras_;
  std::vector<std::shared_ptr<UsbController>> controllers_;
  bool debuggerAttached_ = false;
  std::vector<std::string> debuggerOutput_;
};

}  // namespace kysim
