// The sound, anim and video command groups as far as the start-up and
// shutdown use them: openers, the sound group's runtime attributes (no
// sound, audio start value), stopping and freeing at shutdown.
#pragma once

#include <cstdint>

#include "media/audio/audio_engine.h"
#include "runtime/runtime_attrs.h"

namespace ov {

struct VMState;

// Each registers its command table under its group name; 0 or an ERR_ code
// (ERR_SEMAPHORE when the audio mutex cannot be made).
int32_t OpenSoundLib(VMState* L);
int32_t OpenAnimLib(VMState* L);
int32_t OpenVideoLib(VMState* L);

// Runtime attributes of the sound group: 2 no sound, 3 audio start value.
int SoundAttributeSetter(VMState* L, int32_t tag, RuntimeAttrValue value);
int SoundAttributeGetter(VMState* L, int32_t tag, void* out);

void StopAllSounds(VMState* L);
void StopAllVideos(VMState* L);
void FreeAllVideos(VMState* L);
void FreeAllAnims(VMState* L);
void FreeAllSounds(VMState* L);

}  // namespace ov
