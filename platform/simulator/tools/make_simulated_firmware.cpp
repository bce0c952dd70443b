// Writes the firmware files of the simulated hardware into a viewer's program
// folder: the flash programmer as driver/CyBootProgrammer.img, where the
// viewer looks for it, and under simulated-firmware/ a bridge image and one
// sensor firmware file per module family for the simulated cameras.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/camera_device.h"
#include "simulator/firmware_images.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  // Written aside and renamed: a build that stops halfway leaves no short file.
  const std::filesystem::path partial = path.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::filesystem::rename(partial, path, error);
  return !error;
}

kysim::HeaderV3Fields SensorHeader(kysim::CameraKind kind, const char* productName) {
  kysim::HeaderV3Fields header;
  header.productName = productName;
  // A ZTI module gets its fuse id from the sensor when written, and the
  // upgrade seals the fixed section: the file leaves it unsealed, as erased
  // memory reads. A ZTS module keeps the file's id, here the first simulated
  // ZTS camera's.
  if (kind == kysim::CameraKind::ZTI) {
    header.fixChecksum = 0xFFFF;
    header.totalChecksum = 0xFFFF;
  } else {
    header.sensorFuseId = kysim::CameraConfig::Default(kind).sensorUniqueId;
  }
  header.lensId = "L0001";
  header.firmwareVersion = {25, 2};
  header.vendorFirmwareVersion = 1;
  return header;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path firmware = folder / "simulated-firmware";
  const struct {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
  } files[] = {
      {folder / "driver" / "CyBootProgrammer.img", kysim::FlashProgrammerImage()},
      {firmware / "bridge.img", kysim::CameraFirmwareImage({25, 2, 1, 0})},
      {firmware / "zti_sensor.bin",
       kysim::ZtiSensorFile(SensorHeader(kysim::CameraKind::ZTI, "ZTI Camera Module"), 0x1000)},
      {firmware / "zts_sensor.bin",
       kysim::ZtsSensorFile({25, 4, 1, 0}, SensorHeader(kysim::CameraKind::ZTS, "ZTS Camera Module"), 0x800, 0x1000)},
  };
  for (const auto& file : files) {
    if (!Write(file.path, file.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", file.path.string().c_str());
      return 1;
    }
  }
  return 0;
}
