#include "graphics/kernels/scaler.h"

#include <cstddef>
#include <cstring>

#include "graphics/kernels/channel_lanes.h"
#include "graphics/kernels/nearest_walk.h"
#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

inline bool Stopped(const volatile int32_t* stop) { return stop != nullptr && *stop != 0; }

// Nearest-neighbour copy of elements (pixels or alpha bytes) into a window
// of the destination: its columns [first_column, first_column + columns)
// and rows [first_row, first_row + rows), `dst` pointing at the window's
// first pixel. The walks start at the destination's origin, so a window
// holds the pixels the whole scale has there. Destination rows that read
// the same source row as the row before are copied whole, and so is a
// source row read one pixel per column.
template <class T>
void NearestElements(const T* src, ptrdiff_t src_stride, T* dst, ptrdiff_t dst_stride, int32_t src_width,
                     int32_t src_height, int32_t dst_width, float x_scale, float y_scale, int32_t first_column,
                     int32_t first_row, int32_t columns, int32_t rows, const volatile int32_t* stop) {
  if (columns <= 0 || rows <= 0) return;
  const uint64_t step = NearestColumnStep(x_scale, src_width, dst_width);
  const uint64_t x0 = step * uint64_t(first_column), last = x0 + step * uint64_t(columns - 1);
  NearestRows walk(y_scale, src_height);
  for (int32_t j = 0; j < first_row; ++j) walk.Advance();
  // A source rectangle narrower than its rows, or rows picked with gaps
  // between them, break the stream of reads the processor fetches ahead by
  // itself; the lines of a row a few rows down are fetched while this one is
  // copied. Whole rows read one after another stream well alone.
  constexpr int32_t kRowsAhead = 3;
  constexpr uint64_t kLine = uint64_t(64 / sizeof(T)) << 16;
  const bool fetchAhead = src_width < src_stride || y_scale > 1.0f;
  NearestRows ahead = walk;
  for (int32_t k = 0; k < kRowsAhead; ++k) ahead.Advance();
  int32_t previous = -1, fetched = -1;
  for (int32_t j = 0; j < rows && !Stopped(stop); ++j, walk.Advance(), ahead.Advance()) {
    if (fetchAhead && j + kRowsAhead < rows && ahead.Row() != fetched) {
      fetched = ahead.Row();
      const T* s = src + fetched * src_stride;
      for (uint64_t x = x0; x < last; x += step > kLine ? step : kLine) __builtin_prefetch(s + (x >> 16));
      __builtin_prefetch(s + (last >> 16));
    }
    const int32_t r = walk.Row();
    T* d = dst + j * dst_stride;
    if (r == previous) {
      std::memcpy(d, d - dst_stride, size_t(columns) * sizeof(T));
      continue;
    }
    previous = r;
    const T* s = src + r * src_stride;
    if (step == 0x10000) {
      std::memcpy(d, s + (x0 >> 16), size_t(columns) * sizeof(T));
      continue;
    }
    uint64_t x = x0;
    for (int32_t i = 0; i < columns; ++i, x += step) d[i] = s[x >> 16];
  }
}

// Entry i of the step table is the number of whole source pixels from
// destination column (row) i - 1 to i; the fraction table holds the 16.16
// fraction at i.
void FillStepTables(int32_t src_extent, int32_t dst_extent, int32_t* steps, int32_t* fractions) {
  // 64-bit so that a single destination column of a wide source fits.
  const int64_t step = int64_t((double(src_extent - 1) * 65536.0) / double(dst_extent));
  int64_t acc = 0;
  for (int32_t i = 0; i <= dst_extent; ++i) {
    steps[i] = int32_t(acc >> 16);
    fractions[i] = int32_t(acc & 0xFFFF);
    acc = (acc & 0xFFFF) + step;
  }
}

// Columns are processed in strips so that the horizontally interpolated rows
// fit on the stack; each source row is interpolated once per strip and kept
// while the next destination rows still need it.
constexpr int32_t kStrip = 256;

struct LerpedRow {
  int32_t source_row = -1;
  alignas(16) int16_t r[kStrip];
  alignas(16) int16_t g[kStrip];
  alignas(16) int16_t b[kStrip];
};

// a + ((d x f) >> 16) for a channel difference d and a 16.16 fraction f.
inline int32_t LerpChannel(int32_t a, int32_t c, int32_t f) { return a + (((c - a) * f) >> 16); }

