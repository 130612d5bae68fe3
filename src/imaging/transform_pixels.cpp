// The affine pixel kernel. Each destination row visits only the columns
// whose pixel centre maps inside the source rectangle; along a row the source
// position advances by a constant 32.32 fixed-point step, so a pixel costs
// two adds to place. Bilinear 32-bit pixels without mask or alpha planes
// (the common case) interpolate their four byte lanes at once.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/kernels/working_pixels.h"
#include "graphics/kernels/pixel_layouts.h"
#include "imaging/bitmap_transform.h"
#include "imaging/filter_frame.h"

namespace ov {
namespace {

constexpr double kTolerance = 1e-10;
constexpr double kFixedOne = 4294967296.0;  // 2^32

struct Inverse {
  // Source point of the destination point (X, Y): (a X + b Y + c, d X + e Y + f).
  double a, b, c, d, e, f;
};

// Column range [lo, hi) of a row where lower <= k X' + base < upper holds for
// the pixel centre X' = X + 0.5; false when no column can.
bool NarrowSpan(double k, double base, double upper, int64_t& lo, int64_t& hi, int64_t width) {
  if (std::fabs(k) <= kTolerance) return base >= 0 && base < upper;
  double first = -base / k, last = (upper - base) / k;
  if (k < 0) std::swap(first, last);
  // Held within a little more than the row so the conversions cannot overflow.
  const double bound = static_cast<double>(width) + 2;
  first = std::clamp(first, -bound, bound);
  last = std::clamp(last, -bound, bound);
  lo = std::max(lo, static_cast<int64_t>(std::ceil(first + kTolerance - 0.5)));
  hi = std::min(hi, static_cast<int64_t>(std::ceil(last - kTolerance - 0.5)));
  return lo < hi;
}

int64_t ToFixed(double v) {
  // Positions stay within the source; the clamp only keeps a tolerance
  // slip from overflowing.
  return std::llround(std::clamp(v, -1e9, 1e9) * kFixedOne);
}

inline int32_t Clamp(int64_t v, int32_t last) { return v < 0 ? 0 : v > last ? last : static_cast<int32_t>(v); }

void SetMaskRun(uint8_t* row, int64_t from, int64_t to) {
  for (int64_t x = from; x < to; ++x) SetMaskBit(row, static_cast<int32_t>(x));
}

void OpaqueRun(uint8_t* row, int64_t from, int64_t to) {
  if (to > from) std::memset(row + from, 255, static_cast<size_t>(to - from));
}

// One span of a row: the source position of the first column and the steps.
struct Span {
  int32_t y;
  int64_t from, to;  // destination columns [from, to)
  int64_t x, yy;     // 32.32 source position at the first column
  int64_t dx, dy;    // per column
};

// --- nearest ---------------------------------------------------------------

template <class Pixel>
void NearestPixels(const TransformRequest& r, const Span& s) {
  const auto* src = static_cast<const Pixel*>(r.src_pixels);
  Pixel* dst = static_cast<Pixel*>(r.dst_pixels) + static_cast<intptr_t>(s.y) * r.dst_row_length;
  const int32_t lastX = r.width - 1, lastY = r.height - 1;
  int64_t x = s.x, y = s.yy;
  for (int64_t X = s.from; X < s.to; ++X, x += s.dx, y += s.dy)
    dst[X] = src[static_cast<intptr_t>(Clamp(y >> 32, lastY)) * r.src_row_length + Clamp(x >> 32, lastX)];
}

// Mask bits and alpha bytes of the nearest source pixel (also what a
// bilinear pixel's mask bit follows).
void NearestPlanes(const TransformRequest& r, const Span& s) {
  uint8_t* dmask = r.dst_mask ? r.dst_mask + static_cast<intptr_t>(s.y) * r.dst_mask_row_bytes : nullptr;
  uint8_t* dalpha = r.dst_alpha ? r.dst_alpha + static_cast<intptr_t>(s.y) * r.dst_alpha_row_bytes : nullptr;
  if (dmask && !r.src_mask) SetMaskRun(dmask, s.from, s.to);
  if (dalpha && !r.src_alpha) OpaqueRun(dalpha, s.from, s.to);
  if (!(dmask && r.src_mask) && !(dalpha && r.src_alpha)) return;
  const int32_t lastX = r.width - 1, lastY = r.height - 1;
  int64_t x = s.x, y = s.yy;
  for (int64_t X = s.from; X < s.to; ++X, x += s.dx, y += s.dy) {
    const int32_t sx = Clamp(x >> 32, lastX), sy = Clamp(y >> 32, lastY);
    if (dmask && r.src_mask)
      PutMaskBit(dmask, static_cast<int32_t>(X),
                 MaskBit(r.src_mask + static_cast<intptr_t>(sy) * r.src_mask_row_bytes, r.src_x + sx));
    if (dalpha && r.src_alpha) dalpha[X] = r.src_alpha[static_cast<intptr_t>(sy) * r.src_alpha_row_bytes + sx];
  }
}

// --- bilinear ----------------------------------------------------------------

// The colour byte lanes of a 32-bit format (the alpha lane is written 0).
uint32_t ColourLanes(int32_t format) {
  return format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32 ? 0xFFFFFF00u : 0x00FFFFFFu;
}

inline float Fraction(int64_t fixed) {
  return static_cast<float>(static_cast<int32_t>((static_cast<uint64_t>(fixed) & 0xFFFFFFFFu) >> 8)) *
         (1.0f / 16777216.0f);
}

// (1 - fy)((1 - fx) c00 + fx c10) + fy((1 - fx) c01 + fx c11) + 0.5, truncated,
// on the four byte lanes of 32-bit pixels: the top pair and the bottom pair
// each as two words in one 64-bit load.
inline uint32_t MixLanes(__m128i top, __m128i bottom, float fx, float fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t16 = _mm_unpacklo_epi8(top, zero);
  const __m128i b16 = _mm_unpacklo_epi8(bottom, zero);
  const __m128 c00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(t16, zero));
  const __m128 c10 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(t16, zero));
  const __m128 c01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b16, zero));
  const __m128 c11 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(b16, zero));
  const __m128 wx = _mm_set1_ps(fx), wy = _mm_set1_ps(fy);
  const __m128 upper = _mm_add_ps(c00, _mm_mul_ps(_mm_sub_ps(c10, c00), wx));
  const __m128 lower = _mm_add_ps(c01, _mm_mul_ps(_mm_sub_ps(c11, c01), wx));
  const __m128 v = _mm_add_ps(_mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), wy)), _mm_set1_ps(0.5f));
  const __m128i i32 = _mm_cvttps_epi32(v);
  const __m128i i16 = _mm_packs_epi32(i32, i32);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
}

