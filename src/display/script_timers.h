// Script timers: functions a script runs periodically (SetInterval) or
// once after a delay (SetTimeout). Each timer is a script object in one of
// two lists of the event group, backed by a timer of the operating-system
// layer or, with a timer-adapter plugin, by one of the plugin's timers.
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct EventMessage;
struct PluginInfo;
struct VMState;

struct ScriptTimer {
  ObjectHeader header;  // OBJ_INTERVAL or OBJ_TIMEOUT
  int32_t function;     // registry reference; -1 for an internal interval
  int32_t period;       // milliseconds, at least 1
  int32_t userdata;     // registry reference; -1 none
  uintptr_t adapter_timer;  // the timer adapter's handle; 0 without one
};

// The script commands.
int32_t EvtSetInterval(VMState* L);
int32_t EvtSetTimeout(VMState* L);
int32_t EvtClearInterval(VMState* L);
int32_t EvtClearTimeout(VMState* L);
int32_t EvtChangeInterval(VMState* L);

// Creates and starts an interval for the identifier (a non-null pointer
// asks for an automatic one, written back), without a script function:
// the internal intervals of the operating-system layer. 0 or ERR_TIMER /
// ERR_MEM.
int32_t AddInterval(VMState* L, ObjectID* id, int32_t milliseconds, int internal);
// Stop and free: 0, ERR_FINDINTERVAL / ERR_FINDTIMEOUT (the number stored
// for the message), or ERR_FINDARRAY for a missing automatic identifier.
int32_t RemoveInterval(VMState* L, const ObjectID* id);
int32_t RemoveTimeout(VMState* L, const ObjectID* id);
// 0 with the record, or the errors above.
int32_t GetIntervalByID(const ObjectID& id, ScriptTimer** out);
int32_t GetTimeoutByID(const ObjectID& id, ScriptTimer** out);

// Runs a fired timeout's callback with the given mode after freeing its
// record (`previous` is the record before it in the list, or null); the
// callback's result.
int32_t DispatchTimeout(VMState* L, EventMessage* msg, ScriptTimer* timeout, ScriptTimer* previous,
                        const ObjectID& id, int32_t mode);
// A timer of the timer adapter fired: runs its callback at once. The
// callback's result, or 0 (shutdown, no such timer, an internal interval).
int32_t DispatchAdapterTimer(VMState* L, uintptr_t handle);

// Makes the plugin the timer adapter: ERR_OLDAPPLET before applet version
// 6.0, ERR_WRONGUSAGE without the capability, ERR_SETADAPTER outside the
// start-up's plugin phase or over an adapter whose flags have bit 0 set.
int32_t SetTimerAdapter(PluginInfo* plugin, uint32_t flags);
PluginInfo* TimerAdapterPlugin();
// Forgets the adapter (its plugin goes away).
void ClearTimerAdapter();

// Registers both lists with the object registry and the timer sources
// with the dispatcher; 0 or ERR_MEM.
int32_t OpenScriptTimers();
// Shutdown: every timer's references and data go, and the records.
void FreeAllScriptTimers(VMState* L);

// The lists, in creation order (records link through header.next).
ObjectHeader*& IntervalListHead();
ObjectHeader*& TimeoutListHead();

}  // namespace ov
