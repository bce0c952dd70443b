/*
 * Replaces the sensor module firmware through a boot-strap loader session that shares the camera's
 * module bus. CleanSensorFW loads the password, switches the camera into loader mode, waits a
 * second, unlocks and mass-erases. UpgradeSensorFW sets no loader mode itself, so it runs after
 * CleanSensorFW, which leaves the module unlocked and erased in the loader. The upgrade validates
 * the whole file first, then programs and verifies the control image and then the boot-data image,
 * and finally returns the camera to application mode. Progress runs 0 to 50 for the control image,
 * 50 to 99 for boot data, then 100.
 */
#include "firmware/kx_paxs_firmware_upgrade.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "core/camera/kx_kyvero_camera.h"
#include "core/logging/sdk_logger.h"
#include "core/util/sdk_sleep.h"
#include "firmware/bsl_password.h"
#include "firmware/firmware_progress.h"
#include "firmware/paxs_firmware_file.h"

namespace {
// Register addresses on the module are two bytes wide, as the 16-bit version register needs.
constexpr uint8_t kRegisterWidth = 2;
}  // namespace

// Members initialize in declaration order, bus_ before session_, so the session gets a constructed
// bus; swapping the two fields in the header would break that.
KxPAXSFirmwareUpgrade::KxPAXSFirmwareUpgrade(KxKyveroCamera* camera, uint8_t address)
    : camera_(camera), address_(address), bus_(*camera), session_(bus_, address) {}

const std::string& KxPAXSFirmwareUpgrade::DeviceName() const { return camera_->GetDeviceInfo().deviceName; }

int KxPAXSFirmwareUpgrade::CleanSensorFW() {
  // A malformed password setting stops us before the module sees anything.
  const auto password = LoadBslPassword();
  if (!password) return -1;

  // The camera stays in loader mode after this point, on success and on every later failure; only
  // the end of UpgradeSensorFW sets mode 0.
  camera_->SetBSLMode(1);
  SdkSleep(std::chrono::milliseconds(1000));

  // The unlock must come before the mass erase. A failure logs only the device name.
  if (!session_.Command(BslUnlockCore(*password)).ok()) {
    KX_ERROR("{}", DeviceName());
    return -1;
  }
  const std::array<uint8_t, 1> erase{kBslMassErase};
  if (!session_.Command(erase).ok()) {
    KX_ERROR("{}", DeviceName());
    return -1;
  }
  return 0;
}

// Maps bytes sent onto the slice base to base+span of the overall percentage. For example, base
// 50, span 49, length 0x20000 and done 0x10000 give 50 + 49*0x10000/0x20000 = 74. The 64-bit
// product keeps span*done from overflowing an int on large images.
int KxPAXSFirmwareUpgrade::BslProgramRange(uint32_t address, uint32_t length, std::span<const uint8_t> file,
                                           std::size_t position, int base, int span,
                                           const FirmwareProgress& report) {
  const auto sent = [&](uint64_t done) {
    report(static_cast<int>(base + static_cast<int64_t>(span) * static_cast<int64_t>(done) / length));
  };
  // The subspan stays inside the file because LoadFirmwareFile rejects lengths that would run past
  // its end.
  if (!session_.Program(address, file.subspan(position, length), sent).ok()) {
    KX_ERROR("{}", DeviceName());
    return -1;
  }
  return 0;
}

int KxPAXSFirmwareUpgrade::BslVerifyRange(uint32_t address, uint32_t length, std::span<const uint8_t> file,
                                          std::size_t position, bool detailed) {
  const BslOutcome outcome = session_.Verify(address, file.subspan(position, length));
  switch (outcome.kind) {
    case BslOutcome::Kind::Ok: return 0;
    case BslOutcome::Kind::NotSent:
      // A transfer that failed has no acknowledgement byte to show.
      KX_ERROR("verificationResponse[0]: no reply came");
      return -1;
    case BslOutcome::Kind::Refused:
      KX_ERROR("verificationResponse[0] is not 0x00, it is 0x{:02x}", outcome.ack);
      return -1;
    case BslOutcome::Kind::BadReply:
      // Checking the size first keeps a short reply from being indexed past its end.
      if (outcome.reply.size() > 3) {
        KX_ERROR("verificationResponse[4] is not 0x32, it is 0x{:02x}", outcome.reply[3]);
      } else {
        KX_ERROR("verificationResponse[4]: no reply came");
      }
      return -1;
    case BslOutcome::Kind::CrcDiffers:
      // With detailed off, as on the first control pass, a CRC mismatch returns -1 without logging
      // the CRC bytes.
      if (detailed) {
        const uint32_t crc = outcome.expectedCrc;
        // Prints the expected CRC least significant byte first, in the same order as the four
        // reply bytes logged beside it.
        KX_ERROR("verificationCRC: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", crc & 0xFF, (crc >> 8) & 0xFF,
                 (crc >> 16) & 0xFF, crc >> 24);
        KX_ERROR("verificationResponse: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", outcome.reply[4], outcome.reply[5],
                 outcome.reply[6], outcome.reply[7]);
      }
      return -1;
  }
  // Reached only for a kind value outside the listed cases.
  return -1;
}

