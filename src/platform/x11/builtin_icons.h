// The window icons the player brings itself: one block of five icons,
// 16x16, 24x24, 32x32, 48x48 and 256x256, each a width word, a height word
// and width x height ARGB pixels, stored in the executable in little-endian
// order behind a marker, and handed in native order to the windows' icon
// property.
#pragma once

#include <cstdint>

#include "platform/x11/builtin_icon_sizes.h"

namespace ov {

// Turns the block into native byte order; done once at platform start-up
// (nothing to turn on a little-endian machine).
void SwapIconBlock();
// The block; SwapIconBlock must have run.
uint32_t* IconBlock();

}  // namespace ov
