// The register forms of the ZTS camera's fixed-point controls: what a value
// becomes in its register and what a register word reads back as.
#include "core/isp/zts_isp_controls.h"

#include <gtest/gtest.h>

namespace {

struct EncodingCase {
  const char* name;
  const ZtsControl* control;
  double value;
  uint16_t word;
  double readBack;
};

TEST(ZtsIspControlsTest, FloatingValuesEncodeAndDecode) {
  const EncodingCase cases[] = {
      // offset 4.12: (value + offset) x 4096, truncated
      {"brightness 0.5", &kZtsBrightness, 0.5, 0x1800, 0.5},
      {"brightness -1", &kZtsBrightness, -1.0, 0x0000, -1.0},
      {"brightness 1", &kZtsBrightness, 1.0, 0x2000, 1.0},
      {"brightness -0.5", &kZtsBrightness, -0.5, 0x0800, -0.5},
      {"brightness -0.9999 truncates", &kZtsBrightness, -0.9999, 0x0000, -1.0},
      {"contrast -5", &kZtsContrast, -5.0, 0x0000, -5.0},
      {"contrast 2.5", &kZtsContrast, 2.5, 0x7800, 2.5},
      // From 0x8000 on the word must not be read as a negative number.
      {"contrast 3.5", &kZtsContrast, 3.5, 0x8800, 3.5},
      {"contrast 5", &kZtsContrast, 5.0, 0xA000, 5.0},
      {"sharpness -2", &kZtsSharpness, -2.0, 0x0000, -2.0},
      {"sharpness 2", &kZtsSharpness, 2.0, 0x4000, 2.0},
      {"denoise 0", &kZtsDenoise, 0.0, 0x2000, 0.0},
      {"gamma 2.2", &kZtsGamma, 2.2, 0x2333, 9011 / 4096.0},
      {"gamma 0.4", &kZtsGamma, 0.4, 0x0666, 1638 / 4096.0},
      {"gamma 7.9", &kZtsGamma, 7.9, 0x7E66, 32358 / 4096.0},
      {"saturation 5", &kZtsSaturation, 5.0, 0x5000, 5.0},
      // offset backlight 8.8: (value + 15) x 256
      {"backlight -15", &kZtsBacklightCompensation, -15.0, 0x0000, -15.0},
      {"backlight 0", &kZtsBacklightCompensation, 0.0, 0x0F00, 0.0},
      {"backlight 15", &kZtsBacklightCompensation, 15.0, 0x1E00, 15.0},
      {"backlight -1.5", &kZtsBacklightCompensation, -1.5, 0x0D80, -1.5},
      // unsigned 8.8
      {"zoom 2.5", &kZtsDigitalZoom, 2.5, 0x0280, 2.5},
      {"zoom 8", &kZtsDigitalZoom, 8.0, 0x0800, 8.0},
      {"pan 0.5", &kZtsPan, 0.5, 0x0080, 0.5},
      {"tilt 1", &kZtsTilt, 1.0, 0x0100, 1.0},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.word, EncodeZtsValue(*c.control, c.value));
    EXPECT_DOUBLE_EQ(c.readBack, DecodeZtsValue(*c.control, c.word));
  }
}

// Against fixed words, both ways: a round trip alone would pass with any
// offset that encode and decode share. Contrast -5 is word 0, and every
// quarter step adds 0x400.
TEST(ZtsIspControlsTest, EveryContrastStepHasItsOwnWord) {
  for (int quarter = -20; quarter <= 20; ++quarter) {
    const double contrast = quarter / 4.0;
    const auto word = static_cast<uint16_t>((quarter + 20) * 0x400);
    SCOPED_TRACE(contrast);
    EXPECT_EQ(word, EncodeZtsValue(kZtsContrast, contrast));
    EXPECT_DOUBLE_EQ(contrast, DecodeZtsValue(kZtsContrast, word));
  }
}

}  // namespace
