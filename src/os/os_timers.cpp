/*
 * Turns POSIX timer signals into queued timer events and into waits with a time limit. The signal
 * handler only records an expired wait or posts a node's address to the wake-up pipe. Whoever
 * reads the pipe, the waiting event loop or the relay thread, marks the node pending, and a later
 * OSNextTimerEvent walk hands the event out. The list mutex guards the list of nodes, while the
 * hooks have a lock of their own. OSInitTimers has to come first, because it installs the handler
 * and creates the list mutex.
 */
#include "os/os_timers.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>

#include "os/os_mutex.h"
#include "os/os_thread.h"
#include "runtime/attention.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Null before OSInitTimers and again after OSFreeTimers, which is why the timer functions test it
// before locking.
OSMutex* list_mutex = nullptr;
TimerNode* list_head = nullptr;

std::atomic<bool> relay_running{false};
OSThreadHandle relay_thread = 0;

// The shared internal interval.
bool poll_clients[2] = {false, false};
ObjectID poll_interval{};

// Timed waits. Each wait owns one slot for its nesting depth and a fresh
// generation; its timer carries both, so the expiry of an outer wait never
// ends an inner one and a late signal of a finished wait ends nothing.
// Addresses of timer nodes are aligned, so bit 0 tells the two kinds of
// timer values apart.
constexpr int kMaxNestedWaits = 64;
// The newest generation that has expired in each slot. Generations start at 1, so the initial 0
// matches no wait.
std::atomic<uint64_t> wait_expired[kMaxNestedWaits];
std::atomic<uint64_t> wait_generation{0};
// A plain int, so timed waits must all run on one thread.
int wait_depth = 0;

constexpr int kSlotBits = 7;

uint64_t WaitToken(int slot, uint64_t generation) {
  // Slot 3 with generation 5 gives (5 * 128 + 3) * 2 + 1 = 1287. Going back, 1287 >> 1 is 643,
  // whose low 7 bits are 3, and 1287 >> 8 is 5.
  return (generation << kSlotBits | static_cast<uint64_t>(slot)) << 1 | 1;
}

bool IsWaitToken(uint64_t value) { return (value & 1) != 0; }
int TokenSlot(uint64_t token) { return static_cast<int>((token >> 1) & ((1u << kSlotBits) - 1)); }
uint64_t TokenGeneration(uint64_t token) { return token >> (kSlotBits + 1); }
static_assert(kMaxNestedWaits <= (1 << kSlotBits));

// Blocks once, then drains the pipe. Messages other than fired timers serve only to end the block,
// so callers must check their own condition and call again.
void DefaultWaitForEvents(VMState*) {
  int read_end = WakeupPipeReadEnd();
  if (read_end < 0 && !CreateWakeupPipe(&read_end, nullptr)) return;
  WaitForPipe(read_end);
  PipeMessage message;
  while (ReadPipeMessage(read_end, &message)) {
    if (message.type == PIPE_TIMER_FIRED) OSHandleTimerMessage(message);
  }
}

// Never asks for an abort, so under the default hooks a timed wait ends only when its timer
// expires.
int DefaultPumpEvents(VMState*, int, int32_t* error) {
  *error = 0;
  return 0;
}

void DefaultWakeEventLoop() { PostPipeMessage(PIPE_WAKEUP, 0); }

bool NoDisplayAdapter() { return false; }

int poll_marker;  // gives the plain-timer form of the shared interval an address

int32_t DefaultAddInterval(VMState*, ObjectID* identifier, int32_t milliseconds, int) {
  // A non-null pointer with number 0 asks for an identifier to be chosen. It is written back to
  // the caller, so a later remove finds the same node.
  if (identifier->pointer != nullptr && identifier->number == 0) identifier->pointer = &poll_marker;
  return OSTimerControl(TIMEROP_ADD_INTERVAL, *identifier, milliseconds);
}

int32_t DefaultRemoveInterval(VMState*, const ObjectID* identifier) {
  return OSTimerControl(TIMEROP_REMOVE_INTERVAL, *identifier, 0);
}

std::mutex hooks_lock;
OSEventLoopHooks hooks = OSDefaultEventLoopHooks();

// Returns a copy, so hooks run without this lock held and may themselves replace the hooks without
// a deadlock.
OSEventLoopHooks CurrentHooks() {
  std::lock_guard<std::mutex> hold(hooks_lock);
  return hooks;
}

void FreeNode(TimerNode* node) {
  timer_delete(node->system_timer);
  delete node;
}

