/*
 * Checks the bitmap transform against answers found by other means: coordinate maps for quarter
 * turns, a bilinear mix in doubles for general matrices, and error codes for matrices that are
 * singular or give too large a picture. A small wrapper runs the transform and holds the returned
 * planes, status and size together. The four matrix numbers take (x, y) to (m0 x + m2 y, m1 x + m3
 * y), and the result is shifted so that its smallest corner falls on (0, 0).
 */
#include "imaging/bitmap_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>

#include "../graphics/bitmap_fixtures.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A 32-bit bitmap of varied colours.
BitmapPtr Picture(int32_t w, int32_t h, int32_t format = PIXFMT_ARGB32) {
  // A 16-bit format cannot hold these colours exactly, so tests compare against pixels read back
  // from this bitmap, not against the formula.
  BitmapPtr bm = MakeBitmap(w, h, format);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      WriteBitmapPixel(bm.get(), x, y, (uint32_t(x * 53 + y * 7) & 255) << 16 | (uint32_t(y * 31 + 9) & 255) << 8 |
                                           (uint32_t(x * y + x) & 255), false);
  return bm;
}

struct Transformed {
  // Starts at -1 so that a result which was never filled in cannot pass for success, which is 0.
  int32_t code = -1;
  BitmapPtr bitmap, mask, alpha;
  int32_t width = 0, height = 0;
};

// Copies the list into a vector to get a plain pointer to the four numbers. The raw out pointers
// start as null and move into BitmapPtr members after the call, so a refused transform yields
// empty planes and the caller never frees anything by hand.
Transformed Transform(const BitmapHandle* bm, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                      int32_t y, int32_t w, int32_t h, std::initializer_list<double> m, int32_t smooth) {
  const std::vector<double> matrix(m);
  Transformed t;
  BitmapHandle *b = nullptr, *mk = nullptr, *a = nullptr;
  t.code = TransformBitmap(bm, mask, alpha, x, y, w, h, matrix.data(), smooth, nullptr, &b, &mk, &a, &t.width,
                           &t.height);
  t.bitmap.reset(b);
  t.mask.reset(mk);
  t.alpha.reset(a);
  return t;
}

TEST(ComputeTransformSize, SizesAndCorner) {
  int32_t w = 0, h = 0;
  double left = 1, top = 1;
  // Takes (x, y) to (-y, x). The corners of a 100 x 50 picture then span x from -50 to 0 and y
  // from 0 to 100, hence the size 50 x 100 and the corner (-50, 0).
  const double rotate90[4] = {0, 1, -1, 0};
  ComputeTransformSize(rotate90, 100, 50, &w, &h, &left, &top);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(left, -50);
  EXPECT_EQ(top, 0);
  const double rotate45[4] = {std::cos(kPi / 4), std::sin(kPi / 4), -std::sin(kPi / 4), std::cos(kPi / 4)};
  ComputeTransformSize(rotate45, 10, 10, &w, &h, nullptr, nullptr);
  EXPECT_EQ(w, 14);  // ceil(14.142 - 0.5)
  // The true size of 1e13 does not fit 32 bits; it is held at the largest int32 instead of
  // wrapping to a small or negative one.
  const double huge[4] = {1e12, 0, 0, 1e12};
  ComputeTransformSize(huge, 10, 10, &w, &h, nullptr, nullptr);
  EXPECT_EQ(w, INT32_MAX);
}

TEST(TransformBitmap, IdentityCopiesWithAFullMask) {
  BitmapPtr src = Picture(7, 5);
  for (int32_t smooth : {0, 1}) {
    Transformed t = Transform(src.get(), nullptr, nullptr, 2, 1, 4, 3, {1, 0, 0, 1}, smooth);
    ASSERT_EQ(t.code, 0);
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.height, 3);
    EXPECT_EQ(t.alpha, nullptr);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(RawPixel(t.bitmap.get(), x, y) & 0xFFFFFF, RawPixel(src.get(), x + 2, y + 1) & 0xFFFFFF);
        EXPECT_TRUE(MaskBitOf(t.mask.get(), x, y));
      }
  }
  // With an alpha channel the channel is copied instead of a mask made.
  BitmapPtr alpha(CreateAlphaChannel(7, 5, true, nullptr, 0));
  // Row 1, column 3 of the source, which is (1, 0) within the rectangle starting at (2, 1).
  PlaneBytesOf(alpha.get())[PlaneRowBytes(alpha.get()) + 3] = 99;
  Transformed t = Transform(src.get(), nullptr, alpha.get(), 2, 1, 4, 3, {1, 0, 0, 1}, 0);
  ASSERT_EQ(t.code, 0);
  EXPECT_EQ(t.mask, nullptr);
  EXPECT_EQ(AlphaOf(t.alpha.get(), 1, 0), 99);
  EXPECT_EQ(AlphaOf(t.alpha.get(), 0, 0), 0);
}