inline __m128i TwoWords(uint32_t a, uint32_t b) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)));
}

// Two interior pixels at once in 16-bit lanes: channels scaled by 64, the
// 15-bit fractions applied with a high multiply (within a tenth of a step of
// the exact mix before rounding), whole positions exact.
inline __m128i MixTwo(const uint32_t* pa, const uint32_t* pb, intptr_t row, int32_t fxa, int32_t fya, int32_t fxb,
                      int32_t fyb) {
  const __m128i zero = _mm_setzero_si128();
  const auto pair = [](const uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  const __m128i top = _mm_unpacklo_epi64(pair(pa), pair(pb));
  const __m128i bottom = _mm_unpacklo_epi64(pair(pa + row), pair(pb + row));
  const auto split = [&](__m128i v, __m128i& left, __m128i& right) {
    const __m128i a = _mm_unpacklo_epi8(v, zero), b = _mm_unpackhi_epi8(v, zero);
    left = _mm_slli_epi16(_mm_unpacklo_epi64(a, b), 6);
    right = _mm_slli_epi16(_mm_unpackhi_epi64(a, b), 6);
  };
  const auto lanes = [](int32_t a, int32_t b) {
    const __m128i v = _mm_cvtsi32_si128(a | (b << 16));
    return _mm_shuffle_epi32(_mm_unpacklo_epi16(v, v), _MM_SHUFFLE(1, 1, 0, 0));
  };
  const auto lerp = [](__m128i a, __m128i c, __m128i f) {
    return _mm_add_epi16(a, _mm_slli_epi16(_mm_mulhi_epi16(_mm_sub_epi16(c, a), f), 1));
  };
  __m128i tl, tr, bl, br;
  split(top, tl, tr);
  split(bottom, bl, br);
  const __m128i fx = lanes(fxa, fxb), fy = lanes(fya, fyb);
  const __m128i v = lerp(lerp(tl, tr, fx), lerp(bl, br, fx), fy);
  const __m128i rounded = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
  return _mm_packus_epi16(rounded, rounded);
}

inline int32_t Fraction15(int64_t fixed) { return static_cast<int32_t>((static_cast<uint64_t>(fixed) & 0xFFFFFFFFu) >> 17); }

void BilinearPixels32(const TransformRequest& r, const Span& s) {
  const auto* src = static_cast<const uint32_t*>(r.src_pixels);
  uint32_t* dst = static_cast<uint32_t*>(r.dst_pixels) + static_cast<intptr_t>(s.y) * r.dst_row_length;
  const uint32_t lanes = ColourLanes(r.format);
  const __m128i laneMask = _mm_set1_epi32(static_cast<int>(lanes));
  const intptr_t row = r.src_row_length;
  const int32_t lastX = r.width - 1, lastY = r.height - 1;
  // Interior positions: both neighbours of the sample lie inside.
  const auto innerX = static_cast<uint64_t>(lastX) << 32, innerY = static_cast<uint64_t>(lastY) << 32;
  const auto interior = [&](int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) < innerX && static_cast<uint64_t>(y) < innerY;
  };
  const auto edge = [&](int64_t x, int64_t y) {
    // The edges repeat the last column and row.
    const int32_t x0 = Clamp(x >> 32, lastX), x1 = Clamp((x >> 32) + 1, lastX);
    const int32_t y0 = Clamp(y >> 32, lastY), y1 = Clamp((y >> 32) + 1, lastY);
    return MixLanes(TwoWords(src[y0 * row + x0], src[y0 * row + x1]), TwoWords(src[y1 * row + x0], src[y1 * row + x1]),
                    Fraction(x), Fraction(y)) &
           lanes;
  };
  int64_t x = s.x, y = s.yy;
  int64_t X = s.from;
  for (; X + 1 < s.to; X += 2) {
    const int64_t xb = x + s.dx, yb = y + s.dy;
    if (interior(x, y) && interior(xb, yb)) {
      const __m128i two = MixTwo(src + (y >> 32) * row + (x >> 32), src + (yb >> 32) * row + (xb >> 32), row,
                                 Fraction15(x), Fraction15(y), Fraction15(xb), Fraction15(yb));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + X), _mm_and_si128(two, laneMask));
    } else {
      dst[X] = edge(x, y);
      dst[X + 1] = edge(xb, yb);
    }
    x = xb + s.dx;
    y = yb + s.dy;
  }
  if (X < s.to) dst[X] = edge(x, y);
}

