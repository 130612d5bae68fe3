/*
 * Works out the geometry of a shape before drawing: it reduces the style to context fields, builds
 * integer outlines for body and edge, transforms them, and derives the bitmap size and the
 * positions of the parts. BuildShapeOutline takes these steps in a fixed order, because the
 * outlines need the summarised edge size and the body's place depends on the edge's box. The
 * outlines it hands out lie in shared storage, so they must be used before another shape is built.
 */
#include "draw/shape_outline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "draw/shape_geometry.h"
#include "draw/shape_pieces.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {

// A single nonzero corner level is enough to fail this test, and the box is then treated like the
// shapes whose vertices come out already transformed.
bool IsPlainBox(const ShapeContext& c) {
  return c.kind == SHAPE_BOX && c.cornerLevels[0] == 0 && c.cornerLevels[1] == 0 && c.cornerLevels[2] == 0 &&
         c.cornerLevels[3] == 0;
}

// Shapes transformed as integer points (the others are transformed while
// their vertices are made).
bool TransformsAsPoints(const ShapeContext& c) { return IsPlainBox(c) || c.kind == SHAPE_POLYGON; }

// Edge outlines of polygons can grow past the shared buffer when corners
// are bevelled.
std::vector<IntPoint>& EdgeOverflow() {
  // Static, so the edge pointer handed out in ShapeOutlines outlives the call; the next polygon
  // with an edge resizes and overwrites it.
  static std::vector<IntPoint> points;
  return points;
}

// The middle of the points' box. Shapes made already turned and scaled
// are symmetric about it, whatever the matrix.
DoublePoint BoxMiddle(const DoublePoint* points, int32_t count) {
  // Starting from infinities lets the first point set all four limits. Without points they would
  // remain, so the result is then (0, 0).
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (int32_t i = 0; i < count; ++i) {
    minX = std::min(minX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxX = std::max(maxX, points[i].x);
    maxY = std::max(maxY, points[i].y);
  }
  return count > 0 ? DoublePoint{(minX + maxX) / 2, (minY + maxY) / 2} : DoublePoint{0, 0};
}

}  // namespace

