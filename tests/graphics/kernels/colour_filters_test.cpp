/*
 * Pins down the exact output of the colour filters: grey, black and white, solarize, lookup
 * tables, sepia, modulation, contrast, mixing, colour replacement and colour keys. Expected pixels
 * are written in the working layout through Rgb, converted to a stored format, filtered in place
 * and converted back. The 32-bit filters are checked with worked values, and one test then
 * compares 16-bit filters with their 32-bit partners over all 65536 pixels. Rounding is part of
 * the contract, so many expected values lie one below the mathematically round result.
 */
#include "graphics/kernels/colour_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "graphics/kernels/working_pixels.h"

namespace ov {
namespace {

uint32_t Rgb(int32_t r, int32_t g, int32_t b) { return WorkingPixels32::Pack(r, g, b); }

// Takes the pixels by value, so the caller can run several filters on the same input, and passes
// them to run as a single row.
std::vector<uint32_t> Filtered32(std::vector<uint32_t> pixels, const std::function<void(uint32_t*, int32_t)>& run) {
  run(pixels.data(), int32_t(pixels.size()));
  return pixels;
}

TEST(Intensity, FusesEachAdditionWithItsProduct) {
  // Evaluated without fusing, 42 of the 256 grey levels come out one lower
  // or higher; the fused order gives these exact levels.
  int32_t differs = 0;
  for (int32_t v = 0; v < 256; ++v) {
    // Each product and each sum rounded on its own.
    const volatile double g = 0.587 * v, r = 0.299 * v, b = 0.114 * v;
    // volatile forces the products and this sum to be stored as plain doubles, which keeps the
    // compiler from fusing a product into the addition and hiding the difference being counted.
    const volatile double rg = g + r;
    const double plain = rg + b;
    differs += int32_t(plain) != GreyLevel(v, v, v);
  }
  EXPECT_EQ(differs, 42);
  struct Case {
    int32_t r, g, b, grey;
  };
  // The sum is truncated, so a result just under a whole number drops a level. For (200, 50, 25)
  // the decimal sum 29.35 + 59.8 + 2.85 is 92, yet the expected level is 91; (128, 128, 129) sums
  // to 128.114 and stays 128.
  for (const Case& c : {Case{1, 1, 1, 0}, Case{128, 128, 128, 127}, Case{254, 254, 254, 253}, Case{255, 255, 255, 255},
                        Case{11, 11, 11, 11}, Case{200, 50, 25, 91}, Case{128, 128, 129, 128}})
    EXPECT_EQ(GreyLevel(c.r, c.g, c.b), c.grey) << c.r << "," << c.g << "," << c.b;
}

TEST(ColourFilters, GrayscaleInEveryThirtyTwoBitFormat) {
  const std::vector<uint32_t> in = {Rgb(1, 1, 1), Rgb(254, 254, 254), Rgb(200, 50, 25), Rgb(128, 128, 129),
                                    Rgb(129, 128, 128)};
  const std::vector<uint32_t> grey = {Rgb(0, 0, 0), Rgb(253, 253, 253), Rgb(91, 91, 91), Rgb(128, 128, 128),
                                      Rgb(128, 128, 128)};
  // Grey 128 is still black, 128.299 too; white from 129 on.
  const std::vector<uint32_t> bw = {0, 0xFFFFFF, 0, 0, 0};
  for (int32_t format : {10, 11, 12, 13}) {
    std::vector<uint32_t> stored;
    // Format 10 also gets a non-zero top byte. The expected lists have 0 there, so that byte must
    // be gone once the result is converted back, and must not disturb the grey level.
    for (uint32_t v : in) stored.push_back(PixelToNative32(format, v) | (format == 10 ? 0xAB000000u : 0));
    const auto back = [&](std::vector<uint32_t> px) {
      for (auto& v : px) v = PixelFromNative32(format, v);
      return px;
    };
    EXPECT_EQ(back(Filtered32(stored, [&](uint32_t* p, int32_t n) { GrayscalePixels32(p, n, 1, format, n, false); })),
              grey)
        << format;
    EXPECT_EQ(back(Filtered32(stored, [&](uint32_t* p, int32_t n) { GrayscalePixels32(p, n, 1, format, n, true); })),
              bw)
        << format;
  }
  std::vector<uint32_t> white = {Rgb(200, 200, 200)};
  GrayscalePixels32(white.data(), 1, 1, 11, 1, true);
  EXPECT_EQ(white[0], 0xFFFFFF00u);
}

TEST(ColourFilters, RectanglesRespectRowLengthAndWidth) {
  // A 2 x 2 rectangle inside rows of 3: the third column is never touched.
  std::vector<uint32_t> px = {Rgb(9, 9, 9), Rgb(9, 9, 9), 0xDEADBEEF, Rgb(9, 9, 9), Rgb(9, 9, 9), 0xDEADBEEF};
  // With threshold 0 a channel of 9 lies above it and turns into 255 - 9 = 246. The arguments are
  // width 2, height 2 and row length 3.
  SolarizePixels32(px.data(), 2, 2, 3, 10, 0);
  EXPECT_EQ(px, (std::vector<uint32_t>{Rgb(246, 246, 246), Rgb(246, 246, 246), 0xDEADBEEF, Rgb(246, 246, 246),
                                       Rgb(246, 246, 246), 0xDEADBEEF}));
  std::vector<uint16_t> px16 = {0xFFFF, 0x1234, 0xFFFF, 0x1234};
  InvertPixels16(px16.data(), 1, 2, 2);
  EXPECT_EQ(px16, (std::vector<uint16_t>{0x0000, 0x1234, 0x0000, 0x1234}));
}

TEST(ColourFilters, ReplaceColorsChainsPairsInOrder) {
  const uint32_t x = Rgb(1, 2, 3), y = Rgb(4, 5, 6), z = Rgb(7, 8, 9);
  // The list holds pairs of old and new colour and ends where an old colour is 0xFFFFFFFF. Later
  // pairs see the result of earlier ones: x becomes y and then z. A match replaces the whole
  // pixel, so the last one loses its 0x55 top byte.
  const std::vector<uint32_t> chain = {x, y, y, z, 0xFFFFFFFF};
  std::vector<uint32_t> px = {x, y, z, Rgb(1, 1, 1), 0x55000000 | x};
  ReplaceColors32(5, 1, chain.data(), px.data(), 5, 0xFFFFFF);
  EXPECT_EQ(px, (std::vector<uint32_t>{z, z, z, Rgb(1, 1, 1), z})) << "the alpha byte is not compared";

  std::vector<uint32_t> full = {0x55000000 | x};
  ReplaceColors32(1, 1, chain.data(), full.data(), 1, 0xFFFFFFFF);
  EXPECT_EQ(full[0], 0x55000000 | x);

  // The end marker comes first, so the pair 2, 3 after it must not be applied.
  const std::vector<uint32_t> empty = {0xFFFFFFFF, 1, 2, 3};
  std::vector<uint32_t> same = {x, 1, 2};
  ReplaceColors32(3, 1, empty.data(), same.data(), 3, 0xFFFFFF);
  EXPECT_EQ(same, (std::vector<uint32_t>{x, 1, 2}));

  // 16-bit: old and new are cut to 16 bits.
  const std::vector<uint32_t> list16 = {0xABCD1234, 0xFFFF5678, 0xFFFFFFFF};
  std::vector<uint16_t> px16 = {0x1234, 0x1235};
  // The first pair acts as 0x1234 to 0x5678. The end marker is still a full 32-bit value in the
  // list.
  ReplaceColors16(2, 1, list16.data(), px16.data(), 2);
  EXPECT_EQ(px16, (std::vector<uint16_t>{0x5678, 0x1235}));
}

TEST(ColourFilters, ColorKeyToMaskClearsKeyBitsOnly) {
  // Rows of 10 pixels, mask rows of 2 bytes; bits beyond the width stay.
  std::vector<uint32_t> px(20, Rgb(1, 1, 1));
  px[0] = 0x77123456;  // same colour as the key, other top byte
  px[9] = 0x00123456;
  px[12] = 0x00123457;
  std::vector<uint8_t> mask(4, 0x00);
  mask[1] = 0x3F;  // bits 10-15 of row 0 are not pixels
  // Key pixels clear their bit and the others set it, with the first pixel in the highest bit. In
  // row 0, pixel 0 is a key, giving 0x7F; pixel 8 sets 0x80, pixel 9 clears 0x40 and the old 0x3F
  // stays, giving 0xBF. Row 1 holds a near miss, 0x123457, so its ten bits are set: 0xFF, 0xC0.
  ColorKeyToMask32(px.data(), mask.data(), 10, 2, 2, 0x123456, 10, 0xFFFFFF);
  EXPECT_EQ(mask, (std::vector<uint8_t>{0x7F, 0xBF, 0xFF, 0xC0}));

  std::vector<uint8_t> strict(4, 0x00);
  ColorKeyToMask32(px.data(), strict.data(), 10, 2, 2, 0x123456, 10, 0xFFFFFFFF);
  EXPECT_EQ(strict[0], 0xFF) << "compared with alpha, 0x77123456 is another colour";

  std::vector<uint16_t> px16 = {0xF800, 0x07E0, 0xF800};
  std::vector<uint8_t> mask16(2, 0);
  ColorKeyToMask16(px16.data(), mask16.data(), 3, 1, 2, 0xABCDF800, 3);
  EXPECT_EQ(mask16[0], 0x40);
}

TEST(ColourFilters, InvertTwiceRestoresEveryBit) {
  std::mt19937 rng(5);
  std::vector<uint32_t> px(64);
  for (auto& v : px) v = rng();
  auto copy = px;
  InvertPixels32(copy.data(), 8, 8, 8);
  EXPECT_EQ(copy[3], ~px[3]);
  InvertPixels32(copy.data(), 8, 8, 8);
  EXPECT_EQ(copy, px);

  std::vector<uint8_t> bytes = {0x00, 0x0F, 0xFF, 0x81, 0x42, 0x24};
  InvertBytes(bytes.data(), 2, 3);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xF0, 0x00, 0x7E, 0xBD, 0xDB}));
}

