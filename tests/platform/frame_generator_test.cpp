// The simulated camera's picture: exact frame sizes, colour bars, the moving
// square and the frame number, in every format the cameras deliver.
#include "simulator/frame_generator.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <string>
#include <vector>

#include "frame_type.h"

namespace {

using kysim::Fourcc;
using kysim::NativeMediaType;
using kytest::FrameType;

// One uncompressed format and size, with the frame length the generator must hit exactly: two
// bytes a pixel for packed YUY2 and UYVY, one and a half for NV12, e.g. 640 × 480 × 3 / 2 =
// 460800.
struct UncompressedCase {
  const char* name;
  uint32_t fourcc;
  uint32_t width, height;
  size_t bytes;
};

const UncompressedCase kUncompressed[] = {
    {"YUY2 640x480", Fourcc('Y', 'U', 'Y', '2'), 640, 480, 640 * 480 * 2},
    {"UYVY 1280x720", Fourcc('U', 'Y', 'V', 'Y'), 1280, 720, 1280 * 720 * 2},
    {"NV12 1920x1080", Fourcc('N', 'V', '1', '2'), 1920, 1080, 1920 * 1080 * 3 / 2},
    {"NV12 640x480", Fourcc('N', 'V', '1', '2'), 640, 480, 640 * 480 * 3 / 2},
};

TEST(FrameGeneratorTest, UncompressedFramesHaveExactSizesBarsAndTheirNumber) {
  // 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
  const std::array<std::array<uint8_t, 3>, 8> bars = {{{180, 128, 128},
                                                        {162, 44, 142},
                                                        {131, 156, 44},
                                                        {112, 72, 58},
                                                        {84, 184, 198},
                                                        {65, 100, 212},
                                                        {35, 212, 114},
                                                        {16, 128, 128}}};
  // One generator serves all four cases, so each frame is checked after frames of other formats
  // and sizes have been drawn.
  kysim::FrameGenerator generator;
  for (const auto& c : kUncompressed) {
    SCOPED_TRACE(c.name);
    NativeMediaType type = FrameType(c.fourcc, c.width, c.height);
    // The number drawn into the frame, read back below from the pixels alone.
    std::vector<uint8_t> frame = generator.Generate(type, 4711);
    EXPECT_EQ(c.bytes, frame.size());
    EXPECT_EQ(4711u, kysim::ReadFrameNumber(frame, type));
    // The middle of each bar, in a row away from the number and the square.
    uint32_t row = c.height / 4;
    for (size_t bar = 0; bar < bars.size(); ++bar) {
      // The centre of bar k of eight equal bars is (2k + 1) / 16 of the width, rounded down to an
      // even column so that a packed pixel pair starts there: 640 wide gives 40 for bar 0 and 600
      // for bar 7, and 1280 wide gives 240 for bar 1.
      uint32_t x = static_cast<uint32_t>((2 * bar + 1) * c.width / 16) & ~1u;
      // PixelAt returns the three samples in the table's order, so each triple compares whole.
      EXPECT_EQ(bars[bar], kysim::PixelAt(frame, type, x, row)) << "bar " << bar;
    }
  }
}

TEST(FrameGeneratorTest, TheSquareMovesWithTheFrameNumber) {
  kysim::FrameGenerator generator;
  NativeMediaType type = FrameType(Fourcc('Y', 'U', 'Y', '2'), 640, 480);
  // The square's colour as PixelAt reports it.
  const std::array<uint8_t, 3> red = {81, 90, 240};
  // 640 × 480: a 60-pixel square at row 300, ten pixels further each frame.
  std::vector<uint8_t> first = generator.Generate(type, 1);
  std::vector<uint8_t> tenth = generator.Generate(type, 10);
  EXPECT_EQ(red, kysim::PixelAt(first, type, 40, 330));
  EXPECT_NE(red, kysim::PixelAt(tenth, type, 40, 330));
  EXPECT_EQ(red, kysim::PixelAt(tenth, type, 130, 330));
  EXPECT_EQ(10u, kysim::ReadFrameNumber(tenth, type));
}

TEST(FrameGeneratorTest, MjpgFramesAreJpegsThatCarryTheirNumber) {
  kysim::FrameGenerator generator;
  for (auto [width, height] : {std::pair{640u, 480u}, std::pair{1920u, 1080u}}) {
    SCOPED_TRACE(std::to_string(width));
    NativeMediaType type = FrameType(Fourcc('M', 'J', 'P', 'G'), width, height);
    std::vector<uint8_t> frame = generator.Generate(type, 123456);
    // At least four bytes, so both markers below can be read without going out of range.
    ASSERT_GT(frame.size(), 4u);
    // A JPEG opens with the start-of-image marker FF D8 and closes with the end-of-image marker FF
    // D9.
    EXPECT_EQ(0xFF, frame[0]);
    EXPECT_EQ(0xD8, frame[1]);
    EXPECT_EQ(0xFF, frame[frame.size() - 2]);
    EXPECT_EQ(0xD9, frame[frame.size() - 1]);
    // Compression must beat YUY2's two bytes a pixel, which is 614400 bytes at 640 × 480.
    EXPECT_LT(frame.size(), static_cast<size_t>(width) * height * 2);
    // The six-digit number survives compression: ReadFrameNumber finds it in the JPEG bytes.
    EXPECT_EQ(123456u, kysim::ReadFrameNumber(frame, type));
  }
}

// A JFIF reader converts JPEG planes at full range: decoded to RGB, the
// bars are the 75 % bars (191 or 0 per channel), black is 0, the digits 255.
TEST(FrameGeneratorTest, MjpgFramesDecodeToTheBarsAsJfifReadsThem) {
  const std::array<std::array<int, 3>, 8> bars = {{{191, 191, 191},
                                                   {191, 191, 0},
                                                   {0, 191, 191},
                                                   {0, 191, 0},
                                                   {191, 0, 191},
                                                   {191, 0, 0},
                                                   {0, 0, 191},
                                                   {0, 0, 0}}};
  // The compressed edges ring a little; the bar centres are flat.
  constexpr int kTolerance = 3;
  kysim::FrameGenerator generator;
  // After an uncompressed frame of the same size, the planes must change range too.
  generator.Generate(FrameType(Fourcc('Y', 'U', 'Y', '2'), 640, 480), 1);
  for (auto [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width));
    NativeMediaType type = FrameType(Fourcc('M', 'J', 'P', 'G'), width, height);
    std::vector<uint8_t> jpeg = generator.Generate(type, 1);
    ASSERT_FALSE(jpeg.empty());
    // The handle is destroyed before the result is asserted, so a failing ASSERT cannot return
    // while the handle is still open.
    tjhandle handle = tjInitDecompress();
    ASSERT_NE(nullptr, handle);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // Decodes into tightly packed RGB at the frame's own size: a pitch of width × 3 bytes and no
    // flags.
    const int result = tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, width * 3, height, TJPF_RGB, 0);
    tjDestroy(handle);
    ASSERT_EQ(0, result) << tjGetErrorStr();
    auto pixel = [&](int x, int y) {
      // Byte offset of pixel (x, y) in the row-major RGB buffer, at three bytes a pixel.
      const size_t at = (static_cast<size_t>(y) * width + x) * 3;
      return std::array<int, 3>{rgb[at], rgb[at + 1], rgb[at + 2]};
    };
    const int row = height / 4;
    for (size_t bar = 0; bar < bars.size(); ++bar) {
      // The same bar centres as for the uncompressed frames, without rounding to an even column,
      // because RGB has no pixel pairs.
      const int x = static_cast<int>((2 * bar + 1) * width / 16);
      const auto seen = pixel(x, row);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(bars[bar][ch], seen[ch], kTolerance) << "bar " << bar << " channel " << ch;
    }
    // The number's box is black left of the "1" and its foot is white
    // (cell: height / 120 pixels, the number starts two cells in).
    const int cell = height / 120;
    // The box is sampled at (2.5, 5.5) cells: (10, 22) at 480 and (22, 49) at 1080. The stroke is
    // sampled at (4.5, 8.5) cells: (18, 34) and (40, 76).
    const auto box = pixel(2 * cell + cell / 2, 5 * cell + cell / 2);
    const auto stroke = pixel(4 * cell + cell / 2, 8 * cell + cell / 2);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(0, box[ch], kTolerance) << "box channel " << ch;
      // The digit stroke is allowed twice the bars' tolerance, 6 instead of 3.
      EXPECT_NEAR(255, stroke[ch], 2 * kTolerance) << "digit channel " << ch;
    }
  }
}

