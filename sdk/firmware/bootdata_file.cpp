// The exported readers of a boot-data header from a file (declared with the
// records in kx_header.h): a sensor boot-data file begins with its header; a
// PAXS firmware file carries it at the start of its boot-data image.
#include <array>
#include <fstream>

#include "core/logging/sdk_logger.h"
#include "firmware/paxs_firmware_file.h"
#include "kx_header.h"
#include "platform/native_path.h"

namespace {

template <typename Header>
bool ReadRecord(std::ifstream& file, Header& header) {
  file.read(reinterpret_cast<char*>(&header), sizeof(Header));
  return static_cast<std::size_t>(file.gcount()) == sizeof(Header);
}

}  // namespace

int KxGetBootdataHeaderV2FromFile(std::string path, std::unique_ptr<KxHeaderV2>& header) {
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file.is_open()) {
    KX_ERROR("Open Bootdata File Fail! binfile path={}", path);
    return -1;
  }
  header = std::make_unique<KxHeaderV2>();
  if (!ReadRecord(file, *header)) {
    KX_ERROR("Failed to read header from file");
    return -1;
  }
  if (header->HeaderVersion == 2) {
    KX_DEBUG("Valid KxHeaderV2 found");
    return 0;
  }
  KX_WARN("Invalid header version: {}", static_cast<unsigned>(header->HeaderVersion));
  return -1;
}

int KxGetBootdataHeaderV3FromFile(std::string path, std::unique_ptr<KxHeaderV3>& header) {
  std::ifstream file(platform::NativePath(path), std::ios::binary);
  if (!file.is_open()) {
    KX_ERROR("Open Bootdata File Fail! binfile path={}", path);
    return -1;
  }
  header = std::make_unique<KxHeaderV3>();
  // Too short for a header is too short for a PAXS file as well.
  if (!ReadRecord(file, *header)) {
    KX_ERROR("Failed to read header from file");
    return -1;
  }
  if (header->HeaderVersion == 3) {
    KX_DEBUG("Valid KxHeaderV3 found");
    return 0;
  }

  KX_DEBUG("Not a valid KxHeaderV3, trying PAXS format");
  file.close();
  file.open(platform::NativePath(path), std::ios::binary);
  if (!file.is_open()) {
    KX_ERROR("Open Bootdata File Fail! binfile path={}", path);
    return -1;
  }
  std::array<uint8_t, kBinInfoSize> block{};
  file.read(reinterpret_cast<char*>(block.data()), block.size());
  auto info = PaxsFirmwareFile::ParseBinInfo(std::span<const uint8_t>(block).first(static_cast<std::size_t>(file.gcount())));
  if (!info) {
    KX_ERROR("Failed to read BinInfo");
    return -1;
  }
  KX_DEBUG("Bin file version: {}.{}.{}.{}", info->BinVersion[0], info->BinVersion[1], info->BinVersion[2],
           info->BinVersion[3]);
  if (!file.seekg(static_cast<std::streamoff>(info->ControlLen), std::ios::cur)) {
    KX_ERROR("Failed to seek to header position");
    return -1;
  }
  // Whatever a short read leaves behind must not mix with the first attempt.
  *header = KxHeaderV3{};
  if (!ReadRecord(file, *header)) {
    KX_ERROR("Failed to read header");
    return -1;
  }
  if (header->HeaderVersion == 3) return 0;
  KX_WARN("Invalid header version: {}", static_cast<unsigned>(header->HeaderVersion));
  return -1;
}