inline double Mix(double c00, double c10, double c01, double c11, double fx, double fy) {
  return (1 - fy) * ((1 - fx) * c00 + fx * c10) + fy * ((1 - fx) * c01 + fx * c11) + 0.5;
}

// Any pixel size and format, with mask and alpha planes: the four samples as
// R, G, B bytes. With a source mask (and no source alpha) samples outside
// the mask take the colour of the first sample inside; a pixel with none
// inside is not written and its mask bit is cleared.
void BilinearGeneral(const TransformRequest& r, const Span& s) {
  const int32_t bpp = r.bytes_per_pixel;
  const auto* src = static_cast<const uint8_t*>(r.src_pixels);
  auto* dst = static_cast<uint8_t*>(r.dst_pixels) + static_cast<intptr_t>(s.y) * r.dst_row_length * bpp;
  uint8_t* dmask = r.dst_mask ? r.dst_mask + static_cast<intptr_t>(s.y) * r.dst_mask_row_bytes : nullptr;
  uint8_t* dalpha = r.dst_alpha ? r.dst_alpha + static_cast<intptr_t>(s.y) * r.dst_alpha_row_bytes : nullptr;
  const bool maskSamples = r.src_mask && !r.src_alpha;
  const int32_t lastX = r.width - 1, lastY = r.height - 1;
  int64_t x = s.x, y = s.yy;
  for (int64_t X = s.from; X < s.to; ++X, x += s.dx, y += s.dy) {
    const double fx = static_cast<double>(static_cast<uint64_t>(x) & 0xFFFFFFFFu) / kFixedOne;
    const double fy = static_cast<double>(static_cast<uint64_t>(y) & 0xFFFFFFFFu) / kFixedOne;
    const int32_t xs[2] = {Clamp(x >> 32, lastX), Clamp((x >> 32) + 1, lastX)};
    const int32_t ys[2] = {Clamp(y >> 32, lastY), Clamp((y >> 32) + 1, lastY)};
    // Order: (x0, y0), (x1, y0), (x0, y1), (x1, y1).
    int32_t sx[4] = {xs[0], xs[1], xs[0], xs[1]}, sy[4] = {ys[0], ys[0], ys[1], ys[1]};
    if (maskSamples) {
      bool in[4];
      int first = -1;
      for (int k = 0; k < 4; ++k) {
        in[k] = MaskBit(r.src_mask + static_cast<intptr_t>(sy[k]) * r.src_mask_row_bytes, r.src_x + sx[k]);
        if (in[k] && first < 0) first = k;
      }
      if (first < 0) {
        if (dmask) ClearMaskBit(dmask, static_cast<int32_t>(X));
        continue;
      }
      for (int k = 0; k < 4; ++k)
        if (!in[k]) sx[k] = sx[first], sy[k] = sy[first];
    }
    if (src) {
      uint8_t c[4][3];
      for (int k = 0; k < 4; ++k)
        PixelToRGBBytes(src + (static_cast<intptr_t>(sy[k]) * r.src_row_length + sx[k]) * bpp, r.format, c[k]);
      uint8_t out[3];
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = static_cast<uint8_t>(Mix(c[0][ch], c[1][ch], c[2][ch], c[3][ch], fx, fy));
      RGBBytesToPixel(dst + X * bpp, r.format, out);
    }
    if (dalpha) {
      if (r.src_alpha) {
        double a[4];
        for (int k = 0; k < 4; ++k) a[k] = r.src_alpha[static_cast<intptr_t>(sy[k]) * r.src_alpha_row_bytes + sx[k]];
        dalpha[X] = static_cast<uint8_t>(Mix(a[0], a[1], a[2], a[3], fx, fy));
      } else {
        dalpha[X] = 255;
      }
    }
    if (dmask) {
      if (r.src_mask) {
        // The bit of the pixel under the centre, half a pixel on.
        const int64_t cx = (x + (int64_t{1} << 31)) >> 32, cy = (y + (int64_t{1} << 31)) >> 32;
        PutMaskBit(dmask, static_cast<int32_t>(X),
                   MaskBit(r.src_mask + static_cast<intptr_t>(Clamp(cy, lastY)) * r.src_mask_row_bytes,
                           r.src_x + Clamp(cx, lastX)));
      } else {
        SetMaskBit(dmask, static_cast<int32_t>(X));
      }
    }
  }
}

