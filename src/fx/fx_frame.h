// What every renderer does to build and show a frame: copy a rectangle of the
// new picture to its place in the area, and show the finished frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct TransitionFxState;

// Allocates the renderer's zeroed private record of `size` bytes: 0 or ERR_MEM.
int32_t FxAllocPrivate(TransitionFxState* state, size_t size);

// Copies the rectangle (sx, sy, w, h) of the new picture to the same place in
// the area, clipped to the area; an empty rectangle draws nothing.
void FxDrawNewPiece(TransitionFxState* state, int32_t sx, int32_t sy, int32_t w, int32_t h);

// The common tail of a frame: shows it unless frames are being replayed,
// then counts it.
void FxFinishFrame(TransitionFxState* state);

// The layer, when the transition has one, becomes visible with the first frame.
void FxShowLayer(TransitionFxState* state);

}  // namespace ov
