/*
 * Turns a shape's box, matrix and anchor into outline points in caller memory, and supplies the
 * integer point arithmetic used around that outline. Circles, ellipses, arcs and rounded corners
 * go through one arc generator, which applies the matrix itself, while plain boxes and polygons
 * come out untransformed. Curves are first turned about their own centre and then shifted by a
 * whole-pixel offset that accounts for the anchor. No state is kept between calls, and a result of
 * -1 means that a coordinate was too large for the arc generator.
 */
#include "draw/shape_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ov {

namespace {

// Converts toward zero and saturates at the int32 limits, because casting an out-of-range double
// to an integer is undefined.
int32_t Trunc(double v) {
  if (std::isnan(v)) return 0;  // a NaN matrix entry places like the line code does, not undefined
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

bool InShortRange(int64_t v) { return v >= -32768 && v <= kMaxShapeCoordinate; }

// The step in degrees between arc points, finer for larger radii. Each of these steps divides 90,
// so quarter arcs and whole turns land exactly on their end angles.
int32_t ArcStep(int32_t a, int32_t b) {
  const int32_t r = std::max(a, b);
  if (r < 3) return 90;
  if (r < 10) return 30;
  if (r < 15) return 18;
  return 5;
}

// A fixed-point coordinate rounded to the nearest unit (ties to even), then
// shifted down by 16 (floor).
double FixedToPixel(double fixed) { return std::floor(std::nearbyint(fixed) / 65536.0); }

// Positive "div" as the geometry uses it (operands are non-negative here).
int64_t Div(int64_t a, int64_t b) { return a / b; }

}  // namespace

// The offset from the pivot is truncated before the pivot is added back, so results shrink toward
// the pivot rather than toward coordinate 0. With width 11 and fraction 0.5 the pivot is 5;
// scaling by 1.5 takes x = 8 to 5 + 4 = 9 and x = 2 to 5 - 4 = 1.
void TransformPointAbout(int32_t x, int32_t y, int32_t width, int32_t height, const double m[4], double fractionX,
                         double fractionY, int32_t* outX, int32_t* outY) {
  if (IsIdentityMatrix(m)) {
    *outX = x;
    *outY = y;
    return;
  }
  const int32_t px = Trunc(width * fractionX), py = Trunc(height * fractionY);
  const double dx = static_cast<double>(x) - px, dy = static_cast<double>(y) - py;
  *outX = ClampToInt32(int64_t{Trunc(m[0] * dx + m[2] * dy)} + px);
  *outY = ClampToInt32(int64_t{Trunc(m[1] * dx + m[3] * dy)} + py);
}

int32_t GenerateArcPoints(DoublePoint* out, int32_t cx, int32_t cy, int32_t a, int32_t b, int32_t startAngle,
                          int32_t endAngle, const double m[4], bool centreFlag, bool boundingBox, double anchorX,
                          double anchorY) {
  if (!InShortRange(cx) || !InShortRange(cy) || a < 0 || b < 0 || a > kMaxShapeCoordinate ||
      b > kMaxShapeCoordinate)
    return -1;
  const int32_t step = ArcStep(a, b);
  const double fx = cx * 65536.0, fy = cy * 65536.0, fa = a * 65536.0, fb = b * 65536.0;

  int32_t ax, ay, mx, my;
  // The points below are turned about the centre, so the anchor's effect is measured once, as the
  // distance between where the centre lands about the anchor and about the middle. For centre 10,
  // radius 10, a scale of 2 and anchor 0, these are 20 and 10: the points -10..30 shift by 10 to
  // 0..40.
  TransformPointAbout(cx, cy, 2 * a + 1, 2 * b + 1, m, anchorX, anchorY, &ax, &ay);
  TransformPointAbout(cx, cy, 2 * a + 1, 2 * b + 1, m, 0.5, 0.5, &mx, &my);
  const double dX = static_cast<double>(ax) - mx, dY = static_cast<double>(ay) - my;

  // In 64 bits: angles anywhere in the 32-bit range turn without wrapping.
  int64_t start = startAngle, end = endAngle;
  // The order of the angles carries no direction here; a caller that means the long way round must
  // have unrolled the angles beforehand.
  if (start > end) std::swap(start, end);
  if (start < 0) {
    const int64_t shift = 360 * (1 + Div(-start - 1, 360));
    start += shift;
    end += shift;
  }
  // This can make start negative again: 270..450 becomes -90..90. Once the span is held to 360,
  // start stays above -360, so the single turn added in pointAt is enough for the degree tables.
  if (end > 360) {
    const int64_t shift = 360 * (1 + Div(end - 361, 360));
    start -= shift;
    end -= shift;
  }
  if (end - start > 360) {
    start = 0;
    end = 360;
  }

  // The sine terms are subtracted because y grows downward: angle 90 is the top of the circle and
  // angles run anticlockwise on screen.
  const auto pointAt = [&](int64_t angle) {
    if (angle < 0) angle += 360;
    const double c = DegreeCos(angle), s = DegreeSin(angle);
    return DoublePoint{FixedToPixel(fx + m[0] * fa * c - m[2] * fb * s),
                       FixedToPixel(fy + m[1] * fa * c - m[3] * fb * s)};
  };

  int32_t n = 0;
  // The box covers the whole ellipse, whatever the arc's angles, and takes the first two entries,
  // so the outline then starts at index 2.
  if (boundingBox) {
    DoublePoint lo{HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL};
    for (int32_t i = 0; i < 360 + step; i += step) {
      const DoublePoint p = pointAt(std::min(i, 360));
      lo.x = std::min(lo.x, p.x);
      lo.y = std::min(lo.y, p.y);
      hi.x = std::max(hi.x, p.x);
      hi.y = std::max(hi.y, p.y);
    }
    out[n++] = lo;
    out[n++] = hi;
  }
  const int32_t first = n;
  // Running past the end and capping the angle makes the end a point even when the step misses it:
  // 0..12 by 5 gives 0, 5, 10, 12. Neighbours that round to the same pixel are dropped, but never
  // compared with the box entries.
  for (int64_t i = start; i < end + step; i += step) {
    const DoublePoint p = pointAt(std::min(i, end));
    if (n > first && out[n - 1].x == p.x && out[n - 1].y == p.y) continue;
    out[n++] = p;
  }
  // A partial arc gets its centre as last point, which makes it a pie slice once the ring is
  // closed.
  if (centreFlag && end - start < 360) out[n++] = DoublePoint{static_cast<double>(cx), static_cast<double>(cy)};
  // A curve that collapses to one pixel still yields two entries.
  while (n < 2) {
    out[n] = n > 0 ? out[n - 1] : DoublePoint{static_cast<double>(cx), static_cast<double>(cy)};
    ++n;
  }
  for (int32_t i = 0; i < n; ++i) {
    out[i].x += dX;
    out[i].y += dY;
  }
  return n;
}

namespace {

// May write one entry beyond n, so the buffer needs room for it. Entries before firstIndex are not
// part of the ring.
int32_t CloseRing(DoublePoint* out, int32_t n, int32_t firstIndex) {
  if (n > firstIndex && (out[n - 1].x != out[firstIndex].x || out[n - 1].y != out[firstIndex].y))
    out[n++] = out[firstIndex];
  return n;
}

int32_t RoundedBoxVertices(const ShapeContext& ctx, int32_t w, int32_t h, DoublePoint* out) {
  const double* m = ctx.transform->matrix;
  const double r0 = std::min(w, h) / 2;
  struct Corner {
    int32_t cx, cy, start, end, px, py;
  };
  int32_t radius[4];
  for (int k = 0; k < 4; ++k) {
    const int32_t level = std::min(ctx.cornerLevels[k], 100);
    // Level 0 still rounds large boxes slightly: a shorter side of 300 gives r0 = 150 and radius
    // 1, while below 200 the corner stays sharp.
    radius[k] = level > 0 ? Trunc(r0 * level / 100) : Trunc(r0 * 0.01);
  }
  // The corners follow the arc generator's anticlockwise direction, so each arc ends on the side
  // where the next begins. Another order would make the outline cross itself.
  const Corner corners[4] = {
      {radius[0], radius[0], 90, 180, 0, 0},
      {radius[1], h - 1 - radius[1], 180, 270, 0, h - 1},
      {w - 1 - radius[2], h - 1 - radius[2], 270, 360, w - 1, h - 1},
      {w - 1 - radius[3], radius[3], 0, 90, w - 1, 0},
  };
  int32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const Corner& c = corners[k];
    if (radius[k] == 0) {
      int32_t x, y;
      TransformPointAbout(c.px, c.py, w, h, m, 0.5, 0.5, &x, &y);
      out[n++] = DoublePoint{static_cast<double>(x), static_cast<double>(y)};
      continue;
    }
    int32_t x, y;
    TransformPointAbout(c.cx, c.cy, w, h, m, 0.5, 0.5, &x, &y);
    // With fractions of 0.5 the generator adds no anchor shift of its own; the finished outline is
    // shifted once, below.
    const int32_t got = GenerateArcPoints(out + n, x, y, radius[k], radius[k], c.start, c.end, m, false, false, 0.5, 0.5);
    if (got < 0) return -1;
    n += got;
  }
  n = CloseRing(out, n, 0);
  int32_t ax, ay, mx, my;
  TransformPointAbout(w / 2, h / 2, w, h, m, ctx.transform->anchorX, ctx.transform->anchorY, &ax, &ay);
  TransformPointAbout(w / 2, h / 2, w, h, m, 0.5, 0.5, &mx, &my);
  for (int32_t i = 0; i < n; ++i) {
    out[i].x += ax - mx;
    out[i].y += ay - my;
  }
  return n;
}

}  // namespace

