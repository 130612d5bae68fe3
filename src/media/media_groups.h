// The anim and video command groups as far as the start-up and shutdown
// use them: openers and the free-alls of shutdown. The sound group lives in
// audio/.
#pragma once

#include <cstdint>

#include "media/audio/sound_group.h"

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code.
int32_t OpenAnimLib(VMState* L);
int32_t OpenVideoLib(VMState* L);

void StopAllVideos(VMState* L);
void FreeAllVideos(VMState* L);
void FreeAllAnims(VMState* L);

}  // namespace ov
