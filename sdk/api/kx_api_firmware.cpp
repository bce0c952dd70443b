// Exported USB-controller, boot-data header and sensor-firmware functions.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "api/kx_api_checks.h"
#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "firmware/kx_fx3_firmware_upgrade.h"
#include "firmware/kx_paxi_firmware_upgrade.h"
#include "firmware/kx_paxs_firmware_upgrade.h"
#include "firmware/paxi_bootdata_file.h"
#include "firmware/paxs_firmware_file.h"
#include "firmware/sensor_config_decoder.h"
#include "fmt/format.h"
#include "kyvero_sdk.h"

// Only cameras that kxapi::WithMakerUVCCamera hands over as a KxKyveroUVCCamera reach
// GetUSBFirmwareVersion, and the camera writes version through the reference the lambda captures.
int KxGetUSBFirmwareVersion(std::shared_ptr<KxCamera> camera, std::string& version) {
  return kxapi::WithMakerUVCCamera(KX_FUNCTION_NAME, camera,
                                   [&](KxKyveroUVCCamera& maker) { return maker.GetUSBFirmwareVersion(version); });
}

int KxResetUVC(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerUVCCamera(KX_FUNCTION_NAME, camera, [](KxKyveroUVCCamera& maker) { return maker.ResetUVC(); });
}

// Returns the header version itself, such as 2 or 3, rather than a status. It returns -1 when the
// camera's read fails, so a caller can switch on the result directly, as
// KxGetSensorFirmwareVersion does.
int KxGetHeaderVersion(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera& maker) {
    uint8_t version = 0;
    return maker.GetHeaderVersion(&version) == 0 ? static_cast<int>(version) : -1;
  });
}

// header is the caller's out-parameter, passed through to the camera unchanged;
// KxGetSensorFirmwareVersion makes one before each call.
int KxGetBootdataHeaderV2(std::shared_ptr<KxCamera> camera, std::unique_ptr<KxHeaderV2>& header) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetBootdataHeaderV2(header); });
}

int KxGetBootdataHeaderV3(std::shared_ptr<KxCamera> camera, std::unique_ptr<KxHeaderV3>& header) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetBootdataHeaderV3(header); });
}

// Reads the header version, then the header of that version, and joins its numbers with dots. Each
// number is padded to at least two digits. It returns -1 when either read fails.
int KxGetSensorFirmwareVersion(std::shared_ptr<KxCamera> camera, std::string& version) {
  return kxapi::WithCamera(KX_FUNCTION_NAME, camera, [&](KxCamera&) -> int {
    // The shared handle is passed on rather than the KxCamera reference, so each nested call runs
    // its own camera check again.
    switch (KxGetHeaderVersion(camera)) {
      // Example: ProductVersion 3, LensVersion 1 and ContentVersion 12 give "03.01.12". The {:02}
      // format pads but never cuts, so 123 stays "123".
      case 2: {
        auto header = std::make_unique<KxHeaderV2>();
        if (KxGetBootdataHeaderV2(camera, header) != 0) return -1;
        // Packed fields are copied out: a reference to one may be misaligned.
        version = fmt::format("{:02}.{:02}.{:02}", static_cast<unsigned>(header->ProductVersion),
                              static_cast<unsigned>(header->LensVersion), static_cast<unsigned>(header->ContentVersion));
        return 0;
      }
      case 3: {
        auto header = std::make_unique<KxHeaderV3>();
        if (KxGetBootdataHeaderV3(camera, header) != 0) return -1;
        version = fmt::format("{:02}.{:02}.{:02}.{:02}", static_cast<unsigned>(header->QLFWVersion[0]),
                              static_cast<unsigned>(header->QLFWVersion[1]),
                              static_cast<unsigned>(header->VendorFWVersion),
                              static_cast<unsigned>(header->CustomNumber));
        return 0;
      }
      default:
        // An unreadable or unknown header has no version to report.
        return -1;
    }
  });
}

int KxGetPAXSFirmwareVersion(std::shared_ptr<KxCamera> camera, std::string& version) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.GetPAXSFirmwareVersion(version); });
}

