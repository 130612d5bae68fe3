// The distortion engine through its bitmap front end: argument checks,
// output boxes, nearest and smooth resampling, mask and alpha outputs, and
// the limit on the output size.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/plane_access.h"
#include "picture_fixtures.h"
#include "imaging/distort_bitmap.h"
#include "imaging/distort_engine.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

struct Made {
  int32_t error;
  BitmapPtr bitmap, mask, alpha;
  int32_t width = 0, height = 0;
};

Made Distorted(const BitmapHandle* bm, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t method,
         std::vector<double> args, int32_t flag = 0) {
  DistortResult r{};
  Made m{DistortBitmap(bm, mask, alpha, bm->width, bm->height, method, int32_t(args.size()), args.data(), flag, &r),
         nullptr, nullptr, nullptr};
  if (m.error == 0) {
    m.bitmap.reset(r.bitmap);
    m.mask.reset(r.mask);
    m.alpha.reset(r.alpha);
    m.width = r.width;
    m.height = r.height;
  }
  return m;
}

Px Ramp(int32_t w, int32_t h) {
  Px px;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) px.push_back(uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x40);
  return px;
}

TEST(Distort, ArgumentChecks) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 6, Ramp(8, 6));
  struct Case {
    int32_t method;
    std::vector<double> args;
    int32_t error;
  };
  const Case cases[] = {
      {12, {0, 0, 0, 1, 2}, ERR_WRONGUSAGE},         // barrel with 5 numbers
      {12, {0, 0, 0, 1, 2, 3, 4}, ERR_WRONGUSAGE},   // 7
      {12, {0, 0, 0, 1, 3, 3}, 0},                   // 6: a centre
      {10, {4, 0, 1}, ERR_WRONGUSAGE},               // polar with 3 numbers
      {10, {4, 0, 1, 1, 0, 90, 5}, ERR_WRONGUSAGE},  // more than 6
      {10, {}, 0},                                   // all defaults
      {10, {2, 3}, ERR_WRONGUSAGE},                  // inner radius beyond the outer
      {10, {4, -0.5}, ERR_WRONGUSAGE},               // negative inner radius
      {9, {0}, ERR_WRONGUSAGE},                      // arc angle 0
      {9, {90, 0, 0}, ERR_WRONGUSAGE},               // top radius 0
      {9, {}, ERR_WRONGUSAGE},                       // no arc angle
      {9, {90, 0, 10, 5, 1}, ERR_WRONGUSAGE},        // 5 numbers
      {4, {0, 0, 0, 0, 8, 0, 8, 0}, ERR_WRONGUSAGE},  // perspective needs 16 values
      {7, {1, 2, 3, 4}, ERR_WRONGUSAGE},             // no such method
      {12, {0, 0, std::nan(""), 1}, ERR_WRONGUSAGE},  // not a number
  };
  for (const Case& c : cases) EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, c.method, c.args).error, c.error) << c.method;
}

// A stop asked by the user (Ctrl+C) ends a long distortion between rows; half
// a picture is no result, so the distortion fails and hands out nothing.
TEST(Distort, StopsWhenTheUserAsksTheScriptToStop) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 6, Ramp(8, 6));
  VMSetAbortFlag(1);
  const Made stopped = Distorted(bm.get(), nullptr, nullptr, 12, {0, 0, 0, 1});
  VMSetAbortFlag(0);
  EXPECT_EQ(stopped.error, ERR_USERABORT);
  EXPECT_EQ(stopped.bitmap, nullptr);
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 12, {0, 0, 0, 1}).error, 0);
}

