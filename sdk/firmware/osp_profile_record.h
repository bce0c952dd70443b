// The camera-held profile record: 84 bytes as the sensor module stores them,
// little-endian numbers, a checksum over bytes 0 to 77 at offset 78.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class OSPProfileRecord {
 public:
  static constexpr size_t kSize = 84;
  // Offsets of the fields the SDK reads.
  static constexpr size_t kProfileCheck = 0;
  static constexpr size_t kLength = 1;
  static constexpr size_t kWidth = 3;
  static constexpr size_t kHeight = 5;
  static constexpr size_t kPixelFormat = 7;
  static constexpr size_t kThroughput = 9;
  static constexpr size_t kFramerate = 11;
  static constexpr size_t kExposureMinTime = 12;
  static constexpr size_t kExposureMaxTime = 16;
  static constexpr size_t kExposureMode = 22;
  static constexpr size_t kExposureTime = 23;
  static constexpr size_t kExposureGain = 27;
  static constexpr size_t kBacklightCompensation = 28;
  static constexpr size_t kWhiteBalanceMode = 30;
  static constexpr size_t kWhiteBalanceTemperature = 31;
  static constexpr size_t kBrightness = 33;
  static constexpr size_t kContrast = 35;
  static constexpr size_t kSaturation = 37;
  static constexpr size_t kGamma = 39;
  static constexpr size_t kDenoise = 41;
  static constexpr size_t kSharpness = 43;
  static constexpr size_t kFlipMode = 45;
  static constexpr size_t kSpecialEffect = 46;
  static constexpr size_t kZoom = 49;
  static constexpr size_t kPan = 51;
  static constexpr size_t kTilt = 53;
  static constexpr size_t kFlickMode = 57;
  static constexpr size_t kJpegQuality = 59;
  static constexpr size_t kFixedFramerate = 60;
  // Copies of ISP registers the older interface stores with a record it writes.
  static constexpr size_t kIspMode = 8;  // register 0x2014, low nibble
  static constexpr size_t kIsp2030 = 20;
  static constexpr size_t kDigitalZoomType = 47;
  static constexpr size_t kIsp1186 = 55;
  static constexpr size_t kChecksum = 78;
  static constexpr size_t kChecksummedBytes = 78;
  // The older interface's record: the first 80 bytes.
  static constexpr uint16_t kOlderSize = 80;

  // Zero-filled.
  OSPProfileRecord() = default;
  explicit OSPProfileRecord(const std::array<uint8_t, kSize>& bytes) : bytes_(bytes) {}

  uint8_t* Data() { return bytes_.data(); }
  const uint8_t* Data() const { return bytes_.data(); }
  const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }

  // Reads that stay inside the record: a field reaching past its end reads 0.
  uint8_t U8(size_t offset) const;
  uint16_t U16(size_t offset) const;
  uint32_t U32(size_t offset) const;

  // Bytes 0 to 77 added as unsigned numbers.
  int ComputedChecksum() const;
  uint16_t StoredChecksum() const { return U16(kChecksum); }
  bool ChecksumMatches() const { return ComputedChecksum() == StoredChecksum(); }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

static_assert(sizeof(OSPProfileRecord) == OSPProfileRecord::kSize, "the record is exactly 84 bytes");