int32_t MitredOffsetPolygon(const DoublePoint* polygon, int32_t count, int32_t e, IntPoint* out, int32_t capacity,
                            int32_t* offsetX, int32_t* offsetY, int32_t* boxWidth, int32_t* boxHeight) {
  std::vector<DoublePoint> ring(polygon, polygon + count);
  // Orientation over the ring without its closing vertex.
  double sum = 0;
  // The last point repeats the first and would only add a zero term.
  const int32_t open = count > 1 ? count - 1 : count;
  for (int32_t i = 0; i < open; ++i) {
    const DoublePoint& p = ring[static_cast<size_t>(i)];
    const DoublePoint& q = ring[static_cast<size_t>((i + 1) % open)];
    // Sums to twice the signed area. The square (0,0), (10,0), (10,10), (0,10) gives 200, so its
    // orientation is 1; a sum of zero counts as -1.
    sum += p.x * q.y - q.x * p.y;
  }
  const int32_t orientation = sum > 0.0 ? 1 : -1;

  while (ring.size() > 1 && ring.back().x == ring.front().x && ring.back().y == ring.front().y) ring.pop_back();
  // Repeated neighbours are dropped because an edge of zero length has no direction to offset
  // along.
  std::vector<DoublePoint> v;
  for (const DoublePoint& p : ring)
    if (v.empty() || p.x != v.back().x || p.y != v.back().y) v.push_back(p);
  // Keep only the ends of horizontal and vertical runs.
  for (bool changed = true; changed && v.size() > 2;) {
    changed = false;
    for (size_t i = 0; i < v.size() && v.size() > 2; ++i) {
      const DoublePoint& a = v[(i + v.size() - 1) % v.size()];
      const DoublePoint& p = v[i];
      const DoublePoint& b = v[(i + 1) % v.size()];
      // Only axis-parallel runs are thinned: (5,0) goes from between (0,0) and (10,0). A straight
      // vertex on a slanted side stays and later forces the fallback.
      if ((a.y == p.y && p.y == b.y) || (a.x == p.x && p.x == b.x)) {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        // The erase moved the elements that a, p and b refer to, so the scan starts afresh.
        break;
      }
    }
  }

  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int32_t i = 0; i < count; ++i) {
    minX = std::min(minX, std::nearbyint(polygon[i].x));
    minY = std::min(minY, std::nearbyint(polygon[i].y));
    maxX = std::max(maxX, std::nearbyint(polygon[i].x));
    maxY = std::max(maxY, std::nearbyint(polygon[i].y));
  }
  std::vector<DoublePoint> moved;
  bool fallback = v.size() < 3;
  // The largest distance between two vertices. It appears in both k and f and cancels out, so it
  // does not affect the miter's length.
  double D = 0;
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = i + 1; j < v.size(); ++j) D = std::max(D, std::hypot(v[i].x - v[j].x, v[i].y - v[j].y));
  if (D == 0) fallback = true;
  for (size_t i = 0; !fallback && i < v.size(); ++i) {
    const DoublePoint& p = v[i];
    const DoublePoint& prev = v[(i + v.size() - 1) % v.size()];
    const DoublePoint& next = v[(i + 1) % v.size()];
    // Unit vectors along both sides, each pointing toward the vertex, so their sum lies on the
    // corner's bisector.
    DoublePoint a{p.x - prev.x, p.y - prev.y}, b{p.x - next.x, p.y - next.y};
    NormaliseVector(&a);
    NormaliseVector(&b);
    const double c = a.x * b.y - a.y * b.x;
    // c is the sine of the angle between the sides. Near zero the sides are parallel and the miter
    // would run off to infinity; one such vertex discards the points already moved.
    if (std::fabs(c) < 0.001) {
      fallback = true;
      break;
    }
    const double dot = a.x * b.x + a.y * b.y;
    double k = (e / D) * std::sqrt(std::max(0.0, 1 - dot * dot));
    // With e = 0 this avoids dividing zero by zero; f is then 0 and the vertex stays put.
    if (k == 0) k = 0.0001;
    // At a convex corner a + b already points outward; at a reflex one it points into the polygon
    // and is reversed.
    const double sigma = ((orientation == -1 && c > 0) || (orientation == 1 && c < 0)) ? 1.0 : -1.0;
    // Amounts to e divided by the sine, with sigma's sign. For e = 5 at corner (0,0) of the square
    // above, a = (0,-1) and b = (-1,0), so f = 5 and the miter is (-5,-5).
    const double f = e * e / D * sigma / k;
    const DoublePoint miter{p.x + f * (a.x + b.x), p.y + f * (a.y + b.y)};
    const double length = std::hypot(miter.x - p.x, miter.y - p.y);
    // A miter is e / sin(half the corner angle) long, so a limit of 4 bevels corners narrower than
    // about 29 degrees.
    if (length <= kEdgeMiterLimit * e) {
      moved.push_back(miter);
      continue;
    }
    // Bevel: the two edges' offsets at the vertex, on the miter's side.
    const DoublePoint m{(miter.x - p.x) / length, (miter.y - p.y) / length};
    const auto outward = [&](DoublePoint d) {
      DoublePoint n{-d.y, d.x};
      if (n.x * m.x + n.y * m.y < 0) n = DoublePoint{-n.x, -n.y};
      return n;
    };
    const DoublePoint nIn = outward(a), nOut = outward(DoublePoint{-b.x, -b.y});
    // The arriving side's point goes first, which keeps the ring in order.
    moved.push_back(DoublePoint{p.x + e * nIn.x, p.y + e * nIn.y});
    moved.push_back(DoublePoint{p.x + e * nOut.x, p.y + e * nOut.y});
  }
  if (fallback) {
    // A rectangle e larger on each side than the polygon's rounded box, taken to start at (0, 0):
    // 20 x 10 with e = 3 runs from (-3,-3) to (23,13).
    const double w = maxX - minX, h = maxY - minY;
    moved = {{-static_cast<double>(e), -static_cast<double>(e)},
             {w + e, -static_cast<double>(e)},
             {w + e, h + e},
             {-static_cast<double>(e), h + e}};
  }
  moved.push_back(moved.front());
  // A ring longer than the capacity is cut short and then lacks its closing point.
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(moved.size()), capacity);
  RoundPoints(moved.data(), n, out);
  int32_t ox = 0, oy = 0;
  NormalisePoints(out, n, &ox, &oy, boxWidth, boxHeight);
  *offsetX = std::abs(ox);
  *offsetY = std::abs(oy);
  return n;
}

