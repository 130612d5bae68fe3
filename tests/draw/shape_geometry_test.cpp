/*
 * Checks the points computed for boxes, circles, ellipses and arcs, and the helpers for turning
 * points, shadows, clipping, corner levels and vectors. The shape tests fill a context, have its
 * vertices computed into the fixture's one point buffer and compare them up to the returned count.
 * A second computation overwrites the first, so points needed later must be copied out before it.
 * A count of -1 means the shape was refused. The tests of the remaining helpers pass plain values
 * and need no fixture state.
 */
#include "draw/shape_geometry.h"

#include <vector>

#include "draw_test_support.h"

namespace ov::test {
namespace {

class ShapeGeometry : public DrawBuffersTest {
 protected:
  ShapeContext Shape(int32_t kind, int32_t w, int32_t h) {
    ShapeContext c{};
    c.kind = kind;
    c.width = w;
    c.height = h;
    // The context points at the fixture's transform and does not copy it, so it must not outlive
    // the fixture. All fields not set here are zero, which means square corners for a box.
    c.transform = &transform;
    return c;
  }
  ShapeTransform transform;
  DoublePoint out[kVertexBufferPoints];
};

// Coordinates name pixels, so a width of 10 ends at 9. The fifth point repeats the first to close
// the outline.
TEST_F(ShapeGeometry, PlainBoxIsFivePointsFromTheOrigin) {
  ShapeContext c = Shape(SHAPE_BOX, 10, 6);
  ASSERT_EQ(ComputeShapeVertices(c, 10, 6, out), 5);
  EXPECT_EQ(out[0].x, 0);
  EXPECT_EQ(out[0].y, 0);
  EXPECT_EQ(out[2].x, 9);
  EXPECT_EQ(out[2].y, 5);
  EXPECT_EQ(out[4].x, 0);
  EXPECT_EQ(out[4].y, 0);
}

TEST_F(ShapeGeometry, OneRoundedCornerRoundsTheOthersSlightly) {
  ShapeContext c = Shape(SHAPE_BOX, 400, 300);
  // Level 100 gives half the shorter side as radius: 300 / 2 = 150.
  c.cornerLevels[0] = 100;
  const int32_t n = ComputeShapeVertices(c, 400, 300, out);
  ASSERT_GT(n, 8);
  // Corner a: radius 150 about (150, 150): the outline starts at its top.
  EXPECT_EQ(out[0].x, 150);
  EXPECT_EQ(out[0].y, 0);
  // Every corner of radius 1 keeps the box corner itself outside.
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_FALSE(out[i].x == 0 && out[i].y == 299);
    EXPECT_FALSE(out[i].x == 399 && out[i].y == 299);
  }
  // The outline must close on exactly its first point.
  EXPECT_EQ(out[n - 1].x, out[0].x);
  EXPECT_EQ(out[n - 1].y, out[0].y);
}

TEST_F(ShapeGeometry, ArcStepFollowsTheRadius) {
  const double identity[4] = {1, 0, 0, 1};
  struct Case {
    // A full turn has one point per step plus the repeated first: 5 points are steps of 90
    // degrees, 13 of 30, 21 of 18 and 73 of 5. Larger radii get finer steps.
    int32_t radius, points;
  } cases[] = {{2, 5}, {5, 13}, {12, 21}, {40, 73}};
  for (const Case& k : cases) {
    const int32_t n = GenerateArcPoints(out, 100, 100, k.radius, k.radius, 0, 360, identity, false, false, 0.5, 0.5);
    EXPECT_EQ(n, k.points) << k.radius;
  }
}

TEST_F(ShapeGeometry, FullCircleRepeatsItsFirstPointOnce) {
  // 81 pixels put the centre at 40 with radius 40, so steps are 5 degrees and index 18 is the
  // point at 90.
  ShapeContext c = Shape(SHAPE_CIRCLE, 81, 81);
  const int32_t n = ComputeShapeVertices(c, 81, 81, out);
  ASSERT_EQ(n, 73);
  EXPECT_EQ(out[0].x, 80);
  EXPECT_EQ(out[0].y, 40);
  EXPECT_EQ(out[72].x, out[0].x);
  EXPECT_EQ(out[72].y, out[0].y);
  // Angle 90 lies above the centre.
  EXPECT_EQ(out[18].x, 40);
  EXPECT_EQ(out[18].y, 0);
}

TEST_F(ShapeGeometry, ArcsKeepTheirBoundingBoxAndCentre) {
  ShapeContext c = Shape(SHAPE_ARC, 41, 41);
  c.startAngle = 0;
  c.endAngle = 90;
  c.clockwise = 1;
  int32_t n = ComputeShapeVertices(c, 41, 41, out);
  // For arcs the first two points are the corners of the bounding box, and the outline itself
  // starts at index 2.
  EXPECT_EQ(out[0].x, 0);
  EXPECT_EQ(out[0].y, 0);
  EXPECT_EQ(out[1].x, 40);
  EXPECT_EQ(out[1].y, 40);
  // The quarter clockwise on screen from +x, between (20, 40) below the
  // centre and (40, 20) right of it; then the centre and the closing point.
  EXPECT_EQ(out[2].x, 20);
  EXPECT_EQ(out[2].y, 40);
  EXPECT_EQ(out[n - 3].x, 40);
  EXPECT_EQ(out[n - 3].y, 20);
  EXPECT_EQ(out[n - 2].x, 20);
  EXPECT_EQ(out[n - 2].y, 20);
  EXPECT_EQ(out[n - 1].x, out[2].x);
  // The other way round covers the other 270 degrees.
  c.clockwise = 0;
  const int32_t m = ComputeShapeVertices(c, 41, 41, out);
  // Four points are not on the arc: two for the box, the centre and the closing one. A quarter of
  // k steps has k + 1 points and three quarters have 3k + 1, just above 3(k + 1) - 3 = 3k.
  EXPECT_GT(m - 4, 3 * (n - 4) - 3);
  // A whole turn gets no centre point.
  c.clockwise = 1;
  c.startAngle = 0;
  c.endAngle = 360;
  n = ComputeShapeVertices(c, 41, 41, out);
  // Starts at 2 to pass over the bounding box.
  for (int32_t i = 2; i < n; ++i) EXPECT_FALSE(out[i].x == 20 && out[i].y == 20);
  // Angles at the top of the 32-bit range turn as exact arithmetic has
  // them: clockwise, 2147483647 to 0 is 127 to 0 (both end at a whole
  // turn); the other way round it spans more than a turn, a whole ellipse,
  // as 0 to 360 the other way round is.
  struct Equivalent {
    uint32_t clockwise;
    int32_t start, end;
  };
  const Equivalent whole{1, 0, 360};
  for (const Equivalent e : {Equivalent{1, INT32_MAX, 0}, Equivalent{0, INT32_MAX, 0}, Equivalent{0, 0, 360}}) {
    // 2147483647 is 360 x 5965232 + 127, hence the 127.
    const Equivalent same = e.clockwise ? Equivalent{1, 127, 0} : whole;
    c.clockwise = same.clockwise;
    c.startAngle = same.start;
    c.endAngle = same.end;
    n = ComputeShapeVertices(c, 41, 41, out);
    // Copied, because the next computation writes into the same buffer.
    const std::vector<DoublePoint> expected(out, out + n);
    c.clockwise = e.clockwise;
    c.startAngle = e.start;
    c.endAngle = e.end;
    ASSERT_EQ(ComputeShapeVertices(c, 41, 41, out), n) << e.clockwise << " " << e.start;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].x, expected[static_cast<size_t>(i)].x) << e.clockwise << " " << e.start << " " << i;
      EXPECT_EQ(out[i].y, expected[static_cast<size_t>(i)].y) << e.clockwise << " " << e.start << " " << i;
    }
  }
}

