// The event command group as the start-up, the OS layer's waits and the
// other groups use it: the opener, the free-all of shutdown, one pass of
// the event loop and the blocking wait.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

int32_t OpenEventLib(VMState* L);
void FreeAllEventObjects(VMState* L);

enum PumpFlags : int32_t {
  PUMP_RUN_HOOKS = 1,   // the line hook: filter hooks and the ten-second event expiry
  PUMP_ONE_PASS = 2,    // the mouse and key waits, timed waits, ApplyPatch
  PUMP_CHECK_EVENT = 4,
  PUMP_WAIT_EVENT = 8,
};

// One pass of the event loop. Stores 0 or a hook's error in *error; answers
// non-zero when the caller must stop waiting (an error, or the abort flag).
// It never calls the script.
int PumpEvents(VMState* L, int32_t flags, void* reserved, int32_t* error);

// Blocks until an event or a wake-up arrives; writes 0 to *result when
// given. Always 0.
int32_t WaitForEvents(VMState* L, int32_t flags, void* reserved, int32_t* result);

// Waits until one event has been dispatched (without `wait`, dispatches
// what is ready). It answers 1 with the result table pushed; in quiet mode
// nothing stays on the stack and it answers 0. -1 for a label jump, else an
// error. *nothing (when given) receives 1 when nothing was dispatched.
int32_t WaitEventCore(VMState* L, int32_t wait, int32_t quiet, int32_t* nothing);

// The audio sweep every pass of the pump runs; the sound group installs it.
void SetEventPumpAudioSweep(void (*sweep)());

// A display adapter's own event loop: HandleEvents(state, flags, 0) and
// WaitEvents(state, flags, word, flags). Installed with the adapter.
struct AdapterEventLoop {
  int32_t (*handle_events)(VMState* state, int32_t flags, uintptr_t reserved);
  int32_t (*wait_events)(VMState* state, int32_t flags, int32_t* word, int32_t flags_again);
};
void SetAdapterEventLoop(const AdapterEventLoop* loop);

// Raises the attention word again for work a pass leaves behind that every
// later line must still see: enabled event-loop hooks. The line hook calls
// it after its pass; a source of such lasting work (a display adapter to
// poll, say) belongs here.
void KeepAttentionForLastingWork();

}  // namespace ov
