/*
 * Checks the geometry helpers with fixed numbers, mostly tables of cases that run through one loop
 * and name the failing case in the message. The helpers cover position constants, transformed
 * bounds, polygon clipping, trigonometry, ellipses, colour mixing and proportional sizes. Most
 * tests depend on nothing but their own arguments. The exception is the output target: a test
 * fills g_target and registers ReadTarget, the resolvers then fetch the geometry through it, and
 * the test has to take the reader out again at its end.
 */
#include "graphics/geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/error_codes.h"

namespace ov {
namespace {

// Read anew through ReadTarget, so a test can change a field between two calls without registering
// the reader again.
OutputTargetGeometry g_target{};
OutputTargetGeometry ReadTarget() { return g_target; }

TEST(Geometry, ResolvePositions) {
  struct Case {
    int32_t value, size, reference;
    double anchor;
    int32_t x;
  };
  // Centring gives (640 - 100) / 2 = 270, and an offset on the constant is added to that. An
  // anchor of 0.5 adds half the size, 270 + 50 = 320, but leaves plain numbers such as 37 alone.
  // Offsets of 5000 either way no longer belong to the constant and the value comes back
  // unchanged; -4999 still does.
  const Case cases[] = {
      {COORD_CENTER, 100, 640, 0.0, 270},      {COORD_CENTER + 10, 100, 640, 0.0, 280},
      {COORD_RIGHT, 100, 640, 0.0, 540},       {COORD_LEFTOUT, 100, 640, 0.0, -100},
      {COORD_RIGHTOUT, 100, 640, 0.0, 640},    {COORD_LEFT, 100, 640, 0.0, 0},
      {COORD_CENTER, 100, 640, 0.5, 320},      {COORD_CENTER + 5000, 100, 640, 0.0, COORD_CENTER + 5000},
      {COORD_CENTER - 4999, 100, 640, 0.0, 270 - 4999}, {COORD_RIGHT - 5000, 100, 640, 0.0, COORD_RIGHT - 5000},
      {37, 100, 640, 0.5, 37},                 {COORD_CENTER, 101, 640, 0.0, 269},
      {COORD_CENTER, 641, 640, 0.0, 0},        // (640 - 641) / 2 truncates toward zero
      {COORD_TOP, 100, 640, 0.0, COORD_TOP},   // vertical constants mean nothing across
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveXPosition(c.value, c.size, c.reference, c.anchor), c.x) << c.value;

  struct YCase {
    int32_t value;
    int32_t y;
  };
  // Against a height of 480: (480 - 100) / 2 = 190 and 480 - 100 = 380. The horizontal constant
  // passes through unchanged, as the vertical one does for x.
  for (const YCase& c : {YCase{COORD_CENTER, 190}, YCase{COORD_BOTTOM, 380}, YCase{COORD_TOP + 3, 3},
                         YCase{COORD_TOPOUT, -100}, YCase{COORD_BOTTOMOUT, 480}, YCase{COORD_LEFT, COORD_LEFT}})
    EXPECT_EQ(ResolveYPosition(c.value, 100, 480, 0.0), c.y) << c.value;
}

TEST(Geometry, ResolveAgainstTheOutputTarget) {
  SetOutputTargetGeometryReader(&ReadTarget);
  g_target = {640, 480, true, {100, 50, 200, 100}};
  // A reference of 0 means the output target. Its clip region starts at 100 and is 200 wide, so
  // the centre is 100 + (200 - 50) / 2 = 175; below, the bottom is 50 + 100 - 10 = 140.
  EXPECT_EQ(ResolveXPosition(COORD_CENTER, 50, 0, 0.0), 175);
  EXPECT_EQ(ResolveYPosition(COORD_BOTTOM, 10, 0, 0.0), 140);
  EXPECT_EQ(ResolveXPosition(COORD_CENTER, 50, 300, 0.0), 125);  // explicit reference: no origin
  g_target.hasClipRegion = false;
  // Without a clip region the whole target counts: 640 - 40 = 600.
  EXPECT_EQ(ResolveXPosition(COORD_RIGHT, 40, 0, 0.0), 600);
  SetOutputTargetGeometryReader(nullptr);
}

TEST(Geometry, TransformedBounds) {
  double identity[4];
  SetIdentityMatrix(identity);
  EXPECT_EQ(identity[0], 1.0);
  EXPECT_EQ(identity[1], 0.0);
  EXPECT_EQ(identity[2], 0.0);
  EXPECT_EQ(identity[3], 1.0);
  int32_t x, y, w, h;
  // Bounds are inclusive: the corners are the pixels 5 and 14, and 14 - 5 + 1 gives the width of
  // 10 back.
  GetTransformedBounds(5, 5, 10, 20, identity, &x, &y, &w, &h, 0.0, 0.0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 20);
  // A quarter turn about the centre of a 10 x 20 rectangle.
  const double turn[4] = {0, 1, -1, 0};
  GetTransformedBounds(0, 0, 10, 20, turn, &x, &y, &w, &h, 0.5, 0.5);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(x, -4);  // corners 0..9 about 5: -9..10 after the turn
  EXPECT_EQ(y, 5);
  // Scaled by 2 about the top-left; null outputs are skipped.
  const double scale[4] = {2, 0, 0, 2};
  w = h = -1;
  GetTransformedBounds(0, 0, 10, 10, scale, nullptr, nullptr, &w, nullptr, 0.0, 0.0);
  // The corner pixels 0 and 9 land on 0 and 18, so the width is 19 and not 20.
  EXPECT_EQ(w, 19);
  EXPECT_EQ(h, -1);
  // A box mirrored and scaled far out about its right edge: every corner
  // lies beyond 100000, and the bounds are still the box's own.
  const double far[4] = {-200000, 0, 0, 1};
  GetTransformedBounds(0, 0, 10, 1, far, &x, &y, &w, &h, 1.0, 0.0);
  // About x = 10, pixel 9 goes to 10 + 200000 and pixel 0 to 10 + 2000000; the width is their
  // distance plus one.
  EXPECT_EQ(x, 200010);
  EXPECT_EQ(w, 1800001);
}

TEST(Geometry, ClipPolygonEdge) {
  // A square 0..10 clipped to x >= 5.
  std::vector<PolygonPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {}};
  std::vector<PolygonPoint> out(8);
  // The two left corners are replaced by the crossings (5, 0) and (5, 10), so the count stays 4.
  const int32_t n = ClipPolygonEdge(4, square.data(), out.data(), 5, EDGE_KEEP_X_AT_LEAST);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0].x, 5);
  EXPECT_EQ(out[0].y, 0);
  EXPECT_EQ(out[1].x, 10);
  EXPECT_EQ(out[3].x, 5);
  EXPECT_EQ(out[3].y, 10);
  // y <= 4 on a triangle: the slope gives the crossing points.
  std::vector<PolygonPoint> tri = {{0, 0}, {10, 0}, {0, 10}, {}};
  const int32_t m = ClipPolygonEdge(3, tri.data(), out.data(), 4, EDGE_KEEP_Y_AT_MOST);
  ASSERT_EQ(m, 4);
  // The edge from (10, 0) to (0, 10) meets y = 4 at x = 6. Cutting off one corner turns three
  // points into four.
  EXPECT_EQ(out[2].x, 6);
  EXPECT_EQ(out[2].y, 4);
  EXPECT_EQ(out[3].x, 0);
  EXPECT_EQ(out[3].y, 4);
  // Everything outside: nothing written. The boundary counts as inside.
  EXPECT_EQ(ClipPolygonEdge(3, tri.data(), out.data(), 20, EDGE_KEEP_Y_AT_LEAST), 0);
  EXPECT_EQ(ClipPolygonEdge(3, tri.data(), out.data(), 10, EDGE_KEEP_X_AT_MOST), 3);
}

