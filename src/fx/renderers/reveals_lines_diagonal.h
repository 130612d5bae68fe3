// Wipes from one edge, line-by-line fills, and a staircase of square cells
// running from the top-left to the bottom-right corner. Effects 30-37 and 83.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderRevealLeft(TransitionFxState* state, int32_t* done);
int32_t RenderRevealRight(TransitionFxState* state, int32_t* done);
int32_t RenderRevealTop(TransitionFxState* state, int32_t* done);
int32_t RenderRevealBottom(TransitionFxState* state, int32_t* done);
int32_t RenderVLines2(TransitionFxState* state, int32_t* done);
int32_t RenderHLines2(TransitionFxState* state, int32_t* done);
int32_t RenderHLines(TransitionFxState* state, int32_t* done);
int32_t RenderVLines(TransitionFxState* state, int32_t* done);
int32_t RenderDiagonal(TransitionFxState* state, int32_t* done);

}  // namespace ov
