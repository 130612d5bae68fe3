// Box, Circle, Ellipse, Arc and Polygon: their arguments, options and draw
// tags, drawn by the rasteriser or, with ForcePathUse, as paths.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "draw/draw_commands.h"
#include "draw/form_style.h"
#include "draw/path_draw.h"
#include "draw/shape_draw.h"
#include "draw/shape_tags.h"
#include "draw/vector_engine.h"
#include "core/arg_helpers.h"
#include "core/errors.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The box of an ellipse of this radius, without overflowing.
int32_t Diameter(int32_t radius) {
  // Counts the centre pixel plus the radius on both sides: 10 gives 21, and a radius below 1 gives
  // 1. The sum is made in 64 bits, so a radius of 1 << 30 ends at INT32_MAX instead of wrapping.
  if (radius < 1) return 1;
  return static_cast<int32_t>(std::min<int64_t>(2 * int64_t{radius} + 1, INT32_MAX));
}

// The result points into tags, so tags must outlive it. That is why the callers keep them as a
// local for the whole command.
ShapeDrawArgs DrawArgs(int32_t x, int32_t y, uint32_t colour, ShapeTags& tags) {
  return ShapeDrawArgs{GetFormStyle(), x, y, colour, &tags.transform, &tags.style};
}

}  // namespace

int32_t BoxCommand(VMState* L) {
  CheckArgs(L, 4, 7, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2), w = IntegerArg(L, 3), h = IntegerArg(L, 4);
  const uint32_t colour = OptionalColourArg(L, 5, 0);
  ShapeTags tags;
  // The tags are read ahead of the choice between rasteriser and path, so a bad option gives the
  // same error on both routes.
  if (int32_t e = ReadShapeDrawTags(L, 6, w, h, true, 0, &tags)) return e;
  int32_t levels[4] = {0, 0, 0, 0};
  if (IsLastTableArg(L, 6)) {
    int32_t all = 0;
    if (GetTableIntField(L, 6, "roundlevel", &all, nullptr)) levels[0] = levels[1] = levels[2] = levels[3] = all;
    static const char* const kCornerKeys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
    // Read after roundlevel, so a key for one corner overrides the common level.
    for (int k = 0; k < 4; ++k) GetTableIntField(L, 6, kCornerKeys[k], &levels[k], nullptr);
  } else if (VMGetTop(L) >= 6 && VMGetType(L, 6) > VT_NIL) {
    // In the plain form argument 6 is one level for all four corners and argument 7 the rotation.
    // A nil there leaves the corners square.
    levels[0] = levels[1] = levels[2] = levels[3] = IntegerArg(L, 6);
    ReadRotationArg(L, 7, w, h, &tags);
  }
  // The path route is given the position of the options, 6, instead of the tags read above.
  if (GetForcePathUse())
    return DrawShapeAsPath(L, SHAPE_BOX, x, y, colour, 6, w, h, 0, 0, 0, levels, nullptr);
  return DrawBoxShape(L, DrawArgs(x, y, colour, tags), w, h, levels);
}

// One radius serves both axes. Unlike the other shapes, the tags are read with rotation ruled out.
int32_t CircleCommand(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2), r = IntegerArg(L, 3);
  const uint32_t colour = OptionalColourArg(L, 4, 0);
  ShapeTags tags;
  if (int32_t e = ReadShapeDrawTags(L, 5, Diameter(r), Diameter(r), false, DRAWTAGS_NO_ROTATE, &tags)) return e;
  if (GetForcePathUse()) return DrawShapeAsPath(L, SHAPE_CIRCLE, x, y, colour, 5, r, r, 0, 0, 0, nullptr, nullptr);
  return DrawEllipseShape(L, DrawArgs(x, y, colour, tags), SHAPE_CIRCLE, r, r);
}

int32_t EllipseCommand(VMState* L) {
  CheckArgs(L, 4, 6, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2), rx = IntegerArg(L, 3), ry = IntegerArg(L, 4);
  const uint32_t colour = OptionalColourArg(L, 5, 0);
  ShapeTags tags;
  if (int32_t e = ReadShapeDrawTags(L, 6, Diameter(rx), Diameter(ry), false, 0, &tags)) return e;
  if (GetForcePathUse()) return DrawShapeAsPath(L, SHAPE_ELLIPSE, x, y, colour, 6, rx, ry, 0, 0, 0, nullptr, nullptr);
  // Shares its rasteriser with the circle; the kind passed along tells the two apart.
  return DrawEllipseShape(L, DrawArgs(x, y, colour, tags), SHAPE_ELLIPSE, rx, ry);
}

