// Simulated pictures answer their controls: the picture setting a camera
// decodes from its controls and registers, and the frames drawn through it.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame_type.h"
#include "simulator/camera_device.h"
#include "simulator/camera_picture.h"
#include "simulator/frame_generator.h"

namespace {

using kysim::CameraKind;
using kysim::Fourcc;
using kysim::NativeMediaType;
using kytest::FrameType;
using kysim::PictureSetting;
using Yuv = std::array<int, 3>;

// Every picture test runs through these three formats. The two raw formats are read pixel by
// pixel, and MJPG is decoded with libjpeg-turbo.
const uint32_t kFormats[] = {Fourcc('Y', 'U', 'Y', '2'), Fourcc('N', 'V', '1', '2'), Fourcc('M', 'J', 'P', 'G')};
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// Reads the code's four bytes in memory order, for trace labels only.
std::string Name(uint32_t fourcc) { return std::string(reinterpret_cast<const char*>(&fourcc), 4); }

// A frame's planes, whatever its format: luma and 4:2:2 chroma (JPEG planes are full range).
struct Planes {
  // y holds width × height bytes. u and v each hold one sample per two pixels of every row.
  std::vector<uint8_t> y, u, v;
  uint32_t width = 0;
  Yuv At(uint32_t x, uint32_t row) const {
    // Chroma is indexed as 4:2:2. At width 640, pixel (101, 2) reads chroma sample 2 × 320 + 50 =
    // 690, the same one as pixel (100, 2).
    const size_t c = static_cast<size_t>(row) * (width / 2) + x / 2;
    return {y[static_cast<size_t>(row) * width + x], u[c], v[c]};
  }
};

Planes Decode(const std::vector<uint8_t>& frame, const NativeMediaType& type) {
  Planes planes;
  planes.width = type.width;
  const size_t pixels = static_cast<size_t>(type.width) * type.height;
  planes.y.resize(pixels);
  // The planes are sized for 4:2:2 whatever the format. The MJPG path expects the decoder to
  // produce that layout, and the raw path fills chroma from even columns.
  planes.u.resize(pixels / 2);
  planes.v.resize(pixels / 2);
  if (kysim::PixelFormatOf(type.subtype) == kysim::PixelFormat::MJPG) {
    tjhandle handle = tjInitDecompress();
    unsigned char* out[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    int strides[3] = {static_cast<int>(type.width), static_cast<int>(type.width / 2), static_cast<int>(type.width / 2)};
    // Decodes straight into the three vectors, with strides of width for luma and width/2 for
    // chroma and no flags. The handle is destroyed before the result is checked, so a failed
    // decode still releases it.
    const int result = tjDecompressToYUVPlanes(handle, frame.data(), frame.size(), out, static_cast<int>(type.width),
                                               strides, static_cast<int>(type.height), 0);
    tjDestroy(handle);
    EXPECT_EQ(0, result);
    return planes;
  }
  for (uint32_t row = 0; row < type.height; ++row) {
    for (uint32_t x = 0; x < type.width; ++x) {
      // Each raw pixel comes back as Y, U, V. Only even columns store chroma, so each shared pair
      // is written once.
      const auto pixel = kysim::PixelAt(frame, type, x, row).value();
      planes.y[static_cast<size_t>(row) * type.width + x] = pixel[0];
      if (x % 2 == 0) {
        planes.u[static_cast<size_t>(row) * (type.width / 2) + x / 2] = pixel[1];
        planes.v[static_cast<size_t>(row) * (type.width / 2) + x / 2] = pixel[2];
      }
    }
  }
  return planes;
}

// The middle of bar i (white, yellow, cyan, green, magenta, red, blue, black), above the square.
Yuv Bar(const Planes& planes, int bar) {
  // Bar i's middle column is (2i + 1) × 640 / 16, made even so that it starts a chroma pair: bar 0
  // gives 40, bar 3 gives 280 and bar 7 gives 600. Row 120 is read.
  const uint32_t x = static_cast<uint32_t>((2 * bar + 1) * kWidth / 16) & ~1u;
  return planes.At(x, kHeight / 4);
}

// These are indices in the bar order listed above Bar.
constexpr int kWhite = 0, kGreen = 3, kMagenta = 4, kBlue = 6, kBlack = 7;

// A labelled setting, paired with the check that compares its picture with the default one.
struct ControlCase {
  const char* name;
  PictureSetting setting;
  // Checks the changed picture against the unchanged one.
  std::function<void(const Planes& base, const Planes& changed)> check;
};

// Starts from a default PictureSetting, so each case differs from the defaults only in the fields
// its lambda sets.
PictureSetting With(std::function<void(PictureSetting&)> change) {
  PictureSetting setting;
  change(setting);
  return setting;
}

// Contrast, saturation and warmth are moved both ways (400/128, 384/64, ±20). Each check compares
// luma (index 0), U (1) or V (2) at bar middles, with margins of 10 to 40 levels.
const ControlCase kControlCases[] = {
    {"brightness up", With([](auto& p) { p.brightness = 40; }),
     [](const Planes& b, const Planes& c) { EXPECT_GT(Bar(c, kGreen)[0], Bar(b, kGreen)[0] + 20); }},
    {"brightness down", With([](auto& p) { p.brightness = -40; }),
     [](const Planes& b, const Planes& c) { EXPECT_LT(Bar(c, kGreen)[0], Bar(b, kGreen)[0] - 20); }},
    {"contrast up", With([](auto& p) { p.contrast = 400; }),
     [](const Planes& b, const Planes& c) {
       EXPECT_GT(Bar(c, kWhite)[0], Bar(b, kWhite)[0] + 10);
       EXPECT_LT(Bar(c, kBlue)[0], Bar(b, kBlue)[0] - 10);
     }},
    {"contrast down", With([](auto& p) { p.contrast = 128; }),
     [](const Planes& b, const Planes& c) {
       EXPECT_LT(Bar(c, kWhite)[0], Bar(b, kWhite)[0] - 10);
       EXPECT_GT(Bar(c, kBlue)[0], Bar(b, kBlue)[0] + 10);
     }},
    {"saturation up", With([](auto& p) { p.saturation = 384; }),
     [](const Planes& b, const Planes& c) {
       // Higher saturation pushes magenta's V further from the neutral 128, while its luma stays
       // within 3, so only the colour moved.
       EXPECT_GT(std::abs(Bar(c, kMagenta)[2] - 128), std::abs(Bar(b, kMagenta)[2] - 128) + 10);
       EXPECT_NEAR(Bar(c, kMagenta)[0], Bar(b, kMagenta)[0], 3);
     }},
    {"saturation down", With([](auto& p) { p.saturation = 64; }),
     [](const Planes& b, const Planes& c) {
       // Lower saturation pulls magenta's U more than 10 levels closer to 128.
       EXPECT_LT(std::abs(Bar(c, kMagenta)[1] - 128), std::abs(Bar(b, kMagenta)[1] - 128) - 10);
     }},
    {"gamma up lifts mid-tones", With([](auto& p) { p.gamma = 512; }),
     [](const Planes& b, const Planes& c) {
       EXPECT_GT(Bar(c, kGreen)[0], Bar(b, kGreen)[0] + 10);
       // Black stays within 3, so gamma lifts the mid-tones but leaves the dark end in place.
       EXPECT_NEAR(Bar(c, kBlack)[0], Bar(b, kBlack)[0], 3);
     }},
    {"white balance below default is bluer", With([](auto& p) { p.warmth = -20; }),
     [](const Planes& b, const Planes& c) {
       // Lower warmth raises white's U and lowers its V, and the next case checks the reverse.
       EXPECT_GT(Bar(c, kWhite)[1], Bar(b, kWhite)[1] + 10);
       EXPECT_LT(Bar(c, kWhite)[2], Bar(b, kWhite)[2] - 10);
     }},
    {"white balance above default is warmer", With([](auto& p) { p.warmth = 20; }),
     [](const Planes& b, const Planes& c) {
       EXPECT_LT(Bar(c, kWhite)[1], Bar(b, kWhite)[1] - 10);
       EXPECT_GT(Bar(c, kWhite)[2], Bar(b, kWhite)[2] + 10);
     }},
    {"more exposure is brighter, clipped", With([](auto& p) { p.exposure = 1024; }),
     [](const Planes& b, const Planes& c) {
       // Exposure 1024 lifts green by more than 40, while white may only rise, up to 255.
       EXPECT_GT(Bar(c, kGreen)[0], Bar(b, kGreen)[0] + 40);
       EXPECT_GE(Bar(c, kWhite)[0], Bar(b, kWhite)[0]);
       EXPECT_LE(Bar(c, kWhite)[0], 255);
     }},
};

TEST(PictureSettingTest, EachControlMovesThePictureTheStatedWay) {
  for (uint32_t fourcc : kFormats) {
    const NativeMediaType type = FrameType(fourcc, kWidth, kHeight);
    kysim::FrameGenerator fresh;
    // The base frame comes from a generator that never had a setting, and every case shares a
    // second generator. SetPicture replaces the whole setting and With starts from defaults, so
    // each case differs from the base in just its own fields.
    const std::vector<uint8_t> baseFrame = fresh.Generate(type, 7);
    const Planes base = Decode(baseFrame, type);
    kysim::FrameGenerator generator;
    for (const ControlCase& c : kControlCases) {
      SCOPED_TRACE(Name(fourcc) + " " + c.name);
      generator.SetPicture(c.setting);
      const std::vector<uint8_t> frame = generator.Generate(type, 7);
      c.check(base, Decode(frame, type));
      // The frame number is an overlay the setting leaves alone.
      EXPECT_EQ(7u, kysim::ReadFrameNumber(frame, type));
    }
    // Back at the defaults the frame is a fresh camera's, byte for byte.
    generator.SetPicture({});
    // Byte-for-byte equality after the reset shows that earlier settings leave no trace. For MJPG
    // it also needs the encoder to give identical output for identical input.
    EXPECT_EQ(baseFrame, generator.Generate(type, 7)) << Name(fourcc);
  }
}

TEST(PictureSettingTest, FlipsPlaceTheBarsAndTheSquare) {
  // 640 × 480: a 60-pixel square, 10 pixels along per frame, its top at row 300.
  constexpr uint32_t kSide = 60;
  // Frame 5 puts the square 10 × 5 = 50 pixels from the left edge.
  const uint32_t squareX = 10 * 5;
  const uint32_t squareY = 300;
  // Flip 1 mirrors left to right (x = 640 − 60 − 50 = 530), flip 2 top to bottom (y = 480 − 60 −
  // 300 = 120), and flip 3 does both. whiteRight marks the cases that move bar 0's white to the
  // right-hand side.
  const struct {
    int flip;
    bool whiteRight;
    uint32_t x, y;
  } cases[] = {
      {0, false, squareX, squareY},
      {1, true, kWidth - kSide - squareX, squareY},
      {2, false, squareX, kHeight - kSide - squareY},
      {3, true, kWidth - kSide - squareX, kHeight - kSide - squareY},
  };
  for (uint32_t fourcc : kFormats) {
    const NativeMediaType type = FrameType(fourcc, kWidth, kHeight);
    kysim::FrameGenerator generator;
    for (const auto& c : cases) {
      SCOPED_TRACE(Name(fourcc) + " flip " + std::to_string(c.flip));
      PictureSetting setting;
      setting.flip = c.flip;
      generator.SetPicture(setting);
      const std::vector<uint8_t> frame = generator.Generate(type, 5);
      const Planes planes = Decode(frame, type);
      const int left = Bar(planes, 0)[0];
      const int right = Bar(planes, 7)[0];
      // Bars 0 and 7 are read at x 40 and 600 on row 120. A vertical flip brings the square's top
      // to row 120, but its columns 50–109 or 530–589 miss both reads.
      EXPECT_EQ(c.whiteRight, right > left + 100) << "left " << left << " right " << right;
      // The square's centre is red: high V; its old place (when moved) is not.
      const Yuv centre = planes.At(c.x + kSide / 2, c.y + kSide / 2);
      EXPECT_GT(centre[2], 200) << "square at " << c.x << "," << c.y;
      if (c.flip != 0) {
        // Once moved, the square's unflipped centre at (80, 330) must no longer be red.
        EXPECT_LT(planes.At(squareX + kSide / 2, squareY + kSide / 2)[2], 200);
      }
      EXPECT_EQ(5u, kysim::ReadFrameNumber(frame, type));
    }
  }
}

// The camera decodes its setting from its standard controls against their defaults
// and from its image processor's registers against their start values.
struct CameraCase {
  const char* name;
  CameraKind kind;
  std::function<void(kysim::CameraDevice&)> change;
  std::function<void(const PictureSetting&)> check;
};

// A failed ASSERT here returns only from this helper, so the case's check still runs afterwards.
void SetUvc(kysim::CameraDevice& camera, kysim::UvcUnit unit, long id, long value, long flags = kysim::kControlManual) {
  ASSERT_EQ(S_OK, camera.SetControl(unit, id, value, flags));
}

// Each fresh camera must decode to the default setting. A UVC white balance set with the automatic
// flag leaves warmth at 0, and for ZTI, writing only 0x510A leaves warmth at 0, while writing
// 0x5100 first moves it.
const CameraCase kCameraCases[] = {
    {"fresh generic camera", CameraKind::Generic, [](auto&) {}, [](const auto& p) { EXPECT_TRUE(p.IsDefault()); }},
    {"fresh ZTI camera", CameraKind::ZTI, [](auto&) {}, [](const auto& p) { EXPECT_TRUE(p.IsDefault()); }},
    {"fresh ZTS camera", CameraKind::ZTS, [](auto&) {}, [](const auto& p) { EXPECT_TRUE(p.IsDefault()); }},
    {"UVC brightness at its top", CameraKind::Generic,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::ProcessingUnit, 0, 64); },
     [](const auto& p) { EXPECT_EQ(64, p.brightness); }},
    {"UVC brightness at its bottom", CameraKind::ZTI,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::ProcessingUnit, 0, -64); },
     [](const auto& p) { EXPECT_EQ(-64, p.brightness); }},
    {"UVC saturation doubled", CameraKind::Generic,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::ProcessingUnit, 3, 100); },
     [](const auto& p) { EXPECT_GT(p.saturation, 256); }},
    {"UVC white balance lower, automatic", CameraKind::Generic,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::ProcessingUnit, 7, 3000, kysim::kControlAuto); },
     [](const auto& p) { EXPECT_EQ(0, p.warmth); }},
    {"UVC white balance lower, manual", CameraKind::Generic,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::ProcessingUnit, 7, 3000); },
     [](const auto& p) { EXPECT_LT(p.warmth, 0); }},
    {"UVC exposure one step longer, manual", CameraKind::Generic,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::CameraTerminal, 4, -5); },
     [](const auto& p) { EXPECT_EQ(512, p.exposure); }},
    {"UVC gain up", CameraKind::Generic,
     [](auto& c) { SetUvc(c, kysim::UvcUnit::ProcessingUnit, 9, 50); },
     [](const auto& p) { EXPECT_GT(p.exposure, 256); }},
    {"ZTI brightness 1.0", CameraKind::ZTI, [](auto& c) { c.Isp()->SetWord(0x7000, 0x1000); },
     [](const auto& p) { EXPECT_EQ(64, p.brightness); }},
    {"ZTI brightness -0.5", CameraKind::ZTI, [](auto& c) { c.Isp()->SetWord(0x7000, 0xF800); },
     [](const auto& p) { EXPECT_EQ(-32, p.brightness); }},
    {"ZTS brightness -1.0", CameraKind::ZTS, [](auto& c) { c.ModuleMcu()->SetWord(0x313E, 0x0000); },
     [](const auto& p) { EXPECT_EQ(-64, p.brightness); }},
    {"ZTI contrast up", CameraKind::ZTI, [](auto& c) { c.Isp()->SetWord(0x7002, 0x2000); },
     [](const auto& p) { EXPECT_GT(p.contrast, 256); }},
    {"ZTS saturation 2.0", CameraKind::ZTS, [](auto& c) { c.ModuleMcu()->SetWord(0x314A, 0x2000); },
     [](const auto& p) { EXPECT_EQ(512, p.saturation); }},
    {"ZTI gamma above 2.2", CameraKind::ZTI, [](auto& c) { c.Isp()->SetWord(0x700A, 0x4666); },
     [](const auto& p) { EXPECT_GT(p.gamma, 256); }},
    {"ZTI colder temperature, automatic", CameraKind::ZTI, [](auto& c) { c.Isp()->SetWord(0x510A, 3000); },
     [](const auto& p) { EXPECT_EQ(0, p.warmth); }},
    {"ZTI colder temperature, manual", CameraKind::ZTI,
     [](auto& c) {
       // This is the register that the automatic case leaves unwritten, and here it is written
       // before the temperature.
       c.Isp()->SetWord(0x5100, 0x1157);
       c.Isp()->SetWord(0x510A, 3000);
     },
     [](const auto& p) { EXPECT_LT(p.warmth, 0); }},
    {"ZTS warmer temperature, manual", CameraKind::ZTS,
     [](auto& c) {
       c.ModuleMcu()->SetWord(0x3136, 0x0007);
       c.ModuleMcu()->SetWord(0x3138, 8000);
     },
     [](const auto& p) { EXPECT_GT(p.warmth, 0); }},
    {"ZTI gain 2, manual exposure", CameraKind::ZTI,
     [](auto& c) {
       // The ZTI gain case with manual exposure doubles exposure to 512, while the ZTS gain case
       // below, with automatic exposure, stays at 256.
       c.Isp()->SetWord(0x5002, 0x0290);
       c.Isp()->SetWord(0x5006, 0x0200);
     },
     [](const auto& p) { EXPECT_EQ(512, p.exposure); }},
    {"ZTS gain 2, automatic exposure", CameraKind::ZTS, [](auto& c) { c.ModuleMcu()->SetWord(0x3124, 0x0002); },
     [](const auto& p) { EXPECT_EQ(256, p.exposure); }},
    {"ZTS exposure time doubled, manual", CameraKind::ZTS,
     [](auto& c) {
       c.ModuleMcu()->SetWord(0x3116, 0x0000);
       c.ModuleMcu()->SetWord(0x3118, 0x0001);
       // 0x3118 = 1 and 0x311A = 66666 − 65536 = 1130 make 1 × 65536 + 1130 = 66666 across the two
       // words, which the case expects to decode as exposure 512.
       c.ModuleMcu()->SetWord(0x311A, 66666 - 65536);
     },
     [](const auto& p) { EXPECT_EQ(512, p.exposure); }},
    {"ZTI horizontal flip", CameraKind::ZTI, [](auto& c) { c.Isp()->SetWord(0x100C, 1); },
     [](const auto& p) { EXPECT_EQ(1, p.flip); }},
    {"ZTS both flips", CameraKind::ZTS, [](auto& c) { c.ModuleMcu()->SetWord(0x3162, 3); },
     [](const auto& p) { EXPECT_EQ(3, p.flip); }},
};

TEST(PictureSettingTest, TheCameraDecodesItsSettingFromControlsAndRegisters) {
  for (const CameraCase& c : kCameraCases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own camera outside SimulatedSystem and connects it before the change,
    // so no case sees another case's writes.
    kysim::CameraDevice camera(kysim::CameraConfig::Default(c.kind));
    camera.SetConnected(true);
    c.change(camera);
    // PictureOf decodes the camera's controls and registers into the setting that the check reads.
    c.check(kysim::PictureOf(camera));
  }
}

}  // namespace
