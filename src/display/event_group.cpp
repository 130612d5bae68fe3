#include "display/event_group.h"

#include "core/event_queue.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/event_buttons.h"
#include "display/event_dispatcher.h"
#include "display/event_handlers.h"
#include "display/event_waits.h"
#include "os/os_timers.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/attention.h"
#include "runtime/hooks.h"
#include "vm/vm.h"

namespace ov {

namespace {

// In the order of the group's table; the buttons, key-downs, timers, input
// queries and joysticks are not built yet.
const CommandEntry kEventCommands[] = {
    {"WaitLeftMouse", EvtWaitLeftMouse},
    {"WaitRightMouse", EvtWaitRightMouse},
    {"WaitKeyDown", EvtWaitKeyDown},
    {"WhileRightMouseDown", EvtWhileRightMouseDown},
    {"WhileMouseDown", EvtWhileMouseDown},
    {"WhileKeyDown", EvtWhileKeyDown},
    {"SetEventTimeout", EvtSetEventTimeout},
    {"WhileMouseOn", EvtWhileMouseOn},
    {"CheckEvent", EvtCheckEvent},
    {"WaitEvent", EvtWaitEvent},
    {"InstallEventHandler", InstallEventHandler},
    {"WaitMidMouse", EvtWaitMidMouse},
    {"BreakEventHandler", BreakEventHandler},
    {nullptr, nullptr},
};

void WaitForEventsHook(VMState* L) { WaitForEvents(L, 0, nullptr, nullptr); }

int PumpEventsHook(VMState* L, int flags, int32_t* error) { return PumpEvents(L, flags, nullptr, error); }

// The timed waits of the OS layer (Wait, WaitTimer, the network waits)
// block and pump through the event loop.
void InstallEventLoopHooks() {
  OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
  hooks.wait_for_events = WaitForEventsHook;
  hooks.pump_events = PumpEventsHook;
  hooks.wake_event_loop = WakeEventLoop;
  hooks.display_adapter_active = IsDisplayAdapterActive;
  OSSetEventLoopHooks(hooks);
}

// What the X event pump calls of the display layer that is built; the
// display lifecycle, refresh and full-screen switching add theirs.
void InstallPumpServices() {
  XEventPumpServices services = GetXEventPumpServices();
  services.draw_queued_video_frames = DrawQueuedVideoFrames;
  SetXEventPumpServices(&services);
}

}  // namespace

int32_t OpenEventLib(VMState* L) {
  ResetGlobalHandlers();
  InstallPumpServices();
  if (int32_t e = CreateDispatcherState()) return e;
  SetEventPayloadFreer(FreeEventData);
  ResetLastExpiry();
  InstallEventLoopHooks();
  return RegisterGroup(L, "event", kEventCommands);
}

void FreeAllEventObjects(VMState*) {
  FreeEventAreas();
  FreeCustomEventTypes();
  FreeDispatcherState();
}

void KeepAttentionForLastingWork() {
  uint32_t bits = 0;
  if (EventQueueHoldsEvents()) bits |= ATTENTION_EVENTS;
  if (HasActiveHooks(HOOK_FILTER)) bits |= ATTENTION_HOOKS;
  if (bits != 0) RaiseAttention(bits);
}

}  // namespace ov
