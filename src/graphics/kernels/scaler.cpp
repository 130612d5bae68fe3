#include "graphics/kernels/scaler.h"

#include <cstddef>
#include <cstring>

#include "graphics/kernels/nearest_walk.h"
#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

// Nearest-neighbour copy of elements (pixels or alpha bytes). Destination
// rows that read the same source row as the row before are copied whole.
template <class T>
void NearestElements(const T* src, ptrdiff_t src_stride, T* dst, ptrdiff_t dst_stride, int32_t src_width,
                     int32_t src_height, int32_t dst_width, int32_t dst_height, float x_scale, float y_scale) {
  if (dst_width <= 0 || dst_height <= 0) return;
  const uint64_t step = NearestColumnStep(x_scale, src_width, dst_width);
  NearestRows rows(y_scale, src_height);
  int32_t previous = -1;
  for (int32_t j = 0; j < dst_height; ++j, rows.Advance()) {
    const int32_t r = rows.Row();
    T* d = dst + j * dst_stride;
    if (r == previous) {
      std::memcpy(d, d - dst_stride, size_t(dst_width) * sizeof(T));
      continue;
    }
    previous = r;
    const T* s = src + r * src_stride;
    uint64_t x = 0;
    for (int32_t i = 0; i < dst_width; ++i, x += step) d[i] = s[x >> 16];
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
  int32_t r[kStrip];
  int32_t g[kStrip];
  int32_t b[kStrip];
};

template <class Px, bool kWorking>
void LerpRow(const typename Px::Pixel* row, const int32_t* pos, const int32_t* fx, int32_t n, int32_t right,
             int32_t format, LerpedRow& out) {
  for (int32_t k = 0; k < n; ++k) {
    auto p0 = row[pos[k]];
    auto p1 = row[pos[k] + right];
    if (!kWorking) {
      p0 = Px::FromNative(format, p0);
      p1 = Px::FromNative(format, p1);
    }
    const Rgb8 a = Px::Channels(p0);
    const Rgb8 c = Px::Channels(p1);
    const int32_t f = fx[k];
    out.r[k] = a.r + (((c.r - a.r) * f) >> 16);
    out.g[k] = a.g + (((c.g - a.g) * f) >> 16);
    out.b[k] = a.b + (((c.b - a.b) * f) >> 16);
  }
}

template <class Px, bool kWorking>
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
    for (int32_t j = 0; j < p.dst_height; r += p.y_step[++j]) {
      if (top->source_row != r) {
        if (bottom->source_row == r) {
          LerpedRow* t = top;
          top = bottom;
          bottom = t;
        } else {
          LerpRow<Px, kWorking>(src + ptrdiff_t(r) * p.src_row_length, pos, fx, n, right, p.format, *top);
          top->source_row = r;
        }
      }
      if (bottom->source_row != r + down) {
        LerpRow<Px, kWorking>(src + ptrdiff_t(r + down) * p.src_row_length, pos, fx, n, right, p.format, *bottom);
        bottom->source_row = r + down;
      }
      const int32_t fy = p.y_fraction[j];
      Pixel* d = dst + ptrdiff_t(j) * p.dst_row_length + i0;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t cr = top->r[k] + (((bottom->r[k] - top->r[k]) * fy) >> 16);
        const int32_t cg = top->g[k] + (((bottom->g[k] - top->g[k]) * fy) >> 16);
        const int32_t cb = top->b[k] + (((bottom->b[k] - top->b[k]) * fy) >> 16);
        const Pixel v = Px::Pack(cr, cg, cb);
        d[k] = kWorking ? v : Px::ToNative(p.format, v);
      }
    }
  }
}

template <class Px>
void BilinearPixels(const ScaleParams& p) {
  if (p.format == Px::kWorkingFormat)
    BilinearPixelsIn<Px, true>(p);
  else
    BilinearPixelsIn<Px, false>(p);
}

// The mask follows the interpolated column's whole part; without a mask the
// alpha bytes are interpolated like a channel.
void BilinearMaskOrAlpha(const ScaleParams& p) {
  const int32_t right = p.src_width > 1 ? 1 : 0;
  const int32_t down = p.src_height > 1 ? 1 : 0;
  int32_t r = 0;
  for (int32_t j = 0; j < p.dst_height; r += p.y_step[++j]) {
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
  if (p.bytes_per_pixel == 4 && p.format >= 10 && p.format <= 13)
    BilinearPixels<WorkingPixels32>(p);
  else if (p.bytes_per_pixel == 2 && p.format >= 0 && p.format <= 7)
    BilinearPixels<WorkingPixels16>(p);
  if (p.src_mask || p.src_alpha) BilinearMaskOrAlpha(p);
}

}  // namespace

void ScaleMaskNearest(const ScaleParams& p, float x_scale, float y_scale) {
  if (p.dst_width <= 0 || p.dst_height <= 0) return;
  const uint64_t step = NearestColumnStep(x_scale, p.src_width, p.dst_width);
  NearestRows rows(y_scale, p.src_height);
  for (int32_t j = 0; j < p.dst_height; ++j, rows.Advance()) {
    const uint8_t* s = p.src_mask + ptrdiff_t(rows.Row()) * p.src_mask_row_bytes;
    uint8_t* d = p.dst_mask + ptrdiff_t(j) * p.dst_mask_row_bytes;
    uint64_t x = 0;
    for (int32_t i = 0; i < p.dst_width; ++i, x += step) PutMaskBit(d, i, MaskBit(s, p.first_bit + int32_t(x >> 16)));
  }
}

void ScaleAlphaNearest(const ScaleParams& p, float x_scale, float y_scale) {
  NearestElements(p.src_alpha, p.src_alpha_row_bytes, p.dst_alpha, p.dst_alpha_row_bytes, p.src_width, p.src_height,
                  p.dst_width, p.dst_height, x_scale, y_scale);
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
  if (p.bytes_per_pixel == 4)
    NearestElements(static_cast<const uint32_t*>(p.src_pixels), p.src_row_length, static_cast<uint32_t*>(p.dst_pixels),
                    p.dst_row_length, p.src_width, p.src_height, p.dst_width, p.dst_height, x_scale, y_scale);
  else
    NearestElements(static_cast<const uint16_t*>(p.src_pixels), p.src_row_length, static_cast<uint16_t*>(p.dst_pixels),
                    p.dst_row_length, p.src_width, p.src_height, p.dst_width, p.dst_height, x_scale, y_scale);
}

}  // namespace ov
