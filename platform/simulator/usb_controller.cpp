/*
 * Simulates a USB controller that runs either as a boot loader or as a flash programmer. As a boot
 * loader it takes firmware into RAM through request 0xA0 and jumps to it; as a flash programmer it
 * serves EEPROM and SPI-flash access and a restart. Transfer counts and records every control
 * request, applies the one-shot fault knobs and passes the request to the current state's handler.
 * The handlers only choose a Boot action; Apply carries it out after the lock is released. Through
 * SimulatedSystem, Apply either relists the controller or swaps it for a camera running the booted
 * firmware version.
 */
#include "simulator/usb_controller.h"

#include <algorithm>
#include <utility>

#include "simulator/simulated_system.h"

namespace kysim {

namespace {

constexpr uint8_t kRequestRam = 0xA0;
constexpr uint8_t kRequestEepromWrite = 0xBA;
constexpr uint8_t kRequestEepromRead = 0xBB;
constexpr uint8_t kRequestSpiErase = 0xC4;
constexpr uint8_t kRequestSpiWrite = 0xC2;
constexpr uint8_t kRequestRestart = 0xB1;

constexpr uint32_t kItcmBase = 0x00000000;
constexpr uint32_t kItcmSize = 0x4000;
constexpr uint32_t kSysmemBase = 0x40000000;
constexpr uint32_t kSysmemSize = 0x80000;
// After an erase, the first status poll answers 1 and the second 0, because each poll counts down
// by one before answering.
constexpr int kErasePolls = 2;  // busy polls before a sector reads erased

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

UsbController::UsbController(UsbControllerConfig config)
    : config_(std::move(config)),
      itcm_(kItcmSize, 0),
      sysmem_(kSysmemSize, 0),
      spi_(config_.spiFlashSize, 0xFF) {
  state_ = config_.initialState;
  for (auto& device : eeprom_) device.assign(kControllerEepromDevice, 0xFF);
}

ControllerState UsbController::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

uint16_t UsbController::VendorId() const { return config_.vid; }

uint16_t UsbController::ProductId() const {
  std::lock_guard lock(mutex_);
  return state_ == ControllerState::FlashProgrammer ? kFlashProgrammerProductId : config_.bootLoaderPid;
}

std::string UsbController::FriendlyName() const {
  std::lock_guard lock(mutex_);
  return state_ == ControllerState::FlashProgrammer ? "Cypress FX3 USB StreamerExample Device" : config_.friendlyName;
}

int UsbController::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool UsbController::RamRange(uint32_t address, size_t length) const {
  // The end is computed in 64 bits so address plus length cannot wrap. For example, 0x3FF8 with 12
  // bytes ends at 0x4004, past the 0x4000-byte ITCM, and is refused.
  const uint64_t end = static_cast<uint64_t>(address) + length;
  return (address >= kItcmBase && end <= kItcmBase + kItcmSize) ||
         (address >= kSysmemBase && end <= static_cast<uint64_t>(kSysmemBase) + kSysmemSize);
}

uint8_t* UsbController::RamAt(uint32_t address) {
  return address >= kSysmemBase ? sysmem_.data() + (address - kSysmemBase) : itcm_.data() + address;
}

bool UsbController::Transfer(bool toDevice, uint8_t request, uint16_t value, uint16_t index,
                             std::vector<uint8_t>& data) {
  Boot boot{Action::None, {}};
  bool vanish = false;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    // An out-transfer's payload is kept as sent; an in-transfer's is filled in below only when it
    // succeeds.
    UsbControlTransfer record{toDevice, request, value, index, toDevice ? data : std::vector<uint8_t>{}, false};
    ++transferCount_;
    const int nth = ++requestCount_[request];
    if (state_ == ControllerState::Gone || state_ == ControllerState::Silent) {
      ok = false;
    } else if (auto fail = failAt_.find(request); fail != failAt_.end() && fail->second == nth) {
      failAt_.erase(fail);
      ok = false;
    } else if (state_ == ControllerState::BootLoader) {
      ok = BootLoaderRequest(toDevice, request, value, index, data, boot.action, boot.version);
    } else {
      ok = ProgrammerRequest(toDevice, request, value, index, data, boot);
    }
    record.ok = ok;
    if (!toDevice && ok) record.data = data;
    transfers_.push_back(std::move(record));
    // Checked after every transfer, failed ones too. The transfer that reaches the count still
    // returns its own result, but any boot it chose is dropped.
    if (vanishAt_ != 0 && transferCount_ >= vanishAt_ && state_ != ControllerState::Gone) {
      vanishAt_ = 0;
      state_ = ControllerState::Gone;
      vanish = true;
    }
  }
  if (vanish) {
    SimulatedSystem::Instance().UnplugUsbController(this);
  } else if (boot.action != Action::None) {
    Apply(boot);
  }
  return ok;
}

bool UsbController::BootLoaderRequest(bool toDevice, uint8_t request, uint16_t value, uint16_t index,
                                      std::vector<uint8_t>& data, Action& action, std::array<uint8_t, 4>& version) {
  if (request != kRequestRam) return false;
  // For example, value 0x0010 with index 0x4000 gives 0x40000010.
  const uint32_t address = static_cast<uint32_t>(index) << 16 | value;
  if (toDevice && data.empty()) {
    // Start what RAM holds at the entry address: the image's first section tells what it is.
    if (!firstRamWrite_ || !RamRange(*firstRamWrite_, 12)) {
      action = Action::Silent;
      return true;
    }
    const uint8_t* id = RamAt(*firstRamWrite_);
    if (!std::equal(kImageIdTag.begin(), kImageIdTag.end(), id)) {
      action = Action::Silent;
    } else if (id[4] == kImageRoleFlashProgrammer) {
      action = Action::BecomeProgrammer;
    } else if (id[4] == kImageRoleCameraFirmware) {
      action = Action::BootCamera;
      std::copy(id + 8, id + 12, version.begin());
    } else {
      action = Action::Silent;
    }
    return true;
  }
  if (!RamRange(address, data.size())) return false;
  if (toDevice) {
    if (!firstRamWrite_) firstRamWrite_ = address;
    std::copy(data.begin(), data.end(), RamAt(address));
    // Writing the same chunk again is the host's next pass over it.
    writePass_ = address == lastWriteAddress_ && writePass_ > 0 ? writePass_ + 1 : 1;
    lastWriteAddress_ = address;
    return true;
  }
  std::copy_n(RamAt(address), data.size(), data.begin());
  // Only a readback of the last written address is corrupted, on the passes CorruptRamReadPasses
  // chose, by flipping bits of its first byte. With passes {1}, the first readback of a chunk is
  // wrong and the one after rewriting it is right.
  if (address == lastWriteAddress_ && corruptPasses_.count(writePass_) != 0 && !data.empty()) data[0] ^= 0x5A;
  return true;
}

bool UsbController::ProgrammerRequest(bool toDevice, uint8_t request, uint16_t value, uint16_t index,
                                      std::vector<uint8_t>& data, Boot& boot) {
  switch (request) {
    case kRequestEepromWrite:
    case kRequestEepromRead: {
      // The direction must fit the request: 0xBA out, 0xBB in. Value picks the EEPROM device, 0 to
      // 7, and index is the byte offset inside it.
      if (toDevice != (request == kRequestEepromWrite) || value > 7) return false;
      if (static_cast<uint32_t>(index) + data.size() > kControllerEepromDevice) return false;
      auto& device = eeprom_[value];
      if (toDevice) {
        std::copy(data.begin(), data.end(), device.begin() + index);
      } else {
        std::copy_n(device.begin() + index, data.size(), data.begin());
      }
      return true;
    }
    case kRequestSpiErase: {
      if (static_cast<uint64_t>(index) * kControllerSpiSector >= spi_.size()) return false;
      if (toDevice) {
        if (value != 1 || !data.empty()) return false;
        std::fill_n(spi_.begin() + static_cast<long>(index) * kControllerSpiSector, kControllerSpiSector, 0xFF);
        erasePolls_[index] = kErasePolls;
        return true;
      }
      if (value != 0 || data.size() != 1) return false;
      int& polls = erasePolls_[index];
      if (polls > 0 && !eraseNeverEnds_) --polls;
      data[0] = polls > 0 || eraseNeverEnds_ ? 1 : 0;
      return true;
    }
    case kRequestSpiWrite: {
      const uint64_t start = static_cast<uint64_t>(index) * kControllerSpiPage;
      if (!toDevice || value != 0 || start + data.size() > spi_.size()) return false;
      // Programming only clears bits: a page must be erased first.
      for (size_t i = 0; i < data.size(); ++i) spi_[start + i] &= data[i];
      return true;
    }
    case kRequestRestart:
      if (toDevice) return false;
      std::fill(data.begin(), data.end(), 0);
      boot = BootFromFlash();
      return true;
    default: return false;
  }
}

UsbController::Boot UsbController::BootFrom(const std::vector<uint8_t>& image) {
  // The boot ROM takes only a whole image: every section inside the memory up
  // to the end section. A download cut short leaves erased bytes where a
  // section header should be, and the boot loader comes up instead.
  if (image.size() < 4 || image[0] != 'C' || image[1] != 'Y') return {};
  // Sections start after the four-byte signature. Each has an 8-byte header whose first
  // little-endian word counts its data words, and a count of 0 ends the list. Offsets are 64-bit,
  // so a huge word count cannot wrap them.
  uint64_t at = 4;
  uint64_t first = 0;
  for (;;) {
    if (at + 8 > image.size()) return {};
    const uint64_t words = Le32(image, static_cast<size_t>(at));
    at += 8;
    if (words == 0) break;
    if (first == 0) first = at;
    at += words * 4;
    if (at > image.size()) return {};
  }
  // The identification block opens the first section.
  if (first == 0 || first + 12 > at) return {};
  const auto id = image.begin() + static_cast<long>(first);
  if (!std::equal(kImageIdTag.begin(), kImageIdTag.end(), id) || id[4] != kImageRoleCameraFirmware) return {};
  Boot boot{Action::BootCamera, {}};
  std::copy_n(id + 8, 4, boot.version.begin());
  return boot;
}

UsbController::Boot UsbController::BootFromFlash() const {
  Boot boot = BootFrom(spi_);
  if (boot.action == Action::BootCamera) return boot;
  std::vector<uint8_t> eeprom;
  for (const auto& device : eeprom_) eeprom.insert(eeprom.end(), device.begin(), device.end());
  return BootFrom(eeprom);
}

void UsbController::ResetVolatile() {
  std::fill(itcm_.begin(), itcm_.end(), 0);
  std::fill(sysmem_.begin(), sysmem_.end(), 0);
  firstRamWrite_.reset();
  writePass_ = 0;
  erasePolls_.clear();
}

void UsbController::Apply(const Boot& boot) {
  CameraConfig camera;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    switch (boot.action) {
      // The programmer and a silent controller keep their RAM and their list entry; only the boot
      // loader and camera firmware start from cleared RAM.
      case Action::BecomeProgrammer: state_ = ControllerState::FlashProgrammer; return;
      case Action::Silent: state_ = ControllerState::Silent; return;
      case Action::BootLoader:
        ResetVolatile();
        state_ = ControllerState::BootLoader;
        break;
      case Action::BootCamera:
        ResetVolatile();
        state_ = ControllerState::Gone;
        camera = config_.camera;
        camera.firmwareVersion = boot.version;
        // A cleared link makes PlugCamera put the camera on the USB tree afresh, with the config's
        // vid, pid and serial.
        camera.symbolicLink.clear();
        break;
      case Action::None: return;
    }
  }
  if (boot.action == Action::BootLoader) {
    // Back on the bus, also after it had dropped off.
    SimulatedSystem::Instance().PlugUsbController(shared_from_this());
    return;
  }
  // The camera firmware enumerates as the camera again, with the same serial number.
  SimulatedSystem::Instance().UnplugUsbController(this);
  SimulatedSystem::Instance().PlugCamera(camera);
}