int32_t ComputeShapeVertices(const ShapeContext& ctx, int32_t w, int32_t h, DoublePoint* out) {
  const ShapeTransform& t = *ctx.transform;
  switch (ctx.kind) {
    case SHAPE_BOX: {
      const int32_t* l = ctx.cornerLevels;
      if (l[0] == 0 && l[1] == 0 && l[2] == 0 && l[3] == 0) {
        const double x1 = w - 1, y1 = h - 1;
        out[0] = {0, 0};
        out[1] = {x1, 0};
        out[2] = {x1, y1};
        out[3] = {0, y1};
        out[4] = {0, 0};
        return 5;
      }
      // Corners whose radius comes to 0 bypass the arc generator and its range check, so the size
      // is tested here.
      if (w > kMaxShapeCoordinate || h > kMaxShapeCoordinate) return -1;
      return RoundedBoxVertices(ctx, w, h, out);
    }
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE: {
      const int32_t n = GenerateArcPoints(out, w / 2, h / 2, w / 2, h / 2, 0, 360, t.matrix, true, false, t.anchorX,
                                          t.anchorY);
      return n < 0 ? n : CloseRing(out, n, 0);
    }
    case SHAPE_POLYGON:
      for (int32_t i = 0; i < ctx.polygonCount; ++i) out[i] = ctx.polygonPoints[i];
      return ctx.polygonCount;
    // Unrolls the angles so that they run in the requested direction. Clockwise 350 to 10 becomes
    // 350 to 370; negated and brought into range by the generator, that is -10..10, the short arc
    // across the right-hand side.
    case SHAPE_ARC: {
      int64_t start = ctx.startAngle, end = ctx.endAngle;
      const bool apart = start != end;
      if (ctx.clockwise) {
        if (start > end) end += 360 * (1 + Div(start - 1 - end, 360));
      } else if (start < end) {
        start += 360 * (1 + Div(end - 1 - start, 360));
      }
      // Angles whole turns apart (0 and 360 the other way round) make a
      // whole turn, not an empty arc.
      if (apart && start == end) end = start + 360;
      // Only the angles' place within a turn and a span of up to a turn
      // count: bring both near 0 so that they fit 32 bits.
      const int64_t base = start - ((start % 360) + 360) % 360;
      start -= base;
      // A span above one turn is kept as 361, which the generator still recognises as more than a
      // turn and draws as 0..360.
      end = start + std::clamp<int64_t>(end - base - start, -361, 361);
      const int32_t n = GenerateArcPoints(out, w / 2, h / 2, w / 2, h / 2, static_cast<int32_t>(-start),
                                          static_cast<int32_t>(-end), t.matrix, true, true, t.anchorX, t.anchorY);
      // The ring closes on index 2, after the two bounding-box entries, which the returned count
      // includes.
      return n < 0 ? n : CloseRing(out, n, 2);
    }
    default: return 0;
  }
}

