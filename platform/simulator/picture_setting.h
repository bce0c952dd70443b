// What the camera's picture controls do to its frames, in the frame
// generator's terms; the camera decodes it from its controls and registers.
#pragma once

namespace kysim {

// How the camera's controls change its picture, each against its default; the
// defaults change nothing. The frame number is never altered.
struct PictureSetting {
  int brightness = 0;    // luma offset at the ends of the range, -64 .. 64 (video-range steps)
  int contrast = 256;    // spread around mid-grey, in 1/256
  int saturation = 256;  // chroma scale, in 1/256
  int gamma = 256;       // above 256 lifts the mid-tones (exponent 256 / gamma)
  int warmth = 0;        // white balance: below 0 bluer, above 0 warmer (chroma steps)
  int exposure = 256;    // exposure and gain: luma scale in 1/256, clipped at white
  int flip = 0;          // 1 mirrors left-right, 2 top-bottom, 3 both

  bool operator==(const PictureSetting&) const = default;
  bool IsDefault() const { return *this == PictureSetting{}; }
};

}  // namespace kysim
