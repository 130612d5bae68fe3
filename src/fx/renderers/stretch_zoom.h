// Stretch and zoom: the new picture drawn scaled into a rectangle that grows
// from an edge, a centre line or a compass point of the area until it covers
// it (or, run backwards, shrinks away). Effects 55-69.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

int32_t FxRenderStretchZoom(TransitionFxState* state, int32_t* done);
void FxCleanupStretchZoom(TransitionFxState* state, int32_t final);

// The progress of frame n, for any frame: what a direct draw starts from.
int32_t FxStretchProgress(const TransitionFxState* state, int32_t n);

}  // namespace ov
