// Drawing one shape onto the output target: DrawShape and the redraw
// entries of each kind, which choose the rendering path and fill the shape
// context.
#pragma once

#include <cstdint>

#include "draw/shape_context.h"
#include "graphics/clip_rect.h"

namespace ov {

struct VMState;

// Resolves the position, renders the pieces (or fills a plain box straight
// into the target) and blits them onto the target; 0 or an ERR_ code.
// Works on a private copy of the context's form style.
int32_t DrawShape(VMState* L, ShapeContext* ctx);

// The parts of a shape that every redraw entry takes.
struct ShapeDrawArgs {
  FormStyle* style;
  int32_t x, y;
  uint32_t colour;
  ShapeTransform* transform;
  const DrawTagsStyle* tagStyle;
  // Set: the shape is drawn untransformed (as for a layer) into these
  // pieces, which land at their own x, y, instead of onto the target.
  ShapePieces* out = nullptr;
  // With out: the pieces are drawn through the transform, as the shape
  // would be drawn directly (a layer showing it turned or scaled).
  bool transformed = false;
};

// ERR_WRONGUSAGE for a size or radius below 1 (an arc: a negative angle;
// equal angles draw nothing), else what DrawShape answers.
int32_t DrawBoxShape(VMState* L, const ShapeDrawArgs& a, int32_t width, int32_t height, const int32_t levels[4]);
int32_t DrawEllipseShape(VMState* L, const ShapeDrawArgs& a, int32_t kind, int32_t radiusX, int32_t radiusY);
int32_t DrawArcShape(VMState* L, const ShapeDrawArgs& a, int32_t radiusX, int32_t radiusY, int32_t start, int32_t end,
                     uint32_t clockwise);
// The points are closed and relative to the polygon's top-left (x, y).
int32_t DrawPolygonShape(VMState* L, const ShapeDrawArgs& a, int32_t width, int32_t height, const DoublePoint* points,
                         int32_t count);

inline constexpr int32_t kMaxLineThickness = 64;

// The picture of a line's box (grown for a thick line, the pieces' x, y
// its top-left on the target): of a long line only the part that can reach
// the clip rectangle grown by `reach` each way, the line keeping its own
// ends. 0 with no pieces when nothing of it can reach; ERR_BITMAP,
// ERR_ALLOCMASK or ERR_ALLOCALPHA. The colour's top byte is a transparency.
int32_t RenderLinePieces(bool antiAlias, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                         int32_t thickness, const ClipRect& clip, int64_t reach, ShapePieces* out);
// How far beyond the target a line layer's picture reaches: far enough for
// the layer to be moved about, not so far that a line across the whole
// coordinate range needs more memory than a picture can have.
inline constexpr int64_t kLayerLineReach = 4096;

// A line's ends, and their pivot for a transform: the point the anchor
// names in the box of the ends (truncated toward zero).
struct LineEnds {
  int32_t x1, y1, x2, y2;
};
void LinePivot(const LineEnds& ends, double anchorX, double anchorY, double* x, double* y);
// The ends moved by the matrix about their pivot, which lands at (toX,
// toY); results truncated toward zero.
LineEnds TransformLineEnds(const LineEnds& ends, const double matrix[4], double anchorX, double anchorY, double toX,
                           double toY);

}  // namespace ov
