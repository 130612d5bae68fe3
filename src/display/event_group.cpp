#include "display/event_group.h"

#include "core/event_queue.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "os/os_time.h"
#include "os/os_timers.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/hooks.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int64_t kExpiryPeriodSeconds = 10;
TimeVal g_last_expiry{};

const CommandEntry kEventCommands[] = {{nullptr, nullptr}};

void WaitForEventsHook(VMState* L) { WaitForEvents(L, 0, nullptr, nullptr); }

int PumpEventsHook(VMState* L, int flags, int32_t* error) { return PumpEvents(L, flags, nullptr, error); }

// Timed waits of the OS layer block and pump through the event loop.
void InstallEventLoopHooks() {
  OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
  hooks.wait_for_events = WaitForEventsHook;
  hooks.pump_events = PumpEventsHook;
  hooks.wake_event_loop = WakeEventLoop;
  hooks.display_adapter_active = IsDisplayAdapterActive;
  OSSetEventLoopHooks(hooks);
}

}  // namespace

int32_t OpenEventLib(VMState* L) {
  OSGetTime(&g_last_expiry);
  InstallEventLoopHooks();
  return RegisterGroup(L, "event", kEventCommands);
}

int32_t WaitForEvents(VMState*, int32_t, void*, int32_t* result) {
  if (!IsDisplayAdapterActive()) WaitXEvents();
  if (result != nullptr) *result = 0;
  return 0;
}

void FreeAllEventObjects(VMState*) {}

int PumpEvents(VMState* L, int32_t flags, void*, int32_t* error) {
  *error = 0;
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
  if (!IsDisplayAdapterActive() && HandleXEvents(L, error)) return 1;
  return AbortFlag ? 1 : 0;
}

}  // namespace ov
