// The gradient renderer: exact colours at known positions for the integer
// linear renderer and for linear, radial and conical stops, over 16- and
// 32-bit formats, and 4096-pixel gradients checked at their ends.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/kernels/gradient.h"
#include "picture_fixtures.h"
#include "imaging/gradient_renderer.h"

namespace ov {
namespace {

GradientDef TwoColours(int32_t style, uint32_t start, uint32_t end, int32_t angle = 0) {
  GradientDef g{};
  InitGradientSettings(&g);
  g.type = uint32_t(style);
  g.startColour = start;
  g.endColour = end;
  g.angle = angle;
  return g;
}

GradientDef WithStops(int32_t style, std::initializer_list<std::pair<uint32_t, double>> stops, int32_t angle = 0) {
  GradientDef g = TwoColours(style, 0, 0, angle);
  for (const auto& [colour, position] : stops) g.stops[g.stopCount++] = {colour, position};
  return g;
}

Px Render(const GradientDef& g, int32_t w, int32_t h, int32_t format = PIXFMT_ARGB32) {
  BitmapPtr bm = MakeBitmap(w, h, format, 0);
  RegisterGradientRenderer();
  DrawGradient(bm.get(), 0, 0, w, h, &g);
  return ReadPicture(bm.get());
}

// c0 + t (c1 - c0) / h per channel, truncated towards 0.
uint32_t Linear(uint32_t c0, uint32_t c1, int64_t t, int64_t h) {
  uint32_t out = 0;
  for (const int32_t shift : {16, 8, 0}) {
    const int64_t a = (c0 >> shift) & 255, b = (c1 >> shift) & 255;
    out |= uint32_t((a + t * (b - a) / h) & 255) << shift;
  }
  return out;
}

TEST(TwoColourLinear, AnglesAndDirections) {
  const uint32_t c0 = 0x102030, c1 = 0xF0C080;
  // Angle 0: row y has t = y, from c0 at the top towards c1.
  const Px down = Render(TwoColours(GRADIENT_LINEAR, c0, c1), 3, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(down[size_t(y * 3 + x)], Linear(c0, c1, y, 5)) << x << "," << y;
  // 90: t = h x / w, left to right.
  const Px right = Render(TwoColours(GRADIENT_LINEAR, c0, c1, 90), 8, 4);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(right[size_t(x)], Linear(c0, c1, 4 * x / 8, 4)) << x;
  // 180: t = h - y, bottom to top; 270 right to left.
  const Px up = Render(TwoColours(GRADIENT_LINEAR, c0, c1, 180), 2, 4);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(up[size_t(y * 2)], Linear(c0, c1, 4 - y, 4)) << y;
  const Px left = Render(TwoColours(GRADIENT_LINEAR, c0, c1, 270), 8, 4);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(left[size_t(x)], Linear(c0, c1, 4 * (8 - x) / 8, 4)) << x;
  // Whole turns draw as 0; 450 as 90.
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1, 360), 3, 5), down);
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1, -360), 3, 5), down);
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1, 450), 8, 4), right);
  // Height 1: every pixel is c0.
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1), 6, 1), Px(6, c0));
}

TEST(TwoColourLinear, SixteenBitAndOtherFormats) {
  const uint32_t c0 = 0x000000, c1 = 0xFFFFFF;
  const Px expected = Render(TwoColours(GRADIENT_LINEAR, c0, c1), 2, 9);
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1), 2, 9, PIXFMT_RGB16), Keep565(expected));
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1), 2, 9, PIXFMT_BGR15), [&] {
    Px p = expected;
    for (uint32_t& c : p) c &= 0xF8F8F8;
    return p;
  }());
  EXPECT_EQ(Render(TwoColours(GRADIENT_LINEAR, c0, c1), 2, 9, PIXFMT_RGBA32), expected);
  EXPECT_EQ(expected[8 * 2], Linear(c0, c1, 8, 9));
}

// 4096 pixels wide or tall: the sums pass 32 bits (255 x 4096 x 4095), and
// the colours still run from c0 to c1.
TEST(TwoColourLinear, FourKGradientsKeepTheirColours) {
  const uint32_t c0 = 0x000000, c1 = 0xFFFFFF;
  const Px wide = Render(TwoColours(GRADIENT_LINEAR, c0, c1, 90), 4096, 4096 / 64);
  EXPECT_EQ(wide[0], Linear(c0, c1, 0, 64));
  EXPECT_EQ(wide[2048], 0x7F7F7Fu);
  EXPECT_EQ(wide[4095], 0xFBFBFBu);  // t = 64 x 4095 / 4096 = 63: 255 x 63 / 64
  for (int32_t x = 1; x < 4096; ++x) EXPECT_GE(wide[size_t(x)], wide[size_t(x - 1)]) << x;
  const Px tall = Render(TwoColours(GRADIENT_LINEAR, c0, c1), 1, 4096);
  EXPECT_EQ(tall[0], 0u);
  EXPECT_EQ(tall[4095], 0xFEFEFEu);  // 255 x 4095 / 4096
  EXPECT_EQ(tall[4096 / 2], 0x7F7F7Fu);
}

