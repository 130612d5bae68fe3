#include "draw/shape_pieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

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

// A coverage rectangle relative to the piece's image: it always holds the
// image, so x and y are 0 or less.
struct CoverageBox {
  int32_t x, y, width, height;
};

// Coverage of a thick line up to this many pixels holds the whole line:
// OpenCV cuts a line's sides where they leave its image and steps them
// from there, which moves pixels all along a cut side.
constexpr int64_t kWholeLineCoverage = int64_t{1} << 24;

// A thick line's ends as OpenCV takes them, in 1/2^shift pixels relative to
// the piece's image.
struct LineEnds {
  int64_t x0, y0, x1, y1;
  int32_t shift;
};

int64_t FloorPixels(int64_t v, int32_t shift) { return v >> shift; }
int64_t CeilPixels(int64_t v, int32_t shift) { return -((-v) >> shift); }

// The image grown to hold the whole line with its caps and soft border;
// false (and the image alone) when that would be too large.
bool LineCoverageBox(const LineEnds& e, int32_t thickness, int32_t width, int32_t height, CoverageBox* box) {
  *box = CoverageBox{0, 0, width, height};
  const int64_t reach = thickness / 2 + 3;
  const int64_t x0 = std::min({FloorPixels(std::min(e.x0, e.x1), e.shift) - reach, int64_t{0}});
  const int64_t y0 = std::min({FloorPixels(std::min(e.y0, e.y1), e.shift) - reach, int64_t{0}});
  const int64_t x1 = std::max({CeilPixels(std::max(e.x0, e.x1), e.shift) + reach + 1, int64_t{width}});
  const int64_t y1 = std::max({CeilPixels(std::max(e.y0, e.y1), e.shift) + reach + 1, int64_t{height}});
  if (x1 - x0 > kWholeLineCoverage || y1 - y0 > kWholeLineCoverage || (x1 - x0) * (y1 - y0) > kWholeLineCoverage)
    return false;
  *box = CoverageBox{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                     static_cast<int32_t>(y1 - y0)};
  return true;
}

// Lines whose whole-pixel points lie at most this far apart are cut at such
// points.
constexpr int64_t kLatticeStep = 64;
// Other cut ends are points of the line to 1/2^8 pixel.
constexpr int32_t kCutFractionBits = 8;

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// How far the whole line's steps may lie off it: 1/8 pixel in 16-bit fixed point.
constexpr int64_t kMaxSideDrift = int64_t{1} << 13;

// The rows of the four corners of a thick line's body as OpenCV's line
// makes them: the ends moved across the line by half the thickness, in
// 16-bit fixed point, each rounded to a row.
std::array<int64_t, 4> CornerRows(const LineEnds& e, int32_t thickness) {
  const int32_t up = 16 - e.shift;
  const int64_t x0 = e.x0 << up, y0 = e.y0 << up, x1 = e.x1 << up, y1 = e.y1 << up;
  const double dx = static_cast<double>(x0 - x1) / 65536.0, dy = static_cast<double>(y1 - y0) / 65536.0;
  const double half = static_cast<double>(thickness << 15) + (thickness & 1) * 65536.0 * 0.5;
  const double r = half / std::sqrt(dx * dx + dy * dy);
  const int64_t across = std::lrint(dx * r);
  const auto row = [](int64_t y) { return (y + 32768) >> 16; };
  return {row(y0 + across), row(y0 - across), row(y1 - across), row(y1 + across)};
}

