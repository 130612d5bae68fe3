/*
 * Turns a stored description of a shape, line or path back into pixels: as it is, through a
 * transform, or as a border silhouette. Renders branch on the record's kind: lines are handled as
 * end points and go to RenderLayerLine, while the other kinds go through DrawRecordThrough with a
 * style and colour that may differ from the stored ones. The path data is owned by vectors in the
 * record, and the vector record holds raw pointers into them, so the copy and the path and dash
 * setters end by binding those pointers again.
 */
#include "draw/shape_layer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "draw/draw_target.h"
#include "draw/shape_draw.h"
#include "graphics/pixel_ops.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// The vector record names the record's own copies.
void BindPathCopies(ShapeLayerRecord* r) {
  // Must run after each change of pathBuffer or dashes, because their old storage is gone by then.
  // An empty vector is written as null explicitly, since data() of an empty vector need not be
  // null.
  r->vector.buffer = r->pathBuffer.empty() ? nullptr : r->pathBuffer.data();
  r->vector.capacity = static_cast<int32_t>(r->pathBuffer.size());
  r->vector.dashes = r->dashes.empty() ? nullptr : r->dashes.data();
  r->vector.dashCount = static_cast<uint32_t>(r->dashes.size());
}

// The vector holds a copy of the values (which may be its own); 0 or
// ERR_MEM, the vector unchanged then.
template <typename T>
int32_t AssignCopy(std::vector<T>* to, const T* from, size_t count) {
  try {
    // The copy is complete before the swap, so a source inside *to is still alive while it is
    // read, and a throw comes before *to is touched.
    std::vector<T> copy(from, from + count);
    to->swap(copy);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  return 0;
}

// The record drawn with another style and colour through the transform, as
// a shape drawn directly at (atX, atY) with these tags is placed.
int32_t DrawRecordThrough(VMState* L, const ShapeLayerRecord& r, const FormStyle& style, uint32_t colour,
                          int32_t atX, int32_t atY, const ShapeTransform& transform, ShapePieces* out) {
  *out = ShapePieces{};
  ShapeTransform t = transform;
  if (r.kind == OBJ_VECTORPATH) {
    // Copied by value so that style and colour can be replaced while the record stays const; the
    // buffer and dash pointers still name the record's storage, which must outlive the call.
    VectorLayerData v = r.vector;
    v.style = style;
    v.colour = colour;
    int32_t w = 0, h = 0;
    if (int32_t e = MeasurePathSize(&v, &w, &h)) return e;
    // The anchor is a fraction of the measured path size, cut toward zero: a width of 101 with
    // anchorX 0.5 gives 50. The path's position is moved back by this much.
    const int32_t shiftX = static_cast<int32_t>(w * t.anchorX), shiftY = static_cast<int32_t>(h * t.anchorY);
    RenderPathOutput path{};
    if (int32_t e = RenderPath(L, &v, &t, atX, atY, &path)) return e;
    *out = ShapePieces{path.bitmap, nullptr, path.alpha, path.x - shiftX, path.y - shiftY, path.width, path.height};
    return 0;
  }
  FormStyle copy = style;
  ShapeDrawArgs a{&copy, atX, atY, colour, &t, nullptr};
  a.out = out;
  a.transformed = true;
  int32_t e = 0;
  switch (r.kind) {
    case SHAPE_BOX: e = DrawBoxShape(L, a, r.width, r.height, r.cornerLevels); break;
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE: e = DrawEllipseShape(L, a, r.kind, r.radiusX, r.radiusY); break;
    case SHAPE_ARC: e = DrawArcShape(L, a, r.radiusX, r.radiusY, r.startAngle, r.endAngle, r.clockwise); break;
    case SHAPE_POLYGON:
      e = DrawPolygonShape(L, a, r.width, r.height, r.points.data(), static_cast<int32_t>(r.points.size()));
      break;
    default: return ERR_WRONGUSAGE;
  }
  if (e) return e;
  // An arc whose angles are equal draws nothing.
  return out->bitmap ? 0 : ERR_WRONGUSAGE;
}

// A line's pixels with its ends at (x1, y1) and (x2, y2), cut to the draw
// target grown by the layer reach; a line of which nothing can show is
// ERR_WRONGUSAGE.
int32_t RenderLayerLine(const ShapeLayerRecord& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t thickness, ShapePieces* out) {
  // The clip is read at each call, so the same line can give different pieces once the draw target
  // changes.
  const DrawTarget t = CurrentDrawTarget();
  if (int32_t e = RenderLinePieces((r.style.flags & FORMSTYLE_ANTIALIAS) != 0, x1, y1, x2, y2, r.colour,
                                   std::clamp(thickness, 1, kMaxLineThickness), t.clip, kLayerLineReach, out))
    return e;
  return out->bitmap ? 0 : ERR_WRONGUSAGE;
}

// A line drawn through the transform as Line draws it with these tags: both
// ends moved about the pivot, which lands at (atX, atY), and the thickness
// scaled by the matrix.
int32_t RenderLineThrough(const ShapeLayerRecord& r, int32_t atX, int32_t atY, const ShapeTransform& t,
                          ShapePieces* out) {
  // The new ends are computed into a separate value and the record keeps its own, so repeated
  // transforms start from the same line and do not add up.
  const LineEnds e =
      TransformLineEnds(LineEnds{r.x1, r.y1, r.x2, r.y2}, t.matrix, t.anchorX, t.anchorY, atX, atY);
  return RenderLayerLine(r, e.x1, e.y1, e.x2, e.y2, ScaleSizeByMatrix(r.thickness, t.matrix), out);
}

}  // namespace

