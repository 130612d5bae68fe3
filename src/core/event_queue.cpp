/*
 * Keeps pending events in a singly linked list: PostEvent appends at the tail, PeekEvent reads by
 * position without unlinking, and FlushEvents, ExpireEvents and ShutdownEventQueue remove from the
 * head through RemoveLeading. The list and the enabled flag are touched under the mutex, while the
 * mutex pointer, the timeout and the installed hooks are atomics that are read without it.
 * InitEventQueue has to run before posts are accepted, and ShutdownEventQueue comes before
 * DeleteEventQueueMutex.
 */
#include "core/event_queue.h"

#include <atomic>

#include "os/os_memory.h"
#include "runtime/attention.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// Producers on other threads read the mutex pointer before they can lock it.
std::atomic<OSMutex*> queue_mutex{nullptr};

// Guarded by the queue mutex.
EventRecord* head = nullptr;
// Null exactly when head is null; PostEvent chooses between the two by testing it.
EventRecord* tail = nullptr;
// Kept apart from the mutex pointer, so posts are refused after shutdown while the mutex still
// exists.
bool enabled = false;

std::atomic<int32_t> event_timeout_ms{DEFAULT_EVENT_TIMEOUT_MS};
std::atomic<EventPayloadFreer> payload_freer{nullptr};
std::atomic<DisplayScalingQuery> scaling_query{nullptr};
std::atomic<EventClock> event_clock{nullptr};

void Now(TimeVal* now) {
  EventClock clock = event_clock.load(std::memory_order_acquire);
  (clock ? clock : OSGetTime)(now);
}

void FreePayload(VMState* state, int32_t type, void* payload) {
  EventPayloadFreer freer = payload_freer.load(std::memory_order_acquire);
  if (freer) {
    freer(state, type, payload);
  } else {
    OSFree(payload);
  }
}

// Whole milliseconds between posting and now. A clock that was set back
// makes an event young, never ancient.
int64_t AgeMilliseconds(const TimeVal& now, const TimeVal& posted) {
  if (CmpTimeval(&now, &posted) < 0) return 0;
  TimeVal age = now;
  SubTimeval(&age, &posted);
  // 2 seconds and 345678 microseconds give 2345. Widening before the multiplication keeps ages
  // beyond about 24 days from overflowing 32 bits.
  return static_cast<int64_t>(age.seconds) * 1000 + age.microseconds / 1000;
}

// Unlinks and frees up to `count` events from the head (all for a negative
// count); the caller holds the mutex or runs single-threaded.
void RemoveLeading(VMState* state, int64_t count) {
  // A negative count never reaches zero by counting down, so the loop then ends only when the list
  // is empty.
  while (count-- != 0 && head) {
    EventRecord* record = head;
    head = record->next;
    if (!head) tail = nullptr;
    FreePayload(state, record->type, record->payload);
    OSFree(record);
  }
}

}  // namespace

int32_t InitEventQueue() {
  OSMutex* mutex = queue_mutex.load(std::memory_order_acquire);
  if (!mutex) {
    mutex = OSCreateMutex();
    if (!mutex) return ERR_SEMAPHORE;
    queue_mutex.store(mutex, std::memory_order_release);
  }
  OSMutexGuard guard(mutex);
  enabled = true;
  return 0;
}

void ShutdownEventQueue(VMState* state) {
  OSMutex* mutex = queue_mutex.load(std::memory_order_acquire);
  if (!mutex) return;
  OSMutexGuard guard(mutex);
  RemoveLeading(state, -1);
  enabled = false;
}

void DeleteEventQueueMutex() {
  // The pointer is cleared before the mutex is deleted, so later calls load null and return early.
  OSMutex* mutex = queue_mutex.exchange(nullptr, std::memory_order_acq_rel);
  if (mutex) OSDeleteMutex(mutex);
}

int PostEvent(Display* display, int32_t type, int32_t a, int32_t b, int32_t c, void* payload) {
  OSMutex* mutex = queue_mutex.load(std::memory_order_acquire);
  if (!mutex) return 0;
  OSMutexGuard guard(mutex);
  if (!enabled) return 0;
  // Older size events are only marked, not unlinked, so the positions PeekEvent counts stay the
  // same; their records and payloads are freed when they reach the head.
  if (type == EVENT_SIZE) {
    DisplayScalingQuery scaling = scaling_query.load(std::memory_order_acquire);
    if (display && scaling && scaling(display)) return 0;
    // Only the newest size of a display matters; sizes of other displays
    // still reach their own callbacks.
    for (EventRecord* e = head; e; e = e->next)
      if (e->type == EVENT_SIZE && e->display == display) e->type = EVENT_CANCELLED;
  }
  auto* record = static_cast<EventRecord*>(OSAlloc(sizeof(EventRecord), 1));
  if (!record) return -1;
  record->type = type;
  record->a = a;
  record->b = b;
  record->c = c;
  record->display = display;
  record->payload = payload;
  // Stamped under the mutex, so with a steady clock the list is also in time order, which
  // ExpireEvents relies on.
  Now(&record->posted);
  (tail ? tail->next : head) = record;
  tail = record;
  // Raised after the record is linked, so a reader that reacts to it finds the event.
  RaiseAttention(ATTENTION_EVENTS);
  return 1;
}

