/*
 * Recolours rectangles of pixels in place and derives a bit mask from a colour key. The exported
 * functions are thin wrappers that fix the pixel width and call a template in the unnamed
 * namespace. Filters that compute with channels take a pixel in its working layout, split it,
 * change the channels and pack them again, most through MapPixels; key comparison, replacement,
 * inversion and monochrome use the stored value and need only ForEachRow. No state is kept between
 * calls. ContrastStretch reads the whole picture before it changes a pixel, because its table
 * depends on the histogram.
 */
#include "graphics/kernels/colour_filters.h"

#include <cmath>
#include <cstddef>

#include "graphics/kernels/exact_float.h"  // first: no fused multiply-adds in this file
#include "graphics/kernels/kernel_math.h"
#include "graphics/kernels/working_pixels.h"

namespace ov {

// The order of the operations is part of the result. GreyLevel truncates what comes out, and for
// equal channels, whose weights add up to 1, a difference in the last bit can lower the level by
// one.
double Intensity(int32_t r, int32_t g, int32_t b) {
  return std::fma(0.114, double(b), std::fma(0.299, double(r), 0.587 * double(g)));
}

int32_t GreyLevel(int32_t r, int32_t g, int32_t b) { return int32_t(Intensity(r, g, b)); }

namespace {

int32_t ClampChannel(double v) { return TruncateToRange(v, 255); }

// Hands `fn` the row index and a pointer to the row's first pixel. The offset is computed as
// ptrdiff_t, so y * row_length cannot overflow 32 bits on a large picture. The row length counts
// elements of Pixel, not bytes.
template <class Pixel, class Fn>
void ForEachRow(Pixel* pixels, int32_t width, int32_t height, int32_t row_length, Fn fn) {
  if (width <= 0 || height <= 0) return;
  for (int32_t y = 0; y < height; ++y) fn(y, pixels + ptrdiff_t(y) * row_length);
}

// Only the pixel is masked, not the key: a key with bits outside compare_mask matches no pixel,
// and the whole mask comes out set. Column x of the rectangle is bit x of the mask row, so the
// mask starts at a byte boundary.
template <class Pixel>
void ColorKeyToMask(const Pixel* pixels, uint8_t* mask, int32_t width, int32_t height, int32_t mask_row_bytes,
                    Pixel key, int32_t row_length, Pixel compare_mask) {
  ForEachRow(pixels, width, height, row_length, [&](int32_t y, const Pixel* row) {
    uint8_t* bits = mask + ptrdiff_t(y) * mask_row_bytes;
    for (int32_t x = 0; x < width; ++x) PutMaskBit(bits, x, Pixel(row[x] & compare_mask) != key);
  });
}

template <class Pixel>
void ReplaceColors(int32_t width, int32_t height, const uint32_t* list, Pixel* pixels, int32_t row_length,
                   Pixel compare_mask) {
  // An empty list, like a null one, returns before a pixel is touched.
  if (!list || list[0] == 0xFFFFFFFFu) return;
  ForEachRow(pixels, width, height, row_length, [&](int32_t, Pixel* row) {
    for (int32_t x = 0; x < width; ++x) {
      Pixel v = row[x];
      // The end mark is tested in 32 bits before the pair is narrowed, so 0xFFFF stays usable as
      // an old 16-bit colour. `v` carries on through the list: with {A, B}, {B, C} a pixel A ends
      // as C. The new value is stored whole, bits outside compare_mask included.
      for (const uint32_t* pair = list; pair[0] != 0xFFFFFFFFu; pair += 2)
        if (Pixel(v & compare_mask) == Pixel(pair[0])) v = Pixel(pair[1]);
      row[x] = v;
    }
  });
}

template <class Px>
void Grayscale(typename Px::Pixel* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
               bool black_and_white) {
  MapPixels<Px>(pixels, width, height, row_length, format, [&](typename Px::Pixel w) {
    const Rgb8 c = Px::Channels(w);
    const int32_t grey = GreyLevel(c.r, c.g, c.b);
    // The cut lies between 128 and 129: grey 128 becomes 0 and grey 129 becomes white.
    if (black_and_white) return grey < 129 ? typename Px::Pixel(0) : Px::kWhite;
    return Px::Pack(grey, grey, grey);
  });
}

// No format is needed, because complementing the stored bits complements each channel wherever it
// lies. The cast drops the upper bits that `~` sets when it promotes a narrow type to int: byte
// 0x0F gives 0xF0.
template <class Pixel>
void Invert(Pixel* pixels, int32_t width, int32_t height, int32_t row_length) {
  ForEachRow(pixels, width, height, row_length, [&](int32_t, Pixel* row) {
    for (int32_t x = 0; x < width; ++x) row[x] = Pixel(~row[x]);
  });
}

template <class Px>
void Mix(const MixBuffers& buffers, int32_t width, int32_t height, int32_t ratio, int32_t format,
         int32_t src_row_length, int32_t dst_row_length, int32_t mask_row_bytes) {
  using Pixel = typename Px::Pixel;
  // 64-bit so that a ratio far outside 0 ... 255 cannot overflow.
  const int64_t weight = 255 - int64_t(ratio);
  // The shift rounds down, so the two directions differ. At ratio 0 the weight is 255: s = 0, d =
  // 100 gives 25500 >> 8 = 99, while s = 100, d = 0 gives 100 - 100 = 0. At ratio 255 the weight
  // is 0 and the result is exactly s.
  const auto mix = [weight](int32_t s, int32_t d) { return int32_t(s + (((d - s) * weight) >> 8)); };
  const Pixel* src = static_cast<const Pixel*>(buffers.src_pixels);
  ForEachRow(static_cast<Pixel*>(buffers.dst_pixels), width, height, dst_row_length, [&](int32_t y, Pixel* d) {
    const Pixel* s = src + ptrdiff_t(y) * src_row_length;
    // The mask pointer moves by rows only; the horizontal start is added as a bit number below,
    // since it need not fall on a byte boundary.
    const uint8_t* bits = buffers.src_mask ? buffers.src_mask + ptrdiff_t(y) * mask_row_bytes : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      // A clear bit leaves the stored destination pixel untouched, alpha byte included, whereas a
      // mixed pixel is packed anew.
      if (bits && !MaskBit(bits, buffers.first_mask_bit + x)) continue;
      const Rgb8 a = Px::Channels(Px::FromNative(format, s[x]));
      const Rgb8 b = Px::Channels(Px::FromNative(format, d[x]));
      d[x] = Px::ToNative(format, Px::Pack(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)));
    }
  });
}

