// Pixel-level effects: the pixel zooms show the new picture in square blocks
// that shrink to single pixels (PIXELZOOM2 coarsens the old picture first),
// the dissolve switches pixels of the new picture on in a random order fixed
// for the run. Effects 132, 133 and 139.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderPixelZoom(TransitionFxState* state, int32_t* done);
void FxCleanupPixelZoom(TransitionFxState* state, int32_t final);
int32_t FxRenderDissolve(TransitionFxState* state, int32_t* done);
void FxCleanupDissolve(TransitionFxState* state, int32_t final);

}  // namespace ov
