// The cameras' sensor configuration export: which registers each series
// dumps, read one by one through the I2C tunnel into the file.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/logging/sdk_logger.h"
#include "firmware/sensor_binary_config.h"

namespace {

// One register to read: its address and the I2C device that holds it.
struct RegisterRead {
  uint16_t address;
  uint8_t device;
};

enum class ExportResult { Done, OpenFailed, ReadFailed, WriteFailed };

// The file, then every register in order. A failed read stops at once and
// leaves the records written so far.
ExportResult ExportRegisters(KxKyveroCamera& camera, const std::string& path, const std::vector<RegisterRead>& reads) {
  SensorBinaryConfigWriter writer;
  if (!writer.Open(path)) return ExportResult::OpenFailed;
  if (!writer.WriteHeader(camera.GetDeviceInfo().deviceName)) return ExportResult::WriteFailed;
  // One snapshot: no other request of this camera comes between two registers.
  std::lock_guard lock(camera.TransactionMutex());
  for (const RegisterRead& read : reads) {
    uint8_t bytes[2] = {0, 0};
    if (camera.GenericI2CRead(read.device, 2, read.address, 2, bytes) != 0) return ExportResult::ReadFailed;
    if (!writer.WriteRecord(read.address, bytes)) return ExportResult::WriteFailed;
  }
  return writer.Close() ? ExportResult::Done : ExportResult::WriteFailed;
}

int ReportExport(ExportResult result, std::string_view function, int line) {
  switch (result) {
    case ExportResult::Done: return 0;
    case ExportResult::OpenFailed:
      SdkLogger()->error(
          "[{}][{}] Fail to write the sensor binary config file. Please ensure the config path is correct.", function,
          line);
      return -1;
    case ExportResult::WriteFailed:
      SdkLogger()->error("[{}][{}] Fail to write binary file.", function, line);
      return -1;
    case ExportResult::ReadFailed: return -1;
  }
  return -1;
}

}  // namespace

int KxZTICamera::ExportSensorConfig(std::string path) {
  const std::vector<SensorConfigSection> sections = SensorConfigSectionsOfSeries("ZTI");
  const SensorConfigGrouping grouping = GroupFieldsByAddress(sections);
  // Every word any field touches, a field ending inside a word included, each
  // once and in address order; the first section to claim a register decides its device.
  const std::map<uint16_t, std::vector<SensorConfigField>> byAddress(grouping.begin(), grouping.end());
  std::map<uint16_t, uint8_t> registers;
  for (const auto& [address, fields] : byAddress) {
    for (const SensorConfigField& f : fields) {
      const uint8_t device = f.section == "ISPHeader" ? kHeaderI2CAddress : kISPI2CAddress;
      for (uint32_t k = 0; k < RegisterFieldWordCount(f.field); ++k)
        registers.emplace(static_cast<uint16_t>(address + 2 * k), device);
    }
  }
  std::vector<RegisterRead> reads;
  reads.reserve(registers.size());
  for (const auto& [address, device] : registers) reads.push_back({address, device});
  return ReportExport(ExportRegisters(*this, path, reads), KX_FUNCTION_NAME, __LINE__);
}

int KxZTSCamera::ExportSensorConfig(std::string path) {
  // Information, controls, IMU control, header (with the camera-held profile record), magnetometer.
  constexpr std::pair<uint16_t, uint16_t> kRanges[] = {
      {0x3000, 0x300A}, {0x3100, 0x318E}, {0x5000, 0x503E}, {0x4000, 0x414E}, {0x5100, 0x513E}};
  std::vector<RegisterRead> reads;
  for (const auto& [first, last] : kRanges)
    for (uint32_t address = first; address <= last; address += 2)
      reads.push_back({static_cast<uint16_t>(address), kISPI2CAddress});
  return ReportExport(ExportRegisters(*this, path, reads), KX_FUNCTION_NAME, __LINE__);
}