void SummariseShapeStyle(ShapeContext* ctx) {
  const FormStyle& s = *ctx->style;
  const bool filled = s.fillStyle != FILLNONE;
  ctx->fillStyle = s.fillStyle;
  // Without a fill the edge flag has no effect, and the same holds for the shadow flag below.
  const bool edgeFlag = (s.flags & FORMSTYLE_EDGE) && filled;
  ctx->edgeSize = edgeFlag ? s.edgeSize : 0;
  ctx->edgeOn = edgeFlag && s.edgeSize > 0;
  // The colour splits in two: 0x80FF0000 gives transparency 128 and colour 0xFF0000.
  ctx->edgeTransparency = ctx->edgeOn ? s.edgeColour >> 24 : 0;
  ctx->edgeColour = s.edgeColour & 0xFFFFFF;
  const bool shadowFlag = (s.flags & FORMSTYLE_SHADOW) && filled;
  // Zero without a shadow, so the later shadow size calls need no test of shadowOn.
  ctx->shadowSize = shadowFlag ? s.shadowSize : 0;
  ctx->shadowOn = shadowFlag && s.shadowSize > 0;
  ctx->shadowTransparency = ctx->shadowOn ? s.shadowColour >> 24 : 0;
  ctx->shadowColour = s.shadowColour & 0xFFFFFF;
  ctx->shadowDirection = s.shadowDirection;
  ctx->antiAlias = (s.flags & FORMSTYLE_ANTIALIAS) ? 1 : 0;
}

