// The one global event queue. The X11 pump, plugins and other threads post
// event records; the dispatcher on the main thread reads them in order,
// runs the script's callbacks and removes them. One recursive mutex guards
// the whole queue. Every queued event raises the attention word
// (runtime/attention.h), so the line hook's next pass sees it.
#pragma once

#include <cstdint>

#include "os/os_mutex.h"
#include "os/os_time.h"

namespace ov {

struct Display;
struct VMState;

inline constexpr int32_t EVENT_CANCELLED = 0;
inline constexpr int32_t EVENT_SIZE = 5;        // coalesced per display
inline constexpr int32_t EVENT_QUIT = 23;
inline constexpr int32_t FIRST_CUSTOM_EVENT = 28;  // kinds registered by plugins
inline constexpr int32_t DEFAULT_EVENT_TIMEOUT_MS = 60000;

// Types of queued events (EventRecord::type).
enum EventType : int32_t {
  EVENT_LEFTMOUSE = 1,
  EVENT_RIGHTMOUSE = 2,
  EVENT_KEY = 3,
  EVENT_MOVEWINDOW = 4,
  EVENT_SIZEWINDOW = 5,
  EVENT_INACTIVEWINDOW = 6,
  EVENT_CLOSEWINDOW = 7,
  EVENT_ACTIVEWINDOW = 8,
  EVENT_HIDEWINDOW = 9,
  EVENT_SHOWWINDOW = 10,
  EVENT_WHEELUP = 11,
  EVENT_WHEELDOWN = 12,
  EVENT_MODESWITCH = 13,
  EVENT_DROPFILES = 14,
  EVENT_CLIPBOARDCHANGE = 15,
  EVENT_MIDMOUSE = 16,
  EVENT_ORIENTATION = 17,
  EVENT_SHOWKEYBOARD = 18,
  EVENT_HIDEKEYBOARD = 19,
  EVENT_HOTKEY = 20,
  EVENT_TRAYICON = 21,
  EVENT_TOUCH = 22,
  // EVENT_QUIT (23) above.
  EVENT_RUNFUNCTION = 24,
  EVENT_APPMESSAGE = 25,
  EVENT_MENUSELECT = 26,
  EVENT_DOCKCLICK = 27,
};

struct EventRecord {
  EventRecord* next;
  int32_t type;  // EVENT_CANCELLED marks an event the dispatcher drops
  int32_t a, b, c;
  TimeVal posted;
  Display* display;  // cleared when the display is freed first
  void* payload;     // owned by the queued event until a reader takes it
};

// What PeekEvent copies into the dispatcher's current-event record.
struct PeekedEvent {
  Display* display;
  int32_t type;
  void* payload;
  int32_t x, y;   // the two coordinates
  int32_t value;
  int32_t code1, code2;
};

// Start-up: creates the mutex (once) and enables the queue. 0, or
// ERR_SEMAPHORE when the mutex cannot be made.
int32_t InitEventQueue();
// Shutdown: frees every queued event and disables the queue; later posts
// return 0. The mutex stays until DeleteEventQueueMutex.
void ShutdownEventQueue(VMState* state);
// Last step of shutdown, once no other thread can post any more.
void DeleteEventQueueMutex();

// 1 queued, 0 not queued (no queue, queue disabled, or a size event for a
// display that scales automatically), -1 out of memory. Callable from any
// thread. When the event is not queued the payload stays with the caller.
int PostEvent(Display* display, int32_t type, int32_t a, int32_t b, int32_t c, void* payload);

// The caller holds the queue mutex (EventQueueLock). Copies the event at the
// 0-based index into `out`; with `take_payload` the reader now owns the
// payload. index + 1, or 0 (out untouched) when there is no such event.
int PeekEvent(void* ignored, int32_t index, PeekedEvent* out, int take_payload);
// Removes and frees the first n + 1 events, all of them for n = -1; takes the
// mutex only when `lock` is non-zero. Always 0.
int FlushEvents(VMState* state, int32_t n, int lock);
// Drops the leading run of events older than the event timeout. Always 0.
int ExpireEvents(VMState* state);
// Whether any event (cancelled ones included) waits in the queue.
bool EventQueueHoldsEvents();
// Clears the display of every queued event that belongs to it.
void DetachEventsFromDisplay(Display* display);

// Age in milliseconds after which a waiting event is dropped.
void SetEventExpiryTimeout(int32_t milliseconds);
int32_t GetEventExpiryTimeout();

// The queue mutex, for the dispatcher's reads; null before start-up.
OSMutex* EventQueueMutex();

// Holds the queue mutex for a scope (nothing when there is no mutex).
class EventQueueLock {
 public:
  EventQueueLock();
  ~EventQueueLock();
  EventQueueLock(const EventQueueLock&) = delete;
  EventQueueLock& operator=(const EventQueueLock&) = delete;

 private:
  OSMutex* mutex_;
};

// Seams to the display subsystem, which installs them at start-up.
// Frees a dequeued event's payload by its kind; without one, payloads are
// released with OSFree.
using EventPayloadFreer = void (*)(VMState* state, int32_t type, void* payload);
void SetEventPayloadFreer(EventPayloadFreer freer);
// Whether a display's automatic scaling is active (size events are then not
// queued); without one, no display scales.
using DisplayScalingQuery = bool (*)(const Display* display);
void SetDisplayScalingQuery(DisplayScalingQuery query);
// The clock that stamps and ages events; null restores OSGetTime.
using EventClock = void (*)(TimeVal* now);
void SetEventClock(EventClock clock);

}  // namespace ov
