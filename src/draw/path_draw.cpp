/*
 * Draws recorded paths onto the current output target. Both entry points end in DrawPathRecord:
 * one fills the record from a listed path, the other borrows it from a temporary path built for a
 * shape. The path is measured first, because tags and special coordinates depend on its size, then
 * rendered to a bitmap with alpha. With layers on, that picture goes to a new layer together with
 * a copy of the commands; otherwise it is delivered to the target and freed.
 */
#include "draw/path_draw.h"

#include "display/display_record.h"
#include "draw/draw_target.h"
#include "draw/path_object.h"
#include "draw/path_render.h"
#include "draw/shape_layer.h"
#include "draw/shape_tags.h"
#include "graphics/geometry.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "runtime/object_header.h"

namespace ov {

namespace {

// The layer of a path keeps a copy of what it draws.
ShapeLayerRecord* PathRecordOf(const VectorLayerData& data, const ObjectID& path, int32_t offsetX, int32_t offsetY) {
  ShapeLayerRecord* r = NewShapeLayerRecord(OBJ_VECTORPATH);
  if (!r) return nullptr;
  r->vector = data;
  r->style = data.style;
  r->colour = data.colour;
  r->path = path;
  r->offsetX = offsetX;
  r->offsetY = offsetY;
  // Either copy can fail after the other has succeeded, so the whole record is released and the
  // caller gets null.
  if (SetShapeRecordPath(r, data.buffer, data.capacity) || SetShapeRecordDashes(r, data.dashes, data.dashCount)) {
    FreeShapeLayerRecord(r);
    return nullptr;
  }
  return r;
}

int32_t DrawPathRecord(VMState* L, VectorLayerData* record, int32_t x, int32_t y, int32_t tagIndex,
                       const ObjectID& path) {
  if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget t = CurrentDrawTarget();
  // The tags and the special coordinates refer to the path's own size.
  int32_t w = 0, h = 0;
  if (int32_t e = MeasurePathSize(record, &w, &h)) return e;
  ShapeTags tags;
  if (int32_t e = ReadShapeDrawTags(L, tagIndex, w, h, true, 0, &tags)) return e;
  x = ResolveXPosition(x, w, 0, tags.transform.anchorX);
  y = ResolveYPosition(y, h, 0, tags.transform.anchorY);
  // With layers the path is drawn untransformed: its layer keeps the
  // transform.
  const bool layers = t.display && t.display->layers_on;
  // Only the anchor is carried over. Passing the matrix as well would apply it twice, once in the
  // picture and once by the layer.
  ShapeTransform untransformed;
  untransformed.anchorX = tags.transform.anchorX;
  untransformed.anchorY = tags.transform.anchorY;
  RenderPathOutput out{};
  if (int32_t e = RenderPath(L, record, layers ? &untransformed : &tags.transform, x, y, &out)) return e;
  if (layers) {
    // The anchor's share is truncated: a width of 101 with anchor 0.5 moves the picture 50 pixels
    // left.
    const int32_t px = out.x - static_cast<int32_t>(w * tags.transform.anchorX);
    const int32_t py = out.y - static_cast<int32_t>(h * tags.transform.anchorY);
    // The picture lies where it would for a path placed at its origin, the
    // position less the anchor's share of the size, as the layer does.
    ShapeLayerRecord* content = PathRecordOf(*record, path, out.x - x, out.y - y);
    // The picture is still owned here and must be freed; after DeliverAsLayer it no longer is.
    if (!content) {
      FreeRenderPathOutput(&out);
      return ERR_MEM;
    }
    return DeliverAsLayer(L, OBJ_VECTORPATH, out.bitmap, nullptr, out.alpha, px, py, out.width, out.height,
                          tags.transform, w, h, &tags.style, content);
  }
  int32_t err = 0;
  // Without a display the picture is simply freed and the call succeeds.
  if (t.display) {
    // The form lies in the alpha channel alone, but delivery expects the address of a mask
    // pointer.
    BitmapHandle* mask = nullptr;
    err = DeliverToTarget(L, out.bitmap, &mask, &out.alpha,
                          AddClamped(out.x, -static_cast<int64_t>(w * tags.transform.anchorX)),
                          AddClamped(out.y, -static_cast<int64_t>(h * tags.transform.anchorY)), out.width, out.height,
                          &tags.style);
  }
  FreeRenderPathOutput(&out);
  return err;
}

}  // namespace

int32_t DrawPathAt(VMState* L, const ObjectID& id, int32_t x, int32_t y, uint32_t colour, int32_t tagIndex) {
  PathObject* path = nullptr;
  if (int32_t e = GetPathByID(id, &path)) return e;
  VectorLayerData record;
  FillVectorLayerData(path, colour, &record);
  return DrawPathRecord(L, &record, x, y, tagIndex, id);
}

int32_t DrawShapeAsPath(VMState* L, int32_t kind, int32_t x, int32_t y, uint32_t colour, int32_t tagIndex, double a,
                        double b, double start, double end, uint32_t direction, const int32_t* cornerLevels,
                        const DoublePoint* points) {
  // Drawing happens inside the callback, while the temporary path exists. The empty identifier is
  // passed because no listed path stands behind the record.
  return WithShapePath(L, kind, colour, a, b, start, end, direction, cornerLevels, points,
                       [&](VectorLayerData* record) { return DrawPathRecord(L, record, x, y, tagIndex, ObjectID{}); });
}

}  // namespace ov