template <class Px>
void Solarize(typename Px::Pixel* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
              int32_t threshold) {
  // A channel equal to the threshold stays. With threshold 128, 200 becomes 55 and 128 remains
  // 128. A threshold of 255 or more flips nothing; a negative one flips each channel.
  const auto flip = [threshold](int32_t c) { return c > threshold ? 255 - c : c; };
  MapPixels<Px>(pixels, width, height, row_length, format, [&](typename Px::Pixel w) {
    const Rgb8 c = Px::Channels(w);
    return Px::Pack(flip(c.r), flip(c.g), flip(c.b));
  });
}

template <class Px>
void ApplyChannelLUT(const ChannelLUTParams& p) {
  MapPixels<Px>(static_cast<typename Px::Pixel*>(p.pixels), p.width, p.height, p.row_length, p.format,
                [&](typename Px::Pixel w) {
                  Rgb8 c = Px::Channels(w);
                  // A table is read only when its flag is set, so the pointer of a channel that is
                  // not selected may be null.
                  if (p.flags & kLUTRed) c.r = p.red[c.r];
                  if (p.flags & kLUTGreen) c.g = p.green[c.g];
                  if (p.flags & kLUTBlue) c.b = p.blue[c.b];
                  return Px::Pack(c.r, c.g, c.b);
                });
}

template <class Px>
void Modulate(const ModulateParams& p) {
  MapPixels<Px>(static_cast<typename Px::Pixel*>(p.pixels), p.width, p.height, p.row_length, p.format,
                [&](typename Px::Pixel w) {
                  Rgb8 c = Px::Channels(w);
                  ModulateRGB(c.r, c.g, c.b, p.hue, p.saturation, p.lightness);
                  return Px::Pack(c.r, c.g, c.b);
                });
}

