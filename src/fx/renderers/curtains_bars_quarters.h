// Curtains that open from the middle or close from both edges, bars that grow
// in 16-pixel cells, and quarters wiped in opposite directions. Effects 24-29.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderOpenCurtainV(TransitionFxState* state, int32_t* done);
int32_t RenderCloseCurtainV(TransitionFxState* state, int32_t* done);
int32_t RenderOpenCurtainH(TransitionFxState* state, int32_t* done);
int32_t RenderCloseCurtainH(TransitionFxState* state, int32_t* done);
int32_t RenderBars(TransitionFxState* state, int32_t* done);
int32_t RenderQuarters(TransitionFxState* state, int32_t* done);

}  // namespace ov
