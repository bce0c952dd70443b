/*
 * Converts between double control values and the 16-bit register words of the image processors. It
 * offers a 4.12 form (scale 4096) and an 8.8 form (scale 256), the rounding used for the
 * interface's integers, the 8-byte time stamp and a closed-range test. Every encoder goes through
 * TruncateToWord, which turns any value outside its accepted span into 0.
 */
#include "core/isp/isp_fixed_point.h"

#include <cmath>

namespace {
// Truncates toward zero into the 16-bit word; out of range or NaN gives 0, so
// a stray value never reaches the register as some wrapped neighbour.
uint16_t TruncateToWord(double scaled, double lowest, double highest) {
  const double whole = std::trunc(scaled);
  // The negated test also catches NaN, because every comparison with NaN is false.
  if (!(whole >= lowest && whole <= highest)) return 0;
  // Going through int32_t stores a negative whole in two's complement: -1.5 times 4096 is -6144,
  // which becomes 0xE800.
  return static_cast<uint16_t>(static_cast<int32_t>(whole));
}
}  // namespace

// For example, 2.2 times 4096 is 9011.2, which gives 9011 (0x2333); decoding gives back 2.19995...
// .
uint16_t EncodeFixed412(double value) { return TruncateToWord(value * 4096.0, -32768.0, 65535.0); }

// The int16_t cast restores the sign, so 0xE800 becomes -6144, which decodes to -1.5.
double DecodeSigned412(uint16_t word) { return static_cast<int16_t>(word) / 4096.0; }

double DecodeUnsigned412(uint16_t word) { return word / 4096.0; }

// The lower bound is 0, so any value at or below -1/256 gives 0.
uint16_t EncodeUnsigned88(double value) { return TruncateToWord(value * 256.0, 0.0, 65535.0); }

uint16_t EncodeFixed88(double value) { return TruncateToWord(value * 256.0, -32768.0, 65535.0); }

// 0x0233 decodes to 2 + 51/256 = 2.19921875.
double DecodeUnsigned88(uint16_t word) { return (word >> 8) + (word & 0xFF) / 256.0; }

int ScaleFloatingValue(double value, int scale) {
  // 2.19995 times 100 is 219.995, which rounds to 220 and gives 2.2; times 10 that truncates to
  // 22. Without the rounding, 21.9995 would truncate to 21.
  const double hundredths = std::round(value * 100.0) / 100.0;
  return static_cast<int>(hundredths * scale);
}

float DecodeTimestamp(const uint8_t bytes[8]) {
  const uint32_t wholeBits = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                             (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  const uint32_t fraction = (static_cast<uint32_t>(bytes[4]) << 24) | (static_cast<uint32_t>(bytes[5]) << 16) |
                            (static_cast<uint32_t>(bytes[6]) << 8) | bytes[7];
  // The seconds field is signed: bytes FF FF FF FF give -1.
  const int32_t whole = static_cast<int32_t>(wholeBits);
  // Bytes 00 00 00 05 80 00 00 00 give 0x80000000 x 2^-32 + 5 = 5.5. In single precision a large
  // whole part swallows the low bits of the fraction.
  return static_cast<float>(fraction) * std::ldexp(1.0f, -32) + static_cast<float>(whole);
}

bool InClosedRange(double value, double minimum, double maximum) {
  return value >= minimum && value <= maximum;
}
