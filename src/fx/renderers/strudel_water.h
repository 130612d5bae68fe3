// Distortions blended over the old picture: the strudel swirls the new
// picture about the centre of the area, the water effects spread circular
// ripples from it. Effects 134-138.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderStrudel(TransitionFxState* state, int32_t* done);
void FxCleanupStrudel(TransitionFxState* state, int32_t final);
int32_t FxRenderWater(TransitionFxState* state, int32_t* done);
void FxCleanupWater(TransitionFxState* state, int32_t final);

}  // namespace ov