TEST(ColourFilters, MixMovesTheDestinationTowardTheSource) {
  struct Case {
    int32_t ratio;
    uint32_t src, dst, out;
  };
  // The result is src + ((dst - src) * (255 - ratio) >> 8). At ratio 128, 255 toward 0 gives 32385
  // >> 8 = 126, while 0 toward 100 gives 100 + floor(-49.6) = 50. Ratio 0 does not quite restore a
  // brighter destination: 255 comes back as 254.
  const Case cases[] = {
      {255, Rgb(10, 20, 30), Rgb(200, 100, 0), Rgb(10, 20, 30)},
      {0, Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(254, 254, 254)},
      {0, Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(0, 0, 0)},  // arithmetic shift: 255 + floor(-254.004)
      {128, Rgb(0, 100, 255), Rgb(255, 0, 0), Rgb(126, 50, 128)},
  };
  for (const Case& c : cases) {
    for (int32_t format : {10, 12}) {
      std::vector<uint32_t> src = {PixelToNative32(format, c.src)}, dst = {PixelToNative32(format, c.dst)};
      MixPixels32({src.data(), dst.data(), nullptr, 0}, 1, 1, c.ratio, format, 1, 1, 0);
      EXPECT_EQ(PixelFromNative32(format, dst[0]), c.out) << c.ratio << " format " << format;
    }
  }
  // Ratios far outside 0 ... 255 give some colour, not undefined arithmetic.
  for (int32_t ratio : {INT32_MIN, -70000, 256, INT32_MAX}) {
    std::vector<uint32_t> src = {Rgb(10, 200, 30)}, dst = {Rgb(250, 0, 99)};
    MixPixels32({src.data(), dst.data(), nullptr, 0}, 1, 1, ratio, 10, 1, 1, 0);
    std::vector<uint16_t> src16 = {0x1234}, dst16 = {0xFEDC};
    MixPixels16({src16.data(), dst16.data(), nullptr, 0}, 1, 1, ratio, 4, 1, 1, 0);
    EXPECT_EQ(dst[0] >> 24, 0u) << ratio;
  }
  // Only pixels whose mask bit (from the first bit on) is set mix.
  std::vector<uint32_t> src(4, Rgb(0, 0, 0)), dst(4, Rgb(100, 100, 100));
  const std::vector<uint8_t> mask = {0x28, 0x00};  // bits 2 and 4
  // The mask starts at bit 2, so pixels 0, 1 and 2 use bits 2, 3 and 4, and the clear bit 3 leaves
  // pixel 1 alone. Pixel 3 lies outside the width of 3.
  MixPixels32({src.data(), dst.data(), mask.data(), 2}, 3, 1, 255, 10, 4, 4, 2);
  EXPECT_EQ(dst, (std::vector<uint32_t>{0, Rgb(100, 100, 100), 0, Rgb(100, 100, 100)}));
}