int32_t ArcCommand(VMState* L) {
  CheckArgs(L, 6, 9, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2), rx = IntegerArg(L, 3), ry = IntegerArg(L, 4);
  const int32_t start = IntegerArg(L, 5), end = IntegerArg(L, 6);
  const uint32_t colour = OptionalColourArg(L, 7, 0);
  ShapeTags tags;
  // The size given is that of the full ellipse, not of the swept part, so it does not depend on
  // the start and end angles.
  if (int32_t e = ReadShapeDrawTags(L, 8, Diameter(rx), Diameter(ry), true, 0, &tags)) return e;
  // Stays 1 unless the table's field or, in the plain form, argument 8 replaces it.
  int32_t clockwise = 1;
  if (IsLastTableArg(L, 8)) {
    GetTableIntField(L, 8, "clockwise", &clockwise, nullptr);
  } else if (VMGetTop(L) >= 8 && VMGetType(L, 8) > VT_NIL) {
    clockwise = IntegerArg(L, 8);
    ReadRotationArg(L, 9, Diameter(rx), Diameter(ry), &tags);
  }
  const auto direction = static_cast<uint32_t>(clockwise);
  if (GetForcePathUse())
    return DrawShapeAsPath(L, SHAPE_ARC, x, y, colour, 8, rx, ry, start, end, direction, nullptr, nullptr);
  return DrawArcShape(L, DrawArgs(x, y, colour, tags), rx, ry, start, end, direction);
}

// Reads vertices from a flat table whose keys start at 0, vertex n being at 2n and 2n + 1. A
// positive count reads exactly that many, 0 reads until x is nil, and a negative one gives an
// empty result.
int32_t ReadPolygonVertices(VMState* L, int32_t t, int32_t count, PolygonVertices* out) {
  out->count = out->width = out->height = out->minX = out->minY = 0;
  SetErrorString("polygon");
  if (count < 0) return 0;
  double rawMinX = 0, rawMinY = 0;
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  int32_t n = 0;
  for (;; ++n) {
    if (count > 0 && n == count) break;
    VMRawGetI(L, t, 2 * n);
    const int xType = VMGetType(L, -1);
    const double px = VMToNumber(L, -1);
    VMRawGetI(L, t, 2 * n + 1);
    const int yType = VMGetType(L, -1);
    const double py = VMToNumber(L, -1);
    // Popped before the values are judged, so the returns below leave the stack as it was.
    VMPop(L, 2);
    if (count == 0 && xType == VT_NIL) break;
    // Stops the open-ended form at 999 vertices, which leaves index 999 for the closing point
    // added below.
    if (n == 999) return ERR_INTERNAL;
    if (xType != VT_NUMBER || yType != VT_NUMBER || !std::isfinite(px) || !std::isfinite(py)) return ERR_NUMTABLEARG;
    out->points[n] = DoublePoint{px, py};
    // Limited before rounding, as llround is undefined for values it cannot hold.
    const int64_t rx = std::llround(std::clamp(px, -1e9, 1e9)), ry = std::llround(std::clamp(py, -1e9, 1e9));
    // Two minima are kept: the exact one shifts the points without losing fractions, the rounded
    // one gives the whole-pixel position and size.
    if (n == 0 || px < rawMinX) rawMinX = px;
    if (n == 0 || py < rawMinY) rawMinY = py;
    if (n == 0 || rx < minX) minX = rx;
    if (n == 0 || ry < minY) minY = ry;
    if (n == 0 || rx > maxX) maxX = rx;
    if (n == 0 || ry > maxY) maxY = ry;
  }
  if (n == 0) return 0;
  // Closes the outline by repeating the first point unless it is already the last, so a triangle
  // of 3 vertices gets a count of 4.
  if (out->points[n - 1].x != out->points[0].x || out->points[n - 1].y != out->points[0].y)
    out->points[n++] = out->points[0];
  // Moves the points to start at 0: x values 10.5 and 30 become 0 and 19.5, while the rounded
  // minimum is 11 and the width 30 + 1 - 11 = 20.
  for (int32_t i = 0; i < n; ++i) {
    out->points[i].x -= rawMinX;
    out->points[i].y -= rawMinY;
  }
  out->count = n;
  out->width = static_cast<int32_t>(std::min<int64_t>(maxX + 1 - minX, INT32_MAX));
  out->height = static_cast<int32_t>(std::min<int64_t>(maxY + 1 - minY, INT32_MAX));
  out->minX = static_cast<int32_t>(minX);
  out->minY = static_cast<int32_t>(minY);
  return 0;
}

int32_t PolygonCommand(VMState* L) {
  CheckArgs(L, 4, 6, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2);
  CheckArgTable(L, 3);
  const int32_t count = IntegerArg(L, 4);
  if (count < 2 || count > 999) return ERR_WRONGUSAGE;
  const uint32_t colour = OptionalColourArg(L, 5, 0);
  // The vertices stay owned here until the command returns, as both drawing calls get a bare
  // pointer to them.
  std::unique_ptr<PolygonVertices> v(new (std::nothrow) PolygonVertices);
  if (!v) return ERR_MEM;
  if (int32_t e = ReadPolygonVertices(L, 3, count, v.get())) return e;
  ShapeTags tags;
  if (int32_t e = ReadShapeDrawTags(L, 6, v->width, v->height, false, 0, &tags)) return e;
  // The points were shifted to 0, so their minimum goes into the position: x = 100 with minX = -20
  // draws at 80. The sum is made in 64 bits and clamped.
  const int32_t px = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + v->minX, INT32_MIN, INT32_MAX));
  const int32_t py = static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + v->minY, INT32_MIN, INT32_MAX));
  if (GetForcePathUse())
    return DrawShapeAsPath(L, SHAPE_POLYGON, px, py, colour, 6, v->count, 0, 0, 0, 0, nullptr, v->points);
  return DrawPolygonShape(L, DrawArgs(px, py, colour, tags), v->width, v->height, v->points, v->count);
}

}  // namespace ov