ShapeLayerRecord* NewShapeLayerRecord(int32_t kind) {
  auto* r = new (std::nothrow) ShapeLayerRecord;
  if (r) r->kind = kind;
  return r;
}

void FreeShapeLayerRecord(ShapeLayerRecord* record) { delete record; }

int32_t CopyShapeLayerRecord(const ShapeLayerRecord& from, ShapeLayerRecord** out) {
  *out = nullptr;
  try {
    // The copy constructor duplicates the vectors, but the raw pointers in the vector record still
    // name the source's storage until BindPathCopies runs. If a vector copy throws, the new
    // expression releases the half-built record.
    auto* r = new ShapeLayerRecord(from);
    BindPathCopies(r);
    *out = r;
    return 0;
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
}

int32_t SetShapeRecordPath(ShapeLayerRecord* r, const uint8_t* buffer, int32_t capacity) {
  // A null buffer or a capacity of 0 or less empties the stored path.
  if (int32_t e = AssignCopy(&r->pathBuffer, buffer, buffer && capacity > 0 ? size_t(capacity) : 0)) return e;
  BindPathCopies(r);
  return 0;
}

int32_t SetShapeRecordDashes(ShapeLayerRecord* r, const double* dashes, uint32_t count) {
  if (int32_t e = AssignCopy(&r->dashes, dashes, dashes ? size_t{count} : 0)) return e;
  BindPathCopies(r);
  return 0;
}

int32_t SetShapeRecordPoints(ShapeLayerRecord* r, const DoublePoint* points, int32_t count) {
  // Nothing in the vector record points at the points, so no binding is needed here.
  return AssignCopy(&r->points, points, count > 0 ? size_t(count) : 0);
}

ShapeLayerRecord* ShapeRecordOf(const ShapeContext& c, const FormStyle& style, int32_t width, int32_t height,
                                int32_t offsetX, int32_t offsetY) {
  ShapeLayerRecord* r = NewShapeLayerRecord(c.kind);
  if (!r) return nullptr;
  r->style = style;
  r->colour = c.colour;
  r->offsetX = offsetX;
  r->offsetY = offsetY;
  r->width = width;
  r->height = height;
  for (int i = 0; i < 4; ++i) r->cornerLevels[i] = c.cornerLevels[i];
  r->radiusX = c.radiusX;
  r->radiusY = c.radiusY;
  r->startAngle = c.startAngle;
  r->endAngle = c.endAngle;
  r->clockwise = c.clockwise;
  // A polygon without its points could not be drawn again, so a failed copy gives up the whole
  // record.
  if (c.kind == SHAPE_POLYGON && SetShapeRecordPoints(r, c.polygonPoints, c.polygonCount)) {
    FreeShapeLayerRecord(r);
    return nullptr;
  }
  return r;
}

int32_t RenderShapeLayerContent(VMState* L, ShapeLayerRecord* r, int32_t originX, int32_t originY,
                                ShapePieces* out) {
  *out = ShapePieces{};
  if (r->kind == SHAPE_LINE) {
    // Moves both ends by the same amount so that the smaller coordinates land on the origin: ends
    // (10, 20) and (4, 30) with origin (0, 0) move by (-4, -20) to (6, 0) and (0, 10). The record
    // itself is changed, before the drawing can fail.
    const int32_t dx = originX - std::min(r->x1, r->x2), dy = originY - std::min(r->y1, r->y2);
    r->x1 += dx;
    r->x2 += dx;
    r->y1 += dy;
    r->y2 += dy;
    if (int32_t e = RenderLayerLine(*r, r->x1, r->y1, r->x2, r->y2, r->thickness, out)) return e;
  } else if (int32_t e = DrawRecordThrough(L, *r, r->style, r->colour, originX, originY, ShapeTransform{}, out)) {
    return e;
  }
  // Negative when the picture begins left of or above the origin; origin plus offset gives the
  // picture's corner.
  r->offsetX = out->x - originX;
  r->offsetY = out->y - originY;
  if (r->kind == SHAPE_LINE) {
    r->offsetX = out->x - std::min(r->x1, r->x2);
    r->offsetY = out->y - std::min(r->y1, r->y2);
  }
  return 0;
}

void ShapeRecordBoxSize(const ShapeLayerRecord& r, int32_t* width, int32_t* height) {
  *width = r.width;
  *height = r.height;
  // Both end pixels count, so ends at 3 and 7 span 5. The difference is taken in 64 bits and
  // capped, as far apart ends would overflow 32.
  if (r.kind == SHAPE_LINE) {
    *width = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{r.x2} - r.x1) + 1, INT32_MAX));
    *height = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{r.y2} - r.y1) + 1, INT32_MAX));
  }
  if (r.kind != OBJ_VECTORPATH) return;
  // Measured with the record's style, the one RenderShapeLayerContent draws with, and on a copy
  // because the record is const.
  VectorLayerData v = r.vector;
  v.style = r.style;
  if (MeasurePathSize(&v, width, height)) *width = *height = 0;
}