// OpenCV steps a line's sides pixel by pixel along the major axis from
// their first end, in 16-bit fixed point with a step rounded toward zero.
// Cut ends moved onto those steps (a few 1/65536 pixel across the line)
// make the cut line's sides pass through the pixels the whole line's do;
// the ends on whole-pixel points are kept when the cut line's own step
// would differ or its ends do not fit OpenCV's points with 16 bits.
void OnSideSteps(LinePoint a, LinePoint b, int64_t whole, int64_t first, int64_t last, int32_t width,
                 int32_t height, int64_t margin, int32_t thickness, LineEnds* ends) {
  constexpr int32_t kBits = 16;
  const int64_t extent = std::max<int64_t>(width, height) + 2 * (margin + kLatticeStep) + 2 * kMaxCoverageThickness;
  if (last == first || extent >= (int64_t{1} << (31 - kBits))) return;
  const bool xMajor = std::llabs(b.x - a.x) > std::llabs(b.y - a.y);
  const auto major = [&](LinePoint p) { return xMajor ? p.x : p.y; };
  const auto minor = [&](LinePoint p) { return xMajor ? p.y : p.x; };
  // Stepped from the end with the lower major coordinate.
  const bool reversed = major(b) < major(a);
  const LinePoint start = reversed ? b : a;
  const int64_t dMajor = std::llabs(major(b) - major(a)), dMinor = reversed ? minor(a) - minor(b) : minor(b) - minor(a);
  const auto stepOf = [](int64_t across, int64_t along) {
    const __int128 num = static_cast<__int128>(across) * (int64_t{1} << (2 * kBits));
    return static_cast<int64_t>(num / ((static_cast<__int128>(along) << kBits) | 1));
  };
  const int64_t span = last - first;
  const int64_t stepAcross = stepOf(dMinor, dMajor);
  if (stepOf(dMinor / whole * span, dMajor / whole * span) != stepAcross) return;
  const int64_t fromStart = reversed ? whole - last : first;  // lattice steps from the start to the cut
  const int64_t cutMajor = (major(start) + dMajor / whole * fromStart) << kBits;
  const int64_t cutMinor = (minor(start) << kBits) + dMajor / whole * fromStart * stepAcross;
  // Far from the start the whole line's steps have wandered off the line
  // (by whole pixels on very long lines, leaving gaps): the line is drawn
  // where it lies instead.
  const int64_t onLine = (minor(start) + dMinor / whole * fromStart) << kBits;
  if (std::llabs(cutMinor - onLine) > kMaxSideDrift) return;
  const int64_t spanMajor = (dMajor / whole * span) << kBits, spanMinor = (dMinor / whole * span) << kBits;
  // The cut end on the start's side, and the other one the cut line's
  // length along the line from it.
  LinePoint near{xMajor ? cutMajor : cutMinor, xMajor ? cutMinor : cutMajor};
  LinePoint far{xMajor ? cutMajor + spanMajor : cutMinor + spanMinor,
                xMajor ? cutMinor + spanMinor : cutMajor + spanMajor};
  if (reversed) std::swap(near, far);
  const LineEnds onSteps{near.x, near.y, far.x, far.y, kBits};
  // Along x the move is across the rows of the body's corners, which the
  // polygon fill rounds: where one would round to another row the body
  // would move by a row, so the ends stay on whole-pixel points.
  if (xMajor && CornerRows(onSteps, thickness) != CornerRows(*ends, thickness)) return;
  *ends = onSteps;
}