// Rotations and mirrorings by whole quarter turns move every pixel exactly,
// nearest and bilinear alike, in 32- and 16-bit formats.
TEST(TransformBitmap, QuarterTurnsAreExact) {
  // Each source function runs backwards, from a destination pixel to the pixel it must show. For
  // 90 degrees and height 6, destination (0, 0) shows source (0, 5). In the computed 270 case the
  // cosine is a tiny non-zero number, so rounding noise must neither enlarge the result nor shift
  // a pixel.
  struct Case {
    const char* name;
    std::initializer_list<double> m;
    bool swaps;
    std::function<std::pair<int, int>(int X, int Y, int w, int h)> source;  // of destination (X, Y)
  } cases[] = {
      {"90", {0, 1, -1, 0}, true, [](int X, int Y, int, int h) { return std::pair{Y, h - 1 - X}; }},
      {"180", {-1, 0, 0, -1}, false, [](int X, int Y, int w, int h) { return std::pair{w - 1 - X, h - 1 - Y}; }},
      {"270", {0, -1, 1, 0}, true, [](int X, int Y, int w, int) { return std::pair{w - 1 - Y, X}; }},
      {"270 computed", {std::cos(1.5 * kPi), std::sin(1.5 * kPi), -std::sin(1.5 * kPi), std::cos(1.5 * kPi)}, true,
       [](int X, int Y, int w, int) { return std::pair{w - 1 - Y, X}; }},
      {"mirror", {-1, 0, 0, 1}, false, [](int X, int Y, int w, int) { return std::pair{w - 1 - X, Y}; }},
  };
  for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
    BitmapPtr src = Picture(9, 6, format);
    for (const Case& c : cases)
      for (int32_t smooth : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + (smooth ? " smooth" : " nearest") + " format " + std::to_string(format));
        SetConfiguredPixelFormat(format);
        Transformed t = Transform(src.get(), nullptr, nullptr, 0, 0, 9, 6, c.m, smooth);
        // Reset before the first ASSERT: a failing one leaves the test at once and would otherwise
        // leave the format set for later tests.
        SetConfiguredPixelFormat(-1);
        ASSERT_EQ(t.code, 0);
        ASSERT_EQ(t.width, c.swaps ? 6 : 9);
        ASSERT_EQ(t.height, c.swaps ? 9 : 6);
        for (int32_t Y = 0; Y < t.height; ++Y)
          for (int32_t X = 0; X < t.width; ++X) {
            const auto [sx, sy] = c.source(X, Y, 9, 6);
            ASSERT_EQ(ReadBitmapPixel(t.bitmap.get(), X, Y, false), ReadBitmapPixel(src.get(), sx, sy, false))
                << X << "," << Y;
            ASSERT_TRUE(MaskBitOf(t.mask.get(), X, Y));
          }
      }
  }
}

