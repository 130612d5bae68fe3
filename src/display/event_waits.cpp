// How the script waits: the waiting core of WaitEvent and CheckEvent, the
// blocking wait, one pass of the event pump, and the commands that wait for
// a mouse button or a key.
#include "display/event_waits.h"

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/event_buttons.h"
#include "display/event_dispatcher.h"
#include "display/event_group.h"
#include "display/event_handlers.h"
#include "os/os_time.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/hooks.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int64_t kExpiryPeriodSeconds = 10;
TimeVal g_last_expiry{};
void (*g_audio_sweep)() = nullptr;
AdapterEventLoop g_adapter_loop{};

// Calls the dispatcher until it dispatches something or ends a pass; a call
// that finds the cursor in the middle of a pass finishes that pass and runs
// one more whole pass.
int32_t DispatchPass(VMState* L, EventMessage* msg) {
  const EventState* state = DispatcherState();
  bool one_more = state != nullptr && state->cursor != CURSOR_FRESH;
  for (;;) {
    if (int32_t r = DispatchEvent(L, 0, 0, msg)) return r;
    if (msg->kind != MSG_NOTHING) return 0;
    if (!one_more) return 0;
    one_more = false;
  }
}

// The table WaitEvent and CheckEvent return.
void PushResultTable(VMState* L, const EventMessage& msg, bool dispatched) {
  int results = 0;
  if (!dispatched) {
    VMNewTable(L);
  } else {
    const int table = msg.stack_top + 1;
    results = VMGetTop(L) - table;
    if (results > 0) {
      VMNewTable(L);
      for (int i = 0; i < results; ++i) {
        VMPushValue(L, table + 1 + i);
        VMRawSetI(L, -2, i);
      }
      VMPushString(L, "results");
      VMInsert(L, -2);
      VMRawSet(L, table);
    }
    VMSetTop(L, table);
  }
  SetTableStringField(L, "action", dispatched ? msg.action : "");
  SetTableIDField(L, "id", msg.has_id ? msg.id : ObjectID{0, nullptr});
  SetTableIntField(L, "nresults", results);
  SetTableIntField(L, "triggered", dispatched ? 1 : 0);
}

// How many events wait in the queue now.
int32_t QueuedEventCount() {
  EventQueueLock hold;
  PeekedEvent event{};
  int32_t count = 0;
  while (PeekEvent(nullptr, count, &event, 0) != 0) ++count;
  return count;
}

// Whether a press of the mouse button (event type) or key (type 3 with its
// code) of the display was queued at or after `from`. A press and its
// release can arrive in one pass of the pump, leaving no trace in the
// stored state.
bool PressQueuedSince(const Display* display, int32_t type, int32_t key, int32_t from) {
  EventQueueLock hold;
  PeekedEvent event{};
  for (int32_t index = from; PeekEvent(nullptr, index, &event, 0) != 0; ++index) {
    if (event.display != display || event.type != type || event.value == 0) continue;
    if (type != EVENT_KEY || event.code1 == key) return true;
  }
  return false;
}

// One round of the mouse and key waits: block, then pump. True when the
// wait must stop (the error, if any, in *error).
bool WaitRound(VMState* L, int32_t* error) {
  WaitForEvents(L, PUMP_RUN_HOOKS, nullptr, nullptr);
  return PumpEvents(L, PUMP_ONE_PASS, nullptr, error) != 0;
}

// The input word a wait watches, read again after every pass.
using InputState = bool (*)(const Display* display, int32_t which);
bool ButtonDown(const Display* display, int32_t button) { return display->button_states[button] != 0; }
bool KeyDown(const Display* display, int32_t code) {
  return code > 0 && code < kKeyStateCount && display->key_states[code] != 0;
}

// Waits while the state of the current display equals `held`. With an
// event type, a release wait also ends when a press of it was queued since
// the wait began. True when a stop ended it.
bool WaitWhile(VMState* L, InputState state, int32_t which, bool held, int32_t press_type, int32_t* error) {
  const int32_t from = press_type != 0 ? QueuedEventCount() : 0;
  for (;;) {
    const Display* display = CurrentDisplay;
    if (display == nullptr || state(display, which) != held) return false;
    if (press_type != 0 && PressQueuedSince(display, press_type, which, from)) return false;
    if (WaitRound(L, error)) return true;
  }
}

int32_t WaitForClick(VMState* L, int32_t button, int32_t press_type) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t error = 0;
  if (WaitWhile(L, ButtonDown, button, false, press_type, &error) ||
      WaitWhile(L, ButtonDown, button, true, 0, &error)) {
    if (error != 0) return error;
  }
  FlushEvents(L, -1, 1);
  return 0;
}

int32_t WhileHeld(VMState* L, InputState state, int32_t which) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t error = 0;
  WaitWhile(L, state, which, true, 0, &error);
  return error;
}

}  // namespace

void ResetLastExpiry() { OSGetTime(&g_last_expiry); }

void SetEventPumpAudioSweep(void (*sweep)()) { g_audio_sweep = sweep; }

void SetAdapterEventLoop(const AdapterEventLoop* loop) { g_adapter_loop = loop ? *loop : AdapterEventLoop{}; }