void UsbController::PowerCycle() {
  Boot boot;
  {
    std::lock_guard lock(mutex_);
    boot = BootFromFlash();
  }
  // Power cycling never ends as programmer or silent: without bootable camera firmware the
  // controller comes up as boot loader.
  if (boot.action != Action::BootCamera) boot.action = Action::BootLoader;
  Apply(boot);
}

std::vector<uint8_t> UsbController::Ram(uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  if (!RamRange(address, length)) return {};
  const uint8_t* at = address >= kSysmemBase ? sysmem_.data() + (address - kSysmemBase) : itcm_.data() + address;
  return std::vector<uint8_t>(at, at + length);
}

std::vector<uint8_t> UsbController::SpiFlash(uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  if (static_cast<uint64_t>(address) + length > spi_.size()) return {};
  return std::vector<uint8_t>(spi_.begin() + address, spi_.begin() + address + static_cast<long>(length));
}

std::vector<uint8_t> UsbController::Eeprom(uint8_t select, uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  if (select > 7 || static_cast<uint64_t>(address) + length > kControllerEepromDevice) return {};
  const auto& device = eeprom_[select];
  return std::vector<uint8_t>(device.begin() + address, device.begin() + address + static_cast<long>(length));
}

void UsbController::LoadSpiFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size() && address + i < spi_.size(); ++i) spi_[address + i] = bytes[i];
}

