// The renderer and cleanup of each effect, by its family.
#pragma once

#include <cstdint>

#include "fx/fx_state.h"

namespace ov {

struct FxRenderer {
  FxRenderFn render;    // null: the family is not available in this player
  FxCleanupFn cleanup;  // null: nothing to clean up
};

FxRenderer FxRendererFor(int32_t effect);

}  // namespace ov