TEST_F(ShapeGeometry, CentresAndRadiiOutsideTheShortRangeAreRefused) {
  const double identity[4] = {1, 0, 0, 1};
  EXPECT_EQ(GenerateArcPoints(out, 0, 0, 40000, 10, 0, 360, identity, false, false, 0.5, 0.5), -1);
  EXPECT_EQ(GenerateArcPoints(out, 40000, 0, 10, 10, 0, 360, identity, false, false, 0.5, 0.5), -1);
  // 32767 is the largest value accepted, for centre and radius alike.
  EXPECT_GT(GenerateArcPoints(out, 32767, 0, 32767, 10, 0, 360, identity, false, false, 0.5, 0.5), 0);
  // The check also holds for shapes: a width of 80001 gives a radius of 40000.
  ShapeContext c = Shape(SHAPE_ELLIPSE, 80001, 21);
  EXPECT_EQ(ComputeShapeVertices(c, 80001, 21, out), -1);
}

TEST_F(ShapeGeometry, RotationTurnsAboutTheAnchor) {
  transform = ShapeTransform{{0, 1, -1, 0}, 0.5, 0.5};
  IntPoint p[2] = {{0, 0}, {10, 0}};
  int32_t mx, my, w, h;
  TransformPoints(transform.matrix, 11, 11, p, 2, false, &mx, &my, &w, &h, 0.5, 0.5);
  // About (5, 5): (0, 0) -> (10, 0); (10, 0) -> (10, 10).
  EXPECT_EQ(p[0].x, 10);
  EXPECT_EQ(p[0].y, 0);
  EXPECT_EQ(p[1].x, 10);
  EXPECT_EQ(p[1].y, 10);
  // Sizes count both end pixels: x stays at 10, which is 1 wide, and y runs from 0 to 10, which is
  // 11 high.
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 11);
}