std::vector<UsbControlTransfer> UsbController::Transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

void UsbController::ClearTransfers() {
  std::lock_guard lock(mutex_);
  transfers_.clear();
}

void UsbController::SetOpenFault(ControllerOpenFault fault) {
  std::lock_guard lock(mutex_);
  openFault_ = fault;
}

ControllerOpenFault UsbController::OpenFault() const {
  std::lock_guard lock(mutex_);
  return openFault_;
}

void UsbController::FailTransfer(uint8_t request, int nth) {
  std::lock_guard lock(mutex_);
  if (nth <= 0) {
    failAt_.erase(request);
  } else {
    // For example, after 4 requests of that code, nth 1 arms the 5th; nth 0 or less disarms.
    failAt_[request] = requestCount_[request] + nth;
  }
}

void UsbController::CorruptRamReadPasses(std::set<int> passes) {
  std::lock_guard lock(mutex_);
  corruptPasses_ = std::move(passes);
}

void UsbController::SetEraseNeverEnds(bool never) {
  std::lock_guard lock(mutex_);
  eraseNeverEnds_ = never;
}

void UsbController::VanishAfter(int transfers) {
  std::lock_guard lock(mutex_);
  // Counted from now: VanishAfter(1) makes the very next transfer the last one, and 0 or less
  // disarms.
  vanishAt_ = transfers > 0 ? transferCount_ + transfers : 0;
}

}  // namespace kysim
