// Whole-screen effects that move the pictures past each other: cards (the
// old and the new picture slide like two cards of a pack) and slides (the
// old picture leaves over a colour, then the new one comes in). Effects
// 101-104, 111 and 112.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderCard(TransitionFxState* state, int32_t* done);
int32_t FxRenderSlide(TransitionFxState* state, int32_t* done);

}  // namespace ov
