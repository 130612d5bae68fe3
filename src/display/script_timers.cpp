/*
 * Keeps the interval and timeout records in two linked lists and starts, changes, fires and frees
 * the timer behind each. The set commands check their arguments, turn the function and user value
 * into registry references and hand those to CreateTimer; clearing goes through RemoveTimer. A
 * fired timer reaches its record through IntervalHandler or DispatchFiredTimeout, or, coming from
 * an adapter, through DispatchAdapterTimer. g_adapter is read anew at each operation and decides
 * between adapter and operating-system timers, so it has to be settled before the first timer
 * starts.
 */
#include "display/script_timers.h"

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "core/player_records.h"
#include "display/event_dispatcher.h"
#include "display/event_handlers.h"
#include "orvella/plugin.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "plugins/player_links.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

ObjectHeader* g_intervals = nullptr;
ObjectHeader* g_timeouts = nullptr;
// Null means the operating-system layer runs the timers. A record does not note which kind of
// timer backs it; that follows from this pointer alone.
PluginInfo* g_adapter = nullptr;

// The adapter's exports.
constexpr uint32_t kRegisterTimerExport = 0x288;
constexpr uint32_t kFreeTimerExport = 0x28c;
using RegisterTimerFn = uintptr_t (*)(VMState* state, int32_t milliseconds, int32_t kind);
using FreeTimerFn = void (*)(uintptr_t handle);

// Passed as the third argument of the adapter's register export.
enum AdapterTimerKind : int32_t { ADAPTER_INTERVAL = 0, ADAPTER_ONESHOT = 1 };

// The cast holds because header is the first member of ScriptTimer; it has to stay there.
ScriptTimer* AsTimer(ObjectHeader* header) { return reinterpret_cast<ScriptTimer*>(header); }

// Returns the head itself by reference, so that CreateTimer and Unlink can change it. A type other
// than OBJ_INTERVAL selects the timeouts.
ObjectHeader*& ListOf(int32_t type) { return type == OBJ_INTERVAL ? g_intervals : g_timeouts; }

// A foreign adapter is called through the foreign-call gate, which calls
// nothing and answers 0: its timers never start.
uintptr_t RegisterAdapterTimer(VMState* L, int32_t milliseconds, int32_t kind) {
  void* function = PluginExport(g_adapter, kRegisterTimerExport);
  // A missing export gives handle 0, which StartTimer and EvtChangeInterval turn into ERR_TIMER.
  if (function == nullptr) return 0;
  if (g_adapter->call_mode == PLUGIN_CALLMODE_FOREIGN) {
    return static_cast<uintptr_t>(CallForeignFunction(function, 3, L, milliseconds, kind));
  }
  return reinterpret_cast<RegisterTimerFn>(function)(L, milliseconds, kind);
}

void FreeAdapterTimer(uintptr_t handle) {
  // Callers may pass the handle of a record whose start failed or that has no adapter timer: 0 is
  // ignored.
  if (g_adapter == nullptr || handle == 0) return;
  void* function = PluginExport(g_adapter, kFreeTimerExport);
  if (function == nullptr) return;
  if (g_adapter->call_mode == PLUGIN_CALLMODE_FOREIGN) {
    CallForeignFunction(function, 1, handle);
    return;
  }
  reinterpret_cast<FreeTimerFn>(function)(handle);
}

// Walks the list and also hands back the record before the match, which Unlink needs because the
// links run one way. The predecessor is null when the match is the head, and it is left unwritten
// when nothing matches.
int32_t FindTimer(int32_t type, const ObjectID& id, ScriptTimer** out, ScriptTimer** previous) {
  ScriptTimer* before = nullptr;
  for (ObjectHeader* header = ListOf(type); header != nullptr; header = header->next) {
    if (header->HasIdentifier(id)) {
      *out = AsTimer(header);
      if (previous != nullptr) *previous = before;
      return 0;
    }
    before = AsTimer(header);
  }
  *out = nullptr;
  // An automatic identifier has no number worth showing, so it gets its own error and the stored
  // error number stays as it was.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return type == OBJ_INTERVAL ? ERR_FINDINTERVAL : ERR_FINDTIMEOUT;
}

// The list is chosen by header.type, so the type must be set before a record can be unlinked.
// Without a predecessor the head moves on, provided the head is this very record.
void Unlink(ScriptTimer* timer, ScriptTimer* previous) {
  ObjectHeader*& head = ListOf(timer->header.type);
  if (previous != nullptr) {
    previous->header.next = timer->header.next;
  } else if (head == &timer->header) {
    head = timer->header.next;
  }
  timer->header.next = nullptr;
}

// Resetting the reference makes a second call on the same field do nothing, so one registry slot
// is not released twice.
void Unref(VMState* L, int32_t* reference) {
  if (*reference != kNoReference) VMUnref(L, PSEUDO_REGISTRY, *reference);
  *reference = kNoReference;
}

