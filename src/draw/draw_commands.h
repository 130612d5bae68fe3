// The script commands of the draw group that draw: shapes, lines, pixels
// and clearing the target.
#pragma once

#include <cstdint>

#include "draw/draw_buffers.h"

namespace ov {

struct VMState;

int32_t BoxCommand(VMState* L);
int32_t CircleCommand(VMState* L);
int32_t EllipseCommand(VMState* L);
int32_t ArcCommand(VMState* L);
int32_t PolygonCommand(VMState* L);
int32_t LineCommand(VMState* L);
int32_t PlotCommand(VMState* L);
int32_t ReadPixelCommand(VMState* L);
int32_t ClsCommand(VMState* L);

// The vertices x0, y0, x1, y1 ... at the keys 0, 1, 2 ... of the table:
// `count` points (0: until the first missing x, at most 999), closed, moved
// so that their minimum is (0, 0). ERR_NUMTABLEARG (a value that is no
// number), ERR_INTERNAL (a 1000th point) or ERR_MEM.
struct PolygonVertices {
  DoublePoint points[1000];
  int32_t count;  // the closing point included
  int32_t width, height;
  int32_t minX, minY;  // rounded
};
int32_t ReadPolygonVertices(VMState* L, int32_t tableIndex, int32_t count, PolygonVertices* out);

}  // namespace ov
