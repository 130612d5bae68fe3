// Drawing paths onto the output target: the DrawPath command's work and the
// shapes drawn as paths while ForcePathUse is on.
#pragma once

#include <cstdint>

#include "draw/draw_buffers.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

// The path at (x, y) in the colour, with the draw tags of the table at
// tagIndex (0: none; read only when it is the last argument).
// ERR_FINDPATH, ERR_EMPTYPATH and the errors of RenderPath and the tags.
int32_t DrawPathAt(VMState* L, const ObjectID& id, int32_t x, int32_t y, uint32_t colour, int32_t tagIndex);

// The shape as a temporary path (never left in the path list), drawn as
// DrawPathAt draws; the parameters as AddShapeToPath takes them.
int32_t DrawShapeAsPath(VMState* L, int32_t kind, int32_t x, int32_t y, uint32_t colour, int32_t tagIndex, double a,
                        double b, double start, double end, uint32_t direction, const int32_t* cornerLevels,
                        const DoublePoint* points);

}  // namespace ov