// Starts the timer behind a new record; 0 or the error.
int32_t StartTimer(VMState* L, ScriptTimer* timer) {
  const bool interval = timer->header.type == OBJ_INTERVAL;
  if (g_adapter != nullptr) {
    // The adapter knows the timer by the handle it returns, while the operating-system layer below
    // is given the record's identifier and finds it by that.
    timer->adapter_timer = RegisterAdapterTimer(L, timer->period, interval ? ADAPTER_INTERVAL : ADAPTER_ONESHOT);
    return timer->adapter_timer != 0 ? 0 : ERR_TIMER;
  }
  return OSTimerControl(interval ? TIMEROP_ADD_INTERVAL : TIMEROP_ADD_TIMEOUT, timer->header.Identifier(),
                        timer->period);
}

// Creates a record at the end of its list and starts it. A failed start
// leaves nothing behind.
int32_t CreateTimer(VMState* L, int32_t type, ObjectID* id, bool automatic, int32_t milliseconds, int32_t function,
                    int32_t userdata, ScriptTimer** out) {
  auto* timer = static_cast<ScriptTimer*>(OSAlloc(sizeof(ScriptTimer), 1));
  if (timer == nullptr) {
    // The two references belong to this function from the call on. It releases them on each
    // failure, which is why SetTimerCommand can return the error without cleaning up.
    Unref(L, &function);
    Unref(L, &userdata);
    return ERR_MEM;
  }
  ObjectHeader** link = &ListOf(type);
  while (*link != nullptr) link = &(*link)->next;
  *link = &timer->header;
  // Type, identifier and period have to be filled in before StartTimer, which reads all three from
  // the record.
  timer->header.type = type;
  timer->header.id_number = automatic ? 0 : id->number;
  // An automatic identifier is the record's own address, unique for as long as the record lives;
  // its number is 0.
  timer->header.id_pointer = automatic ? timer : nullptr;
  timer->function = function;
  timer->userdata = userdata;
  timer->period = milliseconds;
  if (int32_t error = StartTimer(L, timer)) {
    Unref(L, &timer->function);
    Unref(L, &timer->userdata);
    ScriptTimer* previous = nullptr;
    ScriptTimer* found = nullptr;
    // The record is already linked, so its predecessor is looked up again for Unlink. Callers
    // removed an earlier timer of the same number, so the search meets this record.
    FindTimer(type, timer->header.Identifier(), &found, &previous);
    Unlink(timer, previous);
    OSFree(timer);
    return error;
  }
  *id = timer->header.Identifier();
  if (out != nullptr) *out = timer;
  return 0;
}

// Takes the record out of its list first, then gives up what it holds, then stops the timer behind
// it, and frees the memory last because adapter_timer is still read on the way.
int32_t RemoveTimer(VMState* L, int32_t type, const ObjectID& id) {
  ScriptTimer* timer = nullptr;
  ScriptTimer* previous = nullptr;
  if (int32_t error = FindTimer(type, id, &timer, &previous)) return error;
  Unlink(timer, previous);
  Unref(L, &timer->function);
  Unref(L, &timer->userdata);
  FreeObjectData(L, &timer->header);
  if (g_adapter != nullptr) {
    FreeAdapterTimer(timer->adapter_timer);
  } else {
    const int32_t kind = type == OBJ_INTERVAL ? TIMER_INTERVAL : TIMER_TIMEOUT;
    TimerNode* next = nullptr;
    // The dispatcher has to forget the node while OSFindTimer can still find it, so this comes
    // before the remove operation.
    if (TimerNode* node = OSFindTimer(kind, id, &next)) ForgetTimerInDispatcher(node, next);
    OSTimerControl(type == OBJ_INTERVAL ? TIMEROP_REMOVE_INTERVAL : TIMEROP_REMOVE_TIMEOUT, id, 0);
  }
  OSFree(timer);
  return 0;
}