// Unlinks `node` from the list; the caller holds the list mutex.
void Unlink(TimerNode* node) {
  // Walking the links rather than the nodes lets the head be removed like any other node.
  for (TimerNode** link = &list_head; *link != nullptr; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      return;
    }
  }
}

// Compares addresses without reading through wanted, so it can be asked about a node that has
// already been freed.
bool InList(const TimerNode* wanted) {
  for (TimerNode* node = list_head; node != nullptr; node = node->next) {
    if (node == wanted) return true;
  }
  return false;
}

TimerNode* FindLocked(int32_t kind, const ObjectID& identifier) {
  for (TimerNode* node = list_head; node != nullptr; node = node->next) {
    if (node->kind == kind && node->identifier == identifier) return node;
  }
  return nullptr;
}

void* TimerRelayThread(void*) {
  int read_end = -1;
  if (!CreateWakeupPipe(&read_end, nullptr)) return nullptr;
  // Taken once at the start: hooks set later do not reach a relay that is already running.
  OSEventLoopHooks loop = CurrentHooks();
  // Waking by the pipe would only feed the relay its own message again.
  if (loop.wake_event_loop == DefaultWakeEventLoop) loop.wake_event_loop = [] {};
  bool stop = false;
  while (!stop) {
    WaitForPipe(read_end);
    PipeMessage message;
    while (ReadPipeMessage(read_end, &message)) {
      switch (message.type) {
        case PIPE_TIMER_FIRED:
          // The node is marked before the loop is woken, so the loop finds the event when it
          // looks.
          OSHandleTimerMessage(message);
          loop.wake_event_loop();
          break;
        case PIPE_WAKEUP:
          loop.wake_event_loop();
          break;
        case PIPE_SAMPLE_LOOP:
          HandleSampleLoopMessage(message);
          loop.wake_event_loop();
          break;
        case PIPE_STOP_RELAY:
          stop = true;
          break;
        default:
          break;
      }
    }
  }
  return nullptr;
}

}  // namespace

OSEventLoopHooks OSDefaultEventLoopHooks() {
  return {DefaultWaitForEvents, DefaultPumpEvents,  DefaultWakeEventLoop,
          NoDisplayAdapter,     DefaultAddInterval, DefaultRemoveInterval};
}

OSEventLoopHooks OSGetEventLoopHooks() { return CurrentHooks(); }

void OSSetEventLoopHooks(const OSEventLoopHooks& new_hooks) {
  std::lock_guard<std::mutex> hold(hooks_lock);
  hooks = new_hooks;
}

int32_t OSInitTimers() {
  struct sigaction action {};
  action.sa_sigaction = OSTimerSignalHandler;
  // SA_RESTART: a timer firing during a read, a write or a wait must not
  // turn into a failed call somewhere else in the player.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  // The default action of a real-time signal ends the process, so the handler must be in place
  // before the first timer is armed.
  if (sigaction(SIGRTMIN, &action, nullptr) != 0) return ERR_SIGNAL;
  // A repeated call keeps the existing mutex and list.
  if (list_mutex == nullptr) {
    list_mutex = OSCreateMutex();
    if (list_mutex == nullptr) return ERR_SEMAPHORE;
  }
  return 0;
}

int OSCreatePosixTimer(int periodic, int32_t milliseconds, void* value, timer_t* timer) {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN;
  event.sigev_value.sival_ptr = value;
  if (timer_create(CLOCK_REALTIME, &event, timer) != 0) return 0;
  // A time of zero would disarm the timer instead of firing it at once, so zero and negative
  // delays become 1 ms.
  if (milliseconds < 1) milliseconds = 1;
  itimerspec when{};
  when.it_value.tv_sec = milliseconds / 1000;
  when.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // Without an interval the timer fires just once. For 1500 ms both fields hold 1 s and 500000000
  // ns.
  if (periodic) when.it_interval = when.it_value;
  if (timer_settime(*timer, 0, &when, nullptr) != 0) {
    timer_delete(*timer);
    return 0;
  }
  return 1;
}

