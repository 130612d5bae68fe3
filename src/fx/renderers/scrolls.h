// The new picture, or the layer itself, moved from just outside the output
// target to its place (backwards: from its place out), in the steps and
// with the move effects of the motion engine. Effects 47-54.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderScroll(TransitionFxState* state, int32_t* done);
void FinishScroll(TransitionFxState* state, int32_t final);

}  // namespace ov
