#include "display/event_group.h"

#include "core/arg_helpers.h"
#include "core/event_queue.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "os/os_time.h"
#include "os/os_timers.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/attention.h"
#include "runtime/hooks.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int64_t kExpiryPeriodSeconds = 10;
TimeVal g_last_expiry{};
void (*g_audio_sweep)() = nullptr;
int32_t g_fill_music_handler = -1;
bool g_in_fill_music_callback = false;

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
  if (!IsDisplayAdapterActive() && HandleXEvents(L, error)) return 1;
  return AbortFlag ? 1 : 0;
}

void SetEventPumpAudioSweep(void (*sweep)()) { g_audio_sweep = sweep; }

void SetFillMusicBufferHandlerRef(int32_t ref) { g_fill_music_handler = ref; }
int32_t FillMusicBufferHandlerRef() { return g_fill_music_handler; }
bool InFillMusicBufferCallback() { return g_in_fill_music_callback; }

int32_t CallFillMusicBufferHandler(VMState* L, void*, ObjectID id, int32_t samples, int32_t count, int32_t) {
  if (g_fill_music_handler == -1 || L == nullptr) return 0;
  const int top = VMGetTop(L);
  VMRawGetI(L, PSEUDO_REGISTRY, g_fill_music_handler);
  VMNewTable(L);
  SetTableStringField(L, "action", "FillMusicBuffer");
  SetTableIDField(L, "id", id);
  SetTableIntField(L, "samples", samples);
  SetTableIntField(L, "count", count);
  const bool outer = g_in_fill_music_callback;
  g_in_fill_music_callback = true;
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  const int32_t error = VMPCall(L, 1, 0, 0);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  g_in_fill_music_callback = outer;
  VMSetTop(L, top);
  return error;
}

void KeepAttentionForLastingWork() {
  uint32_t bits = 0;
  if (EventQueueHoldsEvents()) bits |= ATTENTION_EVENTS;
  if (HasActiveHooks(HOOK_FILTER)) bits |= ATTENTION_HOOKS;
  if (bits != 0) RaiseAttention(bits);
}

}  // namespace ov
