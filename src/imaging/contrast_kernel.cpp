/*
 * Changes the contrast of pixels by converting each to hue, saturation and value, bending the
 * value and converting back. Contrast walks the rectangle, unpacks each native pixel into 8-bit
 * channels, passes them to ContrastPixel and packs the result again. The two public rectangle
 * functions differ only in the pixel type they choose.
 */
#include "imaging/contrast_kernel.h"

#include <cmath>

#include "graphics/kernels/exact_float.h"  // first: no fused multiply-adds in this file
#include "graphics/kernels/working_pixels.h"

namespace ov {

namespace {

uint8_t ToChannel(double v) {
  const double c = v * 255.0;
  // The negated test sends NaN to 0 too. The final cast truncates, so 0.5 becomes 127.
  if (!(c > 0.0)) return 0;
  if (c >= 255.0) return 255;
  return uint8_t(c);
}

template <class Px>
bool Contrast(typename Px::Pixel* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
              int32_t sign) {
  using Pixel = typename Px::Pixel;
  bool changed = false;
  for (int32_t y = 0; y < height; ++y) {
    // The pointer is typed, so row_length counts pixels, not bytes.
    Pixel* row = pixels + intptr_t(y) * row_length;
    for (int32_t x = 0; x < width; ++x) {
      const Rgb8 c = Px::Channels(Px::FromNative(format, row[x]));
      uint8_t r = uint8_t(c.r), g = uint8_t(c.g), b = uint8_t(c.b);
      ContrastPixel(sign, r, g, b);
      const Pixel v = Px::ToNative(format, Px::Pack(r, g, b));
      // Compares packed native pixels, so a channel difference that packing drops does not count
      // as a change.
      changed |= v != row[x];
      row[x] = v;
    }
  }
  return changed;
}

}  // namespace

void ContrastPixel(int32_t sign, uint8_t& red, uint8_t& green, uint8_t& blue) {
  constexpr double kPi = 3.14159265358979323846;
  const int32_t r = red, g = green, b = blue;
  const int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  // Black stays black, and leaving here avoids dividing by zero in the saturation.
  if (max == 0) return;
  const double v = max / 255.0;
  const double s = double(max - min) / max;
  double h = 0.0;
  if (max != min) {
    const double d = max - min;
    // Hue in sixths of the circle: -1 to 1 around red, 1 to 3 around green, 3 to 5 around blue.
    // Negative values wrap round below.
    if (r == max) h = (g - b) / d;
    else if (g == max) h = 2.0 + (b - r) / d;
    else h = 4.0 + (r - g) / d;
    h /= 6.0;
    if (h < 0.0) h += 1.0;
  }
  // Values 0, 0.5 and 1 stay put. For 0.75 the sine curve gives about 0.854, and half the
  // difference is applied: about 0.802 with sign 1, 0.698 with sign -1.
  double v2 = v + 0.5 * sign * (0.5 * (std::sin(kPi * (v - 0.5)) + 1.0) - v);
  if (v2 > 1.0) v2 = 1.0;
  else if (v2 < 0.0) v2 = 0.0;
  // For greys p, q and t would all equal v2, so the sector step is skipped.
  if (s == 0.0) {
    red = green = blue = ToChannel(v2);
    return;
  }
  const double hh = (h - std::floor(h)) * 6.0;
  // Channels 200, 100, 50 have s 0.75, sector 0 and f 1/3, so p is v2 / 4 and t is v2 / 2: the
  // 4:2:1 ratio survives.
  const double f = hh - std::floor(hh);
  const double p = v2 * (1.0 - s);
  const double q = v2 * (1.0 - s * f);
  const double t = v2 * (1.0 - s * (1.0 - f));
  double rr, gg, bb;
  switch (int32_t(hh)) {
    case 1: rr = q, gg = v2, bb = p; break;
    case 2: rr = p, gg = v2, bb = t; break;
    case 3: rr = p, gg = q, bb = v2; break;
    case 4: rr = t, gg = p, bb = v2; break;
    case 5: rr = v2, gg = p, bb = q; break;
    default: rr = v2, gg = t, bb = p; break;
  }
  red = ToChannel(rr);
  green = ToChannel(gg);
  blue = ToChannel(bb);
}

bool ContrastPixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t sign) {
  return Contrast<WorkingPixels32>(pixels, width, height, row_length, format, sign);
}

bool ContrastPixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t sign) {
  return Contrast<WorkingPixels16>(pixels, width, height, row_length, format, sign);
}

}  // namespace ov
