#include "graphics/kernels/geometric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/kernels/exact_float.h"  // first: no fused multiply-adds in this file
#include "graphics/kernels/kernel_math.h"
#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

template <class T>
void FlipElements(T* data, int32_t width, int32_t height, int32_t stride, bool vertical) {
  if (vertical) {
    for (int32_t i = 0; i < height / 2; ++i)
      std::swap_ranges(RowAt(data, stride, 0, i), RowAt(data, stride, 0, i) + width,
                       RowAt(data, stride, 0, height - 1 - i));
    return;
  }
  for (int32_t j = 0; j < height; ++j) std::reverse(RowAt(data, stride, 0, j), RowAt(data, stride, 0, j) + width);
}

void FlipMask(const FlipParams& p, bool vertical) {
  if (vertical) {
    for (int32_t i = 0; i < p.height / 2; ++i)
      std::swap_ranges(RowAt(p.mask, p.mask_row_bytes, 0, i), RowAt(p.mask, p.mask_row_bytes, 0, i) + p.mask_row_bytes,
                       RowAt(p.mask, p.mask_row_bytes, 0, p.height - 1 - i));
    return;
  }
  if (!p.scratch_row) return;  // the caller could not provide one
  for (int32_t j = 0; j < p.height; ++j) {
    uint8_t* row = RowAt(p.mask, p.mask_row_bytes, 0, j);
    std::memcpy(p.scratch_row, row, size_t(p.mask_row_bytes));
    for (int32_t x = 0; x < p.width; ++x) PutMaskBit(row, x, MaskBit(p.scratch_row, p.width - 1 - x));
  }
}

template <class Pixel>
void FillBlock(Pixel* dst, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h, Pixel value) {
  for (int32_t j = 0; j < h; ++j) std::fill_n(RowAt(dst, stride, x, y + j), w, value);
}

void FillMaskBlock(uint8_t* mask, int32_t row_bytes, int32_t x, int32_t y, int32_t w, int32_t h, bool on) {
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* row = RowAt(mask, row_bytes, 0, y + j);
    for (int32_t i = 0; i < w; ++i) PutMaskBit(row, x + i, on);
  }
}

template <class Pixel>
void Pixelate(const PixelateParams& p) {
  if (p.width <= 0 || p.height <= 0) return;
  // A block size below 1 would never advance; it pixelates like size 1.
  const int32_t size = p.block_size < 1 ? 1 : p.block_size;
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  uint8_t alpha = 0;
  for (int32_t y = 0; y < p.height; y += size) {
    const int32_t h = std::min(size, p.height - y);
    for (int32_t x = 0; x < p.width; x += size) {
      const int32_t w = std::min(size, p.width - x);
      // Everything about the block is read before anything is written, so
      // source and destination may be one picture.
      const Pixel sample = *RowAt(src, p.src_row_length, x, y);
      bool visible = true;
      if (p.src_mask) {
        visible = MaskBit(RowAt(p.src_mask, p.src_mask_row_bytes, 0, y), x);
      } else if (p.src_alpha) {
        const uint8_t a = *RowAt(p.src_alpha, p.src_alpha_row_bytes, x, y);
        visible = a != 0;
        if (visible) alpha = a;
      }
      if (visible) FillBlock(dst, p.dst_row_length, x, y, w, h, sample);
      if (p.dst_mask)
        FillMaskBlock(p.dst_mask, p.dst_mask_row_bytes, x, y, w, h, visible);
      else if (p.dst_alpha)
        FillBlock<uint8_t>(p.dst_alpha, p.dst_alpha_row_bytes, x, y, w, h, visible ? alpha : 0);
    }
  }
}

template <class Pixel>
int32_t CopyRectMaskAlpha(const WaveParams& p, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                          int32_t dst_x, int32_t dst_y) {
  if (height < 1) return 0;
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  for (int32_t j = 0; j < height; ++j) {
    const Pixel* s = RowAt(src, p.src_row_length, src_x, src_y + j);
    Pixel* d = RowAt(dst, p.dst_row_length, dst_x, dst_y + j);
    if (p.src_mask) {
      const uint8_t* sm = RowAt(p.src_mask, p.src_mask_row_bytes, 0, src_y + j);
      uint8_t* dm = p.dst_mask ? RowAt(p.dst_mask, p.dst_mask_row_bytes, 0, dst_y + j) : nullptr;
      for (int32_t i = 0; i < width; ++i) {
        const bool on = MaskBit(sm, src_x + i);
        if (on) d[i] = s[i];
        if (dm) PutMaskBit(dm, dst_x + i, on);
      }
    } else if (p.src_alpha) {
      const uint8_t* sa = RowAt(p.src_alpha, p.src_alpha_row_bytes, src_x, src_y + j);
      uint8_t* da = p.dst_alpha ? RowAt(p.dst_alpha, p.dst_alpha_row_bytes, dst_x, dst_y + j) : nullptr;
      for (int32_t i = 0; i < width; ++i) {
        if (sa[i]) d[i] = s[i];
        if (da) da[i] = sa[i];
      }
    } else if (width > 0) {
      std::memmove(d, s, size_t(width) * sizeof(Pixel));
    }
  }
  return 1;
}

