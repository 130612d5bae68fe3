// Drawing one shape onto the output target: DrawShape and the redraw
// entries of each kind, which choose the rendering path and fill the shape
// context.
#pragma once

#include <cstdint>

#include "draw/shape_context.h"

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

}  // namespace ov