int PumpEvents(VMState* L, int32_t flags, void*, int32_t* error) {
  *error = 0;
  if (g_audio_sweep != nullptr) g_audio_sweep();
  if (flags & PUMP_RUN_HOOKS) {
    if (int32_t r = RunHooks(L, HOOK_FILTER)) {
      *error = r;
      return 1;
    }
    TimeVal now;
    OSGetTime(&now);
    if (static_cast<int64_t>(now.seconds) - g_last_expiry.seconds >= kExpiryPeriodSeconds) {
      ExpireEvents(L);
      g_last_expiry = now;
    }
  }
  if (!IsDisplayAdapterActive()) return HandleXEvents(L, error);
  const int32_t r = g_adapter_loop.handle_events != nullptr ? g_adapter_loop.handle_events(L, flags, 0) : 0;
  if (r == ERR_USERABORT) {
    VMSetAbortFlag(1);
    return 1;
  }
  *error = r;
  if (r != 0) return 1;
  return AbortFlag ? 1 : 0;
}

int32_t WaitForEvents(VMState* L, int32_t flags, void*, int32_t* result) {
  int32_t word = 0;
  if (IsDisplayAdapterActive()) {
    int32_t zero = 0;
    if (g_adapter_loop.wait_events != nullptr) g_adapter_loop.wait_events(L, flags, &zero, flags);
  } else {
    word = WaitXEvents();
  }
  if (result != nullptr) *result = word;
  return 0;
}

int32_t WaitEventCore(VMState* L, int32_t wait, int32_t quiet, int32_t* nothing) {
  if (GetCallbackDepth() > 0) return ERR_WRONGUSAGE;
  EventMessage msg{};
  if (int32_t r = DispatchPass(L, &msg)) return r;
  while (msg.kind == MSG_NOTHING && wait) {
    WaitForEvents(L, 0, nullptr, nullptr);
    int32_t error = 0;
    if (PumpEvents(L, PUMP_WAIT_EVENT, nullptr, &error)) return error;
    if (int32_t r = DispatchPass(L, &msg)) return r;
  }
  if (msg.kind == MSG_CUSTOM && msg.custom_type != nullptr && msg.custom_type->kind == CUSTOM_EVENT_BUILDER) {
    msg.kind = MSG_NOTHING;
  }
  const bool dispatched = msg.kind != MSG_NOTHING;
  if (nothing != nullptr) *nothing = dispatched ? 0 : 1;
  if (quiet) {
    if (dispatched) VMSetTop(L, msg.stack_top);
    return 0;
  }
  PushResultTable(L, msg, dispatched);
  return 1;
}

int32_t EvtWaitEvent(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  return WaitEventCore(L, 1, 0, nullptr);
}

int32_t EvtCheckEvent(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  if (IsDisplayAdapterActive()) {
    int32_t error = 0;
    if (PumpEvents(L, PUMP_CHECK_EVENT, nullptr, &error)) return error;
  }
  return WaitEventCore(L, 0, 0, nullptr);
}

int32_t EvtWaitLeftMouse(VMState* L) { return WaitForClick(L, 0, EVENT_LEFTMOUSE); }
int32_t EvtWaitRightMouse(VMState* L) { return WaitForClick(L, 1, EVENT_RIGHTMOUSE); }
int32_t EvtWaitMidMouse(VMState* L) { return WaitForClick(L, 2, EVENT_MIDMOUSE); }

int32_t EvtWaitKeyDown(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  size_t length = 0;
  const char* name = CheckArgString(L, 1, &length);
  const auto code = static_cast<int32_t>(LookupKeyCode({name, length}, false));
  if (code == 0) return ERR_WRONGUSAGE;
  int32_t error = 0;
  if (WaitWhile(L, KeyDown, code, true, 0, &error) || WaitWhile(L, KeyDown, code, false, EVENT_KEY, &error) ||
      WaitWhile(L, KeyDown, code, true, 0, &error)) {
    if (error != 0) return error;
  }
  FlushEvents(L, -1, 1);
  return 0;
}

int32_t EvtWhileMouseDown(VMState* L) { return WhileHeld(L, ButtonDown, 0); }
int32_t EvtWhileRightMouseDown(VMState* L) { return WhileHeld(L, ButtonDown, 1); }
int32_t EvtWhileKeyDown(VMState* L) { return WhileHeld(L, KeyDown, LegacyEvents().key_down_code); }

int32_t EvtWhileMouseOn(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  LegacyEventState& legacy = LegacyEvents();
  if (legacy.over_area == nullptr) return 0;
  EventMessage msg{};
  int32_t outcome = 0;
  for (;;) {
    Display* display = CurrentDisplay;
    const EventArea* area = legacy.over_area;
    if (display == nullptr || area == nullptr || msg.kind != MSG_NOTHING) break;
    const int32_t x = GetDisplayMouseX(display);
    const int32_t y = GetDisplayMouseY(display);
    if (x < area->x1 || x > area->x2 || y < area->y1 || y > area->y2) break;
    const int32_t r = DispatchEvent(L, 1, 0, &msg);
    if (r == LABEL_JUMP_AFTER) {
      outcome = LABEL_JUMP_BEFORE;
    } else if (r != 0) {
      return r;
    }
    if (msg.kind == MSG_NOTHING) WaitForEvents(L, PUMP_RUN_HOOKS, nullptr, nullptr);
    if (r != LABEL_JUMP_AFTER) {
      int32_t error = 0;
      if (PumpEvents(L, PUMP_ONE_PASS, nullptr, &error)) return error;
    }
  }
  return outcome;
}

int32_t EvtSetEventTimeout(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  SetEventExpiryTimeout(CheckArgInteger(L, 1));
  return 0;
}

}  // namespace ov