TEST(ColourFilters, SolarizeLutMonochromeAndSepia) {
  std::vector<uint32_t> px = {Rgb(0, 100, 255), Rgb(200, 201, 1)};
  auto solar = px;
  SolarizePixels32(solar.data(), 2, 1, 2, 10, 255);
  EXPECT_EQ(solar, px);
  // Only channels strictly above the threshold are inverted: 200 stays, 201 becomes 54 and 255
  // becomes 0.
  SolarizePixels32(solar.data(), 2, 1, 2, 10, 200);
  EXPECT_EQ(solar, (std::vector<uint32_t>{Rgb(0, 100, 0), Rgb(200, 54, 1)}));

  uint8_t red[256], green[256], blue[256];
  for (int32_t i = 0; i < 256; ++i) red[i] = uint8_t(255 - i), green[i] = uint8_t(i / 2), blue[i] = 7;
  auto lut = px;
  // The green table is passed but its flag is not set, so green keeps its values 100 and 201.
  ApplyChannelLUT32({lut.data(), 2, 1, 2, 10, red, green, blue, kLUTRed | kLUTBlue});
  EXPECT_EQ(lut, (std::vector<uint32_t>{Rgb(255, 100, 7), Rgb(55, 201, 7)}));

  const uint8_t map[] = {0, 1, 9, 0};
  struct Case {
    int32_t format;
    uint32_t white;
  };
  for (const Case& c :
       {Case{10, 0xFFFFFF}, Case{13, 0xFFFFFF}, Case{11, 0xFFFFFF00}, Case{12, 0xFFFFFF00}, Case{4, 0}}) {
    std::vector<uint32_t> mono(6, 0x12345678);
    // The map has one byte per pixel and no padding, two per row here, while the pixel rows are 3
    // long. Any non-zero byte, 9 as well as 1, selects white; the third column keeps its old
    // value. Given the 16-bit format 4, this 32-bit filter writes 0 in place of white.
    MonochromePixels32(mono.data(), 2, 2, c.format, 3, map);
    EXPECT_EQ(mono, (std::vector<uint32_t>{0, c.white, 0x12345678, c.white, 0, 0x12345678})) << c.format;
  }

  struct Sepia {
    int32_t threshold;
    uint32_t in, out;
  };
  // Red is the grey level plus 255 - threshold, capped at 255: (30, 60, 90) has grey level 54, so
  // threshold 128 gives 54 + 127 = 181 and threshold 255 leaves 54.
  const Sepia sepia[] = {
      {0, Rgb(0, 0, 0), Rgb(255, 255, 0)},           {0, Rgb(200, 50, 25), Rgb(255, 255, 91)},
      {128, Rgb(100, 100, 100), Rgb(227, 205, 78)},  {128, Rgb(0, 0, 0), Rgb(127, 105, 18)},
      {128, Rgb(30, 60, 90), Rgb(181, 160, 33)},     {255, Rgb(30, 60, 90), Rgb(54, 36, 36)},
      {128, Rgb(255, 255, 255), Rgb(255, 255, 233)},
  };
  for (const Sepia& s : sepia) {
    std::vector<uint32_t> one = {PixelToNative32(13, s.in)};
    SepiaPixels32(one.data(), 1, 1, 1, 13, s.threshold);
    EXPECT_EQ(PixelFromNative32(13, one[0]), s.out) << s.threshold << " " << std::hex << s.in;
  }
}

