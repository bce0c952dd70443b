#include "firmware/paxi_bootdata_file.h"

#include <utility>

#include "firmware/boot_data_header.h"
#include "firmware/firmware_file_reader.h"
#include "firmware/paxs_firmware_file.h"

std::optional<PaxiEepromLocation> PaxiBootdataFile::Locate(uint32_t offset) {
  if (offset >= kPaxiEepromSize) return std::nullopt;
  uint8_t address = offset < 0x10000 ? kPaxiEepromLowAddress : kPaxiEepromHighAddress;
  return PaxiEepromLocation{address, static_cast<uint16_t>(offset & 0xFFFF)};
}

PaxiBootdataFile::Status PaxiBootdataFile::Load(const std::string& path) {
  std::vector<uint8_t> content;
  switch (ReadFirmwareFile(path, kPaxiEepromSize, content)) {
    case FirmwareFileRead::Ok: return Parse(std::move(content));
    case FirmwareFileRead::TooLarge:
      *this = PaxiBootdataFile{};
      return Status::LargerThanEeprom;
    case FirmwareFileRead::CannotOpen: break;
  }
  *this = PaxiBootdataFile{};
  return Status::CannotOpen;
}

PaxiBootdataFile::Status PaxiBootdataFile::Parse(std::vector<uint8_t> content) {
  *this = PaxiBootdataFile{};
  if (content.size() > kPaxiEepromSize) return Status::LargerThanEeprom;
  if (content.empty()) return Status::Empty;
  // Where the header says its content lies, and how long the header is.
  uint64_t contentOffset = 0;
  uint64_t contentLength = 0;
  uint64_t headerSize = 0;
  switch (content[0]) {
    case 2: {
      const std::optional<KxHeaderV2> header = ParseKxHeaderV2(content);
      if (!header) return Status::ShorterThanHeaderV2;
      contentOffset = header->ContentOffset;
      contentLength = header->ContentLength;
      headerSize = kKxHeaderV2Size;
      break;
    }
    case 3: {
      // A cut version-3 image would be written as it is and sealed as whole.
      const std::optional<KxHeaderV3> header = ParseKxHeaderV3(content);
      if (!header) return Status::ShorterThanHeader;
      contentOffset = header->ContentOffset;
      contentLength = header->ContentLength;
      headerSize = kKxHeaderV3Size;
      break;
    }
    default:
      // Written from offset 0, it would leave the module with no header it can boot from.
      return Status::NoHeader;
  }
  // Cut or whole, the other family's file is no image for this module; its
  // block may even name "content" that happens to fit.
  if (PaxsFirmwareFile::BeginsLikeFirmwareFile(content)) return Status::PaxsFile;
  if (contentOffset < headerSize) return Status::ContentInsideHeader;
  // 64 bits: a length near 4 GiB must not wrap round to a small end.
  if (contentOffset + contentLength > content.size()) return Status::ContentOutsideFile;
  content_ = std::move(content);
  valid_ = true;
  return Status::Ok;
}

std::optional<uint8_t> PaxiBootdataFile::HeaderVersion() const { return BootdataHeaderVersion(content_); }

std::optional<KxHeaderV2> PaxiBootdataFile::HeaderV2() const { return ParseKxHeaderV2(content_); }

std::optional<KxHeaderV3> PaxiBootdataFile::HeaderV3() const { return ParseKxHeaderV3(content_); }