template <class Px>
void Sepia(typename Px::Pixel* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
           int32_t threshold) {
  // Held as a double so that the divisions below keep their fractions.
  const double t = threshold;
  const double t76 = t * 7 / 6;
  const double t6 = t / 6;
  const double t7 = t / 7;
  MapPixels<Px>(pixels, width, height, row_length, format, [&](typename Px::Pixel w) {
    const Rgb8 c = Px::Channels(w);
    const double y = Intensity(c.r, c.g, c.b);
    // Red, green and blue are shifted copies of the intensity, cut to 0 to 255. With threshold 100
    // and y = 80, red is 80 + 155 = 235, green about 80 + 138.3 = 218 and blue about 80 - 16.7 =
    // 63, a brownish tone.
    const int32_t r = y > t ? 255 : ClampChannel(y + 255 - t);
    int32_t g = y > t76 ? 255 : ClampChannel(y + 255 - t76);
    int32_t b = y < t6 ? 0 : ClampChannel(y - t6);
    // Green and blue are kept from falling below a seventh of the threshold. At threshold 100,
    // black has blue 0 after the step above and is raised to about 14.
    if (g < t7) g = ClampChannel(t7);
    if (b < t7) b = ClampChannel(t7);
    return Px::Pack(r, g, b);
  });
}

template <class Pixel>
void Monochrome(Pixel* pixels, int32_t width, int32_t height, int32_t row_length, const uint8_t* byte_map,
                Pixel white) {
  ForEachRow(pixels, width, height, row_length, [&](int32_t y, Pixel* row) {
    const uint8_t* map = byte_map + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x) row[x] = map[x] ? white : Pixel(0);
  });
}

// Finds a black and a white level from the histogram of grey levels, builds a 256-entry table from
// them and sends the picture through it in a second pass.
template <class Px>
void ContrastStretch(const ContrastStretchParams& p) {
  using Pixel = typename Px::Pixel;
  Pixel* pixels = static_cast<Pixel*>(p.pixels);
  // Counted in 64 bits: a picture may hold more pixels than 32 bits count.
  int64_t histogram[256] = {};
  ForEachRow(pixels, p.width, p.height, p.row_length, [&](int32_t, Pixel* row) {
    for (int32_t x = 0; x < p.width; ++x) {
      const Rgb8 c = Px::Channels(Px::FromNative(p.format, row[x]));
      ++histogram[GreyLevel(c.r, c.g, c.b)];
    }
  });
  int32_t black = 0;
  int64_t sum = 0;
  // Takes the darkest level at which the running count exceeds black_count. With black_count 10,
  // six pixels at level 0 and five at level 1, the sum is 6, then 11, so black is 1. If the count
  // is never exceeded, black stays 0.
  for (int32_t level = 0; level < 256; ++level) {
    sum += histogram[level];
    if (sum > p.black_count) {
      black = level;
      break;
    }
  }
  int32_t white = 0;
  sum = 0;
  const int64_t limit = int64_t(p.width) * p.height - p.white_count;
  for (int32_t level = 255; level >= 1; --level) {
    sum += histogram[level];
    if (sum > limit) {
      white = level;
      break;
    }
  }
  // Equal levels would make the ramp's divisor zero; the picture is left as it is.
  if (black == white) return;
  uint8_t map[256];
  // Linear between the two levels, flat outside. With black 50 and white 200, level 125 gives 75 *
  // 255 / 150 = 127.5, stored as 127. The ramp is reached only when white is above black, so the
  // divisor is positive there.
  for (int32_t level = 0; level < 256; ++level) {
    if (level < black)
      map[level] = 0;
    else if (level <= white)
      map[level] = uint8_t(double(level - black) * 255 / double(white - black));
    else
      map[level] = 255;
  }
  // The levels come from grey, but the table is applied to each channel separately, so the hue of
  // a coloured pixel can shift.
  MapPixels<Px>(pixels, p.width, p.height, p.row_length, p.format, [&](Pixel w) {
    const Rgb8 c = Px::Channels(w);
    return Px::Pack(map[c.r], map[c.g], map[c.b]);
  });
}