int32_t BuildShapeOutline(ShapeContext* ctx, ShapeOutlines* out) {
  const DrawBuffers& buf = GetDrawBuffers();
  const FormStyle& s = *ctx->style;
  const bool filled = s.fillStyle != FILLNONE;
  const double* m = ctx->transform->matrix;
  const bool identity = IsIdentityMatrix(m);
  const double ax = ctx->transform->anchorX, ay = ctx->transform->anchorY;

  SummariseShapeStyle(ctx);

  const int32_t w = ctx->width, h = ctx->height, e = ctx->edgeOn ? ctx->edgeSize : 0;
  int32_t edgeOffX = 0, edgeOffY = 0, edgeW = 0, edgeH = 0, edgeCount = 0, bodyCount = 0;
  IntPoint* edge = nullptr;
  bool bodyMade = false;
  DoublePoint edgeMiddle{0, 0}, bodyMiddle{0, 0};
  if (ctx->edgeOn) {
    if (ctx->kind == SHAPE_POLYGON) {
      std::vector<IntPoint>& overflow = EdgeOverflow();
      // Each vertex can become two when bevelled, and the closing point or the five-point fallback
      // needs a few more.
      overflow.resize(static_cast<size_t>(2 * ctx->polygonCount + 8));
      edgeCount = MitredOffsetPolygon(ctx->polygonPoints, ctx->polygonCount, e, overflow.data(),
                                      static_cast<int32_t>(overflow.size()), &edgeOffX, &edgeOffY, &edgeW, &edgeH);
      edge = overflow.data();
      RoundPoints(ctx->polygonPoints, ctx->polygonCount, buf.body);
      bodyCount = ctx->polygonCount;
      bodyMade = true;
    } else {
      // The edge is the same shape computed for a larger box: width 100 with edge 5 gives 110.
      edgeW = ClampToInt32(int64_t{w} + 2 * e);
      edgeH = ClampToInt32(int64_t{h} + 2 * e);
      edgeCount = ComputeShapeVertices(*ctx, edgeW, edgeH, buf.vertices);
      if (edgeCount < 0) return ERR_WRONGUSAGE;
      // Taken before rounding, and before the body's vertices overwrite the same buffer.
      edgeMiddle = BoxMiddle(buf.vertices, edgeCount);
      RoundPoints(buf.vertices, edgeCount, buf.edge);
      edge = buf.edge;
      edgeOffX = edgeOffY = e;
    }
  }
  int32_t edgeOriginX = 0, edgeOriginY = 0;
  // The transform below overwrites edgeW and edgeH, but the body's copy must later turn within the
  // same original box.
  const int32_t unrotatedEdgeW = edgeW, unrotatedEdgeH = edgeH;
  if (edge && !identity) {
    if (TransformsAsPoints(*ctx)) TransformPoints(m, edgeW, edgeH, edge, edgeCount, true, &edgeOriginX, &edgeOriginY,
                                                  &edgeW, &edgeH, ax, ay);
    else NormalisePoints(edge, edgeCount, &edgeOriginX, &edgeOriginY, &edgeW, &edgeH);
  }

  int32_t left, top, right, bottom;
  GetShadowSides(ctx->shadowSize, ctx->shadowDirection, &left, &top, &right, &bottom);

  if (!bodyMade) {
    bodyCount = ComputeShapeVertices(*ctx, w, h, buf.vertices);
    if (bodyCount < 0) return ERR_WRONGUSAGE;
    bodyMiddle = BoxMiddle(buf.vertices, bodyCount);
    RoundPoints(buf.vertices, bodyCount, buf.body);
  }
  int32_t bodyW = w, bodyH = h, originX = 0, originY = 0;
  // Without a transform the body is inset by the shadow's side plus the edge: 4 and 5 give 9.
  int32_t bodyOffX = left + edgeOffX, bodyOffY = top + edgeOffY;
  if (!identity) {
    // The body is copied into the edge's coordinates first, because the next step transforms
    // buf.body in place.
    if (edge && TransformsAsPoints(*ctx)) {
      for (int32_t i = 0; i < bodyCount; ++i)
        buf.bodyCopy[i] = IntPoint{ClampToInt32(int64_t{buf.body[i].x} + edgeOffX),
                                   ClampToInt32(int64_t{buf.body[i].y} + edgeOffY)};
    }
    if (TransformsAsPoints(*ctx)) TransformPoints(m, w, h, buf.body, bodyCount, true, &originX, &originY, &bodyW,
                                                  &bodyH, ax, ay);
    else NormalisePoints(buf.body, bodyCount, &originX, &originY, &bodyW, &bodyH);
    bodyOffX = left;
    bodyOffY = top;
    if (edge) {
      int32_t mbx, mby;
      if (TransformsAsPoints(*ctx)) {
        // The copy turns about the same pivot as the edge.
        TransformPoints(m, unrotatedEdgeW, unrotatedEdgeH, buf.bodyCopy, bodyCount, true, &mbx, &mby, nullptr, nullptr, ax, ay);
      } else {
        // The body was made turned and scaled about its own middle: it
        // lies with its middle on the edge's.
        mbx = ClampToInt32(originX + std::llround(edgeMiddle.x - bodyMiddle.x));
        mby = ClampToInt32(originY + std::llround(edgeMiddle.y - bodyMiddle.y));
      }
      // The difference of the two transformed origins is the body's place inside the edge's box:
      // 12 against 5, with a shadow side of 4, gives 11.
      bodyOffX = ClampToInt32(int64_t{left} + mbx - edgeOriginX);
      bodyOffY = ClampToInt32(int64_t{top} + mby - edgeOriginY);
    }
  }
  // Only the size is replaced by the measured one; the offsets still come from the vertices.
  if (!ctx->polygonRasteriser && !IsPlainBox(*ctx)) MeasureShapeCoverage(*ctx, filled, 0, &bodyW, &bodyH);

  ctx->bodyWidth = bodyW;
  ctx->bodyHeight = bodyH;
  ctx->bodyOffsetX = bodyOffX;
  ctx->bodyOffsetY = bodyOffY;
  // Moves the bitmap back by the inset so that the body lands on the requested point: x = 50 with
  // an inset of 9 and no transform gives 41.
  ctx->drawX = ClampToInt32(int64_t{ctx->x} + originX - bodyOffX);
  ctx->drawY = ClampToInt32(int64_t{ctx->y} + originY - bodyOffY);
  // The larger of body and edge counts, since a measured body may exceed the edge's box; the
  // shadow's room is added after that.
  int32_t bw = std::max(bodyW, edge ? edgeW : 0), bh = std::max(bodyH, edge ? edgeH : 0);
  AddShadowSize(ctx->shadowDirection, ctx->shadowSize, &bw, &bh);
  ctx->bitmapWidth = bw;
  ctx->bitmapHeight = bh;

  // A caller that needs only the context's placement fields may pass null.
  if (out) {
    out->edgeBoxWidth = edge ? edgeW : 0;
    out->edgeBoxHeight = edge ? edgeH : 0;
    out->body = buf.body;
    out->bodyCount = bodyCount;
    out->edge = edge;
    out->edgeCount = edgeCount;
  }
  return 0;
}

}  // namespace ov
