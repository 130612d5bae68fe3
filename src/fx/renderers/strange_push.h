// Strange pushes: the new picture comes in from both sides at once, its odd
// lines from one edge and its even lines from the other. Effects 99 and 100.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderStrangePush(TransitionFxState* state, int32_t* done);
void FxCleanupStrangePush(TransitionFxState* state, int32_t final);

}  // namespace ov