// One component of the HSL to RGB conversion.
double HueToChannel(double t1, double t2, double x) {
  // One step of correction is enough because callers pass a hue within one period, moved by at
  // most a third.
  if (x < 0)
    x += 1;
  else if (x > 1)
    x -= 1;
  // Over one turn the channel rises from t1 to t2 in the first sixth, stays at t2 up to a half,
  // falls back by two thirds and rests at t1. At x = 1/12 it is halfway between t1 and t2.
  if (6 * x < 1) return t1 + x * ((t2 - t1) * 6);
  if (2 * x < 1) return t2;
  if (3 * x < 2) return t1 + ((t2 - t1) * 6) * (0.6666666666666666 - x);
  return t1;
}

}  // namespace

void ColorKeyToMask32(const uint32_t* pixels, uint8_t* mask, int32_t width, int32_t height, int32_t mask_row_bytes,
                      uint32_t key, int32_t row_length, uint32_t compare_mask) {
  ColorKeyToMask<uint32_t>(pixels, mask, width, height, mask_row_bytes, key, row_length, compare_mask);
}

void ColorKeyToMask16(const uint16_t* pixels, uint8_t* mask, int32_t width, int32_t height, int32_t mask_row_bytes,
                      uint32_t key, int32_t row_length) {
  // The key is cut to 16 bits here, so upper bits left in it do not prevent a match, as they would
  // in the 32-bit form.
  ColorKeyToMask<uint16_t>(pixels, mask, width, height, mask_row_bytes, uint16_t(key), row_length, 0xFFFF);
}

void ReplaceColors32(int32_t width, int32_t height, const uint32_t* list, uint32_t* pixels, int32_t row_length,
                     uint32_t compare_mask) {
  ReplaceColors<uint32_t>(width, height, list, pixels, row_length, compare_mask);
}

void ReplaceColors16(int32_t width, int32_t height, const uint32_t* list, uint16_t* pixels, int32_t row_length) {
  ReplaceColors<uint16_t>(width, height, list, pixels, row_length, 0xFFFF);
}

void GrayscalePixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                       bool black_and_white) {
  Grayscale<WorkingPixels32>(pixels, width, height, format, row_length, black_and_white);
}

void GrayscalePixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                       bool black_and_white) {
  Grayscale<WorkingPixels16>(pixels, width, height, format, row_length, black_and_white);
}

void InvertPixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length) {
  Invert(pixels, width, height, row_length);
}

void InvertPixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length) {
  Invert(pixels, width, height, row_length);
}

void InvertBytes(uint8_t* bytes, int32_t row_count, int32_t row_bytes) {
  // The row count comes first in this function but second in Invert, hence the exchange. Row
  // length equals width, so whole rows are inverted, padding included.
  Invert(bytes, row_bytes, row_count, row_bytes);
}

void MixPixels32(const MixBuffers& buffers, int32_t width, int32_t height, int32_t ratio, int32_t format,
                 int32_t src_row_length, int32_t dst_row_length, int32_t mask_row_bytes) {
  Mix<WorkingPixels32>(buffers, width, height, ratio, format, src_row_length, dst_row_length, mask_row_bytes);
}

void MixPixels16(const MixBuffers& buffers, int32_t width, int32_t height, int32_t ratio, int32_t format,
                 int32_t src_row_length, int32_t dst_row_length, int32_t mask_row_bytes) {
  Mix<WorkingPixels16>(buffers, width, height, ratio, format, src_row_length, dst_row_length, mask_row_bytes);
}

void SolarizePixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t threshold) {
  Solarize<WorkingPixels32>(pixels, width, height, row_length, format, threshold);
}

void SolarizePixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                      int32_t threshold) {
  Solarize<WorkingPixels16>(pixels, width, height, row_length, format, threshold);
}

void ApplyChannelLUT32(const ChannelLUTParams& params) { ApplyChannelLUT<WorkingPixels32>(params); }
void ApplyChannelLUT16(const ChannelLUTParams& params) { ApplyChannelLUT<WorkingPixels16>(params); }

void ModulatePixels32(const ModulateParams& params) { Modulate<WorkingPixels32>(params); }
void ModulatePixels16(const ModulateParams& params) { Modulate<WorkingPixels16>(params); }

void SepiaPixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                   int32_t threshold) {
  Sepia<WorkingPixels32>(pixels, width, height, row_length, format, threshold);
}

void SepiaPixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t row_length, int32_t format,
                   int32_t threshold) {
  Sepia<WorkingPixels16>(pixels, width, height, row_length, format, threshold);
}