TEST(ShapeGeometryPure, ShadowSidesAndGrowth) {
  int32_t l, t, r, b;
  // Direction 3 casts the shadow to the right and down, 7 to the left and up, and the unknown 9
  // leaves all sides at zero.
  GetShadowSides(4, 3, &l, &t, &r, &b);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(b, 4);
  GetShadowSides(4, 7, &l, &t, &r, &b);
  EXPECT_EQ(l, 4);
  EXPECT_EQ(t, 4);
  GetShadowSides(4, 9, &l, &t, &r, &b);
  EXPECT_EQ(l + t + r + b, 0);
  int32_t w = 10, h = 10;
  // Sizes grow in place, so the height of 14 from this call is still there after the next, which
  // widens the box alone.
  AddShadowSize(0, 4, &w, &h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 14);
  AddShadowSize(2, 4, &w, &h);
  EXPECT_EQ(w, 14);
  EXPECT_EQ(h, 14);
}

TEST(ShapeGeometryPure, SegmentClipping) {
  int32_t x0 = -10, y0 = 0, x1 = 10, y1 = 20;
  // The segment rises one in y for each step in x, so cutting at x = 0 and x = 5 gives y = 10 and
  // y = 15.
  ASSERT_EQ(ClipSegmentToXRange(&x0, &y0, &x1, &y1, 0, 5), 1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 10);
  EXPECT_EQ(x1, 5);
  EXPECT_EQ(y1, 15);
  x0 = -10;
  x1 = -1;
  // Both ends lie left of the range, so nothing remains and the result is 0.
  EXPECT_EQ(ClipSegmentToXRange(&x0, &y0, &x1, &y1, 0, 5), 0);
}

TEST(ShapeGeometryPure, CornerLevelsAndVectors) {
  int32_t levels[4] = {150, -5, 50, 100};
  ClampCornerLevels(levels);
  EXPECT_EQ(levels[0], 100);
  EXPECT_EQ(levels[1], 0);
  DoublePoint v{3, 4};
  NormaliseVector(&v);
  // The length of (3, 4) is 5, and 3 / 5 is 0.6.
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  DoublePoint z{0, 0};
  // A vector of length zero stays as it is; dividing by its length would give NaN.
  NormaliseVector(&z);
  EXPECT_EQ(z.x, 0);
}

}  // namespace
}  // namespace ov::test
