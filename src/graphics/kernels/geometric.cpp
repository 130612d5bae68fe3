#include "graphics/kernels/geometric.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <immintrin.h>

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

namespace {

// Whether WaveShiftLines can move this picture's lines at all.
bool WaveMoves(const WaveParams& p) {
  return (p.bytes_per_pixel == 4 || p.bytes_per_pixel == 2) && (p.direction == 0 || p.height >= 1);
}

// Line i of the roll: the line it lands on and the picture line it shows;
// false when either lies outside the picture.
bool WaveLine(const WaveParams& p, double step, int64_t extent, int32_t i, int32_t* dest, int32_t* source) {
  const int64_t d = int64_t(p.end_line) - p.line_count + 1 + i;
  // Computed in double so that a wild offset (or NaN) is seen to lie
  // outside the picture instead of overflowing the conversion.
  const double from = double(p.end_line) + std::trunc(p.offsets[i] / step);
  if (d < 0 || d >= extent || !(from >= 0.0 && from < double(extent))) return false;
  *dest = int32_t(d);
  *source = int32_t(from);
  return true;
}

double WaveStep(const WaveParams& p) { return 6.283185307179586 / p.line_count; }
int64_t WaveExtent(const WaveParams& p) { return p.direction == 0 ? p.height : p.width; }

}  // namespace

void WaveShiftLines(WaveParams& p) {
  const double step = WaveStep(p);
  const bool rows = p.direction == 0;
  const int64_t extent = WaveExtent(p);
  const bool moves = WaveMoves(p);
  int32_t copied = 0;
  int32_t first = kNoLineCopied;
  std::vector<std::pair<int32_t, int32_t>> columns;
  for (int32_t i = 0; i < p.line_count; ++i) {
    int32_t dl = 0, s = 0;
    if (!moves || !WaveLine(p, step, extent, i, &dl, &s)) continue;
    const int32_t to = dl - p.dst_first_line;
    if (!rows) columns.emplace_back(to, s);
    else if (p.bytes_per_pixel == 4) CopyRectMaskAlpha32(p, 0, s, p.width, 1, 0, to);
    else CopyRectMaskAlpha16(p, 0, s, p.width, 1, 0, to);
    ++copied;
    if (first == kNoLineCopied) first = dl;
  }
  if (!columns.empty()) {
    if (p.bytes_per_pixel == 4) CopyColumnsMaskAlpha<uint32_t>(p, columns);
    else CopyColumnsMaskAlpha<uint16_t>(p, columns);
  }
  p.lines_copied = copied;
  p.first_line_copied = first;
  p.end_line_out = p.end_line;
}

void WaveCountLines(WaveParams& p, int32_t* sources) {
  const double step = WaveStep(p);
  const int64_t extent = WaveExtent(p);
  int32_t copied = 0;
  int32_t first = kNoLineCopied;
  if (WaveMoves(p)) {
    for (int32_t i = 0; i < p.line_count; ++i) {
      int32_t dl = 0, s = 0;
      if (!WaveLine(p, step, extent, i, &dl, &s)) continue;
      if (sources != nullptr) sources[copied] = s;
      ++copied;
      if (first == kNoLineCopied) first = dl;
    }
  }
  p.lines_copied = copied;
  p.first_line_copied = first;
  p.end_line_out = p.end_line;
}

void PlanRowGather(const int32_t* sources, int32_t count, int32_t sourceWidth, GatherBlock* blocks) {
  for (int32_t j = 0, b = 0; j < count; j += kGatherBlockPixels, ++b) {
    GatherBlock& block = blocks[b];
    block.kind = GATHER_PIXELS;
    block.window = 0;
    if (count - j < kGatherBlockPixels) continue;
    const auto [lo, hi] = std::minmax_element(sources + j, sources + j + kGatherBlockPixels);
    for (const int32_t size : {8, 16}) {
      // Near the right edge the window starts further left.
      const int32_t window = std::min(*lo, sourceWidth - size);
      if (window < 0 || *hi - window >= size) continue;
      block.kind = size == 8 ? GATHER_WINDOW8 : GATHER_WINDOW16;
      block.window = window;
      for (int32_t k = 0; k < kGatherBlockPixels; ++k) block.order[k] = uint8_t(sources[j + k] - window);
      break;
    }
  }
}