// The bilinear mix of the four source pixels around the destination pixel's
// centre, computed here in double precision.
TEST(TransformBitmap, BilinearMatchesADoubleReference) {
  const int32_t w = 23, h = 17;
  BitmapPtr src = Picture(w, h);
  const double a = 0.5235987755982988;  // 30 degrees
  const std::vector<std::vector<double>> matrices = {
      {std::cos(a), std::sin(a), -std::sin(a), std::cos(a)}, {1.7, 0, 0, 0.6}, {1.2, 0.3, -0.4, 0.9}, {-0.8, 0, 0.25, 1.3}};
  for (const auto& m : matrices) {
    SCOPED_TRACE(testing::Message() << m[0] << " " << m[1] << " " << m[2] << " " << m[3]);
    Transformed t = Transform(src.get(), nullptr, nullptr, 0, 0, w, h, {m[0], m[1], m[2], m[3]}, 1);
    ASSERT_EQ(t.code, 0);
    // The four corners of the source after the matrix; their least x and y are the shift applied
    // to the result. At 30 degrees the corner (0, 17) lands at x = -8.5, which becomes left, while
    // top stays 0.
    const double xs[4] = {0, m[0] * w, m[0] * w + m[2] * h, m[2] * h};
    const double ys[4] = {0, m[1] * w, m[1] * w + m[3] * h, m[3] * h};
    const double left = *std::min_element(xs, xs + 4), top = *std::min_element(ys, ys + 4);
    const double det = m[0] * m[3] - m[1] * m[2];
    int checked = 0;
    for (int32_t Y = 0; Y < t.height; ++Y)
      for (int32_t X = 0; X < t.width; ++X) {
        // Centre of the destination pixel back into the source.
        const double dx = X + 0.5 + left, dy = Y + 0.5 + top;
        // The inverse matrix, hence the division by the determinant. For the matrix 1.7, 0, 0, 0.6
        // destination column 0 has its centre at 0.5, which comes from source x = 0.5 / 1.7 =
        // 0.294.
        const double sx = (m[3] * dx - m[2] * dy) / det, sy = (-m[1] * dx + m[0] * dy) / det;
        const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
        const bool nearEdge = std::fabs(sx) < 1e-6 || std::fabs(sy) < 1e-6 || std::fabs(sx - w) < 1e-6 ||
                              std::fabs(sy - h) < 1e-6;
        // On the border itself, rounding alone decides whether a point is inside, so neither
        // answer can be demanded there.
        if (nearEdge) continue;
        ASSERT_EQ(MaskBitOf(t.mask.get(), X, Y), inside) << X << "," << Y;
        if (!inside) continue;
        // Pixel centres lie at half coordinates, so half a pixel comes off before choosing
        // neighbours. Source x = 0.294 gives -0.206: column -1 with weight 0.794 for column 0. The
        // floor matters, since a plain cast would round -0.206 to 0 and make the weight negative.
        const double px = sx - 0.5, py = sy - 0.5;
        const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
        const double fx = px - x0, fy = py - y0;
        // Neighbours beyond the border repeat the nearest edge pixel, so column -1 reads column 0.
        auto at = [&](int x, int y) {
          return ReadBitmapPixel(src.get(), std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), false);
        };
        const uint32_t c00 = at(x0, y0), c10 = at(x0 + 1, y0), c01 = at(x0, y0 + 1), c11 = at(x0 + 1, y0 + 1);
        const uint32_t got = ReadBitmapPixel(t.bitmap.get(), X, Y, false);
        for (int s : {0, 8, 16}) {
          auto ch = [s](uint32_t c) { return double((c >> s) & 255); };
          const double want =
              (1 - fy) * ((1 - fx) * ch(c00) + fx * ch(c10)) + fy * ((1 - fx) * ch(c01) + fx * ch(c11));
          // One level of slack per channel leaves room for rounding in the transform's own
          // arithmetic.
          EXPECT_NEAR(double((got >> s) & 255), want, 1.0) << X << "," << Y << " shift " << s;
        }
        ++checked;
      }
    // Guards against an empty pass: if few pixels counted as inside, the comparisons above would
    // prove little.
    EXPECT_GT(checked, w * h / 2);
  }
}

TEST(TransformBitmap, BilinearEdgesRepeatTheLastColumnAndRow) {
  BitmapPtr src = MakeBitmap(2, 2, PIXFMT_ARGB32);
  SetRawPixel(src.get(), 0, 0, 0x000000);
  SetRawPixel(src.get(), 1, 0, 0xC80000);
  SetRawPixel(src.get(), 0, 1, 0x0000C8);
  SetRawPixel(src.get(), 1, 1, 0xC800C8);
  Transformed t = Transform(src.get(), nullptr, nullptr, 0, 0, 2, 2, {2, 0, 0, 2}, 1);
  ASSERT_EQ(t.code, 0);
  // Destination column 3 samples source x = 1.25: past the last column.
  EXPECT_EQ(RawPixel(t.bitmap.get(), 3, 3), 0xC800C8u);
  // Column 0 samples x = -0.25, before the first column, so the first column stands in for both
  // neighbours and the pixel stays black.
  EXPECT_EQ(RawPixel(t.bitmap.get(), 0, 0), 0x000000u);
  EXPECT_EQ(RawPixel(t.bitmap.get(), 1, 0), 0x320000u);  // x = 0.25 of 200
}