TEST(Geometry, TrigTables) {
  struct Case {
    int32_t degrees, cos, sin;
  };
  // Values are scaled by 1024 and truncated toward zero: the cosine of 30 degrees is 886.8 and
  // becomes 886, the sine of 359 is -17.87 and becomes -17. Angles outside 0 to 359 wrap around,
  // so -90 reads as 270 and 450 as 90.
  for (const Case& c : {Case{0, 1024, 0}, Case{1, 1023, 17}, Case{30, 886, 512}, Case{60, 512, 886},
                        Case{90, 0, 1024}, Case{120, -512, 886}, Case{150, -886, 512}, Case{179, -1023, 17},
                        Case{180, -1024, 0}, Case{210, -886, -512}, Case{270, 0, -1024}, Case{359, 1023, -17},
                        Case{-90, 0, -1024}, Case{450, 0, 1024}}) {
    EXPECT_EQ(CosTable1024(c.degrees), c.cos) << c.degrees;
    EXPECT_EQ(SinTable1024(c.degrees), c.sin) << c.degrees;
  }
}

TEST(Geometry, EllipsePoints) {
  std::vector<PolygonPoint> pts(400);
  // One point per degree with both ends included makes 91; the centre and the repeated first point
  // close the slice and make 93.
  EXPECT_EQ(EllipsePoints(pts.data(), 400, 10, 5, 0, 90), 93);
  EXPECT_EQ(pts[0].x, 20);
  EXPECT_EQ(pts[0].y, 5);
  EXPECT_EQ(pts[90].x, 10);
  EXPECT_EQ(pts[90].y, 10);
  EXPECT_EQ(pts[91].x, 10);  // the centre
  EXPECT_EQ(pts[91].y, 5);
  EXPECT_EQ(pts[92].x, 20);  // the first point again
  EXPECT_EQ(pts[92].y, 5);

  // An end before the start gives just the start point, followed by the same two closing points.
  EXPECT_EQ(EllipsePoints(pts.data(), 400, 10, 5, 90, 30), 3);
  EXPECT_EQ(pts[0].x, 10);
  EXPECT_EQ(pts[0].y, 10);
  EXPECT_EQ(pts[2].y, 10);

  // A full turn needs no centre, so 0 to 360 gives 361 points, the last equal to the first.
  EXPECT_EQ(EllipsePoints(pts.data(), 400, 10, 5, 0, 360), 361);
  EXPECT_EQ(pts[360].x, pts[0].x);

  // Negative angles come into range (the point of -90 is the point of 270).
  EXPECT_EQ(EllipsePoints(pts.data(), 400, 10, 5, -90, -90), 3);
  EXPECT_EQ(pts[0].x, 10);
  EXPECT_EQ(pts[0].y, 0);
  // Never more points than the buffer holds.
  EXPECT_EQ(EllipsePoints(pts.data(), 5, 10, 5, 0, 1000000), 5);
}

