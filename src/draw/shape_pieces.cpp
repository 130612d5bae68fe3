#include "draw/shape_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "draw/cv_coverage.h"
#include "draw/fill_sources.h"
#include "draw/inbuilt_path_engine.h"
#include "draw/thick_line.h"
#include "graphics/blits.h"
#include "graphics/kernels/alpha_blend.h"
#include "graphics/kernels/copy_fill.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/plane_access.h"

namespace ov {

namespace {

struct AlphaMode {
  int32_t mode;
  uint32_t value;
};
AlphaMode AlphaModeFor(int32_t transparency) {
  if (transparency == 0) return {COMBINEALPHA_COPY_NONZERO, 0};
  return {COMBINEALPHA_SCALE_NONZERO, static_cast<uint32_t>(255 - transparency)};
}

// OpenCV takes a line's ends as 32-bit points. A line whose ends lie
// beyond this distance from the image is cut there in exact arithmetic (the
// cut ends stay on the line to a fraction of a pixel, far outside the
// image); nearer lines are handed over as they are.
constexpr double kLineReach = 1 << 20;

bool LineNearImage(LinePoint a, LinePoint b, int32_t width, int32_t height, IntPoint* from, IntPoint* to) {
  const double lo = -kLineReach, hiX = width + kLineReach, hiY = height + kLineReach;
  double t0 = 0, t1 = 1;
  const double x0 = static_cast<double>(a.x), y0 = static_cast<double>(a.y);
  const double dx = static_cast<double>(b.x) - x0, dy = static_cast<double>(b.y) - y0;
  // Liang-Barsky: each side narrows the part of the segment inside.
  const auto side = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    return t0 <= t1;
  };
  if (!side(-dx, x0 - lo) || !side(dx, hiX - x0) || !side(-dy, y0 - lo) || !side(dy, hiY - y0)) return false;
  const auto at = [&](double t) {
    return IntPoint{static_cast<int32_t>(std::nearbyint(x0 + t * dx)), static_cast<int32_t>(std::nearbyint(y0 + t * dy))};
  };
  const auto exact = [](LinePoint p) { return IntPoint{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; };
  *from = t0 == 0 ? exact(a) : at(t0);
  *to = t1 == 1 ? exact(b) : at(t1);
  return true;
}

// A coverage rectangle relative to the piece's image: it always holds the
// image, so x and y are 0 or less.
struct CoverageBox {
  int32_t x, y, width, height;
};

// Coverage of a thick line up to this many pixels holds the whole line.
constexpr int64_t kWholeLineCoverage = int64_t{1} << 24;

// The image grown to hold the whole line with its caps and soft border, or
// the image alone when that would be too large.
CoverageBox LineCoverageBox(const ShapeSpanFill& f) {
  const int64_t reach = f.thickness / 2 + 3;
  const int64_t x0 = std::min<int64_t>({f.lineFrom.x - reach, f.lineTo.x - reach, 0});
  const int64_t y0 = std::min<int64_t>({f.lineFrom.y - reach, f.lineTo.y - reach, 0});
  const int64_t x1 = std::max<int64_t>({f.lineFrom.x + reach + 1, f.lineTo.x + reach + 1, f.width});
  const int64_t y1 = std::max<int64_t>({f.lineFrom.y + reach + 1, f.lineTo.y + reach + 1, f.height});
  if (x1 - x0 > kWholeLineCoverage || y1 - y0 > kWholeLineCoverage || (x1 - x0) * (y1 - y0) > kWholeLineCoverage)
    return CoverageBox{0, 0, f.width, f.height};
  return CoverageBox{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                     static_cast<int32_t>(y1 - y0)};
}

}  // namespace

void ComposeShapePieces(const ShapeComposition& c) {
  const BitmapHandle* silhouette = c.edgeOn && c.edgeCoverage ? c.edgeCoverage : c.bodyCoverage;
  const int32_t sw = c.edgeOn && c.edgeCoverage ? c.edgeWidth : c.bodyWidth;
  const int32_t sh = c.edgeOn && c.edgeCoverage ? c.edgeHeight : c.bodyHeight;
  const int32_t bw = c.bitmapWidth, bh = c.bitmapHeight;
  const auto draw = [&](const BitmapHandle* coverage, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                        int32_t mode, int32_t intensity, const BitmapHandle* fill) {
    AlphaChannelDraw d{};
    d.colour = colour;
    d.mode = mode;
    d.destAlpha = mode == DRAWALPHA_BUILD_ALPHA ? c.alpha : nullptr;
    d.intensity = intensity;
    d.colourSource = fill;
    BltAlphaChannelClipped(coverage, 0, 0, c.bitmap, x, y, w, h, w, h, bw, bh, d);
  };
  const auto combine = [&](const BitmapHandle* coverage, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mode,
                           uint32_t value) {
    CombineAlphaChannelsClipped(coverage, 0, 0, c.alpha, x, y, w, h, w, h, bw, bh, mode, value);
  };

  if (c.shadowOn) {
    draw(silhouette, c.shadowX, c.shadowY, sw, sh, c.shadowColour, DRAWALPHA_BLEND, 255, nullptr);
    const AlphaMode a = AlphaModeFor(c.shadowTransparency);
    combine(silhouette, c.shadowX, c.shadowY, sw, sh, a.mode, a.value);
  }
  if (c.edgeOn && c.edgeCoverage) {
    if (!c.shadowOn) {
      draw(c.edgeCoverage, c.shapeX, c.shapeY, c.edgeWidth, c.edgeHeight, c.edgeColour, DRAWALPHA_BLEND, 255,
           nullptr);
      const AlphaMode a = AlphaModeFor(c.edgeTransparency);
      combine(c.edgeCoverage, c.shapeX, c.shapeY, c.edgeWidth, c.edgeHeight, a.mode, a.value);
    } else {
      draw(c.edgeCoverage, c.shapeX, c.shapeY, c.edgeWidth, c.edgeHeight, c.edgeColour, DRAWALPHA_BUILD_ALPHA,
           255 - c.edgeTransparency, nullptr);
    }
  }
  const int32_t bodyOpacity = 255 - c.bodyTransparency;
  if (!(c.edgeOn && c.edgeCoverage)) {
    if (!c.shadowOn) {
      const AlphaMode a = AlphaModeFor(c.bodyTransparency);
      combine(c.bodyCoverage, c.shapeX, c.shapeY, c.bodyWidth, c.bodyHeight, a.mode, a.value);
      draw(c.bodyCoverage, c.shapeX, c.shapeY, c.bodyWidth, c.bodyHeight, c.bodyColour, DRAWALPHA_BLEND, 255, c.fill);
    } else {
      draw(c.bodyCoverage, c.shapeX, c.shapeY, c.bodyWidth, c.bodyHeight, c.bodyColour, DRAWALPHA_BUILD_ALPHA,
           bodyOpacity, c.fill);
    }
    return;
  }
  if (c.bodyTransparency == 255) {
    combine(c.bodyCoverage, c.bodyX, c.bodyY, c.bodyWidth, c.bodyHeight, COMBINEALPHA_INVERT_NONZERO, 0);
    return;
  }
  if (c.bodyTransparency != 0 || c.edgeTransparency != 0) {
    combine(c.bodyCoverage, c.bodyX, c.bodyY, c.bodyWidth, c.bodyHeight, COMBINEALPHA_INVERT_NONZERO, 0);
    draw(c.bodyCoverage, c.bodyX, c.bodyY, c.bodyWidth, c.bodyHeight, c.bodyColour, DRAWALPHA_BUILD_ALPHA,
         c.bodyTransparency ? bodyOpacity : 255, c.fill);
    return;
  }
  draw(c.bodyCoverage, c.bodyX, c.bodyY, c.bodyWidth, c.bodyHeight, c.bodyColour, DRAWALPHA_COPY, 255, c.fill);
}

void FillShapeSpans(const ShapeSpanFill& f) {
  ScopedLock dest(f.dest, 0);
  ScopedLock fill(f.fill, LOCKBITMAP_READ);
  if ((f.dest && !dest.ok()) || (f.fill && !fill.ok())) return;
  const PlaneData mask = MaskData(f.mask);
  const PlaneData alpha = AlphaData(f.alpha);
  SpanContext ctx{};
  if (f.dest) {
    const BitmapLock& l = dest.lock();
    ctx.dest = l.pixels;
    ctx.destRowLength = l.rowLength;
    ctx.bytesPerPixel = l.bytesPerPixel;
    ctx.format = l.format;
    ctx.destWidth = l.width;
    ctx.destHeight = l.height;
    ctx.colourPixel = ARGBToPixel(f.colour, l.format, false);
    if (f.fill && fill.lock().bytesPerPixel == l.bytesPerPixel) {
      ctx.texture = fill.lock().pixels;
      ctx.textureRowLength = fill.lock().rowLength;
    }
  } else if (mask.data) {
    ctx.destWidth = mask.width;
    ctx.destHeight = mask.height;
  } else if (alpha.data) {
    ctx.destWidth = alpha.width;
    ctx.destHeight = alpha.height;
  } else {
    return;
  }
  if (mask.data) {
    ctx.mask = mask.data;
    ctx.maskRowBytes = mask.bytesPerRow;
    ctx.destWidth = std::min(ctx.destWidth, mask.width);
    ctx.destHeight = std::min(ctx.destHeight, mask.height);
  }
  if (alpha.data) {
    ctx.alpha = alpha.data;
    ctx.alphaRowBytes = alpha.bytesPerRow;
    ctx.destWidth = std::min(ctx.destWidth, alpha.width);
    ctx.destHeight = std::min(ctx.destHeight, alpha.height);
  }
  ctx.maskMode = f.maskValue;
  ctx.lineWidth = 1;
  ctx.colourARGB = f.colour;
  ctx.red = static_cast<int32_t>((f.colour >> 16) & 0xFF);
  ctx.green = static_cast<int32_t>((f.colour >> 8) & 0xFF);
  ctx.blue = static_cast<int32_t>(f.colour & 0xFF);
  ctx.opacity = ctx.lineOpacity = 255 - std::clamp(f.transparency, 0, 255);
  if (f.clip) {
    ctx.clipFlag = 1;
    ctx.clipX = f.clip->x;
    ctx.clipY = f.clip->y;
    ctx.clipWidth = f.clip->width;
    ctx.clipHeight = f.clip->height;
    ctx.clipMask = f.clipMask;
    ctx.clipMaskRowBytes = f.clipMaskRowBytes;
  }

  if (f.line && f.thickness <= 1) {
    const int64_t x0 = f.x + f.lineFrom.x, y0 = f.y + f.lineFrom.y, x1 = f.x + f.lineTo.x, y1 = f.y + f.lineTo.y;
    if (f.antiAlias) DrawAALineWide(&ctx, x0, y0, x1, y1);
    else DrawThickLineWide(&ctx, x0, y0, x1, y1);
    return;
  }
  // A thick line's coverage holds the whole line when that is of a
  // sensible size: OpenCV cuts a polygon's edges where they leave its image
  // and steps them from there, which moves pixels all along a cut edge.
  CoverageBox box{0, 0, f.width, f.height};
  if (f.line) box = LineCoverageBox(f);
  BitmapHandle* coverage = CreateAlphaChannel(box.width, box.height, true, nullptr, 0);
  if (!coverage) return;
  const PlaneData cov = AlphaData(coverage);
  const CoverageImage image{cov.data, cov.bytesPerRow, box.width, box.height};
  bool drawn;
  if (f.line) {
    IntPoint from, to;
    drawn = LineNearImage(LinePoint{f.lineFrom.x - box.x, f.lineFrom.y - box.y},
                          LinePoint{f.lineTo.x - box.x, f.lineTo.y - box.y}, box.width, box.height, &from, &to) &&
            CoverageLine(image, from, to, f.thickness, f.antiAlias);
  } else if (f.filled) {
    drawn = CoverageFillPolygon(image, f.points, f.count, false);
  } else {
    drawn = CoverageOutline(image, f.points, f.count, f.lineWidth, f.antiAlias);
  }
  // The image's own rectangle lies at (-box.x, -box.y) in the coverage.
  const uint8_t* first = cov.data + static_cast<std::ptrdiff_t>(-box.y) * cov.bytesPerRow - box.x;
  if (drawn) PlotCoverageMap(first, f.x, f.y, &ctx, f.width, f.height, cov.bytesPerRow, f.antiAlias ? 0 : 1);
  DeleteAlphaBitmap(coverage);
}

int32_t PrepareFillTexture(VMState* L, BitmapHandle* dest, int32_t x, int32_t y, int32_t width, int32_t height,
                           const FormStyle* style, const double* matrix) {
  double sx = 1, sy = 1;
  if (matrix && matrix[1] == 0 && matrix[2] == 0 && (std::fabs(matrix[0]) != 1 || std::fabs(matrix[3]) != 1)) {
    sx = matrix[0];
    sy = matrix[3];
  }
  BitmapHandle* tile = nullptr;
  int32_t tw = 0, th = 0;
  bool owned = false;
  if (int32_t err = GetTextureBrush(L, style->texture, sx, sy, &tile, &tw, &th, &owned)) return err;
  if (tile && tw >= 1 && th >= 1)
    BltBitmapTiled(dest, x, y, width, height, tile, style->textureOffsetX, style->textureOffsetY, tw, th, false, 0);
  if (owned) DeleteBitmap(tile);
  return 0;
}

namespace {

ShapeCoverageRequest RequestFor(const ShapeContext& ctx, int32_t grow, bool filled, int32_t lineWidth) {
  ShapeCoverageRequest r{};
  r.kind = ctx.kind;
  r.radiusX = ctx.radiusX;
  r.radiusY = ctx.radiusY;
  r.startAngle = ctx.startAngle;
  r.endAngle = ctx.endAngle;
  r.width = ctx.width;
  r.height = ctx.height;
  r.clockwise = static_cast<int32_t>(ctx.clockwise);
  r.grow = grow;
  r.matrix = ctx.transform ? ctx.transform->matrix : nullptr;
  r.cornerLevels = ctx.cornerLevels;
  r.filled = filled ? 1 : 0;
  r.lineWidth = lineWidth;
  return r;
}

}  // namespace

bool CallShapeCoverage(BitmapHandle* alpha, const ShapeContext& ctx, int32_t grow, bool filled, int32_t lineWidth,
                       int32_t* outWidth, int32_t* outHeight) {
  ShapeCoverageRequest r = RequestFor(ctx, grow, filled, lineWidth);
  if (alpha) {
    const PlaneData a = AlphaData(alpha);
    r.pixels = a.data;
    r.bytesPerRow = a.bytesPerRow;
    r.resultWidth = a.width;
    r.resultHeight = a.height;
  }
  const bool ok = RenderShapeCoverage(&r);
  if (outWidth) *outWidth = r.resultWidth;
  if (outHeight) *outHeight = r.resultHeight;
  return ok;
}

void MeasureShapeCoverage(const ShapeContext& ctx, bool filled, int32_t grow, int32_t* outWidth, int32_t* outHeight) {
  int32_t w = 0, h = 0;
  CallShapeCoverage(nullptr, ctx, grow, filled, ctx.style ? ctx.style->lineWidth : 1, &w, &h);
  *outWidth = std::max(w, 1);
  *outHeight = std::max(h, 1);
}

}  // namespace ov