// A line too long for a whole coverage is cut to where it lies `margin`
// pixels beyond the image (far enough that its caps and the cut ends' edges
// stay outside), so that OpenCV steps its sides from nearby: stepped from
// far off, its fixed-point steps wander from the line (leaving gaps between
// the sides and the body) and its ends do not fit 32 bits. The cut ends
// are whole-pixel points of the line where those lie at most kLatticeStep
// apart, so the line draws what any segment of it between such points
// draws there; otherwise points of the line to a fraction of a pixel.
// False when the line passes the image by.
bool CutLineToImage(LinePoint a, LinePoint b, int32_t width, int32_t height, int32_t thickness, LineEnds* out) {
  const int64_t margin = thickness + 4;
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t lo[2] = {-margin, -margin}, hi[2] = {width - 1 + margin, height - 1 + margin};
  const int64_t from[2] = {a.x, a.y};
  if (dx == 0 && dy == 0) {
    if (a.x < lo[0] || a.x > hi[0] || a.y < lo[1] || a.y > hi[1]) return false;
    *out = LineEnds{a.x, a.y, b.x, b.y, 0};
    return true;
  }
  const int64_t whole = std::gcd(dx, dy);
  const int64_t step[2] = {dx / whole, dy / whole};
  if (std::max(std::llabs(step[0]), std::llabs(step[1])) <= kLatticeStep) {
    // Whole-pixel points a + s * step for s in 0..whole, in exact arithmetic.
    int64_t first = 0, last = whole;
    for (int axis = 0; axis < 2; ++axis) {
      const int64_t v = step[axis], p = from[axis];
      if (v == 0) {
        if (p < lo[axis] || p > hi[axis]) return false;
        continue;
      }
      const int64_t enter = v > 0 ? lo[axis] : hi[axis], leave = v > 0 ? hi[axis] : lo[axis];
      first = std::max(first, FloorDiv(enter - p, v));
      last = std::min(last, CeilDiv(leave - p, v));
    }
    if (first > last) return false;
    *out = LineEnds{a.x + first * step[0], a.y + first * step[1], a.x + last * step[0], a.y + last * step[1], 0};
    OnSideSteps(a, b, whole, first, last, width, height, margin, thickness, out);
    return true;
  }
  const long double d[2] = {static_cast<long double>(dx), static_cast<long double>(dy)};
  long double t0 = 0, t1 = 1;
  for (int axis = 0; axis < 2; ++axis) {
    const long double p = static_cast<long double>(from[axis]);
    if (d[axis] == 0) {
      if (from[axis] < lo[axis] || from[axis] > hi[axis]) return false;
      continue;
    }
    const long double enter = (static_cast<long double>(d[axis] > 0 ? lo[axis] : hi[axis]) - p) / d[axis];
    const long double leave = (static_cast<long double>(d[axis] > 0 ? hi[axis] : lo[axis]) - p) / d[axis];
    t0 = std::max(t0, enter);
    t1 = std::min(t1, leave);
  }
  if (t0 > t1) return false;
  // The cut ends lie within the grown image; fewer bits below the pixel
  // for an image too large for OpenCV's 32-bit points with them.
  const int64_t extent = std::max<int64_t>(width, height) + 2 * margin + 2;
  const int32_t shift = extent < (int64_t{1} << (31 - kCutFractionBits)) ? kCutFractionBits : 0;
  const long double unit = static_cast<long double>(int64_t{1} << shift);
  const auto at = [&](long double t, int axis) {
    return static_cast<int64_t>(std::llroundl((static_cast<long double>(from[axis]) + t * d[axis]) * unit));
  };
  *out = LineEnds{at(t0, 0), at(t0, 1), at(t1, 0), at(t1, 1), shift};
  return true;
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
  CoverageBox box{0, 0, f.width, f.height};
  LineEnds ends{f.lineFrom.x, f.lineFrom.y, f.lineTo.x, f.lineTo.y, 0};
  if (f.line && !LineCoverageBox(ends, f.thickness, f.width, f.height, &box)) {
    if (!CutLineToImage(f.lineFrom, f.lineTo, f.width, f.height, f.thickness, &ends)) return;
    LineCoverageBox(ends, f.thickness, f.width, f.height, &box);
  }
  BitmapHandle* coverage = CreateAlphaChannel(box.width, box.height, true, nullptr, 0);
  if (!coverage) return;
  const PlaneData cov = AlphaData(coverage);
  const CoverageImage image{cov.data, cov.bytesPerRow, box.width, box.height};
  bool drawn;
  if (f.line) {
    // The ends lie within the whole coverage of the line, or near the image.
    const auto point = [&](int64_t x, int64_t y) {
      return IntPoint{static_cast<int32_t>(x - (int64_t{box.x} << ends.shift)),
                      static_cast<int32_t>(y - (int64_t{box.y} << ends.shift))};
    };
    drawn = CoverageLine(image, point(ends.x0, ends.y0), point(ends.x1, ends.y1), f.thickness, f.antiAlias,
                         ends.shift);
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
