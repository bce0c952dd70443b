/*
 * Holds the process's simulated cameras and USB controllers in lists guarded by the recursive
 * mutex, and moves a device between them. A camera with an extension unit gets a listener: when it
 * restarts into its boot loader, the listener unplugs it and plugs a controller built from its
 * config. Controllers remove themselves by raw pointer. Readers get copies of the lists.
 */
#include "simulator/simulated_system.h"

#include <algorithm>
#include <cstdlib>

#include "simulator/camera_device.h"
#include "simulator/default_cameras.h"
#include "simulator/usb_controller.h"
#include "simulator/usb_topology.h"

namespace kysim {

SimulatedSystem& SimulatedSystem::Instance() {
  // Never destroyed: platform calls may still arrive from other threads at exit.
  static SimulatedSystem* instance = new SimulatedSystem();
  return *instance;
}

SimulatedSystem::SimulatedSystem() : usb_(std::make_unique<UsbTopology>()) {
  // A program starts with the cameras its environment names; tests Reset() to an empty machine.
  for (const CameraConfig& config : DefaultCameraConfigs(std::getenv("KYVERO_SIMULATED_CAMERAS"))) PlugCamera(config);
}
SimulatedSystem::~SimulatedSystem() = default;

void SimulatedSystem::Reset() {
  std::lock_guard lock(mutex_);
  // Cameras are marked disconnected before the list drops them, so device objects still held
  // elsewhere no longer answer as present.
  usb_->Reset();
  for (auto& camera : cameras_) camera->SetConnected(false);
  cameras_.clear();
  controllers_.clear();
  debuggerAttached_ = false;
  debuggerOutput_.clear();
}

UsbTopology& SimulatedSystem::Usb() { return *usb_; }

std::shared_ptr<CameraDevice> SimulatedSystem::PlugCamera(const CameraConfig& config) {
  return PlugCamera(config, UsbCamera{});
}

std::shared_ptr<CameraDevice> SimulatedSystem::PlugCamera(const CameraConfig& config, const UsbCamera& placement) {
  std::lock_guard lock(mutex_);
  CameraConfig plugged = config;
  if (plugged.symbolicLink.empty()) {
    UsbCamera usb = placement;
    usb.vid = plugged.vid;
    usb.pid = plugged.pid;
    usb.serial = plugged.serialNumber;
    // The link the tree returns is the one UnplugCamera later hands back to it.
    plugged.symbolicLink = usb_->PlugUsbCamera(usb);
  }
  auto camera = std::make_shared<CameraDevice>(std::move(plugged));
  camera->SetConnected(true);
  if (camera->HasExtensionUnit()) {
    // Restarting into the boot loader: the camera goes and its controller comes.
    std::weak_ptr<CameraDevice> weak = camera;
    camera->Extension()->SetBootLoaderListener([this, weak] {
      auto leaving = weak.lock();
      if (!leaving || !UnplugCamera(leaving)) return;
      UsbControllerConfig controller;
      controller.bootLoaderPid = leaving->Config().bootLoaderPid;
      // The whole camera config travels with the controller, which plugs the camera back from it
      // when its camera firmware boots.
      controller.camera = leaving->Config();
      PlugUsbController(controller);
    });
  }
  cameras_.push_back(camera);
  return camera;
}

std::shared_ptr<CameraDevice> SimulatedSystem::PlugCamera(CameraKind kind) {
  return PlugCamera(CameraConfig::Default(kind));
}

bool SimulatedSystem::UnplugCamera(const std::shared_ptr<CameraDevice>& camera) {
  std::lock_guard lock(mutex_);
  auto it = std::find(cameras_.begin(), cameras_.end(), camera);
  if (it == cameras_.end()) return false;
  (*it)->SetConnected(false);
  usb_->UnplugUsbCamera((*it)->SymbolicLink());
  cameras_.erase(it);
  return true;
}

std::shared_ptr<UsbController> SimulatedSystem::PlugUsbController(const UsbControllerConfig& config) {
  auto controller = std::make_shared<UsbController>(config);
  PlugUsbController(controller);
  return controller;
}

void SimulatedSystem::PlugUsbController(const std::shared_ptr<UsbController>& controller) {
  std::lock_guard lock(mutex_);
  // Compared by pointer, so a controller returning to its boot loader keeps one entry.
  if (std::find(controllers_.begin(), controllers_.end(), controller) == controllers_.end()) {
    controllers_.push_back(controller);
  }
}

bool SimulatedSystem::UnplugUsbController(const UsbController* controller) {
  std::lock_guard lock(mutex_);
  // Matched by raw pointer so a controller can remove itself with this.
  auto it = std::find_if(controllers_.begin(), controllers_.end(),
                         [controller](const auto& listed) { return listed.get() == controller; });
  if (it == controllers_.end()) return false;
  controllers_.erase(it);
  return true;
}

std::vector<std::shared_ptr<UsbController>> SimulatedSystem::UsbControllers() const {
  std::lock_guard lock(mutex_);
  return controllers_;
}

std::vector<std::shared_ptr<CameraDevice>> SimulatedSystem::Cameras() const {
  std::lock_guard lock(mutex_);
  return cameras_;
}

void SimulatedSystem::SetDebuggerAttached(bool attached) {
  std::lock_guard lock(mutex_);
  debuggerAttached_ = attached;
}

bool SimulatedSystem::DebuggerAttached() const {
  std::lock_guard lock(mutex_);
  return debuggerAttached_;
}

void SimulatedSystem::AppendDebuggerOutput(const std::string& text) {
  std::lock_guard lock(mutex_);
  debuggerOutput_.push_back(text);
}

std::vector<std::string> SimulatedSystem::DebuggerOutput() const {
  std::lock_guard lock(mutex_);
  return debuggerOutput_;
}

}  // namespace kysim
