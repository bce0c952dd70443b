// The PAXS sensor firmware file: a 20-byte BinInfo block, the module
// microcontroller's control image, then the ISP boot-data image, which begins
// with a KxHeaderV3. Both images are checked to lie inside the file, the
// control image not to be empty, the boot data to begin with a version-3
// header and to hold the content that header names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kx_header.h"

// The block at the start of the file; numbers little-endian in the file.
struct BinInfo {
  uint8_t BinVersion[4];
  uint32_t ControlAddr;  // flash address of the control image
  uint32_t ControlLen;
  uint32_t BootdataAddr;  // flash address of the boot-data image
  uint32_t BootdataLen;
};
static_assert(sizeof(BinInfo) == 20, "BinInfo is 20 bytes in the file");

inline constexpr std::size_t kBinInfoSize = 20;
// A bound on what is read into memory, not the module's capacity: no real
// firmware file comes near it, and "/dev/zero" or a huge file stops here.
inline constexpr std::size_t kPaxsFirmwareFileLimit = 16u << 20;

class PaxsFirmwareFile {
 public:
  enum class Status {
    Ok,
    CannotOpen,
    LargerThanLimit,            // more than kPaxsFirmwareFileLimit bytes; nothing read
    NoBinInfo,                  // fewer than 20 bytes
    ControlImageOutsideFile,    // the file ends inside the control image
    BootdataImageOutsideFile,   // the file ends inside the boot-data image
    NoControlImage,             // ControlLen 0: the erased module would be left without firmware
    BootdataShorterThanHeader,  // BootdataLen below a KxHeaderV3
    // The boot-data image does not begin with a version-3 header: the module
    // would boot from whatever the file carries there.
    BootdataWithoutHeader,
    // The boot data's version-3 header names content (ContentOffset +
    // ContentLength) that ends past BootdataLen: the image is cut.
    BootdataContentOutsideImage
  };

  // The block from the first 20 bytes; empty when there are fewer.
  static std::optional<BinInfo> ParseBinInfo(std::span<const uint8_t> bytes);
  // Whether the bytes begin as such a file does, whole or cut short: a block
  // naming a control image and a boot-data image of at least a header, both
  // within kPaxsFirmwareFileLimit, and, where the bytes reach it, boot data
  // beginning with version byte 3. Every file Parse takes begins so.
  static bool BeginsLikeFirmwareFile(std::span<const uint8_t> bytes);

  // Reads the whole file (a narrow Windows path) and checks it.
  Status Load(const std::string& path);
  // Takes the file's whole content and checks it. Bytes after the boot-data
  // image are allowed and ignored. On failure the object stays empty.
  Status Parse(std::vector<uint8_t> content);

  bool IsValid() const { return valid_; }
  const BinInfo& Info() const { return info_; }
  std::span<const uint8_t> Content() const { return content_; }
  // File positions of the images: the control image follows the block, the
  // boot-data image follows the control image.
  std::size_t ControlPosition() const { return kBinInfoSize; }
  std::size_t BootdataPosition() const { return kBinInfoSize + info_.ControlLen; }
  std::span<const uint8_t> ControlImage() const;
  std::span<const uint8_t> BootdataImage() const;
  // The version-3 header at the start of the boot-data image, when there is one.
  std::optional<KxHeaderV3> BootdataHeader() const;

 private:
  std::vector<uint8_t> content_;
  BinInfo info_{};
  bool valid_ = false;
};
