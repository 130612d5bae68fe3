#include "draw/shape_draw.h"

#include <algorithm>

#include "display/display_record.h"
#include "draw/direct_box.h"
#include "draw/draw_target.h"
#include "draw/shape_geometry.h"
#include "draw/shape_layer.h"
#include "draw/shape_raster.h"
#include "graphics/geometry.h"
#include "pictures/draw_tags.h"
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
  c.piecesOut = a.out;
  c.piecesTransformed = a.transformed ? 1 : 0;
  return c;
}

// Room around the target for the parts of a box that lie outside its body:
// the edge on both sides, the shadow, an outline's line width and the soft
// border of anti-aliasing.
constexpr int64_t kBoxReach = 2 * kMaxEdgeSize + kMaxShadowSize + kMaxLineWidth + 8;

// A plain box in one colour that reaches far beyond the target is cut to
// what can show (both of its far edges stay where they were), so that a box
// at the ends of the coordinate range neither wraps nor drags its far edge
// along when its position is held in range. The cut box is placed by its
// top-left corner. False when nothing of it can show.
bool CutBoxToTarget(ShapeContext* ctx, const ClipRect& clip, ShapeTransform* placed) {
  const auto reach = [](int32_t at, int32_t size, double anchor, int32_t clipAt, int32_t clipSize, int64_t* from,
                        int64_t* to) {
    const int64_t start = int64_t{at} - static_cast<int32_t>(size * anchor);
    *from = std::max(start, clipAt - kBoxReach);
    *to = std::min(start + size, int64_t{clipAt} + clipSize + kBoxReach);
    return *from != start || *to != start + size;
  };
  int64_t x0, x1, y0, y1;
  const bool cutX = reach(ctx->x, ctx->width, ctx->transform->anchorX, clip.x, clip.width, &x0, &x1);
  const bool cutY = reach(ctx->y, ctx->height, ctx->transform->anchorY, clip.y, clip.height, &y0, &y1);
  if (!cutX && !cutY) return true;
  if (x1 <= x0 || y1 <= y0) return false;
  *placed = *ctx->transform;
  placed->anchorX = placed->anchorY = 0;
  ctx->transform = placed;
  ctx->x = static_cast<int32_t>(x0);
  ctx->y = static_cast<int32_t>(y0);
  ctx->width = static_cast<int32_t>(x1 - x0);
  ctx->height = static_cast<int32_t>(y1 - y0);
  return true;
}

bool IsPlainColourBox(const ShapeContext& c) {
  return c.kind == SHAPE_BOX && !c.cornerLevels[0] && !c.cornerLevels[1] && !c.cornerLevels[2] &&
         !c.cornerLevels[3] && IsIdentityMatrix(c.transform->matrix) &&
         (c.style->fillStyle == FILLCOLOR || c.style->fillStyle == FILLNONE);
}

// The context draws with a copy of its style and colour that lack what the
// layer takes over; the layer's draw-tag style, a copy of the context's
// (or the defaults), takes it.
void TakeLayerEffects(ShapeContext* ctx, FormStyle* form, DrawTagsStyle* style) {
  *form = *ctx->style;
  ShapeTagEffects fx{};
  FormStyleToVectorStyle(form, &fx, &ctx->colour);
  ctx->style = form;
  if (!fx.changed) return;
  if (ctx->tagStyle) *style = *ctx->tagStyle;
  else InitDrawTagsStyle(style);
  if (fx.borderOn) style->border = BorderOptions{1, fx.borderColour, fx.borderSize};
  if (fx.shadowOn) {
    style->shadow.on = 1;
    style->shadow.colour = fx.shadowColour;
    style->shadow.size = fx.shadowSize;
    style->shadow.direction = static_cast<int32_t>(fx.shadowDirection);
  }
  if (fx.transparency) style->transparency = fx.transparency;
  style->effects = 1;
  ctx->tagStyle = style;
}

}  // namespace

int32_t DrawShape(VMState* L, ShapeContext* ctx) {
  const bool render = ctx->piecesOut != nullptr;
  if (!render)
    if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget t = CurrentDrawTarget();
  // With layers the shape is drawn untransformed: its layer keeps the
  // transform (and asks for the transformed pieces when it shows them).
  const bool layers = render ? !ctx->piecesTransformed : (t.display && t.display->layers_on);
  // A new layer shows the form style's edge and shadow, a thick outline and
  // the colour's transparency as its own border, shadow and transparency:
  // its picture carries none of them, and restyling it changes them.
  FormStyle layerForm;
  DrawTagsStyle layerStyle;
  if (layers && !render) TakeLayerEffects(ctx, &layerForm, &layerStyle);
  const ShapeTransform* kept = ctx->transform;
  ShapeTransform untransformed;
  if (layers) {
    untransformed.anchorX = kept->anchorX;
    untransformed.anchorY = kept->anchorY;
    ctx->transform = &untransformed;
  }
  const auto shifted = [](int32_t at, int32_t size, double anchor) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} - static_cast<int32_t>(size * anchor), INT32_MIN,
                                                    INT32_MAX));
  };
  ctx->x = ResolveXPosition(ctx->x, ctx->width, 0, ctx->transform->anchorX);
  ctx->y = ResolveYPosition(ctx->y, ctx->height, 0, ctx->transform->anchorY);
  // The shape's own box, before a huge box is cut to the target.
  const int32_t boxWidth = ctx->width, boxHeight = ctx->height;
  const int32_t originX = shifted(ctx->x, ctx->width, ctx->transform->anchorX);
  const int32_t originY = shifted(ctx->y, ctx->height, ctx->transform->anchorY);
  ShapeTransform placed;
  if (t.display && IsPlainColourBox(*ctx) && !CutBoxToTarget(ctx, t.clip, &placed)) return 0;
  FormStyle copy;
  ShapeRenderOptions options;
  // Without a display there is nothing to draw into: the shape is only
  // checked.
  options.measureOnly = !render && t.display == nullptr;
  options.directBox = render ? nullptr : DrawBoxDirect;
  ShapePieces p{};
  int32_t err = RenderShapePieces(L, ctx, &copy, options, &p);
  if (err == ERR_USERABORT) return 0;
  if (err || options.measureOnly) return err;
  const int32_t x = shifted(p.x, ctx->width, ctx->transform->anchorX);
  const int32_t y = shifted(p.y, ctx->height, ctx->transform->anchorY);
  p.x = x;
  p.y = y;
  if (render) {
    *ctx->piecesOut = p;
    return 0;
  }
  if (layers) {
    ShapeLayerRecord* record = ShapeRecordOf(*ctx, copy, boxWidth, boxHeight, x - originX, y - originY);
    if (!record) {
      FreeShapePieces(&p);
      return ERR_MEM;
    }
    return DeliverAsLayer(L, ctx->kind, p.bitmap, p.mask, p.alpha, x, y, p.width, p.height, *kept, boxWidth,
                          boxHeight, ctx->tagStyle, record);
  }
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