TEST(TransformBitmap, MasksFollowTheSource) {
  BitmapPtr src = Picture(4, 4);
  BitmapPtr mask(CreateMask(src.get(), 4, 4, true, nullptr, 0));
  // The single visible pixel. Mirrored in a width of 4, its column becomes 4 - 1 - 1 = 2 and its
  // row stays 2.
  WriteBitmapPixel(mask.get(), 1, 2, MASKVISIBLE, true);
  // Nearest: the bit of the source pixel.
  Transformed t = Transform(src.get(), mask.get(), nullptr, 0, 0, 4, 4, {-1, 0, 0, 1}, 0);
  ASSERT_EQ(t.code, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(MaskBitOf(t.mask.get(), x, y), x == 2 && y == 2) << x << "," << y;
  // Bilinear: a pixel whose four neighbours lie outside the mask stays
  // transparent and unwritten; one beside a visible pixel takes its colour.
  Transformed s = Transform(src.get(), mask.get(), nullptr, 0, 0, 4, 4, {2, 0, 0, 2}, 1);
  ASSERT_EQ(s.code, 0);
  EXPECT_FALSE(MaskBitOf(s.mask.get(), 0, 0));
  EXPECT_TRUE(MaskBitOf(s.mask.get(), 2, 4));  // source pixel (1, 2)
  // Destination (2, 4) samples (0.75, 1.75), between columns 0 and 1 and rows 1 and 2. Three of
  // those neighbours are masked out, and the exact match shows that they add nothing to the
  // colour.
  EXPECT_EQ(ReadBitmapPixel(s.bitmap.get(), 2, 4, false), ReadBitmapPixel(src.get(), 1, 2, false));
  // Mask planes alone.
  Transformed m = Transform(nullptr, mask.get(), nullptr, 0, 0, 4, 4, {0, 1, -1, 0}, 0);
  ASSERT_EQ(m.code, 0);
  EXPECT_EQ(m.bitmap, nullptr);
  EXPECT_TRUE(MaskBitOf(m.mask.get(), 1, 1));  // (1, 2) turned a quarter: (4 - 1 - 2, 1)
}

TEST(TransformBitmap, RefusesSingularAndHugeMatrices) {
  BitmapPtr src = Picture(8, 8);
  // The determinant is 1 x 4 - 2 x 2 = 0, so no inverse exists to lead back to the source.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {1, 2, 2, 4}, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {0, 0, 0, 0}, 0).code, ERR_WRONGUSAGE);
  // The determinant is about 1e-14, not 0, and is still refused, whereas the 1e-4 of the 0.01
  // scale further down is accepted.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {1e-7, 0, 0, 1e-7}, 0).code, ERR_WRONGUSAGE);
  // Ordered comparisons with NaN are false, so a test for a determinant that is too small would
  // not catch this matrix by itself.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {NAN, 0, 0, 1}, 0).code, ERR_WRONGUSAGE);
  // Zeros on the diagonal are fine: the determinant is 1.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {0, 1, -1, 0}, 0).code, 0);
  // 8 x 1e9 pixels would wrap in 32 bits.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {1e9, 0, 0, 1}, 0).code, ERR_BITMAP);
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {70000, 0, 0, 70000}, 0).code, ERR_BITMAP);
  // The width would be 8 x 536870912 = 2^32, which is 0 in 32 bits, and the height 1. The
  // determinant is far from 0, so the size is what stops it.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {536870912.0, 0, 0, 0.125}, 0).code, ERR_BITMAP);
  // A tiny but regular scale keeps one pixel.
  Transformed t = Transform(src.get(), nullptr, nullptr, 0, 0, 8, 8, {0.01, 0, 0, 0.01}, 0);
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.width, 1);
  // Columns 4 to 11 are asked of a bitmap 8 wide.
  EXPECT_EQ(Transform(src.get(), nullptr, nullptr, 4, 0, 8, 8, {1, 0, 0, 1}, 0).code, ERR_WRONGUSAGE);
  // With no bitmap, mask or alpha channel there is nothing to transform, which counts as wrong
  // usage and not as an empty success.
  EXPECT_EQ(Transform(nullptr, nullptr, nullptr, 0, 0, 8, 8, {1, 0, 0, 1}, 1).code, ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace ov
