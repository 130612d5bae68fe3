// Rectangles of the new picture that grow from an anchor until they fill the
// area (effects 38-46), and holes of the old picture that shrink toward an
// anchor (88-96).
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t RenderRect(TransitionFxState* state, int32_t* done);
int32_t RenderRectBack(TransitionFxState* state, int32_t* done);

}  // namespace ov
