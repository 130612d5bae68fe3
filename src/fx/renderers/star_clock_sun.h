// Shapes that grow over the area and reveal the new picture through an
// effect mask: a five-pointed star, the wedge swept by a clock hand and an
// ellipse. Effects 97, 98 and 114.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderStar(TransitionFxState* state, int32_t* done);
void FxCleanupStar(TransitionFxState* state, int32_t final);
int32_t FxRenderClockWipe(TransitionFxState* state, int32_t* done);
void FxCleanupClockWipe(TransitionFxState* state, int32_t final);
int32_t FxRenderSun(TransitionFxState* state, int32_t* done);
void FxCleanupSun(TransitionFxState* state, int32_t final);

// The clock hand back at the middle of the top edge, one step on.
void ResetClockHand(TransitionFxState* state);

}  // namespace ov
