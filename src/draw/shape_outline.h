// Outlines and placement of one shape before any pixel is drawn: the style
// summary, the integer outlines of body and edge, and where body, edge and
// shadow lie in the composed bitmap, its size and its place on the target.
#pragma once

#include <cstdint>

#include "draw/shape_context.h"

namespace ov {

// Miter joins of an edge reach at most this many edge sizes from their
// vertex; sharper corners are bevelled.
inline constexpr double kEdgeMiterLimit = 4.0;

struct ShapeOutlines {
  int32_t edgeBoxWidth, edgeBoxHeight;  // the outline with its edge, before the shadow
  IntPoint* body;
  int32_t bodyCount;
  IntPoint* edge;                       // null without an edge
  int32_t edgeCount;
};

// The style summary of the context from its (private) style: fill style;
// edge and shadow only for filled shapes, with their sizes, transparencies
// (top bytes) and colours (lower 24 bits); the anti-alias flag.
void SummariseShapeStyle(ShapeContext* ctx);

// Fills the context's style summary and placement fields; 0, or
// ERR_WRONGUSAGE when a centre or radius leaves the 16-bit range.
int32_t BuildShapeOutline(ShapeContext* ctx, ShapeOutlines* out);

// The edge of width e around a closed polygon (first point repeated last),
// its vertices moved outward along their miter directions, sharp corners
// bevelled; or the fallback rectangle when a vertex is straight or
// reversing. Writes the integer ring (closed, moved to start at (0, 0)) and
// the offset of the polygon inside it. Answers the point count.
int32_t MitredOffsetPolygon(const DoublePoint* polygon, int32_t count, int32_t e, IntPoint* out, int32_t capacity,
                            int32_t* offsetX, int32_t* offsetY, int32_t* boxWidth, int32_t* boxHeight);

}  // namespace ov
