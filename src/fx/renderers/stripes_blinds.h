// Stripes and blinds: bands of the new picture wiped in from alternate
// edges, and blinds that open row by row (column by column). Effects 0-23.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderHStripes(TransitionFxState* state, int32_t* done);
int32_t RenderVStripes(TransitionFxState* state, int32_t* done);
int32_t RenderHBlinds(TransitionFxState* state, int32_t* done);
int32_t RenderVBlinds(TransitionFxState* state, int32_t* done);

}  // namespace ov