bool EventQueueHoldsEvents() {
  OSMutex* mutex = queue_mutex.load(std::memory_order_acquire);
  if (!mutex) return false;
  OSMutexGuard guard(mutex);
  return head != nullptr;
}

int PeekEvent(void*, int32_t index, PeekedEvent* out, int take_payload) {
  if (index < 0) return 0;
  EventRecord* record = head;
  for (int32_t i = 0; record && i < index; ++i) record = record->next;
  if (!record) return 0;
  out->display = record->display;
  out->type = record->type;
  out->payload = record->payload;
  // The record stays queued without its payload, so its later removal cannot free what the reader
  // now owns.
  if (take_payload) record->payload = nullptr;
  // Fields that a type does not use keep whatever the caller had in them. For type 3 the order is
  // swapped: c becomes code1 and b becomes code2.
  switch (record->type) {
    case 1:
    case 2:
    case 16:
      out->x = record->a;
      out->y = record->b;
      out->value = record->c;
      break;
    case 14:
    case 22:
      out->x = record->a;
      out->y = record->b;
      break;
    case 26:
      out->value = record->c;
      break;
    case 3:
      out->value = record->a;
      out->code1 = record->c;
      out->code2 = record->b;
      break;
    default:
      break;
  }
  return index + 1;
}

// n is the index of the last event to remove: 0 removes one, 2 removes three. Widening before
// adding 1 keeps the largest n from overflowing. With lock zero the caller must already hold the
// mutex.
int FlushEvents(VMState* state, int32_t n, int lock) {
  OSMutex* mutex = lock ? queue_mutex.load(std::memory_order_acquire) : nullptr;
  if (mutex) OSLockMutex(mutex);
  // -1 means all; any other negative count removes nothing.
  if (n >= -1) RemoveLeading(state, n == -1 ? -1 : static_cast<int64_t>(n) + 1);
  if (mutex) OSUnlockMutex(mutex);
  return 0;
}

int ExpireEvents(VMState* state) {
  OSMutex* mutex = queue_mutex.load(std::memory_order_acquire);
  if (!mutex) return 0;
  OSMutexGuard guard(mutex);
  TimeVal now;
  Now(&now);
  int64_t timeout = event_timeout_ms.load(std::memory_order_relaxed);
  int64_t stale = 0;
  // Counting stops at the first event young enough, so older ones behind it wait. An event aged
  // exactly the timeout stays.
  for (EventRecord* e = head; e && AgeMilliseconds(now, e->posted) > timeout; e = e->next) ++stale;
  RemoveLeading(state, stale);
  return 0;
}

void DetachEventsFromDisplay(Display* display) {
  OSMutex* mutex = queue_mutex.load(std::memory_order_acquire);
  if (!mutex || !display) return;
  OSMutexGuard guard(mutex);
  for (EventRecord* e = head; e; e = e->next)
    if (e->display == display) e->display = nullptr;
}

void SetEventExpiryTimeout(int32_t milliseconds) { event_timeout_ms.store(milliseconds, std::memory_order_relaxed); }
int32_t GetEventExpiryTimeout() { return event_timeout_ms.load(std::memory_order_relaxed); }

OSMutex* EventQueueMutex() { return queue_mutex.load(std::memory_order_acquire); }

// The pointer is kept, so the destructor unlocks the same mutex even if the global one has changed
// since.
EventQueueLock::EventQueueLock() : mutex_(EventQueueMutex()) {
  if (mutex_) OSLockMutex(mutex_);
}
EventQueueLock::~EventQueueLock() {
  if (mutex_) OSUnlockMutex(mutex_);
}

void SetEventPayloadFreer(EventPayloadFreer freer) { payload_freer.store(freer, std::memory_order_release); }
void SetDisplayScalingQuery(DisplayScalingQuery query) { scaling_query.store(query, std::memory_order_release); }
void SetEventClock(EventClock clock) { event_clock.store(clock, std::memory_order_release); }

}  // namespace ov