// The stop renderer's colours come from the gradient lookup at the 16.16
// position of each pixel; the positions follow from the geometry.
uint32_t At(const GradientDef& g, int32_t position, int32_t spread) {
  GradientStop stops[64];
  for (int32_t i = 0; i < int32_t(g.stopCount); ++i) {
    const uint32_t c = g.stops[i].colour;
    stops[i] = {int32_t(g.stops[i].position * 65536), uint16_t(((c >> 16) & 255) * 257),
                uint16_t(((c >> 8) & 255) * 257), uint16_t((c & 255) * 257), 0};
  }
  GradientState s{};
  s.stops = stops;
  s.stop_count = int32_t(g.stopCount);
  s.spread = spread;
  s.invalid = 1;
  s.end = 0x10000;
  return GradientColor32(s, position);
}

TEST(StopGradient, LinearPositions) {
  const GradientDef g = WithStops(GRADIENT_LINEAR, {{0xFF0000, 0}, {0x00FF00, 0.5}, {0x0000FF, 1}});
  // Angle 0: P1 (0, 0), P2 (0, h - 1): t = 65536 (y + 0.5) / (h - 1).
  const Px px = Render(g, 2, 5);
  for (int32_t y = 0; y < 5; ++y)
    EXPECT_EQ(px[size_t(y * 2)], At(g, int32_t(65536 * (y + 0.5) / 4), kGradientPad)) << y;
  EXPECT_EQ(px[0], 0xBF3F00u);   // a quarter of the way from red to green
  EXPECT_EQ(px[4 * 2], 0x0000FFu);  // past the end: the last stop
  // Height 1: P1 = P2, every pixel the colour at 0.
  EXPECT_EQ(Render(g, 4, 1), Px(4, 0xFF0000));
  // Angle 90: left to right.
  const Px across = Render(WithStops(GRADIENT_LINEAR, {{0x000000, 0}, {0xFFFFFF, 1}}, 90), 9, 9);
  EXPECT_LT(across[0], across[8]);
  // A quarter turn: every row alike.
  for (int32_t y = 1; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(across[size_t(y * 9 + x)], across[size_t(x)]) << x << "," << y;
}

TEST(StopGradient, RadialPositions) {
  GradientDef g = WithStops(GRADIENT_RADIAL, {{0xFFFFFF, 0}, {0x000000, 1}});
  // Centre (5, 5), radius sqrt(200) / 2: position 1.0 at the corners.
  const Px px = Render(g, 10, 10);
  const double radius = std::trunc(std::sqrt(200.0) * 0.5 * 65536) / 65536;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{4, 5}, std::pair{9, 2}, std::pair{7, 7}}) {
    const int32_t t = int32_t(65536 * std::hypot(x + 0.5 - 5, y + 0.5 - 5) / radius);
    EXPECT_EQ(px[size_t(y * 10 + x)], At(g, t, kGradientPad)) << x << "," << y;
  }
  EXPECT_EQ(px[size_t(5 * 10 + 5)], 0xE6E6E6u);  // a tenth of the way out
  // Border 1.0: the radius is a hundredth; nearly everything has the last
  // stop's colour.
  g.border = 1.0;
  const Px tight = Render(g, 10, 10);
  int32_t last = 0;
  for (const uint32_t c : tight) last += c == 0;
  EXPECT_GE(last, 96);
}

TEST(StopGradient, ConicalWithoutStops) {
  // Three stops: the end colour at 0 and 1, the start colour at the balance.
  GradientDef g = TwoColours(GRADIENT_CONICAL, 0xFF0000, 0x0000FF);
  const Px px = Render(g, 11, 11);
  // Left of the centre theta is near pi: the balance, the start colour.
  EXPECT_EQ(px[size_t(5 * 11 + 0)] >> 16, 0xFFu);
  // Right of the centre theta is near 0: the end colour.
  EXPECT_EQ(px[size_t(5 * 11 + 10)] & 0xFF, 0xFFu);
  EXPECT_LT(px[size_t(5 * 11 + 10)] >> 16, 0x10u);
  // Rotated by 180 degrees the two sides change places.
  g.angle = 180;
  const Px turned = Render(g, 11, 11);
  EXPECT_EQ(turned[size_t(5 * 11 + 10)] >> 16, 0xFFu);
}

TEST(GradientRenderer, OtherPixelSizesAndNullBitmaps) {
  RegisterGradientRenderer();
  const GradientDef g = TwoColours(GRADIENT_LINEAR, 0x000000, 0xFFFFFF);
  BitmapPtr rgb = MakeBitmap(4, 4, PIXFMT_RGB24, 0x123456);
  DrawGradient(rgb.get(), 0, 0, 4, 4, &g);
  EXPECT_EQ(ReadPicture(rgb.get()), Px(16, 0x123456));
  testing::internal::CaptureStdout();
  DrawGradient(nullptr, 0, 0, 4, 4, &g);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n");
  // A rectangle reaching outside is cut to the bitmap.
  BitmapPtr bm = MakeBitmap(4, 4, PIXFMT_ARGB32, 0x654321);
  DrawGradient(bm.get(), 2, 2, 100, 100, &g);
  const Px out = ReadPicture(bm.get());
  EXPECT_EQ(out[0], 0x654321u);
  EXPECT_EQ(out[size_t(2 * 4 + 2)], 0u);
}

}  // namespace
}  // namespace ov
