/*
 * Draws a synthetic test picture and reads it back. FrameGenerator keeps Y, U and V planes with
 * half-width, full-height chroma. It paints the colour bars back under what the last frame drew,
 * then adds a moving square and the frame number. It then either compresses the planes to 4:2:2
 * JPEG, or copies a preconverted bars frame and converts only the changed rectangles into YUY2,
 * UYVY or NV12. ReadFrameNumber and PixelAt work on finished frames; both they and the generator
 * place the digits through LayoutFor of the same width and height.
 */
#include "simulator/frame_generator.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace kysim {
namespace {

constexpr uint8_t kLumaBlack = 16;
constexpr uint8_t kLumaWhite = 235;
constexpr uint8_t kChromaNeutral = 128;
constexpr int kJpegQuality = 90;

using Colour = std::array<uint8_t, 3>;

// 75 % colour bars in BT.601 video range: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<uint8_t, 3>, 8> kBars = {{
    {180, 128, 128},
    {162, 44, 142},
    {131, 156, 44},
    {112, 72, 58},
    {84, 184, 198},
    {65, 100, 212},
    {35, 212, 114},
    {16, 128, 128},
}};

// The moving square: full red.
constexpr std::array<uint8_t, 3> kSquare = {81, 90, 240};

// JFIF takes the BT.601 matrix at full range: the video-range values
// stretched to 0..255, chroma about 128.
constexpr uint8_t FullRange(uint8_t value, int low, int span) {
  // Rounds (value - low) * 255 / span to nearest: 180 gives (164 * 510 + 219) / 438 = 191, 16
  // gives 0 and 235 gives 255; values outside the range clamp.
  int scaled = ((value - low) * 255 * 2 + span) / (2 * span);
  return static_cast<uint8_t>(std::clamp(scaled, 0, 255));
}

constexpr Colour ToFullRange(const Colour& video) {
  auto chroma = [](uint8_t c) {
    // Chroma spans 224 around 128; the ±224 term rounds half away from zero, since integer
    // division truncates toward zero. 240 gives 128 + 57344 / 448 = 256, clamped to 255; 16 gives
    // 0 and 128 stays 128.
    int scaled = 128 + ((c - 128) * 255 * 2 + (c >= 128 ? 224 : -224)) / (2 * 224);
    return static_cast<uint8_t>(std::clamp(scaled, 0, 255));
  };
  return {FullRange(video[0], kLumaBlack, kLumaWhite - kLumaBlack), chroma(video[1]), chroma(video[2])};
}

// The picture's colours in the range of a format's frames.
struct Palette {
  std::array<Colour, 8> bars;
  Colour square;
  Colour black;
  Colour white;
};

constexpr Palette MakePalette(bool fullRange) {
  Palette palette{kBars, kSquare, {kLumaBlack, kChromaNeutral, kChromaNeutral},
                  {kLumaWhite, kChromaNeutral, kChromaNeutral}};
  if (fullRange) {
    for (Colour& bar : palette.bars) bar = ToFullRange(bar);
    palette.square = ToFullRange(palette.square);
    palette.black = ToFullRange(palette.black);
    palette.white = ToFullRange(palette.white);
  }
  return palette;
}

// Uncompressed frames are BT.601 video range; JPEG planes are full range, as JFIF reads them.
constexpr Palette kVideoRange = MakePalette(false);
constexpr Palette kFullRange = MakePalette(true);

const Palette& Colours(bool fullRange) { return fullRange ? kFullRange : kVideoRange; }

// 5 × 7 digit glyphs, one row of five bits each, top row first.
constexpr std::array<std::array<uint8_t, 7>, 10> kGlyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};
constexpr uint32_t kGlyphColumns = 5;
constexpr uint32_t kGlyphRows = 7;

// Where the frame number goes: one glyph cell is `scale` pixels square.
struct NumberLayout {
  uint32_t scale;
  uint32_t left;
  uint32_t top;
  uint32_t advance;
  uint32_t maxDigits;
};

NumberLayout LayoutFor(uint32_t width, uint32_t height) {
  NumberLayout layout;
  // One glyph cell per 120 picture rows, at least one pixel. At 640 × 480: scale 4, digits start
  // at x 8 and y 8, advance 24 (five columns plus a gap), the rows fit because 8 + 32 ≤ 480, and
  // (640 - 8) / 24 = 26 digits fit.
  layout.scale = std::max<uint32_t>(1, height / 120);
  layout.left = 2 * layout.scale;
  layout.top = 2 * layout.scale;
  layout.advance = (kGlyphColumns + 1) * layout.scale;
  bool fitsHeight = layout.top + (kGlyphRows + 1) * layout.scale <= height;
  // No digits at all when the glyph rows plus one cell of margin overrun the height, or the width
  // leaves nothing after the left margin.
  layout.maxDigits = fitsHeight && width > layout.left ? (width - layout.left) / layout.advance : 0;
  return layout;
}