// Only what moves is drawn per frame: whatever came before, a frame is the
// one a new generator draws.
TEST(FrameGeneratorTest, EachFrameIsWhatAFreshGeneratorDraws) {
  // One frame request: format, size and number. The list mixes repeats, jumps in number, format
  // changes at one size and size changes, and it ends in NV12 at a size already drawn as YUY2.
  struct Step {
    uint32_t fourcc;
    uint32_t width, height;
    uint64_t number;
  };
  const Step steps[] = {
      {Fourcc('Y', 'U', 'Y', '2'), 640, 480, 1},        {Fourcc('Y', 'U', 'Y', '2'), 640, 480, 2},
      {Fourcc('Y', 'U', 'Y', '2'), 640, 480, 123456},   {Fourcc('Y', 'U', 'Y', '2'), 640, 480, 7},
      {Fourcc('N', 'V', '1', '2'), 1920, 1080, 99},     {Fourcc('N', 'V', '1', '2'), 1920, 1080, 100},
      {Fourcc('U', 'Y', 'V', 'Y'), 1920, 1080, 101},    {Fourcc('M', 'J', 'P', 'G'), 1920, 1080, 102},
      {Fourcc('M', 'J', 'P', 'G'), 1920, 1080, 3},      {Fourcc('N', 'V', '1', '2'), 640, 480, 5},
  };
  kysim::FrameGenerator generator;
  for (const Step& step : steps) {
    NativeMediaType type = FrameType(step.fourcc, step.width, step.height);
    SCOPED_TRACE(std::to_string(step.width) + " " + std::to_string(step.number));
    // A new generator for each step draws the reference frame with no history behind it.
    kysim::FrameGenerator fresh;
    std::vector<uint8_t> expected = fresh.Generate(type, step.number);
    ASSERT_FALSE(expected.empty());
    // The long-lived generator must match that frame byte for byte, whatever it drew before.
    EXPECT_EQ(expected, generator.Generate(type, step.number));
  }
  // A 640 × 480 YUY2 frame needs 614400 bytes, so GenerateInto must report 0 bytes written into a
  // 100-byte buffer.
  std::vector<uint8_t> tooSmall(100);
  EXPECT_EQ(0u, generator.GenerateInto(FrameType(Fourcc('Y', 'U', 'Y', '2'), 640, 480), 1, tooSmall.data(),
                                       tooSmall.size()));
}

TEST(FrameGeneratorTest, UnknownSubtypesAndBrokenFramesGiveNothing) {
  kysim::FrameGenerator generator;
  // RGB3 is not among the drawn formats, so Generate returns an empty frame.
  NativeMediaType rgb = FrameType(Fourcc('R', 'G', 'B', '3'), 640, 480);
  EXPECT_TRUE(generator.Generate(rgb, 1).empty());

  NativeMediaType yuy2 = FrameType(Fourcc('Y', 'U', 'Y', '2'), 640, 480);
  std::vector<uint8_t> frame = generator.Generate(yuy2, 7);
  // Being one byte short of the exact size is enough for both readers to refuse the frame, even
  // for pixel (0, 0), which lies inside what remains.
  frame.resize(frame.size() - 1);
  EXPECT_FALSE(kysim::ReadFrameNumber(frame, yuy2).has_value());
  EXPECT_FALSE(kysim::PixelAt(frame, yuy2, 0, 0).has_value());
  // Three bytes with a start-of-image marker but no end marker yield no number.
  EXPECT_FALSE(kysim::ReadFrameNumber({0xFF, 0xD8, 0x00}, FrameType(Fourcc('M', 'J', 'P', 'G'), 640, 480)).has_value());
}

}  // namespace
