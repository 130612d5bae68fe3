/*
 * Turns a source point into a colour: from a single pixel, a bilinear mix, or a Gaussian-weighted
 * average over an ellipse. Scale sets the ellipse and Sample uses it until the next Scale.
 * Footprints no larger than the identity's, and those too large to walk, take the bilinear path.
 * Each path reads through SourcePixel, so pixels outside the picture count as transparent.
 */
#include "imaging/distort_resample.h"

#include <cmath>

#include "graphics/kernels/format_dispatch.h"
#include "graphics/kernels/pixel_layouts.h"

namespace ov {

namespace {

// The integer part of v as a position, far outside any picture when v is
// not a number or beyond the integer range.
int64_t Position(double v) {
  // Converting such a double to an integer is undefined; half the minimum leaves room to add
  // offsets without overflow.
  if (!(std::fabs(v) < 1e15)) return INT64_MIN / 2;
  return int64_t(v);
}

// Rounds down, not toward zero: -0.5 becomes -1, outside the picture, where a plain cast would
// give column 0.
int64_t Floor(double v) {
  if (!(std::fabs(v) < 1e15)) return INT64_MIN / 2;
  return int64_t(std::floor(v));
}

}  // namespace

ColourSample SourcePixel(const DistortSource& s, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return {0, 0, 0, 0};
  double a = 255;
  if (s.mask) a = MaskBit(s.mask + intptr_t(y) * s.maskRowBytes, int32_t(x)) ? 255 : 0;
  else if (s.alpha) a = s.alpha[intptr_t(y) * s.alphaRowBytes + x];
  uint8_t rgb[3];
  PixelToRGBBytes(s.pixels + (intptr_t(y) * s.rowLength + x) * s.bytesPerPixel, s.format, rgb);
  return {double(rgb[0]), double(rgb[1]), double(rgb[2]), a};
}

ColourSample NearestPixel(const DistortSource& s, double x, double y) { return SourcePixel(s, Floor(x), Floor(y)); }

ColourSample InterpolatePixel(const DistortSource& s, double x, double y) {
  // Pixel centres lie at half coordinates: x = 2.25 gives px = 1.75, so column 1 weighs 0.25 and
  // column 2 0.75.
  const double px = x - 0.5, py = y - 0.5;
  const int64_t x0 = Floor(px), y0 = Floor(py);
  const double fx = px - std::floor(px), fy = py - std::floor(py);
  const double wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
  ColourSample sum{0, 0, 0, 0};
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 2; ++i) {
      const ColourSample c = SourcePixel(s, x0 + i, y0 + j);
      const double w = wx[i] * wy[j], wa = w * c.a;
      sum.r += wa * c.r;
      sum.g += wa * c.g;
      sum.b += wa * c.b;
      sum.a += wa;
    }
  // The four weights sum to 1, so sum.a is already the opacity; NaN coordinates also end here.
  if (!(sum.a > 0)) return {0, 0, 0, 0};
  return {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a};
}

ResampleFilter::ResampleFilter(const DistortSource& source)
    : source_(source), area_(double(source.width) * double(source.height)) {
  // The weight falls from 1 at the centre to about 1/16 at the rim.
  for (int32_t i = 0; i < 1024; ++i) weights_[i] = std::exp(-i * 0.0027076061740622863);
  Scale(1, 0, 0, 1);
}

void ResampleFilter::Scale(double ux, double uy, double vx, double vy) {
  double ka = vx * vx + vy * vy + 1;
  double kb = -2 * (ux * vx + uy * vy);
  double kc = ux * ux + uy * uy + 1;
  // The ellipse is ka*U*U + kb*U*V + kc*V*V < f. The identity gives f = 4 and stays bilinear;
  // halving both sides (2, 0, 0, 2) gives ka = kc = 5, f = 25.
  const double f = ka * kc - kb * kb / 4;
  interpolate_ = false;
  tooLarge_ = false;
  // Not a number (a footprint at a singular point) is as useless as a huge one.
  if (!(f > 4)) {
    interpolate_ = true;
    if (std::isnan(f)) tooLarge_ = true;
    return;
  }
  if (f > 1e6) {
    tooLarge_ = true;
    return;
  }
  reachX_ = std::sqrt(kc) + 1;
  reachY_ = std::sqrt(ka) + 1;
  halfWidth_ = std::sqrt(f / ka) + 1;
  slope_ = -kb / (2 * ka);
  if (4 * reachY_ * halfWidth_ > 20 * area_) {
    tooLarge_ = true;
    return;
  }
  // Puts the rim at 1024, so that q indexes weights_ directly.
  const double scale = 1024 / f;
  ka_ = ka * scale;
  kb_ = kb * scale;
  kc_ = kc * scale;
}

ColourSample ResampleFilter::Sample(double x, double y) const {
  if (interpolate_ || tooLarge_) return InterpolatePixel(source_, x, y);
  if (!(x + reachX_ >= 0 && y + reachY_ >= 0 && x - reachX_ < source_.width && y - reachY_ < source_.height))
    return NearestPixel(source_, x, y);
  const int64_t v1 = Position(y - reachY_), v2 = Position(y + reachY_ + 1);
  const int64_t columns = 2 * int64_t(halfWidth_) + 1;
  double divisor = 0, alpha = 0, r = 0, g = 0, b = 0;
  int32_t samples = 0;
  for (int64_t v = v1; v < v2; ++v) {
    const double V = double(v) - y;
    const int64_t u1 = Position(V * slope_ + x - halfWidth_);
    double U = double(u1) - x;
    double q = (ka_ * U + kb_ * V) * U + kc_ * V * V;
    // Forward differences: one column to the right adds dq to q and ddq to dq, which saves
    // evaluating the quadratic per pixel.
    double dq = ka_ * (2 * U + 1) + kb_ * V;
    const double ddq = 2 * ka_;
    for (int64_t u = u1; u < u1 + columns; ++u) {
      if (q < 1024 && q >= 0) {
        const double w = weights_[int32_t(q)];
        divisor += w;
        ++samples;
        const ColourSample c = SourcePixel(source_, u, v);
        // Colours weigh by their opacity as in the bilinear fallback, so
        // the edges of a shape keep their colour instead of darkening.
        const double wa = w * c.a;
        alpha += wa;
        r += wa * c.r;
        g += wa * c.g;
        b += wa * c.b;
      }
      q += dq;
      dq += ddq;
    }
  }
  if (samples < 4 || divisor < 1) return InterpolatePixel(source_, x, y);
  if (!(alpha > 0)) return {0, 0, 0, 0};
  // Opacity is divided by the whole weight, transparent pixels included: an opaque shape under
  // half of it gives 127.5.
  return {r / alpha, g / alpha, b / alpha, alpha / divisor};
}

}  // namespace ov