void MonochromePixels32(uint32_t* pixels, int32_t width, int32_t height, int32_t format, int32_t row_length,
                        const uint8_t* byte_map) {
  // White has its alpha byte clear: in formats 11 and 12 the channels fill the upper three bytes,
  // so the zero byte is the lowest. A format outside the four leaves white at 0, and the rectangle
  // turns black.
  uint32_t white = 0;
  if (format == 10 || format == 13)
    white = 0xFFFFFF;
  else if (format == 11 || format == 12)
    white = 0xFFFFFF00;
  Monochrome<uint32_t>(pixels, width, height, row_length, byte_map, white);
}

void MonochromePixels16(uint16_t* pixels, int32_t width, int32_t height, int32_t /*format*/, int32_t row_length,
                        const uint8_t* byte_map) {
  // All bits set is white in each 16-bit layout, whatever the channel order or byte order, so the
  // format is not consulted.
  Monochrome<uint16_t>(pixels, width, height, row_length, byte_map, 0xFFFF);
}

void ContrastStretchPixels(const ContrastStretchParams& params) {
  if (params.bytes_per_pixel == 4)
    ContrastStretch<WorkingPixels32>(params);
  else if (params.bytes_per_pixel == 2)
    ContrastStretch<WorkingPixels16>(params);
}

HSL RGBToHSL(int32_t red, int32_t green, int32_t blue) {
  const double r = red * 0.00392156862745098;
  const double g = green * 0.00392156862745098;
  const double b = blue * 0.00392156862745098;
  const double max = std::fmax(r, std::fmax(g, b));
  const double min = std::fmin(r, std::fmin(g, b));
  HSL out{0, 0, (max + min) * 0.5};
  const double d = max - min;
  // A grey has no hue, and the divisions by `d` below would fail; hue and saturation stay 0.
  if (d == 0) return out;
  out.saturation = out.lightness < 0.5 ? d / (max + min) : d / (2 - max - min);
  const double dr = ((max - r) / 6 + d / 2) / d;
  const double dg = ((max - g) / 6 + d / 2) / d;
  const double db = ((max - b) / 6 + d / 2) / d;
  // Comparing doubles exactly works because `max` is one of the three values unchanged. Red is
  // tested first, so it wins a tie: magenta (255, 0, 255) gives db - dg = 1/2 - 2/3 = -1/6, which
  // the wrap below turns into 5/6.
  if (max == r)
    out.hue = db - dg;
  else if (max == g)
    out.hue = 0.3333333333333333 + dr - db;
  else
    out.hue = 0.6666666666666666 + dg - dr;
  if (out.hue < 0)
    out.hue += 1;
  else if (out.hue > 1)
    out.hue -= 1;
  return out;
}

void ModulateRGB(int32_t& r, int32_t& g, int32_t& b, double hue, double saturation, double lightness) {
  const HSL hsl = RGBToHSL(r, g, b);
  // 100 percent adds nothing, 0 and 200 turn the hue by half a circle back or forward, and 150 by
  // a quarter. The sum can leave the 0 to 1 range and is wrapped.
  const double h = WrapIntoPeriod(hsl.hue + (hue * 0.01 - 1) * 0.5, 1.0);
  const double s = saturation * 0.01 * hsl.saturation;
  const double l = lightness * 0.01 * hsl.lightness;
  // Without saturation the hue has no effect. The grey is the HSL lightness, not Intensity: pure
  // red at saturation 0 has l = 0.5 and becomes 127.
  if (s == 0) {
    r = g = b = ClampChannel(l * 255);
    return;
  }
  // t2 is the highest and t1 the lowest channel, lying evenly around the lightness. Pure red has l
  // = 0.5 and s = 1, so t2 = 1 and t1 = 0; the hues 1/3, 0 and -1/3 then select t2, t1 and t1.
  // Percentages above 100 can push these beyond 1, which ClampChannel cuts.
  const double t2 = l <= 0.5 ? l * s + l : s + l - s * l;
  const double t1 = l + l - t2;
  r = ClampChannel(HueToChannel(t1, t2, h + 0.3333333333333333) * 255);
  g = ClampChannel(HueToChannel(t1, t2, h) * 255);
  b = ClampChannel(HueToChannel(t1, t2, h - 0.3333333333333333) * 255);
}

}  // namespace ov
