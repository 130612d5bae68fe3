// The event command group as far as the start-up and the line hook use it:
// the opener, the free-all of shutdown, and one pass of the event loop.
#pragma once

#include <cstdint>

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

// Raises the attention word again for work a pass leaves behind that every
// later line must still see: events still queued (their expiry), enabled
// event-loop hooks. The line hook calls it after its pass; a source of such
// lasting work (a display adapter to poll, say) belongs here.
void KeepAttentionForLastingWork();

}  // namespace ov