namespace {

// The rows whose sources are fetched ahead: the rows lie far apart, and
// the sources of one row run against the memory order.
constexpr int32_t kGatherAhead = 2;

template <class Pixel>
void GatherBlockByPixels(const Pixel* s, Pixel* d, const int32_t* sources, int32_t first, int32_t end) {
  for (int32_t j = first; j < end; ++j) d[j] = s[sources[j]];
}

template <class Pixel>
void GatherRowsPlain(const Pixel* source, int32_t sourceRowLength, Pixel* dest, int32_t destRowLength, int32_t rows,
                     const int32_t* sources, int32_t count) {
  for (int32_t y = 0; y < rows; ++y)
    GatherBlockByPixels(RowAt(source, sourceRowLength, 0, y), RowAt(dest, destRowLength, 0, y), sources, 0, count);
}

__attribute__((target("avx2"))) void GatherRows32AVX2(const uint32_t* source, int32_t sourceRowLength,
                                                      uint32_t* dest, int32_t destRowLength, int32_t rows,
                                                      const int32_t* sources, int32_t count,
                                                      const GatherBlock* blocks) {
  const int32_t blockCount = (count + kGatherBlockPixels - 1) / kGatherBlockPixels;
  const auto [lo, hi] = std::minmax_element(sources, sources + count);
  for (int32_t y = 0; y < rows; ++y) {
    const uint32_t* s = RowAt(source, sourceRowLength, 0, y);
    uint32_t* d = RowAt(dest, destRowLength, 0, y);
    if (y + kGatherAhead < rows) {
      const auto* ahead = reinterpret_cast<const char*>(RowAt(source, sourceRowLength, 0, y + kGatherAhead));
      for (int32_t x = *lo * 4; x <= *hi * 4 + 63; x += 64) _mm_prefetch(ahead + x, _MM_HINT_T0);
    }
    for (int32_t b = 0; b < blockCount; ++b) {
      const GatherBlock& block = blocks[b];
      const int32_t j = b * kGatherBlockPixels;
      auto* out = reinterpret_cast<__m256i*>(d + j);
      if (block.kind == GATHER_PIXELS) {
        if (count - j < kGatherBlockPixels) GatherBlockByPixels(s, d, sources, j, count);
        else
          _mm256_storeu_si256(out, _mm256_i32gather_epi32(reinterpret_cast<const int*>(s),
                                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources + j)), 4));
        continue;
      }
      const __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.order)));
      const auto* window = reinterpret_cast<const __m256i*>(s + block.window);
      const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(window), order);
      if (block.kind == GATHER_WINDOW8) {
        _mm256_storeu_si256(out, low);
        continue;
      }
      // Places 8-15 take the second half: bit 3 of the place moved to the sign.
      const __m256i high = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(window + 1), order);
      const __m256 fromHigh = _mm256_castsi256_ps(_mm256_slli_epi32(order, 28));
      _mm256_storeu_si256(out, _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(low),
                                                                    _mm256_castsi256_ps(high), fromHigh)));
    }
  }
}

__attribute__((target("ssse3"))) void GatherRows16SSSE3(const uint16_t* source, int32_t sourceRowLength,
                                                        uint16_t* dest, int32_t destRowLength, int32_t rows,
                                                        const int32_t* sources, int32_t count,
                                                        const GatherBlock* blocks) {
  const int32_t blockCount = (count + kGatherBlockPixels - 1) / kGatherBlockPixels;
  const __m128i lowHigh = _mm_set1_epi16(0x0100);  // the two bytes of a pixel
  for (int32_t y = 0; y < rows; ++y) {
    const uint16_t* s = RowAt(source, sourceRowLength, 0, y);
    uint16_t* d = RowAt(dest, destRowLength, 0, y);
    for (int32_t b = 0; b < blockCount; ++b) {
      const GatherBlock& block = blocks[b];
      const int32_t j = b * kGatherBlockPixels;
      if (block.kind != GATHER_WINDOW8) {
        GatherBlockByPixels(s, d, sources, j, std::min(j + kGatherBlockPixels, count));
        continue;
      }
      const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block.order));
      const __m128i twice = _mm_unpacklo_epi8(order, order);
      const __m128i bytes = _mm_add_epi8(_mm_add_epi8(twice, twice), lowHigh);
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + block.window));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_shuffle_epi8(window, bytes));
    }
  }
}

}  // namespace

void GatherRows(const void* source, int32_t sourceRowLength, void* dest, int32_t destRowLength, int32_t rows,
                int32_t bytesPerPixel, const int32_t* sources, int32_t count, const GatherBlock* blocks) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (bytesPerPixel == 4) {
    const auto* s = static_cast<const uint32_t*>(source);
    auto* d = static_cast<uint32_t*>(dest);
    if (avx2) GatherRows32AVX2(s, sourceRowLength, d, destRowLength, rows, sources, count, blocks);
    else GatherRowsPlain(s, sourceRowLength, d, destRowLength, rows, sources, count);
  } else if (bytesPerPixel == 2) {
    const auto* s = static_cast<const uint16_t*>(source);
    auto* d = static_cast<uint16_t*>(dest);
    if (ssse3) GatherRows16SSSE3(s, sourceRowLength, d, destRowLength, rows, sources, count, blocks);
    else GatherRowsPlain(s, sourceRowLength, d, destRowLength, rows, sources, count);
  }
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
