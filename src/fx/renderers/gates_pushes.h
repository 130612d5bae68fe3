// Gates whose halves slide apart or together, and pushes that slide the new
// picture in while the old one slides out. Effects 74-81; both pictures
// move, so they draw in the area's own coordinates.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderOpenGateH(TransitionFxState* state, int32_t* done);
int32_t RenderCloseGateH(TransitionFxState* state, int32_t* done);
int32_t RenderOpenGateV(TransitionFxState* state, int32_t* done);
int32_t RenderCloseGateV(TransitionFxState* state, int32_t* done);
int32_t RenderPush(TransitionFxState* state, int32_t* done);

// The edges of an opening gate after n frames over the distance d:
// A = ceil(d / 2) - n * step, B = d / 2 + n * step.
void SetGateEdges(TransitionFxState* state, int32_t d, int32_t n);

}  // namespace ov