// Nearest sampling copies source pixels: barrel with d = 1 and nothing else
// is the identity.
TEST(Distort, BarrelIdentityWithMaskAndAlpha) {
  const Px ramp = Ramp(7, 5);
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 7, 5, ramp);
  std::vector<int> bits(35, 1);
  bits[3] = 0;
  BitmapPtr mask = MakeMaskOf(bm.get(), 7, 5, bits);
  Made m = Distorted(bm.get(), mask.get(), nullptr, 12, {0, 0, 0, 1});
  ASSERT_EQ(m.error, 0);
  EXPECT_EQ(m.width, 7);
  EXPECT_EQ(m.height, 5);
  ASSERT_TRUE(m.mask);
  EXPECT_FALSE(m.alpha);
  // The masked pixel keeps its colour; its mask bit stays clear.
  EXPECT_EQ(ReadPicture(m.bitmap.get()), ramp);
  for (int32_t i = 0; i < 35; ++i) EXPECT_EQ(MaskBitOf(m.mask.get(), i % 7, i / 7), bits[size_t(i)] != 0) << i;

  std::vector<int> bytes(35, 200);
  bytes[0] = 0;
  BitmapPtr alpha = MakeAlphaOf(7, 5, bytes);
  Made a = Distorted(bm.get(), nullptr, alpha.get(), 12, {0, 0, 0, 1});
  ASSERT_EQ(a.error, 0);
  ASSERT_TRUE(a.alpha);
  EXPECT_EQ(AlphaOf(a.alpha.get(), 0, 0), 0);
  EXPECT_EQ(AlphaOf(a.alpha.get(), 4, 2), 200);
  // Neither mask nor alpha: the flag chooses an alpha channel.
  Made f = Distorted(bm.get(), nullptr, nullptr, 12, {0, 0, 0, 1}, 1);
  ASSERT_EQ(f.error, 0);
  EXPECT_FALSE(f.mask);
  ASSERT_TRUE(f.alpha);
  EXPECT_EQ(AlphaOf(f.alpha.get(), 3, 3), 255);
}

// The brush's own corners: the output box reaches half a pixel beyond the
// picture on every side, so the picture sits at (1, 1) of a box two pixels
// larger, framed by transparent pixels.
TEST(Distort, PerspectiveOntoItsOwnCorners) {
  const Px ramp = Ramp(5, 4);
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 5, 4, ramp);
  Made m = Distorted(bm.get(), nullptr, nullptr, 4, {0, 0, 0, 0, 5, 0, 5, 0, 5, 4, 5, 4, 0, 4, 0, 4});
  ASSERT_EQ(m.error, 0);
  EXPECT_EQ(m.width, 7);
  EXPECT_EQ(m.height, 6);
  const Px out = ReadPicture(m.bitmap.get());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 4;
      EXPECT_EQ(MaskBitOf(m.mask.get(), x, y), inside) << x << "," << y;
      if (inside) {
        EXPECT_EQ(out[size_t(y * 7 + x)], ramp[size_t((y - 1) * 5 + (x - 1))]) << x << "," << y;
      }
    }
}

// All four destination points in one place: no perspective maps onto them.
TEST(Distort, SingularPerspectiveIsRefused) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 5, 4, Ramp(5, 4));
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 4, {0, 0, 2, 2, 5, 0, 2, 2, 5, 4, 2, 2, 0, 4, 2, 2}).error, ERR_WRONGUSAGE);
  // Three source corners on one line.
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 4, {0, 0, 0, 0, 1, 1, 5, 0, 2, 2, 5, 4, 3, 3, 0, 4}).error, ERR_WRONGUSAGE);
}

// The output box is limited: an unbounded polar radius and a perspective
// whose far corners approach the horizon are refused instead of allocating
// gigabytes.
TEST(Distort, OutputSizeIsLimited) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 8, Ramp(8, 8));
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 10, {1e9}).error, ERR_WRONGUSAGE);
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 10, {1e300, 0}).error, ERR_WRONGUSAGE);
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 9, {90, 0, 1e12}).error, ERR_WRONGUSAGE);
  // The top edge squeezed to a point far away: the forward map of the
  // bottom corners runs towards the horizon.
  EXPECT_EQ(Distorted(bm.get(), nullptr, nullptr, 4, {0, 0, 4, 0, 8, 0, 4.0001, 0, 8, 8, 8, 8, 0, 8, 0, 8}).error,
            ERR_WRONGUSAGE);
  // Just inside the limit still works.
  Made fine = Distorted(bm.get(), nullptr, nullptr, 10, {300, 0, 4, 4});
  EXPECT_EQ(fine.error, 0);
  EXPECT_EQ(fine.width, 602);  // floor(4 - 300 - 0.5) = -297 ... ceil(304 + 297 + 0.5)
}