void OSTimerSignalHandler(int, siginfo_t* information, void*) {
  RaiseAttention(ATTENTION_TIMERS);
  auto value = reinterpret_cast<uint64_t>(information->si_value.sival_ptr);
  if (IsWaitToken(value)) {
    int slot = TokenSlot(value);
    uint64_t generation = TokenGeneration(value);
    if (slot < kMaxNestedWaits) {
      // Keep the newest generation: a late signal of an earlier wait in the
      // same slot must not hide this one's expiry.
      uint64_t seen = wait_expired[slot].load();
      while (seen < generation && !wait_expired[slot].compare_exchange_weak(seen, generation)) {
      }
    }
    // The wait loop may be blocked on the pipe; this message makes it look at wait_expired again.
    PostPipeMessage(PIPE_WAKEUP, 0);
  } else {
    // The address travels as a bare number. The handler does not touch the node, because checking
    // the list needs a mutex that a signal handler must not take.
    PostPipeMessage(PIPE_TIMER_FIRED, value);
  }
}

int OSHandleTimerMessage(const PipeMessage& message) { return OSMarkTimerPending(message.value); }

int OSMarkTimerPending(uint64_t node_address) {
  if (list_mutex == nullptr) return 0;
  OSMutexGuard hold(list_mutex);
  auto* node = reinterpret_cast<TimerNode*>(node_address);
  // A message can still be in the pipe after its timer was removed, so the address is used only
  // once it is found in the list.
  if (!InList(node)) return 0;
  node->pending.store(1);
  return 1;
}

int32_t OSTimerControl(int operation, const ObjectID& identifier, int32_t milliseconds) {
  if (list_mutex == nullptr) return ERR_TIMER;
  OSMutexGuard hold(list_mutex);
  switch (operation) {
    case TIMEROP_ADD_INTERVAL:
    case TIMEROP_ADD_TIMEOUT: {
      auto* node = new (std::nothrow) TimerNode{};
      if (node == nullptr) return ERR_MEM;
      node->kind = operation == TIMEROP_ADD_INTERVAL ? TIMER_INTERVAL : TIMER_TIMEOUT;
      node->identifier = identifier;
      // The node's address is the timer's value. Should the timer fire before the node is linked,
      // another thread handling the message waits for the list mutex and then finds the node.
      if (!OSCreatePosixTimer(operation == TIMEROP_ADD_INTERVAL, milliseconds, node, &node->system_timer)) {
        delete node;
        return ERR_TIMER;
      }
      // Appending at the tail makes walks meet timers in the order they were added.
      TimerNode** link = &list_head;
      while (*link != nullptr) link = &(*link)->next;
      *link = node;
      return 0;
    }
    case TIMEROP_REMOVE_INTERVAL:
    case TIMEROP_REMOVE_TIMEOUT: {
      // The difference has to equal TIMER_INTERVAL or TIMER_TIMEOUT, so the numbering of the
      // operations and of the kinds must be changed together.
      TimerNode* node = FindLocked(operation - TIMEROP_REMOVE_INTERVAL, identifier);
      if (node != nullptr) {
        Unlink(node);
        FreeNode(node);
      }
      return 0;
    }
    case TIMEROP_CHANGE_INTERVAL: {
      TimerNode* node = FindLocked(TIMER_INTERVAL, identifier);
      if (node == nullptr) return 0;
      timer_t replacement;
      // The new timer is made before the old one goes, so a failure leaves the interval running at
      // its old pace. The node and its pending flag stay as they are.
      if (!OSCreatePosixTimer(1, milliseconds, node, &replacement)) return ERR_TIMER;
      timer_delete(node->system_timer);
      node->system_timer = replacement;
      return 0;
    }
    default:
      return 0;
  }
}

// One step of a walk: null starts at the head, and the result is the node for the next call. A
// kind of TIMER_NONE with a non-null result means keep walking. The last node can deliver an event
// together with a null result, so check the kind before stopping.
TimerNode* OSNextTimerEvent(TimerNode* node, int32_t* kind, ObjectID* identifier) {
  *kind = TIMER_NONE;
  if (list_mutex == nullptr) return nullptr;
  OSMutexGuard hold(list_mutex);
  if (node == nullptr) {
    node = list_head;
  } else if (!InList(node)) {
    return nullptr;  // removed since the walk began: the next walk starts over
  }
  if (node == nullptr) return nullptr;
  // Read now, because a timeout node is freed below.
  TimerNode* next = node->next;
  if (node->pending.load() == 0) return next;
  *kind = node->kind;
  *identifier = node->identifier;
  if (node->kind == TIMER_INTERVAL) {
    // Pending is a flag and not a count, so several firings between two walks arrive as one event.
    node->pending.store(0);
  } else {
    // A timeout is used up by its delivery and needs no separate removal.
    Unlink(node);
    FreeNode(node);
  }
  return next;
}