void RenderSpan(const TransformRequest& r, const Span& s) {
  const bool planes = r.src_mask || r.src_alpha;
  if (!r.smooth) {
    if (r.src_pixels && r.bytes_per_pixel == 4) NearestPixels<uint32_t>(r, s);
    else if (r.src_pixels && r.bytes_per_pixel == 2) NearestPixels<uint16_t>(r, s);
    NearestPlanes(r, s);
    return;
  }
  // Bilinear samples are taken half a pixel before the centre.
  Span b = s;
  b.x -= int64_t{1} << 31;
  b.yy -= int64_t{1} << 31;
  if (!planes && r.src_pixels && r.bytes_per_pixel == 4 && IsPixelFormat32(r.format)) {
    BilinearPixels32(r, b);
    if (r.dst_mask) SetMaskRun(r.dst_mask + static_cast<intptr_t>(s.y) * r.dst_mask_row_bytes, s.from, s.to);
    if (r.dst_alpha) OpaqueRun(r.dst_alpha + static_cast<intptr_t>(s.y) * r.dst_alpha_row_bytes, s.from, s.to);
    return;
  }
  if (r.src_pixels && r.bytes_per_pixel != 2 && r.bytes_per_pixel != 4) return;
  BilinearGeneral(r, b);
}

}  // namespace

void TransformPixels(const TransformRequest& r) {
  const double* m = r.matrix;
  if (!m || r.width < 1 || r.height < 1 || r.dst_width < 1 || r.dst_height < 1) return;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::fabs(det) >= kSingularDeterminant) || !std::isfinite(det)) return;
  const double tx = m[4], ty = m[5];
  const Inverse inv{m[3] / det, -m[2] / det, (m[2] * ty - m[3] * tx) / det,
                    -m[1] / det, m[0] / det,  (m[1] * tx - m[0] * ty) / det};

  // Rows that the transformed rectangle can reach.
  const double w = r.width, h = r.height;
  const double cornersY[4] = {ty, m[1] * w + ty, m[1] * w + m[3] * h + ty, m[3] * h + ty};
  double minY = cornersY[0], maxY = cornersY[0];
  for (double c : cornersY) minY = std::min(minY, c), maxY = std::max(maxY, c);
  if (maxY >= r.dst_height) maxY = r.dst_height - 1;
  const int64_t firstRow = minY < 0 ? 0 : static_cast<int64_t>(std::ceil(minY - 0.5));
  const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(std::floor(maxY + 0.5)), r.dst_height - 1);

  for (int64_t Y = firstRow; Y <= lastRow && !FilterStopped(); ++Y) {
    const double centreY = static_cast<double>(Y) + 0.5;
    int64_t from = 0, to = r.dst_width;
    if (!NarrowSpan(inv.a, inv.b * centreY + inv.c, w, from, to, r.dst_width) ||
        !NarrowSpan(inv.d, inv.e * centreY + inv.f, h, from, to, r.dst_width))
      continue;
    const double centreX = static_cast<double>(from) + 0.5;
    Span s;
    s.y = static_cast<int32_t>(Y);
    s.from = from;
    s.to = to;
    s.x = ToFixed(inv.a * centreX + inv.b * centreY + inv.c);
    s.yy = ToFixed(inv.d * centreX + inv.e * centreY + inv.f);
    s.dx = ToFixed(inv.a);
    s.dy = ToFixed(inv.d);
    RenderSpan(r, s);
  }
}

}  // namespace ov