// Columns go row by row: every row takes its pixel of each column pair
// (destination, source) in turn, instead of a column at a time, which
// would touch a new cache line for every pixel.
template <class Pixel>
void CopyColumnsMaskAlpha(const WaveParams& p, const std::vector<std::pair<int32_t, int32_t>>& columns) {
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  for (int32_t y = 0; y < p.height; ++y) {
    const Pixel* s = RowAt(src, p.src_row_length, 0, y);
    Pixel* d = RowAt(dst, p.dst_row_length, 0, y);
    if (p.src_mask) {
      const uint8_t* sm = RowAt(p.src_mask, p.src_mask_row_bytes, 0, y);
      uint8_t* dm = p.dst_mask ? RowAt(p.dst_mask, p.dst_mask_row_bytes, 0, y) : nullptr;
      for (const auto& [to, from] : columns) {
        const bool on = MaskBit(sm, from);
        if (on) d[to] = s[from];
        if (dm) PutMaskBit(dm, to, on);
      }
    } else if (p.src_alpha) {
      const uint8_t* sa = RowAt(p.src_alpha, p.src_alpha_row_bytes, 0, y);
      uint8_t* da = p.dst_alpha ? RowAt(p.dst_alpha, p.dst_alpha_row_bytes, 0, y) : nullptr;
      for (const auto& [to, from] : columns) {
        if (sa[from]) d[to] = s[from];
        if (da) da[to] = sa[from];
      }
    } else {
      for (const auto& [to, from] : columns) d[to] = s[from];
    }
  }
}

}  // namespace

void FlipPixels(const FlipParams& p) {
  if (p.width <= 0 || p.height <= 0) return;
  const bool vertical = p.direction == 0;
  if (p.bytes_per_pixel == 4)
    FlipElements(static_cast<uint32_t*>(p.pixels), p.width, p.height, p.row_length, vertical);
  else if (p.bytes_per_pixel == 2)
    FlipElements(static_cast<uint16_t*>(p.pixels), p.width, p.height, p.row_length, vertical);
  if (p.mask) FlipMask(p, vertical);
  if (p.alpha) FlipElements(p.alpha, p.width, p.height, p.alpha_row_bytes, vertical);
}

void PixelatePixels32(const PixelateParams& params) { Pixelate<uint32_t>(params); }
void PixelatePixels16(const PixelateParams& params) { Pixelate<uint16_t>(params); }

int32_t CopyRectMaskAlpha32(const WaveParams& params, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                            int32_t dst_x, int32_t dst_y) {
  return CopyRectMaskAlpha<uint32_t>(params, src_x, src_y, width, height, dst_x, dst_y);
}

int32_t CopyRectMaskAlpha16(const WaveParams& params, int32_t src_x, int32_t src_y, int32_t width, int32_t height,
                            int32_t dst_x, int32_t dst_y) {
  return CopyRectMaskAlpha<uint16_t>(params, src_x, src_y, width, height, dst_x, dst_y);
}

void WaveShiftLines(WaveParams& p) {
  const double step = 6.283185307179586 / p.line_count;
  const bool rows = p.direction == 0;
  const int64_t extent = rows ? p.height : p.width;
  int32_t copied = 0;
  int32_t first = kNoLineCopied;
  std::vector<std::pair<int32_t, int32_t>> columns;
  for (int32_t i = 0; i < p.line_count; ++i) {
    const int64_t d = int64_t(p.end_line) - p.line_count + 1 + i;
    // Computed in double so that a wild offset (or NaN) is seen to lie
    // outside the picture instead of overflowing the conversion.
    const double source = double(p.end_line) + std::trunc(p.offsets[i] / step);
    if (d < 0 || d >= extent || !(source >= 0.0 && source < double(extent))) continue;
    const int32_t s = int32_t(source);
    const int32_t dl = int32_t(d);
    if (!rows) {
      if (p.height < 1 || (p.bytes_per_pixel != 4 && p.bytes_per_pixel != 2)) continue;
      columns.emplace_back(dl - p.dst_first_line, s);
      ++copied;
      if (first == kNoLineCopied) first = dl;
      continue;
    }
    int32_t done = 0;
    const int32_t to = dl - p.dst_first_line;
    if (p.bytes_per_pixel == 4) done = CopyRectMaskAlpha32(p, 0, s, p.width, 1, 0, to);
    else if (p.bytes_per_pixel == 2) done = CopyRectMaskAlpha16(p, 0, s, p.width, 1, 0, to);
    if (done == 1) {
      ++copied;
      if (first == kNoLineCopied) first = dl;
    }
  }
  if (!columns.empty()) {
    if (p.bytes_per_pixel == 4) CopyColumnsMaskAlpha<uint32_t>(p, columns);
    else CopyColumnsMaskAlpha<uint16_t>(p, columns);
  }
  p.lines_copied = copied;
  p.first_line_copied = first;
  p.end_line_out = p.end_line;
}

void RipplePixel(double phase, int32_t x, int32_t y, RippleParams& p) {
  constexpr double kTwoPi = 6.28318530717959;
  const int32_t dist = *p.distance_cursor;
  ++p.distance_cursor;
  double k = 0.0;  // a radius of 0 has no ripple: the pixel stays
  if (p.radius != 0) {
    const double angle = WrapIntoPeriod((dist / p.wavelength) * kTwoPi - phase, kTwoPi);
    const int32_t index = TruncateToRange(angle / 0.001, kRippleWaveEntries - 1);
    k = ((double(p.radius) - dist) / p.radius) * p.amplitude * p.wave_table[index];
    if (dist != 0) k *= p.wavelength / dist;
  }
  p.result_x = TruncateToRange((double(x) - p.centre_x) * k + x, p.width - 1);
  p.result_y = TruncateToRange((double(y) - p.centre_y) * k + y, p.height - 1);
}

}  // namespace ov
