/*
 * Turns a camera's control state into a PictureSetting. PictureOf starts from a
 * default-constructed setting and folds in the standard UVC controls that are in manual mode. On a
 * ZTI camera with an image processor, or a ZTS camera with a module microcontroller, it then folds
 * in the processor registers, compared with their start values. Brightness and warmth are sums,
 * clamped once at the end; contrast, saturation, gamma and exposure are scales in 1/256 chained
 * through Times, so 256 leaves a term as it is. Both register sources share one template through
 * their Word and static StartWord functions.
 */
#include "simulator/camera_picture.h"

#include <algorithm>
#include <cstdint>

namespace kysim {
namespace {

// Platform property ids of the controls that change the picture.
constexpr long kBrightness = 0;
constexpr long kContrast = 1;
constexpr long kSaturation = 3;
constexpr long kGamma = 5;
constexpr long kWhiteBalance = 7;
constexpr long kGain = 9;
constexpr long kExposure = 4;  // camera terminal, log2 seconds

// The image processor's controls of a series: register addresses and codes.
struct IspLayout {
  uint16_t brightness, contrast, saturation, gamma;
  uint16_t whiteBalanceMode, whiteBalanceTemperature;
  uint16_t exposureMode, exposureTime, gain;
  int gainShift;
  uint16_t flip;
  bool signedFixed;  // 4.12 values with a sign (ZTI) or with an offset (ZTS)
};
constexpr uint16_t kManualWhiteBalance = 0x7;
constexpr uint16_t kManualExposure = 0x0;
constexpr int kIspTemperatureLow = 2300;
constexpr int kIspTemperatureHigh = 15000;

// Register addresses per series; the ZTI gain code sits in the high byte of its word (shift 8),
// the ZTS one in the low byte (shift 0).
constexpr IspLayout kZti{0x7000, 0x7002, 0x7006, 0x700A, 0x5100, 0x510A, 0x5002, 0x500C, 0x5006, 8, 0x100C, true};
constexpr IspLayout kZts{0x313E, 0x3144, 0x314A, 0x3150, 0x3136, 0x3138, 0x3116, 0x3118, 0x3124, 0, 0x3162, false};

// An unsupported control, or one in automatic mode, contributes nothing even when its value has
// moved.
bool Manual(const UvcControl& control) { return control.supported && (control.flags & kControlAuto) == 0; }

// A control's distance from its default as a share of the way to the range's end, times `scale`.
int TowardsEnd(const UvcControl& c, int scale) {
  // Example: range -64..64, default 0, scale 64: value 32 gives 32 × 64 / 64 = 32, and value -32
  // uses the room below the default to give -32; a default at an end of the range leaves no room
  // and yields 0.
  long delta = c.value - c.defaultValue;
  long room = delta > 0 ? c.maximum - c.defaultValue : c.defaultValue - c.minimum;
  return room > 0 ? static_cast<int>(delta * scale / room) : 0;
}

int Ratio256(long value, long reference) {
  // Example: value 128 against reference 64 gives 512 (twice). The result is held to 0..4096 (at
  // most 16 times), and a non-positive reference means no change (256).
  return reference > 0 ? static_cast<int>(std::clamp<long>(value * 256 / reference, 0, 256 * 16)) : 256;
}

// A scale in 1/256 applied after another.
int Times(int a, int b) { return static_cast<int>(std::min<long>(static_cast<long>(a) * b / 256, 256 * 64)); }

// A control's move from its default as a scale in 1/256: 256 at the default, twice that a
// whole range above, never below 0. The range must not be empty.
int AcrossRange(const UvcControl& c) {
  // Example: range 0..100, default 50, value 100: 256 + 50 × 256 / 100 = 384, one and a half
  // times.
  return static_cast<int>(std::max(0L, 256 + (c.value - c.defaultValue) * 256 / (c.maximum - c.minimum)));
}

void AddStandardControls(const CameraDevice& camera, PictureSetting& p) {
  const UvcControl brightness = camera.Control(UvcUnit::ProcessingUnit, kBrightness);
  if (Manual(brightness)) p.brightness += TowardsEnd(brightness, 64);
  const UvcControl contrast = camera.Control(UvcUnit::ProcessingUnit, kContrast);
  // Contrast and gain check for an empty range first because AcrossRange divides by its width.
  if (Manual(contrast) && contrast.maximum > contrast.minimum) p.contrast = Times(p.contrast, AcrossRange(contrast));
  const UvcControl saturation = camera.Control(UvcUnit::ProcessingUnit, kSaturation);
  if (Manual(saturation)) p.saturation = Times(p.saturation, Ratio256(saturation.value, saturation.defaultValue));
  const UvcControl gamma = camera.Control(UvcUnit::ProcessingUnit, kGamma);
  if (Manual(gamma) && gamma.value > 0) p.gamma = Times(p.gamma, Ratio256(gamma.value, gamma.defaultValue));
  const UvcControl whiteBalance = camera.Control(UvcUnit::ProcessingUnit, kWhiteBalance);
  if (Manual(whiteBalance)) p.warmth += TowardsEnd(whiteBalance, 32);
  const UvcControl gain = camera.Control(UvcUnit::ProcessingUnit, kGain);
  if (Manual(gain) && gain.maximum > gain.minimum) p.exposure = Times(p.exposure, AcrossRange(gain));
  // Exposure counts powers of two: one step doubles the light.
  const UvcControl exposure = camera.Control(UvcUnit::CameraTerminal, kExposure);
  if (Manual(exposure)) {
    // Example: default -6 and value -4 give two steps, 256 << 2 = 1024, four times the light; the
    // clamp to ±8 keeps the scale between 256 >> 8 = 1 and 256 << 8.
    long steps = std::clamp<long>(exposure.value - exposure.defaultValue, -8, 8);
    p.exposure = Times(p.exposure, steps >= 0 ? 256 << steps : 256 >> -steps);
  }
}

template <typename Registers>
void AddIspControls(const Registers& registers, uint16_t (*start)(uint16_t), const IspLayout& l, PictureSetting& p) {
  // Registers must offer Word(reg). start is a plain function pointer, so the StartWord it names
  // is a static member giving a register's start value.
  auto word = [&](uint16_t reg) { return registers.Word(reg); };
  // 4.12 fixed point: the distance from the start value in 1/4096.
  auto delta = [&](uint16_t reg) {
    // ZTI compares the words as signed 16-bit numbers, ZTS as unsigned ones. Example: a brightness
    // word 1024 above its start adds 1024 × 64 / 4096 = 16.
    return l.signedFixed ? static_cast<int16_t>(word(reg)) - static_cast<int16_t>(start(reg))
                         : static_cast<int>(word(reg)) - static_cast<int>(start(reg));
  };
  p.brightness += delta(l.brightness) * 64 / 4096;
  // Contrast moves by 40/256 of its scale per whole unit (4096) of the register and never goes
  // below zero.
  p.contrast = Times(p.contrast, std::max(0, 256 + delta(l.contrast) * 40 / 4096));
  p.saturation = Times(p.saturation, Ratio256(word(l.saturation), start(l.saturation)));
  if (word(l.gamma) > 0) p.gamma = Times(p.gamma, Ratio256(word(l.gamma), start(l.gamma)));
  // Only the low four bits hold the mode; any mode other than manual white balance leaves warmth
  // alone.
  if ((word(l.whiteBalanceMode) & 0xF) == kManualWhiteBalance) {
    int temperature = word(l.whiteBalanceTemperature);
    int reference = start(l.whiteBalanceTemperature);
    int room = temperature > reference ? kIspTemperatureHigh - reference : reference - kIspTemperatureLow;
    // Example: start 6500, temperature 10750: room is 15000 - 6500 = 8500, so warmth += 4250 × 32
    // / 8500 = 16.
    if (room > 0) p.warmth += std::clamp((temperature - reference) * 32 / room, -32, 32);
  }
  if ((word(l.exposureMode) & 0xF) == kManualExposure) {
    auto pair = [&](uint16_t reg, uint16_t (*read)(uint16_t)) {
      return (static_cast<long>(read(reg)) << 16) | read(static_cast<uint16_t>(reg + 2));
    };
    // The exposure time spans two words, high word first, so the live value and the start value
    // are both 32-bit.
    long time = (static_cast<long>(word(l.exposureTime)) << 16) | word(static_cast<uint16_t>(l.exposureTime + 2));
    long reference = pair(l.exposureTime, start);
    if (time > 0) p.exposure = Times(p.exposure, Ratio256(time, reference));
    // The gain code is one byte of its word, chosen by gainShift.
    p.exposure = Times(p.exposure, Ratio256((word(l.gain) >> l.gainShift) & 0xFF, (start(l.gain) >> l.gainShift) & 0xFF));
  }
  p.flip = word(l.flip) & 0x3;
}

}  // namespace

PictureSetting PictureOf(const CameraDevice& camera) {
  PictureSetting picture;
  AddStandardControls(camera, picture);
  // A maker camera without its register source (null Isp or ModuleMcu) gets the standard controls
  // only.
  if (camera.Config().kind == CameraKind::ZTI && camera.Isp()) {
    AddIspControls(*camera.Isp(), &ImageProcessor::StartWord, kZti, picture);
  } else if (camera.Config().kind == CameraKind::ZTS && camera.ModuleMcu()) {
    AddIspControls(*camera.ModuleMcu(), &SensorModuleMcu::StartWord, kZts, picture);
  }
  picture.brightness = std::clamp(picture.brightness, -64, 64);
  picture.warmth = std::clamp(picture.warmth, -32, 32);
  return picture;
}

}  // namespace kysim
