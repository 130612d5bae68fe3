// Which effect a request actually runs: the random draw and the mirror image
// used when a layer is hidden or removed.
#pragma once

#include <cstdint>

namespace ov {

// A random effect number 0..139, never 113; never a layer-unsafe one when
// `layerSafe` is set. Draws from drand48.
int32_t PickRandomEffect(bool layerSafe);

// The effect that runs backwards in place of `effect`: opening and closing
// curtains, left and right, top and bottom reveals, and rectangles with
// rectangles backwards swap; other numbers stay.
int32_t FxReverseEffect(int32_t effect);

}  // namespace ov
