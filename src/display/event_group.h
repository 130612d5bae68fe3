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

// Blocks until an event or a wake-up arrives; writes 0 to *result when
// given. Always 0.
int32_t WaitForEvents(VMState* L, int32_t flags, void* reserved, int32_t* result);

}  // namespace ov
