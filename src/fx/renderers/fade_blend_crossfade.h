// The blending effects: CROSSFADE mixes the old picture into the new one with
// a rising weight, FADE passes from the old picture through a colour to the
// new one, BLEND lays a colour over the new picture and takes it off again.
// Effects 115-117.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderCrossfade(TransitionFxState* state, int32_t* done);
void FxCleanupCrossfade(TransitionFxState* state, int32_t final);
int32_t FxRenderFadeBlend(TransitionFxState* state, int32_t* done);
void FxCleanupFade(TransitionFxState* state, int32_t final);

}  // namespace ov
