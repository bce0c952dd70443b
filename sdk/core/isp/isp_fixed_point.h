// Fixed-point forms in which the image processors of both camera series hold
// ISP control values in their 16-bit registers.
#pragma once

#include <cstdint>

// value x 4096, truncated toward zero, as a 16-bit two's complement word.
// The value must lie within a control's range (|value| < 8); anything
// outside the 16-bit range, or not a number, gives 0 rather than wrapping.
uint16_t EncodeFixed412(double value);
// The word as a signed 16-bit number / 4096.
double DecodeSigned412(uint16_t word);
// The word as an unsigned number / 4096: registers that store value + offset.
double DecodeUnsigned412(uint16_t word);

// value x 256, truncated toward zero: the unsigned 8.8 word of a value from
// 0 up to 255.x.
uint16_t EncodeUnsigned88(double value);
// value x 256, truncated toward zero, as a 16-bit two's complement word; for
// non-negative values the same as EncodeUnsigned88. Outside the 16-bit range
// or not a number gives 0.
uint16_t EncodeFixed88(double value);
// High byte + low byte / 256.
double DecodeUnsigned88(uint16_t word);

// A floating control value as the interface's integer: rounded to hundredths
// (halves away from zero), times scale, cut toward zero. The register formats
// lose a little (2.2 reads back as 2.19995...); the rounding keeps such a value on its tenth.
int ScaleFloatingValue(double value, int scale);

// The 8-byte time stamp both processors keep: bytes 0-3 whole seconds
// (big-endian, signed), bytes 4-7 the fraction in units of 2^-32 s
// (big-endian, unsigned); summed in single precision as the cameras report it.
float DecodeTimestamp(const uint8_t bytes[8]);

// Whether value lies in [minimum, maximum], the ends included. Not-a-number
// lies in no range.
bool InClosedRange(double value, double minimum, double maximum);
