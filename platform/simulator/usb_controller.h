// The maker camera's USB controller outside its camera firmware, as the
// boot-loader kit sees it: the boot loader (RAM writes, reads and start) and
// the flash programmer (I2C EEPROM, SPI flash, restart). No code runs: an
// image started from RAM or booted from flash is recognised by the
// identification block at the start of its first section.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/export.h"
#include "simulator/camera_device.h"

namespace kysim {

constexpr uint16_t kCypressVendorId = 0x04B4;
constexpr uint16_t kBootLoaderProductId = 0x00F3;
constexpr uint16_t kBootLoaderAltProductId = 0x0053;
constexpr uint16_t kFlashProgrammerProductId = 0x4720;

constexpr uint32_t kControllerSpiFlashSize = 0x100000;  // default: 16 sectors of 64 KiB
constexpr uint32_t kControllerSpiSector = 0x10000;
constexpr uint32_t kControllerSpiPage = 256;
constexpr uint32_t kControllerEepromDevice = 0x10000;  // per device select, 8 selects

// The identification block our fixture images carry at the start of their
// first section: "KYID", role, three zero bytes, version bytes.
constexpr std::array<uint8_t, 4> kImageIdTag{'K', 'Y', 'I', 'D'};
constexpr uint8_t kImageRoleFlashProgrammer = 1;
constexpr uint8_t kImageRoleCameraFirmware = 2;

enum class ControllerState { BootLoader, FlashProgrammer, Silent, Gone };

// Why opening the controller fails, as the kit reports it.
enum class ControllerOpenFault { None, CreateFile, CreateHandle };

// One control transfer as the controller received it.
struct UsbControlTransfer {
  bool toDevice = true;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  std::vector<uint8_t> data;  // sent, or answered
  bool ok = false;
};

struct UsbControllerConfig {
  uint16_t vid = kCypressVendorId;
  uint16_t bootLoaderPid = kBootLoaderProductId;
  std::string friendlyName = "Cypress FX3 USB BootLoader Device";
  // BootLoader, or FlashProgrammer as if a programmer had just been started from RAM.
  ControllerState initialState = ControllerState::BootLoader;
  // The camera it comes back as when it starts a camera firmware (serial kept).
  CameraConfig camera = CameraConfig::Default(CameraKind::ZTI);
  // Bytes of SPI flash, a whole number of sectors.
  uint32_t spiFlashSize = kControllerSpiFlashSize;
};

class KYVERO_EXPORT UsbController : public std::enable_shared_from_this<UsbController> {
 public:
  explicit UsbController(UsbControllerConfig config);

  const UsbControllerConfig& Config() const { return config_; }
  ControllerState State() const;
  uint16_t VendorId() const;
  uint16_t ProductId() const;
  std::string FriendlyName() const;
  // Changes on every re-enumeration; a handle opened before answers nothing after.
  int Generation() const;

  // One control transfer (vendor request, device recipient). False is a stall
  // or a device that is no longer there; `data` holds what came back.
  bool Transfer(bool toDevice, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>& data);

  // Restarts as after power loss: a camera firmware in SPI flash, else in the
  // EEPROM, boots; otherwise the boot loader is back.
  void PowerCycle();

  // Memories, for tests.
  std::vector<uint8_t> Ram(uint32_t address, size_t length) const;
  std::vector<uint8_t> SpiFlash(uint32_t address, size_t length) const;
  std::vector<uint8_t> Eeprom(uint8_t select, uint32_t address, size_t length) const;
  void LoadSpiFlash(uint32_t address, const std::vector<uint8_t>& bytes);
  std::vector<UsbControlTransfer> Transfers() const;
  void ClearTransfers();

  // Fault knobs.
  void SetOpenFault(ControllerOpenFault fault);
  ControllerOpenFault OpenFault() const;
  // The `nth` transfer of the request from now fails (1 the next one).
  void FailTransfer(uint8_t request, int nth);
  // RAM reads back wrong in these passes over a chunk (a pass writes the
  // chunk and reads it back; 1 the first).
  void CorruptRamReadPasses(std::set<int> passes);
  void SetEraseNeverEnds(bool never);
  // After `transfers` more transfers the controller drops off the bus.
  void VanishAfter(int transfers);

 private:
  enum class Action { None, BecomeProgrammer, BootCamera, Silent, BootLoader };
  struct Boot {
    Action action = Action::BootLoader;
    std::array<uint8_t, 4> version{};
  };

  bool BootLoaderRequest(bool toDevice, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>& data,
                         Action& action, std::array<uint8_t, 4>& version);
  bool ProgrammerRequest(bool toDevice, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>& data,
                         Boot& boot);
  bool RamRange(uint32_t address, size_t length) const;
  uint8_t* RamAt(uint32_t address);
  // What a stored boot image holds; BootLoader when it is no camera firmware.
  static Boot BootFrom(const std::vector<uint8_t>& image);
  Boot BootFromFlash() const;
  void Apply(const Boot& boot);
  void ResetVolatile();

  UsbControllerConfig config_;
  mutable std::mutex mutex_;
  ControllerState state_ = ControllerState::BootLoader;
  int generation_ = 0;
  std::vector<uint8_t> itcm_;
  std::vector<uint8_t> sysmem_;
  std::optional<uint32_t> firstRamWrite_;
  uint32_t lastWriteAddress_ = 0;
  int writePass_ = 0;  // how often the last chunk was written in a row
  std::vector<uint8_t> spi_;
  std::array<std::vector<uint8_t>, 8> eeprom_;
  std::map<uint16_t, int> erasePolls_;  // sector -> polls until done
  std::vector<UsbControlTransfer> transfers_;
  ControllerOpenFault openFault_ = ControllerOpenFault::None;
  std::map<uint8_t, int> failAt_;  // request -> transfer count of that request that fails
  std::map<uint8_t, int> requestCount_;
  std::set<int> corruptPasses_;
  bool eraseNeverEnds_ = false;
  int vanishAt_ = 0;
  int transferCount_ = 0;
};

}  // namespace kysim