// Returns the luma plane, or empty when the frame is too short or of another format, or when a
// JPEG fails to decode or has other dimensions than `type`.
std::vector<uint8_t> LumaOf(const std::vector<uint8_t>& frame, const NativeMediaType& type) {
  uint32_t width = type.width;
  uint32_t height = type.height;
  size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> luma;
  PixelFormat format = PixelFormatOf(type.subtype);
  if (format == PixelFormat::MJPG) {
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return luma;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    auto* data = const_cast<unsigned char*>(frame.data());
    if (tjDecompressHeader3(handle, data, frame.size(), &w, &h, &subsampling, &colourspace) == 0 &&
        static_cast<uint32_t>(w) == width && static_cast<uint32_t>(h) == height) {
      luma.resize(pixels);
      // Decoding straight to grey gives one byte per pixel with pitch w, the same layout as an
      // uncompressed luma plane.
      if (tjDecompress2(handle, data, frame.size(), luma.data(), w, w, h, TJPF_GRAY, 0) != 0) luma.clear();
    }
    tjDestroy(handle);
    return luma;
  }
  if (frame.size() < UncompressedFrameSize(format, width, height)) return luma;
  switch (format) {
    case PixelFormat::YUY2:
    case PixelFormat::UYVY: {
      // Luma sits at even byte offsets in YUY2 (Y U Y V) and at odd ones in UYVY (U Y V Y).
      size_t offset = format == PixelFormat::YUY2 ? 0 : 1;
      luma.resize(pixels);
      for (size_t i = 0; i < pixels; ++i) luma[i] = frame[2 * i + offset];
      break;
    }
    case PixelFormat::NV12:
      luma.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(pixels));
      break;
    default:
      break;
  }
  return luma;
}

}  // namespace

PixelFormat PixelFormatOf(const GUID& subtype) {
  if (subtype == VideoSubtypeFromFourcc(Fourcc('Y', 'U', 'Y', '2'))) return PixelFormat::YUY2;
  if (subtype == VideoSubtypeFromFourcc(Fourcc('U', 'Y', 'V', 'Y'))) return PixelFormat::UYVY;
  if (subtype == VideoSubtypeFromFourcc(Fourcc('N', 'V', '1', '2'))) return PixelFormat::NV12;
  if (subtype == VideoSubtypeFromFourcc(Fourcc('M', 'J', 'P', 'G'))) return PixelFormat::MJPG;
  return PixelFormat::Other;
}

size_t UncompressedFrameSize(PixelFormat format, uint32_t width, uint32_t height) {
  size_t pixels = static_cast<size_t>(width) * height;
  switch (format) {
    case PixelFormat::YUY2:
    case PixelFormat::UYVY:
      return pixels * 2;
    case PixelFormat::NV12:
      // Luma plus one U/V pair per 2 × 2 block, odd sizes rounded up: 640 × 480 gives 307200 +
      // 153600 bytes, 3 × 3 gives 9 + 8.
      return pixels + 2 * (static_cast<size_t>(width + 1) / 2) * ((height + 1) / 2);
    default:
      return 0;
  }
}

FrameGenerator::FrameGenerator() = default;

FrameGenerator::~FrameGenerator() {
  if (compressor_ != nullptr) tjDestroy(compressor_);
}