TEST(ColourFilters, ModulateRGBExamples) {
  struct Case {
    double hue, saturation, lightness;
    Rgb8 in, out;
  };
  // The three settings are percentages with 100 as neutral. Hue 0 and hue 200 both turn red into
  // cyan, half a turn away in either direction. Fractions are cut off, so removing the saturation
  // of pure red gives 127, not 128, and even the neutral setting may lose a level, as 10 becoming
  // 9 shows. Lightness 300 is capped at white.
  const Case cases[] = {
      {100, 0, 100, {255, 0, 0}, {127, 127, 127}},       {200, 100, 100, {255, 0, 0}, {0, 254, 255}},
      {200, 100, 100, {0, 0, 255}, {255, 254, 0}},       {100, 100, 50, {255, 0, 0}, {127, 0, 0}},
      {100, 100, 100, {10, 200, 100}, {9, 200, 100}},    {0, 100, 100, {255, 0, 0}, {0, 254, 255}},
      {100, 100, 300, {200, 200, 200}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    Rgb8 v = c.in;
    ModulateRGB(v.r, v.g, v.b, c.hue, c.saturation, c.lightness);
    EXPECT_EQ(v.r, c.out.r) << c.hue << "," << c.saturation << "," << c.lightness;
    EXPECT_EQ(v.g, c.out.g) << c.hue << "," << c.saturation << "," << c.lightness;
    EXPECT_EQ(v.b, c.out.b) << c.hue << "," << c.saturation << "," << c.lightness;
  }
}

TEST(ColourFilters, ModulateRGBSurvivesWildPercentages) {
  // A hue of 1e300 percent once meant subtracting 1 about 1e298 times.
  struct Case {
    double hue, saturation, lightness;
  };
  const double inf = HUGE_VAL, nan = std::nan("");
  for (const Case& c : {Case{1e300, 100, 100}, Case{-1e300, 100, 100}, Case{inf, 100, 100}, Case{nan, 100, 100},
                        Case{100, nan, 100}, Case{100, 100, nan}, Case{100, inf, inf}, Case{100, -inf, 100}}) {
    int32_t r = 200, g = 40, b = 90;
    ModulateRGB(r, g, b, c.hue, c.saturation, c.lightness);
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so the values
    // must be brought into range before the conversion, not after it.
    for (int32_t v : {r, g, b}) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 255);
    }
  }
  // Wrapping many periods away lands where one period away does.
  int32_t r1 = 200, g1 = 40, b1 = 90, r2 = 200, g2 = 40, b2 = 90;
  ModulateRGB(r1, g1, b1, 150, 100, 100);
  // A full turn of hue is 200 percent, so 1000 extra turns must change nothing.
  ModulateRGB(r2, g2, b2, 150 + 200 * 1000, 100, 100);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(g1, g2);
  EXPECT_EQ(b1, b2);
}