int32_t RenderShapeLayerTransformed(VMState* L, const ShapeLayerRecord& r, int32_t atX, int32_t atY,
                                    const ShapeTransform& transform, ShapePieces* out) {
  if (r.kind == SHAPE_LINE) return RenderLineThrough(r, atX, atY, transform, out);
  return DrawRecordThrough(L, r, r.style, r.colour, atX, atY, transform, out);
}

int32_t RenderShapeLayerBorder(VMState* L, const ShapeLayerRecord& r, int32_t atX, int32_t atY,
                               const ShapeTransform& transform, uint32_t colour, int32_t size, ShapePieces* out) {
  // With the top byte cleared the border is drawn without transparency: 0x80FF0000 becomes
  // 0xFF0000.
  colour &= 0xFFFFFF;
  FormStyle style{};
  style.flags = r.style.flags & FORMSTYLE_ANTIALIAS;
  // An unfilled shape has no edge, since the style summary ignores the edge flag without a fill,
  // so its border has to be a wider stroke: size 3 gives a line width of 6.
  if (r.kind == OBJ_VECTORPATH || r.style.fillStyle == FILLNONE) {
    style.fillStyle = FILLNONE;
    style.lineWidth = 2 * size;
  } else {
    // Body and edge share one colour. The style started out empty, so the record's own edge and
    // shadow take no part.
    style.fillStyle = FILLCOLOR;
    style.flags |= FORMSTYLE_EDGE;
    style.edgeSize = size;
    style.edgeColour = colour;
  }
  ValidateFormStyle(&style);
  // A line record ends here with ERR_WRONGUSAGE, as DrawRecordThrough has no case for lines.
  if (int32_t e = DrawRecordThrough(L, r, style, colour, atX, atY, transform, out)) return e;
  // The whole silhouette shows in the border colour: the soft rims of body
  // and edge blend nothing else.
  FillBitmapRect(out->bitmap, 0, 0, out->width, out->height, colour);
  return 0;
}

}  // namespace ov
