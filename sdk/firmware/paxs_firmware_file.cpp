/*
 * Parses a PAXS firmware file: a BinInfo block of version bytes and four little-endian 32-bit
 * fields, the control image right after it, then the boot-data image. Parse keeps the content only
 * when both images lie inside the file, the control image is non-empty and the boot-data image
 * holds a V3 header whose content lies inside it. Until then, the image accessors return empty
 * spans. BeginsLikeFirmwareFile is a looser test that also recognises a cut file; the PAXI
 * boot-data parser uses it to refuse such files.
 */
#include "firmware/paxs_firmware_file.h"

#include <algorithm>
#include <utility>

#include "firmware/boot_data_header.h"
#include "firmware/firmware_file_reader.h"

namespace {

uint32_t ReadLe32(std::span<const uint8_t> bytes, std::size_t offset) {
  // No bounds check: the caller checks the size first, as ParseBinInfo does against kBinInfoSize.
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

std::optional<BinInfo> PaxsFirmwareFile::ParseBinInfo(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBinInfoSize) return std::nullopt;
  BinInfo info{};
  std::copy_n(bytes.begin(), sizeof(info.BinVersion), info.BinVersion);
  info.ControlAddr = ReadLe32(bytes, 4);
  info.ControlLen = ReadLe32(bytes, 8);
  info.BootdataAddr = ReadLe32(bytes, 12);
  info.BootdataLen = ReadLe32(bytes, 16);
  return info;
}

bool PaxsFirmwareFile::BeginsLikeFirmwareFile(std::span<const uint8_t> bytes) {
  const std::optional<BinInfo> info = ParseBinInfo(bytes);
  // Without a non-empty control image and a boot-data image at least a header long, the block is
  // not read as a firmware file.
  if (!info || info->ControlLen == 0 || info->BootdataLen < sizeof(KxHeaderV3)) return false;
  const uint64_t bootdataPosition = kBinInfoSize + static_cast<uint64_t>(info->ControlLen);
  if (bootdataPosition + info->BootdataLen > kPaxsFirmwareFileLimit) return false;
  // A boot-data position past the given bytes counts as a match, so a cut file still matches. For
  // example, 100 bytes whose block names a 0x8000-byte control image give true.
  return bootdataPosition >= bytes.size() || bytes[bootdataPosition] == 3;
}

PaxsFirmwareFile::Status PaxsFirmwareFile::Load(const std::string& path) {
  std::vector<uint8_t> content;
  switch (ReadFirmwareFile(path, kPaxsFirmwareFileLimit, content)) {
    case FirmwareFileRead::Ok: return Parse(std::move(content));
    case FirmwareFileRead::TooLarge:
      *this = PaxsFirmwareFile{};
      return Status::LargerThanLimit;
    case FirmwareFileRead::CannotOpen: break;
  }
  *this = PaxsFirmwareFile{};
  return Status::CannotOpen;
}

PaxsFirmwareFile::Status PaxsFirmwareFile::Parse(std::vector<uint8_t> content) {
  *this = PaxsFirmwareFile{};
  auto info = ParseBinInfo(content);
  if (!info) return Status::NoBinInfo;
  // 64-bit sums: two lengths near 4 GiB must not wrap round to a small end.
  uint64_t controlEnd = kBinInfoSize + static_cast<uint64_t>(info->ControlLen);
  // The control image is checked first, so the status names the first image that overflows.
  if (controlEnd > content.size()) return Status::ControlImageOutsideFile;
  if (controlEnd + info->BootdataLen > content.size()) return Status::BootdataImageOutsideFile;
  // The clean erases both images first: each must bring something back.
  if (info->ControlLen == 0) return Status::NoControlImage;
  if (info->BootdataLen < sizeof(KxHeaderV3)) return Status::BootdataShorterThanHeader;
  // A cut image would be written, verified and reported as a whole one.
  const auto bootdata = std::span<const uint8_t>(content).subspan(controlEnd, info->BootdataLen);
  const std::optional<KxHeaderV3> header = ParseKxHeaderV3(bootdata);
  if (!header) return Status::BootdataWithoutHeader;
  // ContentOffset counts from the start of the boot-data image, not the file, so the end is
  // compared with BootdataLen.
  const uint64_t contentEnd = static_cast<uint64_t>(header->ContentOffset) + header->ContentLength;
  if (contentEnd > info->BootdataLen) return Status::BootdataContentOutsideImage;
  content_ = std::move(content);
  info_ = *info;
  valid_ = true;
  return Status::Ok;
}

std::span<const uint8_t> PaxsFirmwareFile::ControlImage() const {
  if (!valid_) return {};
  return std::span<const uint8_t>(content_).subspan(ControlPosition(), info_.ControlLen);
}

std::span<const uint8_t> PaxsFirmwareFile::BootdataImage() const {
  if (!valid_) return {};
  return std::span<const uint8_t>(content_).subspan(BootdataPosition(), info_.BootdataLen);
}

std::optional<KxHeaderV3> PaxsFirmwareFile::BootdataHeader() const { return ParseKxHeaderV3(BootdataImage()); }
