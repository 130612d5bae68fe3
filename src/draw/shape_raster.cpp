/*
 * Renders a shape with its optional edge and shadow into a new bitmap plus either a one-bit mask
 * or an alpha channel. RenderShapePieces first settles the style, the sizes and the draw position
 * in the shared ShapeContext, then takes one of three routes: square-cornered boxes as plain
 * rectangles, other shapes through coverage images from the path engine, or outlines through the
 * polygon filler. The routes read what the sizing steps left in the context, so those have to run
 * first. A PieceSet owns each bitmap made on the way, until the finished pieces pass to the
 * caller.
 */
#include "draw/shape_raster.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "draw/cv_coverage.h"
#include "draw/shape_geometry.h"
#include "draw/shape_outline.h"
#include "draw/shape_pieces.h"
#include "graphics/gradient_def.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"

namespace ov {

namespace {

// Positions are held within plus or minus 2^30, which leaves as much headroom again in int32_t for
// the plain subtractions of edge and shadow size that follow.
constexpr int32_t kFarPosition = 1 << 30;

// One non-zero corner level is enough to send a box down the outline route, because DrawPlainBox
// can only fill rectangles.
bool IsPlainBox(const ShapeContext& c) {
  return c.kind == SHAPE_BOX && c.cornerLevels[0] == 0 && c.cornerLevels[1] == 0 && c.cornerLevels[2] == 0 &&
         c.cornerLevels[3] == 0;
}

// Owns what a render makes until it is handed out.
struct PieceSet {
  ShapePieces p{};
  BitmapHandle* fill = nullptr;
  std::vector<BitmapHandle*> coverages;
  // Runs on every exit from a render, so an error path can simply return. Pass the set by
  // reference: a copy would delete the same handles a second time.
  ~PieceSet() {
    FreeShapePieces(&p);
    if (fill) DeleteBitmap(fill);
    for (BitmapHandle* c : coverages) DeleteAlphaBitmap(c);
  }
  // The set keeps ownership of the returned channel, so callers must not delete it. Sizes below 1
  // are raised to 1, and null means the channel could not be made.
  BitmapHandle* Coverage(int32_t w, int32_t h) {
    BitmapHandle* c = CreateAlphaChannel(std::max(w, 1), std::max(h, 1), true, nullptr, 0);
    if (c) coverages.push_back(c);
    return c;
  }
};

// The composed bitmap starts in the body colour, so that soft edges blend
// with it rather than with whatever the new memory held.
int32_t CreateComposed(PieceSet& set, int32_t w, int32_t h, bool needAlpha, uint32_t colour) {
  set.p.width = w;
  set.p.height = h;
  set.p.bitmap = CreateBitmap(w, h, 0, nullptr);
  if (!set.p.bitmap) return ERR_BITMAP;
  FillBitmapRect(set.p.bitmap, 0, 0, w, h, colour & 0xFFFFFF);
  // Exactly one of alpha and mask is made, and later code tells a soft shape from a hard one by
  // which of them is set. When a step fails, the pieces made so far stay in the set and are freed
  // with it.
  if (needAlpha) {
    set.p.alpha = CreateAlphaChannel(w, h, true, nullptr, 0);
    if (!set.p.alpha) return ERR_ALLOCALPHA;
  } else {
    set.p.mask = CreateMask(set.p.bitmap, w, h, true, nullptr, 0);
    if (!set.p.mask) return ERR_ALLOCMASK;
  }
  return 0;
}

// The gradient or texture of the body into a fill bitmap of the given size,
// drawn over the rectangle.
int32_t MakeFill(VMState* L, const ShapeContext& ctx, PieceSet& set, int32_t w, int32_t h, int32_t fx, int32_t fy,
                 int32_t fw, int32_t fh) {
  // Other fill styles succeed with set.fill still null, which the composition and the span filler
  // take as a plain colour.
  if (ctx.fillStyle != FILLGRADIENT && ctx.fillStyle != FILLTEXTURE) return 0;
  set.fill = CreateBitmap(std::max(w, 1), std::max(h, 1), 0, nullptr);
  if (!set.fill) return ERR_BITMAP;
  // What a gradient or texture leaves uncovered shows the shape's colour.
  FillBitmapRect(set.fill, 0, 0, std::max(w, 1), std::max(h, 1), ctx.colour & 0xFFFFFF);
  if (ctx.fillStyle == FILLGRADIENT) {
    DrawGradient(set.fill, fx, fy, fw, fh, &ctx.style->gradient);
    return 0;
  }
  return PrepareFillTexture(L, set.fill, fx, fy, fw, fh, ctx.style, ctx.transform->matrix);
}

// Starts from all zeros, so a caller sets only what its piece needs. The line width is the
// exception: it defaults to 1.
ShapeSpanFill SpanFill(BitmapHandle* dest, BitmapHandle* mask, BitmapHandle* alpha) {
  ShapeSpanFill f{};
  f.dest = dest;
  f.mask = mask;
  f.alpha = alpha;
  f.maskValue = 0;
  f.lineWidth = 1;
  return f;
}

// The composition of a shape's coverages into its composed bitmap: the shape
// (edge or body silhouette) at (left, top), the body at its offset, the
// shadow at (right, bottom).
ShapeComposition CompositionOf(const ShapeContext& ctx, const PieceSet& set, const BitmapHandle* body,
                               int32_t bodyWidth, int32_t bodyHeight, const BitmapHandle* edge, int32_t edgeWidth,
                               int32_t edgeHeight, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ShapeComposition c{};
  c.bodyCoverage = body;
  c.edgeCoverage = edge;
  c.bitmap = set.p.bitmap;
  c.alpha = set.p.alpha;
  c.shadowOn = ctx.shadowOn;
  // Follows the coverage image actually passed rather than ctx.edgeOn, so the flag and the pointer
  // cannot disagree.
  c.edgeOn = edge != nullptr;
  c.shapeX = left;
  c.shapeY = top;
  c.bodyX = ctx.bodyOffsetX;
  c.bodyY = ctx.bodyOffsetY;
  c.shadowX = right;
  c.shadowY = bottom;
  c.edgeWidth = edgeWidth;
  c.edgeHeight = edgeHeight;
  c.bodyWidth = bodyWidth;
  c.bodyHeight = bodyHeight;
  c.bitmapWidth = ctx.bitmapWidth;
  c.bitmapHeight = ctx.bitmapHeight;
  c.bodyColour = ctx.colour & 0xFFFFFF;
  c.shadowColour = ctx.shadowColour;
  c.edgeColour = ctx.edgeColour;
  c.shadowTransparency = static_cast<int32_t>(ctx.shadowTransparency);
  c.edgeTransparency = static_cast<int32_t>(ctx.edgeTransparency);
  // The top byte of the colour is the transparency and the lower 24 bits the colour itself:
  // 0x80FF0000 gives transparency 128 and colour 0xFF0000.
  c.bodyTransparency = static_cast<int32_t>(ctx.colour >> 24);
  c.fill = set.fill;
  return c;
}

// Paints back to front, shadow, edge, then body, so that each piece covers the one beneath. Shadow
// and edge share one size, the box grown by the edge on each side.
int32_t RenderPlainBox(VMState* L, const ShapeContext& ctx, const PlainBoxGeometry& g, PieceSet& set) {
  const uint32_t bodyTransparency = ctx.colour >> 24;
  // Any transparency or anti-aliasing calls for an alpha channel; a fully opaque, hard box makes
  // do with a mask.
  const bool soft = bodyTransparency || ctx.edgeTransparency || ctx.shadowTransparency || ctx.antiAlias;
  if (int32_t err = CreateComposed(set, ctx.bitmapWidth, ctx.bitmapHeight, soft, ctx.colour)) return err;
  const bool filled = ctx.fillStyle != FILLNONE;
  ShapePieces& p = set.p;
  if (g.shadowSize > 0)
    DrawPlainBox(p.bitmap, g.right, g.bottom, g.boxWithEdgeWidth, g.boxWithEdgeHeight, p.mask, p.alpha,
                 ctx.shadowColour, static_cast<int32_t>(ctx.shadowTransparency), filled);
  if (g.edgeSize > 0)
    DrawPlainBox(p.bitmap, g.left, g.top, g.boxWithEdgeWidth, g.boxWithEdgeHeight, p.mask, p.alpha, ctx.edgeColour,
                 static_cast<int32_t>(ctx.edgeTransparency), filled);
  const int32_t bx = g.left + g.edgeSize, by = g.top + g.edgeSize;
  const bool plainColour = ctx.fillStyle == FILLNONE || ctx.fillStyle == FILLCOLOR;
  // For a gradient or texture the bitmap is left out here: this call sets only the body's mask or
  // alpha, and the colours come from the fill drawn next.
  DrawPlainBox(plainColour ? p.bitmap : nullptr, bx, by, ctx.width, ctx.height, p.mask, p.alpha, ctx.colour & 0xFFFFFF,
               static_cast<int32_t>(bodyTransparency), filled);
  if (ctx.fillStyle == FILLGRADIENT) DrawGradient(p.bitmap, bx, by, ctx.width, ctx.height, &ctx.style->gradient);
  if (ctx.fillStyle == FILLTEXTURE)
    return PrepareFillTexture(L, p.bitmap, bx, by, ctx.width, ctx.height, ctx.style, ctx.transform->matrix);
  return 0;
}

int32_t RenderCoverageShape(VMState* L, ShapeContext& ctx, const ShapeOutlines&, int32_t left, int32_t top,
                            int32_t right, int32_t bottom, PieceSet& set) {
  const int32_t bodyTransparency = static_cast<int32_t>(ctx.colour >> 24);
  const bool soft = bodyTransparency || ctx.edgeTransparency || ctx.shadowTransparency || ctx.antiAlias;
  if (int32_t err = CreateComposed(set, ctx.bitmapWidth, ctx.bitmapHeight, soft, ctx.colour)) return err;
  // Any other kind returns success with the bitmap as CreateComposed left it.
  if (ctx.kind != SHAPE_BOX && ctx.kind != SHAPE_CIRCLE && ctx.kind != SHAPE_ELLIPSE && ctx.kind != SHAPE_ARC)
    return 0;
  if (int32_t err = MakeFill(L, ctx, set, ctx.bodyWidth, ctx.bodyHeight, 0, 0, ctx.bodyWidth, ctx.bodyHeight))
    return err;
  const bool filled = ctx.fillStyle != FILLNONE;
  BitmapHandle* body = set.Coverage(ctx.bodyWidth, ctx.bodyHeight);
  if (!body) return ERR_ALLOCALPHA;
  // The body is measured at its own size (grow 0) and may be a mere outline, while the edge below
  // is the same shape grown by edgeSize and always filled.
  if (!CallShapeCoverage(body, ctx, 0, filled, ctx.style->lineWidth, nullptr, nullptr)) return ERR_MEM;
  BitmapHandle* edge = nullptr;
  int32_t ew = 0, eh = 0;
  if (ctx.edgeOn) {
    MeasureShapeCoverage(ctx, true, ctx.edgeSize, &ew, &eh);
    edge = set.Coverage(ew, eh);
    if (!edge) return ERR_ALLOCALPHA;
    if (!CallShapeCoverage(edge, ctx, ctx.edgeSize, true, 0, nullptr, nullptr)) return ERR_MEM;
  }
  ShapeComposition c = CompositionOf(ctx, set, body, ctx.bodyWidth, ctx.bodyHeight, edge, ew, eh, left, top, right,
                                     bottom);
  if (!set.p.alpha) {
    // Opaque and hard: the composition's coverage sets the mask.
    c.alpha = set.Coverage(ctx.bitmapWidth, ctx.bitmapHeight);
    if (!c.alpha) return ERR_ALLOCALPHA;
    ComposeShapePieces(c);
    AlphaToMaskAll(c.alpha, set.p.mask);
    return 0;
  }
  ComposeShapePieces(c);
  return 0;
}

// Without anti-aliasing the pieces are plotted straight into the composed bitmap. With it, a
// filled shape goes through coverage images and ComposeShapePieces, and an unfilled one is plotted
// as a smooth outline.
int32_t RenderPolygonShape(VMState* L, ShapeContext& ctx, ShapeOutlines& o, int32_t left, int32_t top, int32_t right,
                           int32_t bottom, int32_t edgeBoxW, int32_t edgeBoxH, PieceSet& set) {
  if (ctx.kind == SHAPE_ARC) {
    // An arc's first two points are skipped in both outlines. This changes the caller's
    // ShapeOutlines too, so the function must not run twice on the same one.
    o.body += 2;
    o.bodyCount -= 2;
    if (o.edge) {
      o.edge += 2;
      o.edgeCount -= 2;
    }
  }
  const int32_t bodyTransparency = static_cast<int32_t>(ctx.colour >> 24);
  const uint32_t colour = ctx.colour & 0xFFFFFF;
  const bool soft = bodyTransparency || ctx.edgeTransparency || ctx.shadowTransparency || ctx.antiAlias;
  if (int32_t err = CreateComposed(set, ctx.bitmapWidth, ctx.bitmapHeight, soft, ctx.colour)) return err;
  const bool filled = ctx.fillStyle != FILLNONE;
  const bool aa = ctx.antiAlias != 0;
  const int32_t lw = ctx.style->lineWidth;
  // The two paths need differently sized fills. The span filler wants one as large as the
  // destination, so the pattern is placed at the body's offset inside it; the composition wants
  // one matching the body coverage, including its 5 pixel margin.
  if (!aa) {
    if (int32_t err = MakeFill(L, ctx, set, ctx.bitmapWidth, ctx.bitmapHeight, ctx.bodyOffsetX, ctx.bodyOffsetY,
                               ctx.bodyWidth, ctx.bodyHeight))
      return err;
  } else if (int32_t err = MakeFill(L, ctx, set, ctx.bodyWidth + 5, ctx.bodyHeight + 5, 0, 0, ctx.bodyWidth + 5,
                                    ctx.bodyHeight + 5)) {
    return err;
  }
  ShapePieces& p = set.p;
  // The shadow is cast by the outermost outline: the edge's when there is one, otherwise the
  // body's.
  const IntPoint* silhouette = o.edge ? o.edge : o.body;
  const int32_t silhouetteCount = o.edge ? o.edgeCount : o.bodyCount;
  const int32_t sw = o.edge ? edgeBoxW : ctx.bodyWidth, sh = o.edge ? edgeBoxH : ctx.bodyHeight;
  // Shadow, edge and body are plotted in this order so that the later pieces lie on top. Shadow
  // and edge are filled even when the body is only an outline.
  if (!aa) {
    if (ctx.shadowOn) {
      ShapeSpanFill f = SpanFill(p.bitmap, p.mask, p.alpha);
      f.x = right;
      f.y = bottom;
      f.width = sw;
      f.height = sh;
      f.points = silhouette;
      f.count = silhouetteCount;
      f.colour = ctx.shadowColour;
      f.transparency = static_cast<int32_t>(ctx.shadowTransparency);
      f.filled = true;
      FillShapeSpans(f);
    }
    if (o.edge) {
      ShapeSpanFill f = SpanFill(p.bitmap, p.mask, p.alpha);
      f.x = left;
      f.y = top;
      f.width = edgeBoxW;
      f.height = edgeBoxH;
      f.points = o.edge;
      f.count = o.edgeCount;
      f.colour = ctx.edgeColour;
      f.transparency = static_cast<int32_t>(ctx.edgeTransparency);
      f.filled = true;
      FillShapeSpans(f);
    }
    ShapeSpanFill f = SpanFill(p.bitmap, p.mask, p.alpha);
    f.x = ctx.bodyOffsetX;
    f.y = ctx.bodyOffsetY;
    f.width = ctx.bodyWidth;
    f.height = ctx.bodyHeight;
    f.points = o.body;
    f.count = o.bodyCount;
    f.colour = colour;
    f.transparency = bodyTransparency;
    f.filled = filled;
    f.lineWidth = lw;
    f.fill = set.fill;
    FillShapeSpans(f);
    return 0;
  }
  // Works on a copy moved by 2 in each direction, leaving room for soft pixels before the shape.
  // With the 5 extra pixels of size, a body 40 wide gets a coverage 45 wide: column 0 lands on 2
  // and column 39 on 41, leaving three columns after it.
  std::vector<IntPoint> body(o.body, o.body + o.bodyCount);
  for (IntPoint& q : body) {
    q.x += 2;
    q.y += 2;
  }
  if (!filled) {
    // No mask is passed because anti-aliasing makes the shape soft, so CreateComposed has made an
    // alpha channel instead.
    ShapeSpanFill f = SpanFill(p.bitmap, nullptr, p.alpha);
    f.width = ctx.bitmapWidth;
    f.height = ctx.bitmapHeight;
    f.points = body.data();
    f.count = static_cast<int32_t>(body.size());
    f.colour = colour;
    f.transparency = bodyTransparency;
    f.antiAlias = true;
    f.lineWidth = lw;
    FillShapeSpans(f);
    return 0;
  }
  const int32_t bw = ctx.bodyWidth + 5, bh = ctx.bodyHeight + 5;
  BitmapHandle* bodyCov = set.Coverage(bw, bh);
  if (!bodyCov) return ERR_MEM;
  const PlaneData bc = AlphaData(bodyCov);
  CoverageFillPolygon(CoverageImage{bc.data, bc.bytesPerRow, bw, bh}, body.data(), static_cast<int32_t>(body.size()),
                      true);
  BitmapHandle* edgeCov = nullptr;
  int32_t ew = 0, eh = 0;
  if (o.edge) {
    // The edge gets the same margin and shift as the body, so the offsets between the two
    // coverages stay those of the bare outlines.
    ew = edgeBoxW + 5;
    eh = edgeBoxH + 5;
    edgeCov = set.Coverage(ew, eh);
    if (!edgeCov) return ERR_MEM;
    std::vector<IntPoint> edge(o.edge, o.edge + o.edgeCount);
    for (IntPoint& q : edge) {
      q.x += 2;
      q.y += 2;
    }
    const PlaneData ec = AlphaData(edgeCov);
    CoverageFillPolygon(CoverageImage{ec.data, ec.bytesPerRow, ew, eh}, edge.data(), static_cast<int32_t>(edge.size()),
                        true);
  }
  ShapeComposition c = CompositionOf(ctx, set, bodyCov, bw, bh, edgeCov, ew, eh, left, top, right, bottom);
  ComposeShapePieces(c);
  return 0;
}

}  // namespace

// Any non-zero coverage, however faint, sets the pixel's mask bit. Bits are only set, never
// cleared, so what the mask already holds remains. Only the area common to both planes is visited,
// and nothing happens if either has no data.
void AlphaToMaskAll(const BitmapHandle* alpha, BitmapHandle* mask) {
  const PlaneData a = AlphaData(alpha), m = MaskData(mask);
  if (!a.data || !m.data) return;
  const int32_t w = std::min(a.width, m.width), h = std::min(a.height, m.height);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* ar = a.data + static_cast<std::ptrdiff_t>(y) * a.bytesPerRow;
    uint8_t* mr = m.data + static_cast<std::ptrdiff_t>(y) * m.bytesPerRow;
    // Alpha has a byte per pixel, the mask a bit, leftmost pixel in the highest bit: x = 10 sets
    // 0x20 in byte 1.
    for (int32_t x = 0; x < w; ++x)
      if (ar[x]) mr[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

// Clears the handles after deleting them, so a second call on the same pieces does nothing. The
// position and size fields are left alone.
void FreeShapePieces(ShapePieces* p) {
  if (p->bitmap) DeleteBitmap(p->bitmap);
  if (p->mask) DeleteMaskBitmap(p->mask);
  if (p->alpha) DeleteAlphaBitmap(p->alpha);
  p->bitmap = p->mask = p->alpha = nullptr;
}

// Each of bitmap, mask and alpha may be null and is then skipped. The colour is written unblended,
// and transparency goes to the alpha channel as its complement: 64 is stored as 191.
void DrawPlainBox(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, BitmapHandle* mask,
                  BitmapHandle* alpha, uint32_t colour, int32_t transparency, bool filled) {
  const auto rect = [&](int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
    if (rw <= 0 || rh <= 0) return;
    if (bitmap) FillBitmapRect(bitmap, rx, ry, rw, rh, colour);
    if (mask) FillMaskRect(mask, rx, ry, rw, rh, 0);
    if (alpha) FillAlphaRect(alpha, rx, ry, rw, rh, static_cast<uint8_t>(255 - transparency));
  };
  if (filled) {
    rect(x, y, width, height);
    return;
  }
  // Unfilled, the box is a frame one pixel thick made of four strips. A 5 x 4 box at (10, 20)
  // fills columns 10 and 14 and rows 20 and 23.
  rect(x, y, 1, height);
  rect(x, y, width, 1);
  rect(x + width - 1, y, 1, height);
  rect(x, y + height - 1, width, 1);
}

// Returns 0 or an error code, and leaves out empty on any error. The context is changed as well:
// its style points to styleCopy from here on, so styleCopy has to live as long as the context is
// used.
int32_t RenderShapePieces(VMState* L, ShapeContext* ctx, FormStyle* styleCopy, const ShapeRenderOptions& options,
                          ShapePieces* out) {
  *out = ShapePieces{};
  *styleCopy = *ctx->style;
  ctx->style = styleCopy;
  const double* m = ctx->transform->matrix;
  if (!IsIdentityMatrix(m)) {
    styleCopy->shadowSize = ScaleSizeByMatrix(styleCopy->shadowSize, m);
    styleCopy->lineWidth = ScaleSizeByMatrix(styleCopy->lineWidth, m);
  }
  // Comes after the scaling so that the values checked are the ones drawn with.
  ValidateFormStyle(styleCopy);
  if (ctx->radiusX > kMaxShapeCoordinate || ctx->radiusY > kMaxShapeCoordinate || ctx->width < 1 || ctx->height < 1)
    return ERR_WRONGUSAGE;
  ctx->x = std::clamp(ctx->x, -kFarPosition, kFarPosition);
  ctx->y = std::clamp(ctx->y, -kFarPosition, kFarPosition);

  const bool filled = styleCopy->fillStyle != FILLNONE;
  const int32_t lw = styleCopy->lineWidth;
  ShapeOutlines outlines{};
  PlainBoxGeometry box{};
  const bool plainBoxDirect = !ctx->polygonRasteriser && IsPlainBox(*ctx);
  if (plainBoxDirect) {
    // Has to come before the edge and shadow fields of the context are read just below.
    SummariseShapeStyle(ctx);
    const int32_t e = ctx->edgeOn ? ctx->edgeSize : 0, s = ctx->shadowOn ? ctx->shadowSize : 0;
    const uint32_t d = ctx->shadowDirection;
    ctx->drawX = ctx->x - e;
    ctx->drawY = ctx->y - e;
    // Widened to 64 bits and clamped, so a huge box saturates rather than wraps. A width of 100
    // with an edge of 3 gives 106.
    box.boxWithEdgeWidth = ClampToInt32(int64_t{ctx->width} + 2 * e);
    box.boxWithEdgeHeight = ClampToInt32(int64_t{ctx->height} + 2 * e);
    ctx->bitmapWidth = box.boxWithEdgeWidth;
    ctx->bitmapHeight = box.boxWithEdgeHeight;
    AddShadowSize(d, s, &ctx->bitmapWidth, &ctx->bitmapHeight);
    // Directions 7, 0 and 1 move the bitmap's origin up by the shadow size, and 5, 6 and 7 move it
    // left; the others leave it. With x = 50, an edge of 2, a shadow of 4 and direction 7, drawX
    // becomes 44.
    if (d == 0 || d == 1 || d == 7) ctx->drawY -= s;
    if (d == 5 || d == 6 || d == 7) ctx->drawX -= s;
    GetShadowSides(s, d, &box.left, &box.top, &box.right, &box.bottom);
    box.edgeSize = e;
    box.shadowSize = s;
    ctx->bodyOffsetX = box.left + e;
    ctx->bodyOffsetY = box.top + e;
    ctx->bodyWidth = ctx->width;
    ctx->bodyHeight = ctx->height;
  } else {
    if (int32_t err = BuildShapeOutline(ctx, &outlines)) return err;
    GetShadowSides(ctx->shadowOn ? ctx->shadowSize : 0, ctx->shadowDirection, &box.left, &box.top, &box.right,
                   &box.bottom);
    if (ctx->polygonRasteriser) {
      // Makes room for the margin RenderPolygonShape adds around its coverages. Moving the origin
      // back by 2 cancels the shift of the points by 2, so the shape keeps its place on the
      // destination.
      if (ctx->antiAlias) {
        ctx->bitmapWidth = ClampToInt32(int64_t{ctx->bitmapWidth} + 5);
        ctx->bitmapHeight = ClampToInt32(int64_t{ctx->bitmapHeight} + 5);
        ctx->drawX = ClampToInt32(int64_t{ctx->drawX} - 2);
        ctx->drawY = ClampToInt32(int64_t{ctx->drawY} - 2);
      }
      // A thick outline spreads to both sides of its points, so the bitmap and body grow by the
      // line width and the points move in by half of it. For a width of 5 that is 5 more pixels
      // and a shift of 2, which the step after this branch takes off drawX and drawY again.
      if (!filled && lw > 1) {
        ctx->bitmapWidth = ClampToInt32(int64_t{ctx->bitmapWidth} + lw);
        ctx->bitmapHeight = ClampToInt32(int64_t{ctx->bitmapHeight} + lw);
        ctx->bodyWidth = ClampToInt32(int64_t{ctx->bodyWidth} + lw);
        ctx->bodyHeight = ClampToInt32(int64_t{ctx->bodyHeight} + lw);
        for (int32_t i = 0; i < outlines.bodyCount; ++i) {
          outlines.body[i].x = ClampToInt32(int64_t{outlines.body[i].x} + lw / 2);
          outlines.body[i].y = ClampToInt32(int64_t{outlines.body[i].y} + lw / 2);
        }
      }
    }
  }
  if (!filled && lw > 1) {
    ctx->drawX = ClampToInt32(int64_t{ctx->drawX} - lw / 2);
    ctx->drawY = ClampToInt32(int64_t{ctx->drawY} - lw / 2);
  }
  // A measuring call ends with the sizes and draw position in the context and no bitmap made.
  if (options.measureOnly) return 0;
  box.drawX = ctx->drawX;
  box.drawY = ctx->drawY;

  PieceSet set;
  int32_t err;
  if (plainBoxDirect) {
    // The callback sees the final geometry before any bitmap exists. A non-zero result ends the
    // render and goes back to the caller unchanged; zero carries on with the normal drawing.
    if (options.directBox) {
      err = options.directBox(L, *ctx, box);
      if (err) return err;
    }
    err = RenderPlainBox(L, *ctx, box, set);
  } else if (!ctx->polygonRasteriser) {
    err = RenderCoverageShape(L, *ctx, outlines, box.left, box.top, box.right, box.bottom, set);
  } else {
    err = RenderPolygonShape(L, *ctx, outlines, box.left, box.top, box.right, box.bottom, outlines.edgeBoxWidth,
                             outlines.edgeBoxHeight, set);
  }
  if (err) return err;
  set.p.x = ctx->drawX;
  set.p.y = ctx->drawY;
  *out = set.p;
  // Ownership has just passed to out. Without this reset the set's destructor would delete the
  // bitmaps the caller now holds.
  set.p = ShapePieces{};
  return 0;
}

}  // namespace ov
