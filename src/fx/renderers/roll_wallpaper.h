// The new picture unrolled like a roll of paper moving across the area:
// flat behind the roll, wrapped around it on the roll's face, the old
// picture still ahead of it. A hidden layer is rolled up again. Effects
// 84-87.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderRoll(TransitionFxState* state, int32_t* done);
void FxCleanupRoll(TransitionFxState* state, int32_t final);

}  // namespace ov