TimerNode* OSFindTimer(int32_t kind, const ObjectID& identifier, TimerNode** next) {
  if (list_mutex == nullptr) return nullptr;
  OSMutexGuard hold(list_mutex);
  TimerNode* node = FindLocked(kind, identifier);
  // When nothing is found, *next keeps its old value. The mutex is released on return, so the node
  // is valid only until someone removes it.
  if (node != nullptr && next != nullptr) *next = node->next;
  return node;
}

void OSDeleteAllTimers() {
  if (list_mutex == nullptr) return;
  OSMutexGuard hold(list_mutex);
  while (list_head != nullptr) {
    TimerNode* node = list_head;
    list_head = node->next;
    FreeNode(node);
  }
}

void OSFreeTimers() {
  // The relay uses the list and its mutex, so it is joined before either goes away. The exchange
  // lets a single caller do the join.
  if (relay_running.exchange(false)) {
    PostPipeMessage(PIPE_STOP_RELAY, 0);
    pthread_join(relay_thread, nullptr);
  }
  OSDeleteAllTimers();
  OSDeleteMutex(list_mutex);
  list_mutex = nullptr;
  // The interval node was deleted with the list; clearing the flags makes the next
  // OSEnablePollTimer add it again.
  poll_clients[0] = poll_clients[1] = false;
}

int32_t OSWaitEventTimeout(VMState* state, int32_t milliseconds) {
  if (milliseconds == 0) return 0;
  if (wait_depth >= kMaxNestedWaits) return ERR_TIMER;
  if (!CreateWakeupPipe(nullptr, nullptr)) return ERR_TIMER;
  int slot = wait_depth;
  uint64_t generation = wait_generation.fetch_add(1) + 1;
  timer_t timer;
  if (!OSCreatePosixTimer(0, milliseconds, reinterpret_cast<void*>(WaitToken(slot, generation)), &timer)) {
    return ERR_TIMER;
  }
  ++wait_depth;
  OSEventLoopHooks loop = CurrentHooks();
  int32_t result = 0;
  for (;;) {
    loop.wait_for_events(state);
    // Exact equality works because inner waits use higher slots, so nothing else raises this one
    // while the wait runs.
    if (wait_expired[slot].load() == generation) break;
    int32_t error = 0;
    if (loop.pump_events(state, 2, &error)) {
      // A stop request without an error code is reported as a user abort.
      result = error != 0 ? error : ERR_USERABORT;
      break;
    }
    // Pumping may run a nested wait that reads this wait's wake-up message from the pipe. Without
    // this second check the loop could block again after its time is up.
    if (wait_expired[slot].load() == generation) break;
  }
  --wait_depth;
  timer_delete(timer);
  return result;
}

int32_t OSStartTimerThread() {
  if (!CurrentHooks().display_adapter_active()) return 0;
  if (relay_running.load()) return 0;
  // Made here, not in the relay: a chunk that ends before the relay has run
  // must still find the pipe to post its stop message to.
  if (!CreateWakeupPipe(nullptr, nullptr)) return ERR_THREAD;
  relay_thread = OSCreateThread(TimerRelayThread, nullptr, 100);
  if (relay_thread == 0) return ERR_THREAD;
  relay_running.store(true);
  return 0;
}

void OSStopTimerThread() {
  if (!CurrentHooks().display_adapter_active()) return;
  PostPipeMessage(PIPE_STOP_RELAY, 0);
  // Joined so that a later start finds no stale thread; the relay ends as
  // soon as it reads the message.
  if (relay_running.exchange(false)) pthread_join(relay_thread, nullptr);
}

int32_t OSEnablePollTimer(VMState* state, int client) {
  if (client < 0 || client > 1) return ERR_WRONGUSAGE;
  if (!poll_clients[0] && !poll_clients[1]) {
    poll_interval = ObjectID{0, &poll_interval};  // asks for an automatic identifier
    // The first client starts the 20 ms interval; the second only sets its flag.
    int32_t error = CurrentHooks().add_interval(state, &poll_interval, 20, 1);
    if (error != 0) return error;
  }
  // Set after the interval exists, so a failed start leaves both flags false and the next call
  // tries again.
  poll_clients[client] = true;
  return 0;
}

void OSDisablePollTimer(VMState* state, int client) {
  // Testing the client's own flag makes a repeated call harmless: with both enabled, disabling
  // client 0 twice leaves the interval running for client 1.
  if (client < 0 || client > 1 || !poll_clients[client]) return;
  poll_clients[client] = false;
  if (!poll_clients[0] && !poll_clients[1]) CurrentHooks().remove_interval(state, &poll_interval);
}

}  // namespace ov