TEST(ColourFilters, RGBToHSL) {
  struct Case {
    int32_t r, g, b;
    double h, s, l;
  };
  // Hue is a fraction of a full turn, so green lies at 1/3 and blue at 2/3. Black and white have
  // no hue, and the usual saturation quotient would divide by zero for them; both values are
  // expected as 0.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},           {255, 255, 255, 0, 0, 1},     {255, 0, 0, 0, 1, 0.5},
      {0, 255, 0, 1.0 / 3, 1, 0.5}, {0, 0, 255, 2.0 / 3, 1, 0.5},
  };
  for (const Case& c : cases) {
    const HSL hsl = RGBToHSL(c.r, c.g, c.b);
    EXPECT_NEAR(hsl.hue, c.h, 1e-12) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(hsl.saturation, c.s, 1e-12) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(hsl.lightness, c.l, 1e-12) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(ColourFilters, ContrastStretch) {
  // Grey levels 60, 120 and 240 (and one black pixel); no pixel may stay
  // black or white beyond the darkest and brightest: b = 0, w = 240.
  std::vector<uint32_t> px = {Rgb(0, 0, 0), Rgb(60, 60, 60), Rgb(120, 120, 120), Rgb(240, 240, 240)};
  // Channels map by (v - b) * 255 / (w - b), cut off to an integer: with b = 0 and w = 240, 60
  // gives 63 and 120 gives 127.
  ContrastStretchPixels({px.data(), 2, 2, 2, 0, 4, 10, 4});
  EXPECT_EQ(px, (std::vector<uint32_t>{Rgb(0, 0, 0), Rgb(63, 63, 63), Rgb(127, 127, 127), Rgb(255, 255, 255)}));

  // One pixel allowed to turn black: b = 60; channels map one by one.
  std::vector<uint32_t> px2 = {Rgb(0, 0, 0), Rgb(60, 60, 60), Rgb(120, 120, 120), Rgb(240, 30, 150)};
  // With b = 60 and w = 120 the last pixel's channels leave the range: 240 and 150 are capped at
  // 255, and 30 falls to 0 instead of going negative.
  ContrastStretchPixels({px2.data(), 4, 1, 4, 1, 4, 10, 4});
  // Levels: 0, 60, 120, 106 (the last pixel's grey); w = 120, b = 60.
  EXPECT_EQ(px2, (std::vector<uint32_t>{Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 255)}));

  std::vector<uint32_t> flat(6, Rgb(77, 77, 77));
  // With a single grey level b and w coincide and the divisor would be 0, so the pixels must stay
  // as they are.
  ContrastStretchPixels({flat.data(), 3, 2, 3, 0, 6, 10, 4});
  EXPECT_EQ(flat, std::vector<uint32_t>(6, Rgb(77, 77, 77)));

  std::vector<uint32_t> odd = px;
  ContrastStretchPixels({odd.data(), 2, 2, 2, 0, 4, 8, 3});
  EXPECT_EQ(odd, px) << "3-byte pixels stay";
}

