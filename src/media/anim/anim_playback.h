// Playing anims: every frame at a position, pass after pass, blocking the
// script or as an asynchronous draw object the script advances. Without
// layers each frame is composed over the background saved at the start;
// with layers the anim is a layer whose frame is switched.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t PlayAnimCommand(VMState* L);
int32_t PlayAnimDiskCommand(VMState* L);

}  // namespace ov
