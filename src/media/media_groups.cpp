#include "media/media_groups.h"

#include "core/group_registration.h"
#include "media/audio/audio_engine.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

const CommandEntry kSoundCommands[] = {{nullptr, nullptr}};
const CommandEntry kAnimCommands[] = {{nullptr, nullptr}};
const CommandEntry kVideoCommands[] = {{nullptr, nullptr}};

int32_t g_no_sound = 0;
int32_t g_audio_start = 0;

}  // namespace

int32_t OpenSoundLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "sound", kSoundCommands)) return e;
  return InitAudioLocks();
}

int32_t OpenAnimLib(VMState* L) { return RegisterGroup(L, "anim", kAnimCommands); }
int32_t OpenVideoLib(VMState* L) { return RegisterGroup(L, "video", kVideoCommands); }

int SoundAttributeSetter(VMState*, int32_t tag, RuntimeAttrValue value) {
  switch (tag) {
    case RTATTR_NOSOUND:
      g_no_sound = static_cast<int32_t>(value);
      return 1;
    case RTATTR_AUDIO_START:
      g_audio_start = static_cast<int32_t>(value);
      return 1;
    default:
      return 0;
  }
}

int SoundAttributeGetter(VMState*, int32_t tag, void* out) {
  switch (tag) {
    case RTATTR_NOSOUND:
      *static_cast<int32_t*>(out) = g_no_sound;
      return 1;
    case RTATTR_AUDIO_START:
      *static_cast<int32_t*>(out) = g_audio_start;
      return 1;
    default:
      return 0;
  }
}

void StopAllSounds(VMState*) {}
void StopAllVideos(VMState*) {}
void FreeAllVideos(VMState*) {}
void FreeAllAnims(VMState*) {}
void FreeAllSounds(VMState*) {}

}  // namespace ov