int KxCleanSensorFW(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [](KxKyveroCamera& maker) { return maker.CleanSensorFW(); });
}

int KxUpgradeSensorFW(std::shared_ptr<KxCamera> camera, std::string path, std::function<void(int)> progress) {
  // The progress function goes to the camera by value, so no copy outlives the call.
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) {
    return maker.UpgradeSensorFW(std::move(path), std::move(progress));
  });
}

// Loads the file into a local structure only to check it; nothing is sent to the camera, and the
// loaded data ends with its branch.
int KxCheckSensorFW(std::shared_ptr<KxCamera> camera, std::string path) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera, [&](KxKyveroCamera& maker) -> int {
    // The module's kind decides the file layout, as it decides the upgrader.
    int result = -1;
    // A KxZTICamera takes a PaxiBootdataFile and a KxZTSCamera a PaxsFirmwareFile. Any other
    // maker's camera is logged as unsupported and gets -1 without a load.
    if (dynamic_cast<KxZTICamera*>(&maker) != nullptr) {
      PaxiBootdataFile file;
      result = KxPAXIFirmwareUpgrade::LoadFirmwareFile(path, file);
    } else if (dynamic_cast<KxZTSCamera*>(&maker) != nullptr) {
      PaxsFirmwareFile file;
      result = KxPAXSFirmwareUpgrade::LoadFirmwareFile(path, file);
    } else {
      kxapi::LogUnsupported(maker, KX_FUNCTION_NAME);
      return -1;
    }
    // Only a nonzero loader result is logged, together with the device name; the result is
    // returned as the loader gave it.
    if (result != 0) {
      SdkLogger()->error("KxCheckSensorFW: {} cannot be written to {}", path, maker.GetDeviceInfo().deviceName);
    }
    return result;
  });
}

int KxExportSensorConfig(std::shared_ptr<KxCamera> camera, std::string path) {
  return kxapi::WithMakerCamera(KX_FUNCTION_NAME, camera,
                                [&](KxKyveroCamera& maker) { return maker.ExportSensorConfig(std::move(path)); });
}

// Needs no camera because it works on the two files alone, so it goes through Guarded instead of a
// camera check.
int KxDecodeSensorConfig(std::string configPath, std::string jsonPath) {
  return kxapi::Guarded(KX_FUNCTION_NAME, -1, [&] { return DecodeSensorConfig(configPath, jsonPath); });
}

// Like KxResetUVC, this reaches only the maker's UVC cameras.
int KxGotoFX3ProgramMode(std::shared_ptr<KxCamera> camera) {
  return kxapi::WithMakerUVCCamera(KX_FUNCTION_NAME, camera,
                                   [](KxKyveroUVCCamera& maker) { return maker.GotoFX3ProgramMode(); });
}

// Returns the checker's own code, which is FX3_SUCCESS when the image passes; any other code picks
// the name from FX3DownloadResultNames for the log message.
int KxCheckFX3FW(std::string path) {
  return kxapi::Guarded(KX_FUNCTION_NAME, static_cast<int>(FX3_INVALID_FILE), [&]() -> int {
    const int result = CheckFX3ImageFile(path);
    if (result != FX3_SUCCESS) SdkLogger()->error("KxCheckFX3FW: {}: {}", path, FX3DownloadResultNames[result]);
    return result;
  });
}

int KxCountFX3Devices() { return kxapi::Guarded(KX_FUNCTION_NAME, -1, [] { return CountFX3Devices(); }); }

// target goes to the upgrader as its int value, and path and progress are moved into
// StartFX3FWUpgrade.
int KxUpgradeFX3FW(KX_FX3_FW_TARGET target, std::string path, std::function<void(int)> progress) {
  return kxapi::Guarded(KX_FUNCTION_NAME, -1, [&]() -> int {
    // The upgrader keeps no state, so each call has its own.
    KxFX3FirmwareUpgradeWindows upgrader;
    return upgrader.StartFX3FWUpgrade(static_cast<int>(target), std::move(path), std::move(progress));
  });
}
