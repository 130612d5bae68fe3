// Pieces of the new picture revealed in place: a spiral band running inward
// along the edges, growing corner rectangles (swiss), rectangles growing in
// diagonal quarters, strips opening from the quarter lines (splits) and
// columns filled alternately down and up. Effects 105-110.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderSpiral(TransitionFxState* state, int32_t* done);
int32_t FxRenderSwiss(TransitionFxState* state, int32_t* done);
int32_t FxRenderQuadRect(TransitionFxState* state, int32_t* done);
int32_t FxRenderSplit(TransitionFxState* state, int32_t* done);
int32_t FxRenderUpNDown(TransitionFxState* state, int32_t* done);

}  // namespace ov
