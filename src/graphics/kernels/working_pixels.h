// Channel access to the two working layouts (0x00RRGGBB and RGB565) shared by
// the scaler, the colour filters, the geometric kernels and the YUV
// converters. The 32-bit and 16-bit members of every kernel pair are one
// template over these traits, so both compute the same formula.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/kernels/format_dispatch.h"
#include "graphics/kernels/pixel_layouts.h"

namespace ov {

// 8-bit channels of one pixel; int so that channel arithmetic may go negative.
struct Rgb8 {
  int32_t r;
  int32_t g;
  int32_t b;
};

struct WorkingPixels32 {
  using Pixel = uint32_t;
  static constexpr int32_t kWorkingFormat = 10;
  static constexpr Pixel kWhite = 0xFFFFFF;

  static Pixel FromNative(int32_t format, Pixel stored) { return PixelFromNative32(format, stored); }
  static Pixel ToNative(int32_t format, Pixel working) { return PixelToNative32(format, working); }
  static Rgb8 Channels(Pixel w) { return {int32_t((w >> 16) & 0xFF), int32_t((w >> 8) & 0xFF), int32_t(w & 0xFF)}; }
  static Pixel Pack(int32_t r, int32_t g, int32_t b) {
    return (Pixel(r & 0xFF) << 16) | (Pixel(g & 0xFF) << 8) | Pixel(b & 0xFF);
  }
};

struct WorkingPixels16 {
  using Pixel = uint16_t;
  static constexpr int32_t kWorkingFormat = 4;
  static constexpr Pixel kWhite = 0xFFFF;

  static Pixel FromNative(int32_t format, Pixel stored) { return Pixel(PixelFromNative16(format, stored)); }
  static Pixel ToNative(int32_t format, Pixel working) { return Pixel(PixelToNative16(format, working)); }
  // The field sits in the top bits of each byte; the low bits are 0.
  static Rgb8 Channels(Pixel w) { return {int32_t(Red8Of565(w)), int32_t(Green8Of565(w)), int32_t(Blue8Of565(w))}; }
  // Packing truncates each channel to its field.
  static Pixel Pack(int32_t r, int32_t g, int32_t b) { return Pixel(Pack565(uint32_t(r), uint32_t(g), uint32_t(b))); }
};

// Runs fn(working value) -> working value over a rectangle in place. The
// conversions are skipped when the pixels already are in the working layout.
template <class Px, class Fn>
inline void MapPixels(typename Px::Pixel* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      Fn fn) {
  using Pixel = typename Px::Pixel;
  if (width <= 0 || height <= 0) return;
  const bool native = format == Px::kWorkingFormat;
  for (int32_t y = 0; y < height; ++y) {
    Pixel* row = pixels + ptrdiff_t(y) * row_length;
    if (native) {
      for (int32_t x = 0; x < width; ++x) row[x] = Pixel(fn(row[x]));
    } else {
      for (int32_t x = 0; x < width; ++x) row[x] = Px::ToNative(format, Pixel(fn(Px::FromNative(format, row[x]))));
    }
  }
}

// Sets or clears mask bit x of a row.
inline void PutMaskBit(uint8_t* row, int32_t x, bool on) {
  if (on)
    SetMaskBit(row, x);
  else
    ClearMaskBit(row, x);
}

}  // namespace ov