// SetInterval and SetTimeout: id, function, milliseconds [, user value].
int32_t SetTimerCommand(VMState* L, int32_t type) {
  CheckArgs(L, 3, 4, 0, 0);
  NewObjectID wanted;
  GetNewObjectIDArg(&wanted, L, 1);
  CheckArgFunction(L, 2);
  const int32_t milliseconds = NumberToInt32(CheckArgNumber(L, 3));
  // Checked before the old timer is removed: SetInterval on identifier 5 with 0 milliseconds fails
  // and leaves a running interval 5 alone.
  if (milliseconds < 1) return ERR_WRONGUSAGE;
  // Setting a number that is in use replaces its timer. The result is ignored because having
  // nothing to remove is the usual case.
  if (!wanted.automatic) RemoveTimer(L, type, ObjectID{wanted.number, nullptr});
  VMPushValue(L, 2);
  const int32_t function = VMRef(L, PSEUDO_REGISTRY);
  int32_t userdata = kNoReference;
  // This count relies on VMRef having taken the pushed copy off the stack: with three arguments
  // the top must be back at 3 here.
  if (VMGetTop(L) >= 4) {
    VMPushValue(L, 4);
    userdata = VMRef(L, PSEUDO_REGISTRY);
  }
  ObjectID id{wanted.number, nullptr};
  ScriptTimer* timer = nullptr;
  if (int32_t error = CreateTimer(L, type, &id, wanted.automatic, milliseconds, function, userdata, &timer)) {
    return error;
  }
  // The command answers with a count of results: none for a number the script chose, one for an
  // automatic identifier. The pushed address equals id_pointer, so the script can pass it to the
  // clear command.
  if (!wanted.automatic) return 0;
  VMPushLightUserdata(L, timer);
  return 1;
}

int32_t ClearTimerCommand(VMState* L, int32_t type) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return RemoveTimer(L, type, id);
}

// The dispatcher's view of the timers of the operating-system layer.
int IntervalHandler(const ObjectID& id, int32_t* function, int32_t* userdata) {
  ScriptTimer* timer = nullptr;
  // Intervals made by AddInterval hold no function and are answered like unknown ones. The
  // references handed out still belong to the record, so the receiver must not release them.
  if (FindTimer(OBJ_INTERVAL, id, &timer, nullptr) != 0 || timer->function == kNoReference) return 0;
  *function = timer->function;
  *userdata = timer->userdata;
  return 1;
}

// The return value tells whether a record was found; the callback's own result travels through
// *result.
int DispatchFiredTimeout(VMState* L, EventMessage* msg, const ObjectID& id, int32_t* result) {
  ScriptTimer* timer = nullptr;
  ScriptTimer* previous = nullptr;
  if (FindTimer(OBJ_TIMEOUT, id, &timer, &previous) != 0) return 0;
  *result = DispatchTimeout(L, msg, timer, previous, id, 0);
  return 1;
}

void FreeList(VMState* L, ObjectHeader*& head) {
  while (head != nullptr) {
    ScriptTimer* timer = AsTimer(head);
    // The head moves on before the record is freed, so the list does not pass through released
    // memory.
    head = timer->header.next;
    Unref(L, &timer->function);
    Unref(L, &timer->userdata);
    FreeObjectData(L, &timer->header);
    FreeAdapterTimer(timer->adapter_timer);
    OSFree(timer);
  }
}

}  // namespace

ObjectHeader*& IntervalListHead() { return g_intervals; }
ObjectHeader*& TimeoutListHead() { return g_timeouts; }

int32_t EvtSetInterval(VMState* L) { return SetTimerCommand(L, OBJ_INTERVAL); }
int32_t EvtSetTimeout(VMState* L) { return SetTimerCommand(L, OBJ_TIMEOUT); }
int32_t EvtClearInterval(VMState* L) { return ClearTimerCommand(L, OBJ_INTERVAL); }
int32_t EvtClearTimeout(VMState* L) { return ClearTimerCommand(L, OBJ_TIMEOUT); }

int32_t EvtChangeInterval(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  ScriptTimer* timer = nullptr;
  // An unknown identifier is reported before the period is looked at.
  if (int32_t error = FindTimer(OBJ_INTERVAL, id, &timer, nullptr)) return error;
  // A period of 0 would disarm the POSIX timer while reporting success, and
  // the interval would never fire again: refused as SetInterval refuses it.
  const int32_t milliseconds = NumberToInt32(CheckArgNumber(L, 2));
  if (milliseconds < 1) return ERR_WRONGUSAGE;
  if (g_adapter != nullptr) {
    // The new adapter timer is registered before the old one is freed. If that fails, the interval
    // keeps running on its old handle with its old period.
    const uintptr_t replacement = RegisterAdapterTimer(L, milliseconds, ADAPTER_INTERVAL);
    if (replacement == 0) return ERR_TIMER;
    FreeAdapterTimer(timer->adapter_timer);
    timer->adapter_timer = replacement;
  } else if (OSTimerControl(TIMEROP_CHANGE_INTERVAL, timer->header.Identifier(), milliseconds) != 0) {
    return ERR_TIMER;
  }
  // Written after the timer itself has changed, so the record keeps the old period when the change
  // is refused.
  timer->period = milliseconds;
  return 0;
}

// Works like SetInterval without the script's arguments: a numbered interval is replaced, and a
// period below 1 is raised to 1 instead of being refused. The last parameter is not used.
int32_t AddInterval(VMState* L, ObjectID* id, int32_t milliseconds, int) {
  const bool automatic = id->pointer != nullptr;
  if (!automatic) RemoveTimer(L, OBJ_INTERVAL, *id);
  return CreateTimer(L, OBJ_INTERVAL, id, automatic, milliseconds < 1 ? 1 : milliseconds, kNoReference,
                     kNoReference, nullptr);
}