#if defined(__SSE2__)
// The same for eight channels in 16-bit lanes. With f read as a signed
// 16-bit number fs (f - 65536 from 32768 on), d x f = d x fs + 65536 x d for
// those lanes, so (d x f) >> 16 = mulhi(d, fs) + (d where f >= 32768): exact.
inline __m128i LerpLanes(__m128i a, __m128i c, __m128i f, __m128i f_high) {
  const __m128i d = _mm_sub_epi16(c, a);
  return _mm_add_epi16(a, _mm_add_epi16(_mm_mulhi_epi16(d, f), _mm_and_si128(d, f_high)));
}

// Eight 16.16 fractions (0 to 65535 in 32-bit entries) as 16-bit lanes.
inline __m128i FractionLanes(const int32_t* f) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 4));
  // Sign-extended first so that the signed pack keeps all 16 bits.
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// The 8-bit channels of eight working values (in 32-bit lanes) as 16-bit lanes.
template <class Px>
inline void ChannelLanes(const uint32_t* w, __m128i& r, __m128i& g, __m128i& b) {
  const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
  const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(w + 4));
  const auto channel = [&](auto extract) { return _mm_packs_epi32(extract(lo), extract(hi)); };
  if constexpr (sizeof(typename Px::Pixel) == 4) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    r = channel([&](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 16), byte); });
    g = channel([&](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 8), byte); });
    b = channel([&](__m128i v) { return _mm_and_si128(v, byte); });
  } else {
    r = channel([](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xF8)); });
    g = channel([](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 3), _mm_set1_epi32(0xFC)); });
    b = channel([](__m128i v) { return _mm_and_si128(_mm_slli_epi32(v, 3), _mm_set1_epi32(0xF8)); });
  }
}
#endif

// One source row interpolated between each sampled pixel and its right
// neighbour, for the columns of a strip.
template <class Px, int32_t F>
void LerpRow(const typename Px::Pixel* row, const int32_t* pos, const int32_t* fx, int32_t n, int32_t right,
             LerpedRow& out) {
  const auto working = [](typename Px::Pixel v) { return F == Px::kWorkingFormat ? v : Px::FromNative(F, v); };
  int32_t k = 0;
#if defined(__SSE2__)
  for (; k + 8 <= n; k += 8) {
    alignas(16) uint32_t w0[8], w1[8];
    for (int32_t i = 0; i < 8; ++i) {
      w0[i] = working(row[pos[k + i]]);
      w1[i] = working(row[pos[k + i] + right]);
    }
    __m128i r0, g0, b0, r1, g1, b1;
    ChannelLanes<Px>(w0, r0, g0, b0);
    ChannelLanes<Px>(w1, r1, g1, b1);
    const __m128i f = FractionLanes(fx + k);
    const __m128i f_high = _mm_srai_epi16(f, 15);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.r + k), LerpLanes(r0, r1, f, f_high));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.g + k), LerpLanes(g0, g1, f, f_high));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.b + k), LerpLanes(b0, b1, f, f_high));
  }
#endif
  for (; k < n; ++k) {
    const Rgb8 a = Px::Channels(working(row[pos[k]]));
    const Rgb8 c = Px::Channels(working(row[pos[k] + right]));
    out.r[k] = int16_t(LerpChannel(a.r, c.r, fx[k]));
    out.g[k] = int16_t(LerpChannel(a.g, c.g, fx[k]));
    out.b[k] = int16_t(LerpChannel(a.b, c.b, fx[k]));
  }
}

// One destination row of a strip: the two interpolated rows mixed by fy.
template <class Px, int32_t F>
void MixRows(const LerpedRow& top, const LerpedRow& bottom, int32_t fy, int32_t n, typename Px::Pixel* d) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i f = _mm_set1_epi16(int16_t(uint16_t(fy)));
  const __m128i f_high = _mm_set1_epi16(fy >= 32768 ? -1 : 0);
  const __m128i zero = _mm_setzero_si128();
  const auto lanes = [](const int16_t* c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(c)); };
  for (; k + 8 <= n; k += 8) {
    const __m128i r = LerpLanes(lanes(top.r + k), lanes(bottom.r + k), f, f_high);
    const __m128i g = LerpLanes(lanes(top.g + k), lanes(bottom.g + k), f, f_high);
    const __m128i b = LerpLanes(lanes(top.b + k), lanes(bottom.b + k), f, f_high);
    StoreChannels4<F>(_mm_unpacklo_epi16(r, zero), _mm_unpacklo_epi16(g, zero), _mm_unpacklo_epi16(b, zero), d + k);
    StoreChannels4<F>(_mm_unpackhi_epi16(r, zero), _mm_unpackhi_epi16(g, zero), _mm_unpackhi_epi16(b, zero), d + k + 4);
  }