TEST(Geometry, MixColors) {
  struct Case {
    uint32_t c1, c2;
    int32_t ratio;
    uint32_t mixed;
  };
  // The ratio is the second colour's share in 256ths, so even 255 does not reach it: 255 * 255 /
  // 256 is 0xFE. With 64, red keeps 255 * 192 / 256 = 0xBF and blue gets 0x3F. The top byte of the
  // inputs is dropped.
  for (const Case& c : {Case{0xFF123456, 0x00FFFFFF, 0, 0x00123456}, Case{0x00000000, 0x00FFFFFF, 255, 0x00FEFEFE},
                        Case{0x00FFFFFF, 0x00000000, 128, 0x007F7F7F}, Case{0x00FF0000, 0x000000FF, 64, 0x00BF003F}})
    EXPECT_EQ(MixColors(c.c1, c.c2, c.ratio), c.mixed) << std::hex << c.c1 << " " << c.c2;
}

TEST(Geometry, KeepAspectSize) {
  struct Case {
    int32_t picture_width, picture_height, width, height;
    int32_t error, out_width, out_height;
  };
  // The missing side follows the picture, 240 * 640 / 480 = 320, rounded to the nearest whole
  // number with halves going up. On an error both sizes stay as they were passed in.
  const Case cases[] = {
      {640, 480, KEEPASPRAT, 240, 0, 320, 240},
      {3, 2, KEEPASPRAT, 1, 0, 2, 1},  // 1.5 becomes 2
      {3, 2, 1, KEEPASPRAT, 0, 1, 1},  // 0.67 becomes 1
      {640, 480, 800, KEEPASPRAT, 0, 800, 600},
      {7, 3, KEEPASPRAT, 2, 0, 5, 2},  // 4.67 becomes 5
      {7, 3, KEEPASPRAT, 5, 0, 12, 5},  // 11.67
      {7, 3, 10, KEEPASPRAT, 0, 10, 4},  // 4.29 becomes 4
      {640, 480, 33, 44, 0, 33, 44},  // nothing to resolve
      {640, 480, KEEPASPRAT, KEEPASPRAT, ERR_WRONGUSAGE, KEEPASPRAT, KEEPASPRAT},
      {640, 480, 0, KEEPASPRAT, ERR_BADDIMENSIONS, 0, KEEPASPRAT},
      {640, 480, KEEPASPRAT, -5, ERR_BADDIMENSIONS, KEEPASPRAT, -5},
      {0, 480, KEEPASPRAT, 10, ERR_BADDIMENSIONS, KEEPASPRAT, 10},
      {0, 0, 33, 44, 0, 33, 44},  // no picture size needed
      {640, 480, 33, 0, ERR_BADDIMENSIONS, 33, 0},  // a size below 1 with nothing to resolve
      {1, 100, KEEPASPRAT, 1, ERR_BADDIMENSIONS, KEEPASPRAT, 1},  // would follow as 0.01
      {100, 1, 49, KEEPASPRAT, ERR_BADDIMENSIONS, 49, KEEPASPRAT},  // 0.49
      {100, 1, 50, KEEPASPRAT, 0, 50, 1},  // 0.5 becomes 1
  };
  for (const Case& c : cases) {
    // The sizes are passed in and out through the same variables, so copies are used and the table
    // stays constant.
    int32_t w = c.width, h = c.height;
    EXPECT_EQ(KeepAspectSize(c.picture_width, c.picture_height, &w, &h), c.error)
        << c.picture_width << "x" << c.picture_height << " " << c.width << "x" << c.height;
    EXPECT_EQ(w, c.out_width);
    EXPECT_EQ(h, c.out_height);
  }
}

}  // namespace
}  // namespace ov