TEST(Distort, PolarOuterRadiusOfMinusOneReachesTheFarthestCorner) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 6, 8, Ramp(6, 8));
  // Centre (3, 4): the corners are 5 away; the box is the square of radius
  // 5 around the centre.
  Made m = Distorted(bm.get(), nullptr, nullptr, 10, {-1, 0, 3, 4});
  ASSERT_EQ(m.error, 0);
  EXPECT_EQ(m.width, 12);   // floor(-2 - 0.5) = -3 ... ceil(8 + 3 + 0.5) = 12
  EXPECT_EQ(m.height, 12);  // floor(-1 - 0.5) = -2 ... ceil(9 + 2 + 0.5) = 12
  // Radius 0: the nearest edge, 3 away.
  Made n = Distorted(bm.get(), nullptr, nullptr, 10, {0, 0, 3, 4});
  ASSERT_EQ(n.error, 0);
  EXPECT_EQ(n.width, 8);
}

// A full circle: the box reaches the top radius on every side of the centre.
TEST(Distort, ArcOf360DegreesIsAFullRing) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 20, 4, Ramp(20, 4));
  Made m = Distorted(bm.get(), nullptr, nullptr, 9, {360, 0, 10, 6});
  ASSERT_EQ(m.error, 0);
  EXPECT_EQ(m.width, 22);  // floor(-10 - 0.5) = -11 ... ceil(10 + 11 + 0.5) = 22
  EXPECT_EQ(m.height, 22);
  // The centre lies inside the hole: transparent; the ring is drawn.
  EXPECT_FALSE(MaskBitOf(m.mask.get(), 11, 11));
  int32_t visible = 0;
  for (int32_t y = 0; y < 22; ++y)
    for (int32_t x = 0; x < 22; ++x) visible += MaskBitOf(m.mask.get(), x, y);
  // Area of the ring between radii 6 and 10: pi (100 - 36), about 201.
  EXPECT_NEAR(visible, 201, 25);
  // Every pixel on the ring at radius 8 is visible.
  for (int32_t a = 0; a < 360; a += 15) {
    const double t = a * 3.14159265358979 / 180;
    EXPECT_TRUE(MaskBitOf(m.mask.get(), int32_t(11 + 8 * std::cos(t)), int32_t(11 + 8 * std::sin(t)))) << a;
  }
}

// Smooth resampling of an enlargement follows the ramp within one level in
// the interior; nearest sampling repeats source pixels exactly.
TEST(Distort, SmoothEnlargementFollowsTheRamp) {
  const int32_t w = 12, h = 10;
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, w, h, Ramp(w, h));
  const std::vector<double> twice = {0, 0, 0, 0, w, 0, 2 * w, 0, w, h, 2 * w, 2 * h, 0, h, 0, 2 * h};
  Made smooth = Distorted(bm.get(), nullptr, nullptr, 4, twice, 1);
  Made nearest = Distorted(bm.get(), nullptr, nullptr, 4, twice, 0);
  ASSERT_EQ(smooth.error, 0);
  ASSERT_EQ(nearest.error, 0);
  const Px s = ReadPicture(smooth.bitmap.get()), n = ReadPicture(nearest.bitmap.get());
  for (int32_t y = 6; y < smooth.height - 6; ++y)
    for (int32_t x = 6; x < smooth.width - 6; ++x) {
      // Output pixel x covers source x' = (x - 1 + 0.5) / 2; the ramp's
      // value there (pixel centres at i + 0.5 hold 16 i).
      const double sx = (x - 1 + 0.5) / 2, sy = (y - 1 + 0.5) / 2;
      const double red = 16 * (sx - 0.5), green = 16 * (sy - 0.5);
      const uint32_t c = s[size_t(y * smooth.width + x)];
      EXPECT_NEAR(double(c >> 16), red, 1.0) << x << "," << y;
      EXPECT_NEAR(double((c >> 8) & 255), green, 1.0) << x << "," << y;
      EXPECT_EQ(c & 255, 0x40u);
      // Nearest sampling takes the source pixel whose square holds the mapped
      // point, floor(x'), on purpose: trunc(x' - 0.5) would take the pixel
      // left of it for half of each square, so an enlargement would show the
      // first column three times and the picture half a pixel to the right.
      const uint32_t cn = n[size_t(y * nearest.width + x)];
      EXPECT_EQ(cn >> 16, uint32_t(16 * int32_t(std::floor(sx)))) << x << "," << y;
    }
}

