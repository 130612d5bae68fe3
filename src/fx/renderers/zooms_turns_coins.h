// Whole-screen effects that scale the old and the new picture: zooms,
// crushes, flip coins and turn downs. Effects 118-131.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderZoomInOut(TransitionFxState* state, int32_t* done);
int32_t FxRenderCrush(TransitionFxState* state, int32_t* done);
int32_t FxRenderFlipCoin(TransitionFxState* state, int32_t* done);
int32_t FxRenderTurnDown(TransitionFxState* state, int32_t* done);

}  // namespace ov