int32_t RemoveInterval(VMState* L, const ObjectID* id) { return RemoveTimer(L, OBJ_INTERVAL, *id); }
int32_t RemoveTimeout(VMState* L, const ObjectID* id) { return RemoveTimer(L, OBJ_TIMEOUT, *id); }

int32_t GetIntervalByID(const ObjectID& id, ScriptTimer** out) { return FindTimer(OBJ_INTERVAL, id, out, nullptr); }
int32_t GetTimeoutByID(const ObjectID& id, ScriptTimer** out) { return FindTimer(OBJ_TIMEOUT, id, out, nullptr); }

// Moves the two references from the record into the message, then frees the record before the
// callback runs. The callback can therefore set a new timeout under the same number or clear the
// old one without touching this record. The caller must pass the true predecessor, or the list is
// not relinked.
int32_t DispatchTimeout(VMState* L, EventMessage* msg, ScriptTimer* timeout, ScriptTimer* previous,
                        const ObjectID& id, int32_t mode) {
  SetMessageAction(msg, "Timeout");
  msg->display = nullptr;
  msg->kind = MSG_TIMEOUT;
  msg->object_id = id;
  msg->function = timeout->function;
  msg->userdata = timeout->userdata;
  Unlink(timeout, previous);
  FreeObjectData(L, &timeout->header);
  if (g_adapter != nullptr) FreeAdapterTimer(timeout->adapter_timer);
  OSFree(timeout);
  const int32_t result = CallEventCallback(L, msg, mode);
  // With the record gone the message is the last holder of both references. They are released
  // after the call because the callback still needs them.
  Unref(L, &msg->function);
  Unref(L, &msg->userdata);
  return result;
}

// Searches the intervals by handle first, then the timeouts. Handle 0 is turned away at the start
// because it marks records without an adapter timer and would match them.
int32_t DispatchAdapterTimer(VMState* L, uintptr_t handle) {
  if (ShutdownInProgress || handle == 0) return 0;
  EventMessage msg{};
  for (ObjectHeader* header = g_intervals; header != nullptr; header = header->next) {
    ScriptTimer* timer = AsTimer(header);
    if (timer->adapter_timer != handle) continue;
    if (timer->function == kNoReference) return 0;
    SetMessageAction(&msg, "Interval");
    msg.kind = MSG_INTERVAL;
    msg.object_id = timer->header.Identifier();
    msg.function = timer->function;
    msg.userdata = timer->userdata;
    // Returns straight from the callback, which may have cleared this interval: neither the record
    // nor the loop's header may be used afterwards.
    return CallEventCallback(L, &msg, 1);
  }
  ScriptTimer* previous = nullptr;
  for (ObjectHeader* header = g_timeouts; header != nullptr; header = header->next) {
    ScriptTimer* timer = AsTimer(header);
    if (timer->adapter_timer == handle) {
      return DispatchTimeout(L, &msg, timer, previous, timer->header.Identifier(), 1);
    }
    // Trails one record behind the loop, giving DispatchTimeout the predecessor it needs.
    previous = timer;
  }
  return 0;
}

int32_t SetTimerAdapter(PluginInfo* plugin, uint32_t flags) {
  if (!PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
  if (plugin == nullptr || !(plugin->capabilities & PLUGINCAPS_TIMERADAPTER)) return ERR_WRONGUSAGE;
  if (!PluginSetupPhase) return ERR_SETADAPTER;
  // Bit 0 locks the place. If the first plugin registered with flags 1, a second one is refused;
  // with flags 0 the second takes over.
  if (g_adapter != nullptr && (g_adapter->timer_flags & 1)) return ERR_SETADAPTER;
  plugin->timer_flags = flags;
  g_adapter = plugin;
  return 0;
}

PluginInfo* TimerAdapterPlugin() { return g_adapter; }
void ClearTimerAdapter() { g_adapter = nullptr; }

int32_t OpenScriptTimers() {
  if (RegisterObjectList(&g_intervals) != 0 || RegisterObjectList(&g_timeouts) != 0) return ERR_MEM;
  // Static because the dispatcher is given its address, which must stay valid after this function
  // returns.
  static constexpr ScriptTimerSources kSources{IntervalHandler, DispatchFiredTimeout};
  SetScriptTimerSources(&kSources);
  return 0;
}

void FreeAllScriptTimers(VMState* L) {
  FreeList(L, g_intervals);
  FreeList(L, g_timeouts);
  SetScriptTimerSources(nullptr);
}

}  // namespace ov
