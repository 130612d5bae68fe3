#include "draw/shape_draw.h"

#include "draw/direct_box.h"
#include "draw/draw_target.h"
#include "draw/shape_geometry.h"
#include "draw/shape_raster.h"
#include "graphics/geometry.h"
#include "plugins/player_links.h"
#include "runtime/error_codes.h"
#include "stdlib/system_group.h"

namespace ov {

namespace {

// Anti-aliased ellipses, arcs and rounded boxes take the path engine's
// coverage on applets made for it, unless the script asked for the older
// line-based shapes.
bool ModernShapes() { return LineBasedShapesFlag == 0 && PluginAppletVersionAtLeast(6, 0); }

bool AntiAliased(const FormStyle* s) { return (s->flags & FORMSTYLE_ANTIALIAS) != 0; }

ShapeContext ContextOf(const ShapeDrawArgs& a, int32_t kind) {
  ShapeContext c{};
  c.kind = kind;
  c.x = a.x;
  c.y = a.y;
  c.colour = a.colour;
  c.style = a.style;
  c.transform = a.transform;
  c.tagStyle = a.tagStyle;
  return c;
}

}  // namespace

int32_t DrawShape(VMState* L, ShapeContext* ctx) {
  if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget t = CurrentDrawTarget();
  if (int32_t e = LayersRefusal(t)) return e;
  ctx->x = ResolveXPosition(ctx->x, ctx->width, 0, ctx->transform->anchorX);
  ctx->y = ResolveYPosition(ctx->y, ctx->height, 0, ctx->transform->anchorY);
  FormStyle copy;
  ShapeRenderOptions options;
  // Without a display there is nothing to draw into: the shape is only
  // checked.
  options.measureOnly = t.display == nullptr;
  options.directBox = DrawBoxDirect;
  ShapePieces p{};
  int32_t err = RenderShapePieces(L, ctx, &copy, options, &p);
  if (err == ERR_USERABORT) return 0;
  if (err || options.measureOnly) return err;
  const int32_t x = p.x - static_cast<int32_t>(ctx->width * ctx->transform->anchorX);
  const int32_t y = p.y - static_cast<int32_t>(ctx->height * ctx->transform->anchorY);
  err = DeliverToTarget(L, p.bitmap, &p.mask, &p.alpha, x, y, p.width, p.height, ctx->tagStyle);
  FreeShapePieces(&p);
  return err;
}

int32_t DrawBoxShape(VMState* L, const ShapeDrawArgs& a, int32_t width, int32_t height, const int32_t levels[4]) {
  if (width < 1 || height < 1) return ERR_WRONGUSAGE;
  ShapeContext c = ContextOf(a, SHAPE_BOX);
  for (int i = 0; i < 4; ++i) c.cornerLevels[i] = levels[i];
  ClampCornerLevels(c.cornerLevels);
  c.width = width;
  c.height = height;
  const bool plain = !c.cornerLevels[0] && !c.cornerLevels[1] && !c.cornerLevels[2] && !c.cornerLevels[3];
  if (plain) {
    c.polygonRasteriser = !IsIdentityMatrix(a.transform->matrix) ||
                          (a.style->fillStyle == FILLNONE && a.style->lineWidth >= 2) || AntiAliased(a.style);
  } else {
    c.polygonRasteriser = !(ModernShapes() && AntiAliased(a.style));
  }
  return DrawShape(L, &c);
}

int32_t DrawEllipseShape(VMState* L, const ShapeDrawArgs& a, int32_t kind, int32_t radiusX, int32_t radiusY) {
  if (radiusX < 1 || radiusY < 1) return ERR_WRONGUSAGE;
  ShapeContext c = ContextOf(a, kind);
  c.radiusX = radiusX;
  c.radiusY = radiusY;
  // A whole turn, running the way arcs run by default.
  c.startAngle = 0;
  c.endAngle = 360;
  c.clockwise = 1;
  c.width = radiusX > kMaxShapeCoordinate ? 1 : 2 * radiusX + 1;
  c.height = radiusY > kMaxShapeCoordinate ? 1 : 2 * radiusY + 1;
  c.polygonRasteriser = !(ModernShapes() && AntiAliased(a.style));
  return DrawShape(L, &c);
}

int32_t DrawArcShape(VMState* L, const ShapeDrawArgs& a, int32_t radiusX, int32_t radiusY, int32_t start, int32_t end,
                     uint32_t clockwise) {
  if (radiusX < 1 || radiusY < 1 || start < 0 || end < 0) return ERR_WRONGUSAGE;
  if (start == end) return 0;
  ShapeContext c = ContextOf(a, SHAPE_ARC);
  c.radiusX = radiusX;
  c.radiusY = radiusY;
  c.startAngle = start;
  c.endAngle = end;
  c.clockwise = clockwise;
  c.width = radiusX > kMaxShapeCoordinate ? 1 : 2 * radiusX + 1;
  c.height = radiusY > kMaxShapeCoordinate ? 1 : 2 * radiusY + 1;
  c.polygonRasteriser = !(ModernShapes() && AntiAliased(a.style));
  return DrawShape(L, &c);
}

int32_t DrawPolygonShape(VMState* L, const ShapeDrawArgs& a, int32_t width, int32_t height, const DoublePoint* points,
                         int32_t count) {
  ShapeContext c = ContextOf(a, SHAPE_POLYGON);
  c.width = width;
  c.height = height;
  c.polygonPoints = points;
  c.polygonCount = count;
  c.polygonRasteriser = 1;
  return DrawShape(L, &c);
}

}  // namespace ov
