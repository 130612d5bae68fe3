// Operating-system timers behind script intervals and timeouts, the timed
// event wait, the timer relay thread and the shared 20-millisecond interval.
//
// Each timer is a POSIX timer on the first real-time signal. The handler only
// writes to the wake-up pipe; whoever reads the pipe (the platform's event
// loop, or the relay thread while a display adapter is active) marks the
// timer pending, and the main thread collects it with OSNextTimerEvent.
#pragma once

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "os/os_wakeup_pipe.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

enum TimerKind : int32_t { TIMER_INTERVAL = 0, TIMER_TIMEOUT = 1, TIMER_NONE = 9 };

enum TimerOperation : int {
  TIMEROP_ADD_INTERVAL = 0,
  TIMEROP_ADD_TIMEOUT = 1,
  TIMEROP_REMOVE_INTERVAL = 2,
  TIMEROP_REMOVE_TIMEOUT = 3,
  TIMEROP_CHANGE_INTERVAL = 4,
};

struct TimerNode {
  TimerNode* next;
  int32_t kind;
  ObjectID identifier;
  std::atomic<int32_t> pending;
  timer_t system_timer;
};

// What the platform's event loop offers the timers. Until the platform sets
// its own, the loop is the wake-up pipe alone, the pump does nothing, no
// display adapter is active and the shared interval is a plain OS timer.
struct OSEventLoopHooks {
  // Blocks until an event or a wake-up arrives.
  void (*wait_for_events)(VMState* state);
  // One pass of the event pump; non-zero when the waiter must stop, with the
  // error (or 0) in *error.
  int (*pump_events)(VMState* state, int flags, int32_t* error);
  // Asks the display adapter's event loop to run once.
  void (*wake_event_loop)();
  bool (*display_adapter_active)();
  // The event group's internal interval: AddInterval / RemoveInterval.
  int32_t (*add_interval)(VMState* state, ObjectID* identifier, int32_t milliseconds, int internal);
  int32_t (*remove_interval)(VMState* state, const ObjectID* identifier);
};
void OSSetEventLoopHooks(const OSEventLoopHooks& hooks);
OSEventLoopHooks OSDefaultEventLoopHooks();
// The hooks in force, for code that waits while events keep flowing.
OSEventLoopHooks OSGetEventLoopHooks();

// 0, ERR_SIGNAL or ERR_SEMAPHORE.
int32_t OSInitTimers();
// Adds, removes or re-times a timer; 0 or ERR_MEM / ERR_TIMER. Removing or
// changing a timer that does not exist is 0 and changes nothing.
int32_t OSTimerControl(int operation, const ObjectID& identifier, int32_t milliseconds);
// 1 with the armed timer in *timer, or 0. Periods below 1 millisecond are
// taken as 1 millisecond, so a timer always fires.
int OSCreatePosixTimer(int periodic, int32_t milliseconds, void* value, timer_t* timer);
void OSTimerSignalHandler(int signal, siginfo_t* information, void* context);
// Handles a timer message read from the wake-up pipe.
int OSHandleTimerMessage(const PipeMessage& message);
// Marks the node pending only while it is still in the list; 1 when marked.
int OSMarkTimerPending(uint64_t node_address);
// Examines `node` (the list head for null) and returns its successor; see
// TimerKind for *kind. A collected timeout is unlinked and freed.
TimerNode* OSNextTimerEvent(TimerNode* node, int32_t* kind, ObjectID* identifier);
TimerNode* OSFindTimer(int32_t kind, const ObjectID& identifier, TimerNode** next);
void OSDeleteAllTimers();
void OSFreeTimers();

// Waits `milliseconds` while events keep being pumped; 0 or the pump's error
// (ERR_USERABORT when it asked to stop without one). Nested waits each end on
// their own expiry.
int32_t OSWaitEventTimeout(VMState* state, int32_t milliseconds);

// Only while a display adapter is active: start / ask to stop the relay.
int32_t OSStartTimerThread();
void OSStopTimerThread();

// Clients of the shared 20-millisecond interval.
enum PollTimerClient : int { POLL_MUSIC_END = 0, POLL_EVENT_HANDLERS = 1 };
int32_t OSEnablePollTimer(VMState* state, int client);
void OSDisablePollTimer(VMState* state, int client);

}  // namespace ov
