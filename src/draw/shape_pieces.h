// The piece operations the shape rasteriser, the line drawer and the path
// renderer share: composing the coverages of body, edge and shadow into one
// bitmap with an alpha channel, plotting an outline or a line into a bitmap
// with its mask or alpha channel, painting a texture, and asking the path
// engine for a shape's anti-aliased coverage.
#pragma once

#include <cstdint>

#include "draw/draw_buffers.h"
#include "draw/form_style.h"
#include "draw/shape_context.h"
#include "graphics/bitmap.h"
#include "graphics/clip_rect.h"

namespace ov {

struct VMState;

struct ShapeComposition {
  const BitmapHandle* bodyCoverage;
  const BitmapHandle* edgeCoverage;  // or null
  BitmapHandle* bitmap;
  BitmapHandle* alpha;
  bool shadowOn, edgeOn;
  int32_t shapeX, shapeY;    // the shape (edge or body silhouette) in the bitmap
  int32_t bodyX, bodyY;      // the body
  int32_t shadowX, shadowY;  // the shadow
  int32_t edgeWidth, edgeHeight, bodyWidth, bodyHeight, bitmapWidth, bitmapHeight;
  uint32_t bodyColour, shadowColour, edgeColour;  // lower 24 bits
  int32_t shadowTransparency, edgeTransparency, bodyTransparency;
  const BitmapHandle* fill;  // gradient or texture of the body size, or null
};
void ComposeShapePieces(const ShapeComposition& c);

// A line's end point: lines may reach far beyond any destination.
struct LinePoint {
  int64_t x = 0, y = 0;
  LinePoint() = default;
  LinePoint(int64_t px, int64_t py) : x(px), y(py) {}
  LinePoint(IntPoint p) : x(p.x), y(p.y) {}  // NOLINT: points of outlines serve as they are
};

// One piece plotted into a destination through a span context: a filled
// polygon, a closed outline of the line width, or a line of a thickness.
struct ShapeSpanFill {
  int32_t x, y, width, height;  // where the coverage image lies on the destination
  BitmapHandle* dest;           // or null (a mask or alpha channel alone)
  const IntPoint* points;       // relative to (x, y)
  int32_t count;
  uint32_t colour;              // lower 24 bits
  int32_t transparency;
  int32_t maskValue;            // a mask mode for the mask
  bool filled;
  BitmapHandle* mask;           // or null
  BitmapHandle* alpha;          // or null
  const ClipRect* clip;         // or null
  const uint8_t* clipMask;
  int32_t clipMaskRowBytes;
  const BitmapHandle* fill;     // of the destination's size and format, or null
  bool line;
  LinePoint lineFrom, lineTo;   // relative to (x, y)
  int32_t thickness;
  bool antiAlias;
  int32_t lineWidth;
};
// Draws nothing when a lock or the coverage image cannot be made.
void FillShapeSpans(const ShapeSpanFill& f);

// Tiles the style's texture brush over the rectangle (scaled first when the
// transform only scales); 0 or the brush lookup's error.
int32_t PrepareFillTexture(VMState* L, BitmapHandle* dest, int32_t x, int32_t y, int32_t width, int32_t height,
                           const FormStyle* style, const double* matrix);

// The shape's coverage into an alpha channel (or, without one, its size).
bool CallShapeCoverage(BitmapHandle* alpha, const ShapeContext& ctx, int32_t grow, bool filled, int32_t lineWidth,
                       int32_t* outWidth, int32_t* outHeight);
// The coverage size of the shape, at least 1 x 1.
void MeasureShapeCoverage(const ShapeContext& ctx, bool filled, int32_t grow, int32_t* outWidth, int32_t* outHeight);

}  // namespace ov