#endif
  for (; k < n; ++k) {
    const auto v = Px::Pack(LerpChannel(top.r[k], bottom.r[k], fy), LerpChannel(top.g[k], bottom.g[k], fy),
                            LerpChannel(top.b[k], bottom.b[k], fy));
    d[k] = F == Px::kWorkingFormat ? v : Px::ToNative(F, v);
  }
}

template <class Px, int32_t F>
void BilinearPixelsIn(const ScaleParams& p) {
  using Pixel = typename Px::Pixel;
  const Pixel* src = static_cast<const Pixel*>(p.src_pixels);
  Pixel* dst = static_cast<Pixel*>(p.dst_pixels);
  // A source one pixel wide or high has no neighbour to read; its fraction
  // is always 0, so reading the edge pixel again gives the exact result.
  const int32_t right = p.src_width > 1 ? 1 : 0;
  const int32_t down = p.src_height > 1 ? 1 : 0;
  LerpedRow rows[2];
  int32_t pos[kStrip];
  int32_t strip_start_pos = 0;
  for (int32_t i0 = 0; i0 < p.dst_width; i0 += kStrip) {
    const int32_t n = p.dst_width - i0 < kStrip ? p.dst_width - i0 : kStrip;
    const int32_t* fx = p.x_fraction + i0;
    int32_t x = strip_start_pos;
    for (int32_t k = 0; k < n; ++k) {
      pos[k] = x;
      x += p.x_step[i0 + k + 1];
    }
    strip_start_pos = x;
    LerpedRow* top = &rows[0];
    LerpedRow* bottom = &rows[1];
    top->source_row = bottom->source_row = -1;
    int32_t r = 0;
    for (int32_t j = 0; j < p.dst_height && !Stopped(p.stop); r += p.y_step[++j]) {
      if (top->source_row != r) {
        if (bottom->source_row == r) {
          LerpedRow* t = top;
          top = bottom;
          bottom = t;
        } else {
          LerpRow<Px, F>(src + ptrdiff_t(r) * p.src_row_length, pos, fx, n, right, *top);
          top->source_row = r;
        }
      }
      if (bottom->source_row != r + down) {
        LerpRow<Px, F>(src + ptrdiff_t(r + down) * p.src_row_length, pos, fx, n, right, *bottom);
        bottom->source_row = r + down;
      }
      MixRows<Px, F>(*top, *bottom, p.y_fraction[j], n, dst + ptrdiff_t(j) * p.dst_row_length + i0);
    }
  }
}

// The mask follows the interpolated column's whole part; without a mask the
// alpha bytes are interpolated like a channel.
void BilinearMaskOrAlpha(const ScaleParams& p) {
  const int32_t right = p.src_width > 1 ? 1 : 0;
  const int32_t down = p.src_height > 1 ? 1 : 0;
  int32_t r = 0;
  for (int32_t j = 0; j < p.dst_height && !Stopped(p.stop); r += p.y_step[++j]) {
    if (p.src_mask) {
      const uint8_t* s = p.src_mask + ptrdiff_t(r) * p.src_mask_row_bytes;
      uint8_t* d = p.dst_mask + ptrdiff_t(j) * p.dst_mask_row_bytes;
      int32_t x = p.first_bit;
      for (int32_t i = 0; i < p.dst_width; x += p.x_step[++i]) PutMaskBit(d, i, MaskBit(s, x));
    } else {
      const uint8_t* s0 = p.src_alpha + ptrdiff_t(r) * p.src_alpha_row_bytes;
      const uint8_t* s1 = s0 + ptrdiff_t(down) * p.src_alpha_row_bytes;
      uint8_t* d = p.dst_alpha + ptrdiff_t(j) * p.dst_alpha_row_bytes;
      const int32_t fy = p.y_fraction[j];
      int32_t x = 0;
      for (int32_t i = 0; i < p.dst_width; x += p.x_step[++i]) {
        const int32_t fx = p.x_fraction[i];
        const int32_t top = (s0[x] + (((s0[x + right] - s0[x]) * fx) >> 16)) & 0xFF;
        const int32_t bottom = (s1[x] + (((s1[x + right] - s1[x]) * fx) >> 16)) & 0xFF;
        d[i] = uint8_t(top + (((bottom - top) * fy) >> 16));
      }
    }
  }
}

