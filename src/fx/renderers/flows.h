// The new picture flows into the area like a liquid: behind a moving front
// it is in place, beyond the front the area repeats the front line.
// Effects 70-73.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderFlowTop(TransitionFxState* state, int32_t* done);
int32_t RenderFlowBottom(TransitionFxState* state, int32_t* done);
int32_t RenderFlowLeft(TransitionFxState* state, int32_t* done);
int32_t RenderFlowRight(TransitionFxState* state, int32_t* done);
void FreeFlowWork(TransitionFxState* state, int32_t final);

}  // namespace ov
