// The shape rasteriser's work buffers and the arc generator's degree tables,
// made once when the draw group opens and freed at shutdown. They are
// scratch space of one shape at a time: the shape code is not re-entrant.
#pragma once

#include <cstdint>

#include "graphics/kernels/polygon_mask.h"

namespace ov {

struct DoublePoint {
  double x, y;
};
using IntPoint = PolygonPoint;

// The largest outline the rasteriser makes: a polygon of 999 vertices with
// its closing vertex, or the edge outline around it with its own.
inline constexpr int32_t kVertexBufferPoints = 1001;

struct DrawBuffers {
  IntPoint* body;          // the body outline
  IntPoint* bodyCopy;      // a working copy of it
  IntPoint* edge;          // the edge outline
  DoublePoint* vertices;   // what the geometry makes
  DoublePoint* miters;     // miter directions of an edge
  DoublePoint* work;       // a working copy
  double* sinTable;        // entry k: sin((360 - k) degrees)
  double* cosTable;        // entry k: cos((360 - k) degrees)
};

// The buffers; null pointers until AllocDrawBuffers succeeded.
const DrawBuffers& GetDrawBuffers();
// 0 or ERR_MEM; what was allocated before a failure stays for FreeDrawBuffers.
int32_t AllocDrawBuffers();
void FreeDrawBuffers();

// Whole degrees 0..360 from the tables: cos k and sin k.
double DegreeCos(int32_t k);
double DegreeSin(int32_t k);

}  // namespace ov