void FrameGenerator::Prepare(PixelFormat format, uint32_t width, uint32_t height) {
  const bool fullRange = format == PixelFormat::MJPG;
  // The bars planes are rebuilt only when the size or the range changes. Resetting format_ then
  // forces the format branch below to rebuild barsFrame_ as well.
  if (width != width_ || height != height_ || fullRange != fullRange_) {
    width_ = width;
    height_ = height;
    fullRange_ = fullRange;
    format_ = PixelFormat::Other;
    const auto& bars = Colours(fullRange_).bars;
    uint32_t chromaWidth = width / 2;
    barsY_.assign(static_cast<size_t>(width) * height, 0);
    barsU_.assign(static_cast<size_t>(chromaWidth) * height, 0);
    barsV_.assign(static_cast<size_t>(chromaWidth) * height, 0);
    for (uint32_t col = 0; col < width; ++col) {
      // Each of the eight bars is width / 8 columns wide (columns 0 to 79 at width 640); chroma
      // column c takes the bar of picture column 2c.
      const auto& bar = bars[static_cast<size_t>(col) * bars.size() / width];
      for (uint32_t row = 0; row < height; ++row) barsY_[row * width + col] = bar[0];
    }
    for (uint32_t col = 0; col < chromaWidth; ++col) {
      const auto& bar = bars[static_cast<size_t>(2 * col) * bars.size() / width];
      for (uint32_t row = 0; row < height; ++row) {
        barsU_[row * chromaWidth + col] = bar[1];
        barsV_[row * chromaWidth + col] = bar[2];
      }
    }
    y_ = barsY_;
    u_ = barsU_;
    v_ = barsV_;
    dirty_.clear();
  }
  // ConvertRegion reads y_, u_ and v_ and switches on format_, so format_ is set and the planes
  // are cleaned before it runs. JPEG keeps no bars frame: every JPEG frame is compressed from the
  // planes.
  if (format != format_) {
    format_ = format;
    barsFrame_.clear();
    if (format != PixelFormat::MJPG) {
      // Converted from clean planes; the working planes start again from the bars.
      barsFrame_.resize(UncompressedFrameSize(format, width, height));
      y_ = barsY_;
      u_ = barsU_;
      v_ = barsV_;
      dirty_.clear();
      ConvertRegion(barsFrame_.data(), {0, 0, width, height});
    }
  }
}

void FrameGenerator::FillRect(const Rect& rect, const std::array<uint8_t, 3>& colour, bool withChroma) {
  // Only the far edges are clipped; callers keep x0 and y0 inside the picture. Chroma is written
  // once per even column, so the last column of an odd width gets none.
  uint32_t x1 = std::min(rect.x1, width_);
  uint32_t y1 = std::min(rect.y1, height_);
  uint32_t chromaWidth = width_ / 2;
  for (uint32_t row = rect.y0; row < y1; ++row) {
    for (uint32_t col = rect.x0; col < x1; ++col) {
      y_[row * width_ + col] = colour[0];
      // Glyph cells pass withChroma false: the black box under them already set the neutral chroma
      // that white shares.
      if (withChroma && col % 2 == 0 && col / 2 < chromaWidth) {
        u_[row * chromaWidth + col / 2] = colour[1];
        v_[row * chromaWidth + col / 2] = colour[2];
      }
    }
  }
}

void FrameGenerator::ConvertRegion(uint8_t* out, const Rect& region) const {
  uint32_t width = width_;
  uint32_t height = height_;
  uint32_t chromaWidth = width / 2;
  // Whole chroma pairs: a region starts and ends on even columns.
  uint32_t x0 = region.x0 & ~1u;
  // x1 is rounded up to even, then clipped: a region from column 3 to 9 becomes columns 2 to 10.
  uint32_t x1 = std::min((region.x1 + 1) & ~1u, width);
  uint32_t y1 = std::min(region.y1, height);
  switch (format_) {
    case PixelFormat::YUY2:
    case PixelFormat::UYVY: {
      bool yuy2 = format_ == PixelFormat::YUY2;
      for (uint32_t row = region.y0; row < y1; ++row) {
        uint8_t* p = out + (static_cast<size_t>(row) * width + x0) * 2;
        for (uint32_t col = x0 / 2; col < x1 / 2; ++col) {
          uint8_t y0 = y_[row * width + 2 * col];
          uint8_t y1v = y_[row * width + 2 * col + 1];
          uint8_t u = u_[row * chromaWidth + col];
          uint8_t v = v_[row * chromaWidth + col];
          if (yuy2) {
            *p++ = y0, *p++ = u, *p++ = y1v, *p++ = v;
          } else {
            *p++ = u, *p++ = y0, *p++ = v, *p++ = y1v;
          }
        }
      }
      break;
    }
    case PixelFormat::NV12: {
      for (uint32_t row = region.y0; row < y1; ++row) {
        std::memcpy(out + static_cast<size_t>(row) * width + x0, &y_[static_cast<size_t>(row) * width + x0],
                    x1 - x0);
      }
      // Chroma rows are pairs of picture rows, averaged.
      uint8_t* chroma = out + static_cast<size_t>(width) * height;
      // Starts on the even row of a pair and skips a lone last row of an odd height; U is written
      // before V, with rounding, so 44 and 45 average to 45.
      for (uint32_t row = region.y0 & ~1u; row + 1 < height && row < y1; row += 2) {
        uint8_t* p = chroma + static_cast<size_t>(row / 2) * chromaWidth * 2 + x0;
        for (uint32_t col = x0 / 2; col < x1 / 2; ++col) {
          size_t top = static_cast<size_t>(row) * chromaWidth + col;
          size_t bottom = top + chromaWidth;
          *p++ = static_cast<uint8_t>((u_[top] + u_[bottom] + 1) / 2);
          *p++ = static_cast<uint8_t>((v_[top] + v_[bottom] + 1) / 2);
        }
      }
      break;
    }
    default:
      break;
  }
}