void ScaleBilinear(const ScaleParams& p) {
  if (p.src_width <= 0 || p.src_height <= 0) return;
  FillStepTables(p.src_width, p.dst_width, p.x_step, p.x_fraction);
  FillStepTables(p.src_height, p.dst_height, p.y_step, p.y_fraction);
  // Only pixels whose size matches the format are interpolated; the 3-byte
  // formats and formats beyond 13 get no pixel, as nothing can store one.
  if (p.bytes_per_pixel == 4 && IsPixelFormat32(p.format))
    WithFormat32(p.format, [&](auto f) { BilinearPixelsIn<WorkingPixels32, f()>(p); });
  else if (p.bytes_per_pixel == 2 && IsPixelFormat16(p.format))
    WithFormat16(p.format, [&](auto f) { BilinearPixelsIn<WorkingPixels16, f()>(p); });
  if (p.src_mask || p.src_alpha) BilinearMaskOrAlpha(p);
}

}  // namespace

void ScaleMaskNearest(const ScaleParams& p, float x_scale, float y_scale) {
  if (p.dst_width <= 0 || p.dst_height <= 0) return;
  const uint64_t step = NearestColumnStep(x_scale, p.src_width, p.dst_width);
  NearestRows rows(y_scale, p.src_height);
  for (int32_t j = 0; j < p.dst_height && !Stopped(p.stop); ++j, rows.Advance()) {
    const uint8_t* s = p.src_mask + ptrdiff_t(rows.Row()) * p.src_mask_row_bytes;
    uint8_t* d = p.dst_mask + ptrdiff_t(j) * p.dst_mask_row_bytes;
    uint64_t x = 0;
    for (int32_t i = 0; i < p.dst_width; ++i, x += step) PutMaskBit(d, i, MaskBit(s, p.first_bit + int32_t(x >> 16)));
  }
}

void ScaleAlphaNearest(const ScaleParams& p, float x_scale, float y_scale) {
  NearestElements(p.src_alpha, p.src_alpha_row_bytes, p.dst_alpha, p.dst_alpha_row_bytes, p.src_width, p.src_height,
                  p.dst_width, x_scale, y_scale, 0, 0, p.dst_width, p.dst_height, p.stop);
}

void ScalePixels(const ScaleParams& p) {
  if (p.dst_width <= 0 || p.dst_height <= 0) return;
  if (p.interpolate && p.src_pixels) {
    ScaleBilinear(p);
    return;
  }
  if (p.src_width <= 0 || p.src_height <= 0) return;
  const float x_scale = float(p.src_width) / float(p.dst_width);
  const float y_scale = float(p.src_height) / float(p.dst_height);
  if (!p.src_pixels) {
    if (p.src_mask) ScaleMaskNearest(p, x_scale, y_scale);
    return;
  }
  if (p.bytes_per_pixel != 2 && p.bytes_per_pixel != 4) return;
  if (p.src_mask) ScaleMaskNearest(p, x_scale, y_scale);
  if (p.src_alpha) ScaleAlphaNearest(p, x_scale, y_scale);
  ScalePixelsNearestWindow(p, 0, 0, p.dst_width, p.dst_height);
}

void ScalePixelsNearestWindow(const ScaleParams& p, int32_t first_column, int32_t first_row, int32_t columns,
                              int32_t rows) {
  if (p.dst_width <= 0 || p.dst_height <= 0 || p.src_width <= 0 || p.src_height <= 0 || !p.src_pixels) return;
  const float x_scale = float(p.src_width) / float(p.dst_width);
  const float y_scale = float(p.src_height) / float(p.dst_height);
  if (p.bytes_per_pixel == 4)
    NearestElements(static_cast<const uint32_t*>(p.src_pixels), p.src_row_length, static_cast<uint32_t*>(p.dst_pixels),
                    p.dst_row_length, p.src_width, p.src_height, p.dst_width, x_scale, y_scale, first_column,
                    first_row, columns, rows, p.stop);
  else if (p.bytes_per_pixel == 2)
    NearestElements(static_cast<const uint16_t*>(p.src_pixels), p.src_row_length, static_cast<uint16_t*>(p.dst_pixels),
                    p.dst_row_length, p.src_width, p.src_height, p.dst_width, x_scale, y_scale, first_column,
                    first_row, columns, rows, p.stop);
}

}  // namespace ov