int KxPAXSFirmwareUpgrade::LoadFirmwareFile(const std::string& path, PaxsFirmwareFile& file) {
  switch (file.Load(path)) {
    case PaxsFirmwareFile::Status::Ok: break;
    case PaxsFirmwareFile::Status::CannotOpen:
      KX_ERROR("Failed to open firmware file");
      return -1;
    case PaxsFirmwareFile::Status::LargerThanLimit:
      KX_ERROR("Firmware file is larger than {} bytes", kPaxsFirmwareFileLimit);
      return -1;
    case PaxsFirmwareFile::Status::NoBinInfo:
      KX_ERROR("Firmware file is shorter than its BinInfo");
      return -1;
    // The clean has erased both images: a file that brings none back must
    // not get as far as reporting success.
    case PaxsFirmwareFile::Status::NoControlImage:
      KX_ERROR("Firmware file {} has no control image", path);
      return -1;
    case PaxsFirmwareFile::Status::BootdataShorterThanHeader:
      KX_ERROR("Firmware file {} has a boot-data image shorter than its {}-byte header", path, sizeof(KxHeaderV3));
      return -1;
    case PaxsFirmwareFile::Status::BootdataWithoutHeader:
      KX_ERROR("Firmware file {} has a boot-data image that does not begin with a version-3 header", path);
      return -1;
    case PaxsFirmwareFile::Status::BootdataContentOutsideImage:
      KX_ERROR("Firmware file {} has a boot-data image that ends before the end of the content its header names",
               path);
      return -1;
    case PaxsFirmwareFile::Status::ControlImageOutsideFile:
    case PaxsFirmwareFile::Status::BootdataImageOutsideFile:
      // The lengths would have us send and check bytes from past the file's end.
      KX_ERROR("Firmware file is shorter than its BinInfo lengths");
      return -1;
  }
  return 0;
}

int KxPAXSFirmwareUpgrade::UpgradeSensorFW(std::string path, std::function<void(int)> progress) {
  const FirmwareProgress report(std::move(progress));
  PaxsFirmwareFile file;
  // Every file check runs before anything is sent, so a bad file leaves the erased module
  // untouched.
  if (LoadFirmwareFile(path, file) != 0) return -1;
  const BinInfo& info = file.Info();
  const auto content = file.Content();
  KX_INFO("Bin Version: {}.{}.{}.{}", info.BinVersion[0], info.BinVersion[1], info.BinVersion[2],
          info.BinVersion[3]);
  KX_INFO("Control Addr: 0x{:08x}, Len: 0x{:08x}", info.ControlAddr, info.ControlLen);
  KX_INFO("Bootdata Addr: 0x{:08x}, Len: 0x{:08x}", info.BootdataAddr, info.BootdataLen);

  // The control image fills progress 0 to 50, and the boot data fills 50 to 99.
  if (BslProgramRange(info.ControlAddr, info.ControlLen, content, file.ControlPosition(), 0, 50, report) != 0) {
    return -1;
  }
  KX_INFO("start verification mcu control");
  // The first pass only wakes the loader's checker; the second decides.
  BslVerifyRange(info.ControlAddr, info.ControlLen, content, file.ControlPosition(), false);
  // Only this second pass decides; the first pass's result is dropped on purpose.
  if (BslVerifyRange(info.ControlAddr, info.ControlLen, content, file.ControlPosition(), true) != 0) return -1;
  KX_INFO("Verification mcu control done");

  if (BslProgramRange(info.BootdataAddr, info.BootdataLen, content, file.BootdataPosition(), 50, 49,
                      report) != 0) {
    return -1;
  }
  KX_INFO("start verification bootdata");
  // Verifies boot data in blocks of kVerifyBlock. For example, a length of 0x18000 gives a 0x10000
  // block at offset 0 and a 0x8000 block at offset 0x10000. A zero length verifies nothing.
  for (uint64_t offset = 0; offset < info.BootdataLen; offset += kVerifyBlock) {
    const auto block = static_cast<uint32_t>(std::min<uint64_t>(kVerifyBlock, info.BootdataLen - offset));
    if (BslVerifyRange(static_cast<uint32_t>(info.BootdataAddr + offset), block, content,
                       file.BootdataPosition() + static_cast<std::size_t>(offset), true) != 0) {
      return -1;
    }
  }
  KX_INFO("Verification bootdata done");

  // Leaves the loader and waits 300 ms before reporting 100.
  camera_->SetBSLMode(0);
  SdkSleep(std::chrono::milliseconds(300));
  report(100);
  return 0;
}

int KxPAXSFirmwareUpgrade::GetPAXSFirmwareVersion(std::string& version) {
  std::array<uint8_t, 4> bytes{};
  // Reads the application's version register, so it needs the module out of loader mode. On
  // failure it returns -1 and leaves version unchanged.
  if (camera_->GenericI2CRead(address_, kRegisterWidth, kFirmwareVersionRegister, 4, bytes.data()) != 0) return -1;
  version = fmt::format("{:02d}.{:02d}.{:02d}.{:02d}", bytes[0], bytes[1], bytes[2], bytes[3]);
  return 0;
}