// Worst-case JPEG size from TurboJPEG for 4:2:2, else the exact uncompressed size; GenerateInto
// refuses a buffer smaller than this.
size_t FrameGenerator::Capacity(const NativeMediaType& type) {
  PixelFormat format = PixelFormatOf(type.subtype);
  if (format == PixelFormat::MJPG) {
    return tjBufSize(static_cast<int>(type.width), static_cast<int>(type.height), TJSAMP_422);
  }
  return UncompressedFrameSize(format, type.width, type.height);
}

std::vector<uint8_t> FrameGenerator::Generate(const NativeMediaType& type, uint64_t frameNumber) {
  std::vector<uint8_t> out(Capacity(type));
  // Shrinks to the bytes written, which leaves an empty vector when generation fails.
  out.resize(GenerateInto(type, frameNumber, out.data(), out.size()));
  return out;
}

size_t FrameGenerator::GenerateInto(const NativeMediaType& type, uint64_t frameNumber, uint8_t* out,
                                    size_t capacity) {
  PixelFormat format = PixelFormatOf(type.subtype);
  uint32_t width = type.width;
  uint32_t height = type.height;
  // Returns 0 without drawing for unknown formats, pictures under 2 × 2, a null buffer or too
  // little room.
  if (format == PixelFormat::Other || width < 2 || height < 2 || out == nullptr || capacity < Capacity(type)) {
    return 0;
  }
  Prepare(format, width, height);

  // What the last frame drew goes back to the bars.
  uint32_t chromaWidth = width / 2;
  std::vector<Rect> previous;
  // The planes persist across calls, so the last frame's square and number are painted back to
  // bars first; dirty_ then collects this frame's rectangles.
  previous.swap(dirty_);
  for (const Rect& r : previous) {
    for (uint32_t row = r.y0; row < std::min(r.y1, height); ++row) {
      size_t at = static_cast<size_t>(row) * width + r.x0;
      size_t n = std::min(r.x1, width) - r.x0;
      std::memcpy(&y_[at], &barsY_[at], n);
      size_t c0 = static_cast<size_t>(row) * chromaWidth + r.x0 / 2;
      // Chroma samples covering the rectangle's columns, capped at the plane's width: x0 10 and x1
      // 21 give (22 / 2) - 5 = 6 samples, 5 to 10.
      size_t cn = (std::min(r.x1, width) + 1) / 2 - r.x0 / 2;
      cn = std::min(cn, static_cast<size_t>(chromaWidth) - r.x0 / 2);
      std::memcpy(&u_[c0], &barsU_[c0], cn);
      std::memcpy(&v_[c0], &barsV_[c0], cn);
    }
  }

  // The square crosses the lower half, one step per frame.
  uint32_t side = std::max<uint32_t>(2, height / 8) & ~1u;
  if (side < width) {
    uint32_t step = std::max<uint32_t>(2, width / 64);
    uint32_t x = static_cast<uint32_t>((frameNumber * step) % (width - side)) & ~1u;
    uint32_t y = (height * 5 / 8) & ~1u;
    Rect square{x, y, std::min(x + side, width), std::min(y + side, height)};
    FillRect(square, Colours(fullRange_).square);
    dirty_.push_back(square);
  }

  // The frame number, white on a black box.
  NumberLayout layout = LayoutFor(width, height);
  std::string digits = std::to_string(frameNumber);
  // Only the leading digits that fit are drawn.
  uint32_t shown = std::min<uint32_t>(static_cast<uint32_t>(digits.size()), layout.maxDigits);
  if (shown > 0) {
    uint32_t s = layout.scale;
    // The box reaches one cell left of and above the digits, and one cell past the last glyph
    // column and below the bottom row, so every glyph sits on dark margin.
    Rect box{layout.left - s, layout.top - s, std::min(layout.left + shown * layout.advance, width),
             std::min(layout.top + (kGlyphRows + 1) * s, height)};
    FillRect(box, Colours(fullRange_).black);
    dirty_.push_back(box);
    for (uint32_t d = 0; d < shown; ++d) {
      const auto& glyph = kGlyphs[static_cast<size_t>(digits[d] - '0')];
      for (uint32_t row = 0; row < kGlyphRows; ++row) {
        for (uint32_t col = 0; col < kGlyphColumns; ++col) {
          if ((glyph[row] >> (kGlyphColumns - 1 - col) & 1) == 0) continue;
          uint32_t x = layout.left + d * layout.advance + col * s;
          uint32_t y = layout.top + row * s;
          FillRect({x, y, x + s, y + s}, Colours(fullRange_).white, false);
        }
      }
    }
  }

  if (format == PixelFormat::MJPG) {
    if (compressor_ == nullptr) compressor_ = tjInitCompress();
    if (compressor_ == nullptr) return 0;
    const unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
    int strides[3] = {static_cast<int>(width), static_cast<int>(chromaWidth), static_cast<int>(chromaWidth)};
    unsigned char* jpeg = out;
    unsigned long jpegSize = static_cast<unsigned long>(capacity);
    // TJFLAG_NOREALLOC makes TurboJPEG write into the caller's buffer, which the capacity check
    // sized to at least tjBufSize; jpegSize comes back as the bytes used.
    if (tjCompressFromYUVPlanes(compressor_, planes, static_cast<int>(width), strides, static_cast<int>(height),
                                TJSAMP_422, &jpeg, &jpegSize, kJpegQuality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
      return 0;
    }
    return jpegSize;
  }

  // The bars as they are, then what moved (and what moved away).
  size_t size = barsFrame_.size();
  std::memcpy(out, barsFrame_.data(), size);
  for (const Rect& r : dirty_) ConvertRegion(out, r);
  return size;
}

// Samples the centre of each glyph cell, away from its edges. A cell counts as lit when luma is
// 128 or more, which lies between black and white in either range (16/235 video, 0/255 full).
std::optional<uint64_t> ReadFrameNumber(const std::vector<uint8_t>& frame, const NativeMediaType& type) {
  std::vector<uint8_t> luma = LumaOf(frame, type);
  if (luma.empty()) return std::nullopt;
  NumberLayout layout = LayoutFor(type.width, type.height);
  uint32_t s = layout.scale;
  std::string digits;
  for (uint32_t d = 0; d < layout.maxDigits; ++d) {
    std::array<uint8_t, 7> cells{};
    for (uint32_t row = 0; row < kGlyphRows; ++row) {
      for (uint32_t col = 0; col < kGlyphColumns; ++col) {
        uint32_t x = layout.left + d * layout.advance + col * s + s / 2;
        uint32_t y = layout.top + row * s + s / 2;
        if (luma[static_cast<size_t>(y) * type.width + x] >= 128) {
          cells[row] = static_cast<uint8_t>(cells[row] | 1u << (kGlyphColumns - 1 - col));
        }
      }
    }
    auto glyph = std::find(kGlyphs.begin(), kGlyphs.end(), cells);
    // Reading stops at the first cell pattern that is no glyph, such as the empty box past the
    // last digit; finding no digits gives nullopt.
    if (glyph == kGlyphs.end()) break;
    digits.push_back(static_cast<char>('0' + (glyph - kGlyphs.begin())));
  }
  if (digits.empty()) return std::nullopt;
  return std::stoull(digits);
}

std::optional<std::array<uint8_t, 3>> PixelAt(const std::vector<uint8_t>& frame, const NativeMediaType& type,
                                              uint32_t x, uint32_t y) {
  PixelFormat format = PixelFormatOf(type.subtype);
  uint32_t width = type.width;
  // JPEG and other formats have size 0 here and fall to the default case, which returns nullopt.
  if (x >= width || y >= type.height || frame.size() < UncompressedFrameSize(format, width, type.height)) {
    return std::nullopt;
  }
  // Byte offset of the two-pixel group holding x: for YUY2 at x 5, y 3, width 640 it is (1920 + 4)
  // * 2 = 3848, with luma at 3850, U at 3849 and V at 3851.
  size_t pair = (static_cast<size_t>(y) * width + (x & ~1u)) * 2;
  switch (format) {
    case PixelFormat::YUY2:
      return std::array<uint8_t, 3>{frame[pair + (x & 1u ? 2 : 0)], frame[pair + 1], frame[pair + 3]};
    case PixelFormat::UYVY:
      return std::array<uint8_t, 3>{frame[pair + (x & 1u ? 3 : 1)], frame[pair], frame[pair + 2]};
    case PixelFormat::NV12: {
      // NV12 chroma: row y / 2 after the luma plane, U at the even column and V right after it.
      size_t chroma = static_cast<size_t>(width) * type.height + static_cast<size_t>(y / 2) * width + (x & ~1u);
      return std::array<uint8_t, 3>{frame[static_cast<size_t>(y) * width + x], frame[chroma], frame[chroma + 1]};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kysim