// Changes the points in place. The minimum is reported as it was before normalising, so the caller
// can still place the shape. Sizes count both end pixels: x from 0 to 9 is width 10, and an empty
// list reports 1 x 1 at 0, 0.
void TransformPoints(const double m[4], int32_t width, int32_t height, IntPoint* points, int32_t count, bool normalise,
                     int32_t* outMinX, int32_t* outMinY, int32_t* outWidth, int32_t* outHeight, double anchorX,
                     double anchorY) {
  const int32_t px = Trunc(width * anchorX), py = Trunc(height * anchorY);
  // From the extremes, so that points beyond any fixed start keep their box.
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (int32_t i = 0; i < count; ++i) {
    const double dx = static_cast<double>(points[i].x) - px, dy = static_cast<double>(points[i].y) - py;
    points[i].x = ClampToInt32(int64_t{Trunc(m[0] * dx + m[2] * dy)} + px);
    points[i].y = ClampToInt32(int64_t{Trunc(m[1] * dx + m[3] * dy)} + py);
    minX = std::min(minX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxX = std::max(maxX, points[i].x);
    maxY = std::max(maxY, points[i].y);
  }
  if (count == 0) minX = minY = maxX = maxY = 0;
  if (normalise && count > 0) {
    for (int32_t i = 0; i < count; ++i) {
      points[i].x = ClampToInt32(int64_t{points[i].x} - minX);
      points[i].y = ClampToInt32(int64_t{points[i].y} - minY);
    }
  }
  if (outMinX) *outMinX = minX;
  if (outMinY) *outMinY = minY;
  if (outWidth) *outWidth = ClampToInt32(int64_t{maxX} + 1 - minX);
  if (outHeight) *outHeight = ClampToInt32(int64_t{maxY} + 1 - minY);
}

void NormalisePoints(IntPoint* points, int32_t count, int32_t* outMinX, int32_t* outMinY, int32_t* outWidth,
                     int32_t* outHeight) {
  static constexpr double kIdentity[4] = {1, 0, 0, 1};
  TransformPoints(kIdentity, 0, 0, points, count, true, outMinX, outMinY, outWidth, outHeight, 0, 0);
}

// Directions run clockwise from 0 at the top in eighths of a turn, so odd ones touch two sides:
// direction 1 with size 3 gives top 3 and right 3. Values above 7 give no shadow.
void GetShadowSides(int32_t size, uint32_t d, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  int32_t l = 0, t = 0, r = 0, b = 0;
  if (size != 0 && d <= 7) {
    if (d == 0 || d == 1 || d == 7) t = size;
    if (d == 3 || d == 4 || d == 5) b = size;
    if (d == 1 || d == 2 || d == 3) r = size;
    if (d == 5 || d == 6 || d == 7) l = size;
  }
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = r;
  if (bottom) *bottom = b;
}

// Grows the size by the same sides that GetShadowSides reports: 2 and 6 are purely horizontal, 0
// and 4 purely vertical.
void AddShadowSize(uint32_t d, int32_t size, int32_t* width, int32_t* height) {
  if (d > 7) return;
  if (d != 2 && d != 6) *height = ClampToInt32(int64_t{*height} + size);
  if (d != 0 && d != 4) *width = ClampToInt32(int64_t{*width} + size);
}

void ClampCornerLevels(int32_t levels[4]) {
  for (int k = 0; k < 4; ++k) levels[k] = std::clamp(levels[k], 0, 100);
}

int32_t ClipSegmentToXRange(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1, int32_t minX, int32_t maxX) {
  if ((*x0 < minX && *x1 < minX) || (*x0 > maxX && *x1 > maxX)) return 0;
  // Taken from the original ends, before either is moved. For (0,0)-(10,20) clipped to 2..8 the
  // slope is 2, giving (2,4)-(8,16). A vertical segment that gets this far is already in range, so
  // its 0 goes unused.
  const double slope =
      *x1 != *x0 ? (static_cast<double>(*y1) - *y0) / (static_cast<double>(*x1) - *x0) : 0.0;
  const auto clip = [&](int32_t* x, int32_t* y) {
    if (*x < minX) {
      *y = Trunc(*y - (static_cast<double>(*x) - minX) * slope);
      *x = minX;
    } else if (*x > maxX) {
      *y = Trunc(*y + (static_cast<double>(maxX) - *x) * slope);
      *x = maxX;
    }
  };
  clip(x0, y0);
  clip(x1, y1);
  return 1;
}

void NormaliseVector(DoublePoint* v) {
  const double len = std::sqrt(v->x * v->x + v->y * v->y);
  // A zero vector has no direction and stays zero instead of turning into NaN.
  if (len == 0) return;
  v->x /= len;
  v->y /= len;
}

void RoundPoints(const DoublePoint* in, int32_t count, IntPoint* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[i].x = Trunc(std::nearbyint(in[i].x));
    out[i].y = Trunc(std::nearbyint(in[i].y));
  }
}

}  // namespace ov