// A shape with a mask, smoothed: its edge pixels keep the shape's colour
// (only their opacity falls); colours are weighted by opacity.
TEST(Distort, SmoothEdgesKeepTheirColour) {
  BitmapPtr bm = MakePicture(PIXFMT_ARGB32, 8, 8, Px(64, 0x3060C0));
  std::vector<int> bits(64, 0);
  for (int32_t y = 2; y < 6; ++y)
    for (int32_t x = 2; x < 6; ++x) bits[size_t(y * 8 + x)] = 1;
  BitmapPtr mask = MakeMaskOf(bm.get(), 8, 8, bits);
  // Barrel with a little bulge: every footprint is a real ellipse.
  Made m = Distorted(bm.get(), mask.get(), nullptr, 12, {0, 0, 0.2, 0.8}, 1);
  ASSERT_EQ(m.error, 0);
  const Px out = ReadPicture(m.bitmap.get());
  int32_t visible = 0;
  for (int32_t i = 0; i < 64; ++i) {
    if (!MaskBitOf(m.mask.get(), i % 8, i / 8)) continue;
    ++visible;
    EXPECT_NEAR(double(out[size_t(i)] >> 16), 0x30, 1) << i;
    EXPECT_NEAR(double((out[size_t(i)] >> 8) & 255), 0x60, 1) << i;
    EXPECT_NEAR(double(out[size_t(i)] & 255), 0xC0, 1) << i;
  }
  EXPECT_GT(visible, 4);
}

TEST(LeastSquares, SolvesAndRefusesSingularSystems) {
  double** m = AllocDoubleMatrix(2, 2);
  double** v = AllocDoubleMatrix(1, 2);
  ASSERT_TRUE(m && v);
  // x + y = 3, x - y = 1, 2x = 4: x = 2, y = 1.
  const double t1[2] = {1, 1}, t2[2] = {1, -1}, t3[2] = {2, 0};
  const double r1 = 3, r2 = 1, r3 = 4;
  LeastSquaresAddTerms(m, v, t1, &r1, 2, 1);
  LeastSquaresAddTerms(m, v, t2, &r2, 2, 1);
  LeastSquaresAddTerms(m, v, t3, &r3, 2, 1);
  ASSERT_TRUE(GaussJordanSolve(m, v, 2, 1));
  EXPECT_NEAR(v[0][0], 2, 1e-12);
  EXPECT_NEAR(v[0][1], 1, 1e-12);
  FreeDoubleMatrix(m, 2);
  FreeDoubleMatrix(v, 1);
  m = AllocDoubleMatrix(2, 2);
  v = AllocDoubleMatrix(1, 2);
  LeastSquaresAddTerms(m, v, t1, &r1, 2, 1);
  LeastSquaresAddTerms(m, v, t1, &r3, 2, 1);
  EXPECT_FALSE(GaussJordanSolve(m, v, 2, 1));
  FreeDoubleMatrix(m, 2);
  FreeDoubleMatrix(v, 1);
}

}  // namespace
}  // namespace ov
