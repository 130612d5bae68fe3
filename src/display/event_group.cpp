#include "display/event_group.h"

#include "core/event_queue.h"
#include "core/group_registration.h"
#include "os/os_time.h"
#include "runtime/attention.h"
#include "runtime/hooks.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int64_t kExpiryPeriodSeconds = 10;
TimeVal g_last_expiry{};

const CommandEntry kEventCommands[] = {{nullptr, nullptr}};

}  // namespace

int32_t OpenEventLib(VMState* L) {
  OSGetTime(&g_last_expiry);
  return RegisterGroup(L, "event", kEventCommands);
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
  return AbortFlag ? 1 : 0;
}

void KeepAttentionForLastingWork() {
  uint32_t bits = 0;
  if (EventQueueHoldsEvents()) bits |= ATTENTION_EVENTS;
  if (HasActiveHooks(HOOK_FILTER)) bits |= ATTENTION_HOOKS;
  if (bits != 0) RaiseAttention(bits);
}

}  // namespace ov
