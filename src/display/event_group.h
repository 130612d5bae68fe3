// The event command group as far as the start-up and the line hook use it:
// the opener, the free-all of shutdown, and one pass of the event loop.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

int32_t OpenEventLib(VMState* L);
void FreeAllEventObjects(VMState* L);

enum PumpFlags : int32_t {
  PUMP_RUN_HOOKS = 1,  // filter hooks and the ten-second event expiry
  PUMP_ONE_PASS = 2,
};

// One pass of the event loop. Stores 0 or a hook's error in *error; answers
// non-zero when the caller must stop waiting (an error, or the abort flag).
int PumpEvents(VMState* L, int32_t flags, void* reserved, int32_t* error);

// Blocks until an event or a wake-up arrives; writes 0 to *result when
// given. Always 0.
int32_t WaitForEvents(VMState* L, int32_t flags, void* reserved, int32_t* result);

// The audio sweep every pass of the pump runs; the sound group installs it.
void SetEventPumpAudioSweep(void (*sweep)());

// The script's "fillmusicbuffer" handler: a registry reference, -1 while
// none is installed. InstallEventHandler keeps it.
void SetFillMusicBufferHandlerRef(int32_t ref);
int32_t FillMusicBufferHandlerRef();
// True while the handler runs.
bool InFillMusicBufferCallback();
// Runs the handler with the message {action "FillMusicBuffer", id, samples,
// count}: its error, or 0 (also without a handler). `message` and `mode`
// are the dispatcher's; a direct call passes none and 1.
int32_t CallFillMusicBufferHandler(VMState* L, void* message, ObjectID id, int32_t samples, int32_t count,
                                   int32_t mode);

// Raises the attention word again for work a pass leaves behind that every
// later line must still see: events still queued (their expiry), enabled
// event-loop hooks. The line hook calls it after its pass; a source of such
// lasting work (a display adapter to poll, say) belongs here.
void KeepAttentionForLastingWork();

}  // namespace ov