// The 16-bit member of each pair computes the 32-bit formula on the 8-bit
// forms of its channels and packs by truncation: checked for every value.
TEST(ColourFilters, SixteenBitTwinsAgreeOnEveryPixel) {
  std::vector<uint16_t> all(65536);
  std::vector<uint32_t> wide(65536);
  for (uint32_t v = 0; v < 65536; ++v) {
    all[v] = uint16_t(v);
    // Both buffers hold the same colours at the same index: the 16-bit value itself, and its
    // channels widened to 8 bits.
    const Rgb8 c = WorkingPixels16::Channels(uint16_t(v));
    wide[v] = Rgb(c.r, c.g, c.b);
  }
  uint8_t red[256], green[256], blue[256];
  for (int32_t i = 0; i < 256; ++i) red[i] = uint8_t(i * 7), green[i] = uint8_t(255 - i), blue[i] = uint8_t(i ^ 0x5A);
  using Run32 = std::function<void(uint32_t*)>;
  using Run16 = std::function<void(uint16_t*)>;
  struct Case {
    const char* name;
    Run32 run32;
    Run16 run16;
  };
  const int32_t n = 65536;
  // The contrast pair depends on the whole image, not on single pixels. Both forms must find the
  // same black and white levels from the limits 3000 and 60000, or the buffers would differ over
  // wide ranges.
  const Case cases[] = {
      {"grey", [&](uint32_t* p) { GrayscalePixels32(p, 256, 256, 10, 256, false); },
       [&](uint16_t* p) { GrayscalePixels16(p, 256, 256, 4, 256, false); }},
      {"black and white", [&](uint32_t* p) { GrayscalePixels32(p, 256, 256, 10, 256, true); },
       [&](uint16_t* p) { GrayscalePixels16(p, 256, 256, 4, 256, true); }},
      {"solarize", [&](uint32_t* p) { SolarizePixels32(p, n, 1, n, 10, 100); },
       [&](uint16_t* p) { SolarizePixels16(p, n, 1, n, 4, 100); }},
      {"sepia", [&](uint32_t* p) { SepiaPixels32(p, n, 1, n, 10, 90); },
       [&](uint16_t* p) { SepiaPixels16(p, n, 1, n, 4, 90); }},
      {"lut",
       [&](uint32_t* p) {
         ApplyChannelLUT32({p, n, 1, n, 10, red, green, blue, 7});
       },
       [&](uint16_t* p) {
         ApplyChannelLUT16({p, n, 1, n, 4, red, green, blue, 7});
       }},
      {"modulate",
       [&](uint32_t* p) {
         ModulatePixels32({p, 256, 256, 256, 10, 120, 80, 150});
       },
       [&](uint16_t* p) {
         ModulatePixels16({p, 256, 256, 256, 4, 120, 80, 150});
       }},
      {"contrast",
       [&](uint32_t* p) {
         ContrastStretchPixels({p, 256, 256, 256, 3000, 60000, 10, 4});
       },
       [&](uint16_t* p) {
         ContrastStretchPixels({p, 256, 256, 256, 3000, 60000, 4, 2});
       }},
  };
  for (const Case& c : cases) {
    auto w = wide;
    auto s = all;
    c.run32(w.data());
    c.run16(s.data());
    for (uint32_t v = 0; v < 65536; ++v) {
      // The wide result is packed down for the comparison, since the 16-bit result has already
      // lost its low channel bits.
      const Rgb8 ch = WorkingPixels32::Channels(w[v]);
      ASSERT_EQ(s[v], WorkingPixels16::Pack(ch.r, ch.g, ch.b)) << c.name << " at " << std::hex << v;
    }
  }
}

// Sixteen-bit formats other than the working one go through the conversions.
TEST(ColourFilters, SixteenBitFormatsConvertBothWays) {
  for (int32_t format = 0; format <= 7; ++format) {
    std::vector<uint16_t> work = {0xF800, 0x07E0, 0x001F, 0x8410};
    std::vector<uint16_t> stored;
    for (uint16_t v : work) stored.push_back(PixelToNative16(format, v));
    GrayscalePixels16(work.data(), 4, 1, 4, 4, false);
    GrayscalePixels16(stored.data(), 4, 1, format, 4, false);
    // work has been filtered in place by now, so this compares filtering a stored pixel with
    // filtering the working pixel and converting afterwards.
    for (size_t i = 0; i < work.size(); ++i) EXPECT_EQ(stored[i], PixelToNative16(format, work[i])) << format;
  }
  std::vector<uint16_t> mono = {1, 2, 3};
  const uint8_t map[] = {1, 0, 5};
  MonochromePixels16(mono.data(), 3, 1, 0, 3, map);
  EXPECT_EQ(mono, (std::vector<uint16_t>{0xFFFF, 0, 0xFFFF}));
}

}  // namespace
}  // namespace ov
