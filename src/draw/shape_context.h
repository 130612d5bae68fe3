// What the shape rasteriser knows about one shape while it draws it.
#pragma once

#include <cstdint>

#include "draw/draw_buffers.h"
#include "draw/form_style.h"
#include "graphics/geometry.h"  // IsIdentityMatrix

namespace ov {

struct DrawTagsStyle;
struct DrawTagsTransform;
struct ShapePieces;

// Shape kinds; the numbers double as the object types of shape layers.
enum ShapeKind : int32_t {
  SHAPE_BOX = 14,
  SHAPE_CIRCLE = 15,
  SHAPE_ELLIPSE = 16,
  SHAPE_LINE = 17,
  SHAPE_PLOT = 18,
  SHAPE_POLYGON = 27,
  SHAPE_ARC = 31,
};

// The geometric part of a shape's draw tags: the 2x2 matrix (a point offset
// (dx, dy) maps to (m0 dx + m2 dy, m1 dx + m3 dy)) and the anchor, the
// fraction of the shape's box about which the matrix acts and that lands on
// the given position.
struct ShapeTransform {
  double matrix[4] = {1, 0, 0, 1};
  double anchorX = 0;
  double anchorY = 0;
  // The draw tags the matrix was made from (scale, size, rotation), which
  // a layer of the shape keeps; null: the matrix alone.
  const DrawTagsTransform* tags = nullptr;
};

struct ShapeContext {
  int32_t kind;               // ShapeKind
  int32_t polygonRasteriser;  // 1: OpenCV polygons; 0: coverage path
  int32_t x, y;               // top-left of the shape's box as given
  int32_t drawX, drawY;       // where the composed bitmap lands
  int32_t bodyOffsetX, bodyOffsetY;
  int32_t width, height;      // the shape's box
  int32_t bodyWidth, bodyHeight;
  int32_t bitmapWidth, bitmapHeight;
  int32_t radiusX, radiusY;
  int32_t startAngle, endAngle;
  int32_t cornerLevels[4];    // a top-left, b bottom-left, c bottom-right, d top-right
  const DoublePoint* polygonPoints;  // closed, relative to the polygon's top-left
  int32_t polygonCount;
  uint32_t fillStyle;
  uint32_t edgeOn, edgeTransparency;
  int32_t edgeSize;
  uint32_t shadowOn, shadowTransparency;
  int32_t shadowSize;
  uint32_t shadowDirection;
  uint32_t colour;            // top byte = transparency
  uint32_t edgeColour, shadowColour;
  uint32_t antiAlias;
  uint32_t clockwise;
  FormStyle* style;
  ShapeTransform* transform;
  const DrawTagsStyle* tagStyle;  // filters and transparency of the draw tags, or null
  ShapePieces* piecesOut;         // set: the pieces are handed back, not delivered
  uint32_t piecesTransformed;     // with piecesOut: drawn through the transform
};

}  // namespace ov
