// The moveobject, layers and sprite command groups as far as the start-up
// and shutdown use them.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenMoveObjectLib(VMState* L);
int32_t OpenLayersLib(VMState* L);
int32_t OpenSpriteLib(VMState* L);
// The layer engine's global buffers.
void CloseLayersLib();
void FreeAllSprites(VMState* L);

}  // namespace ov
