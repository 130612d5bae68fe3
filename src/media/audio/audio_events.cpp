/*
 * Keeps pending audio events in a singly linked list behind one mutex: posts append at the tail
 * and pops take from the head, so events come out in the order they were queued. A post has no
 * effect while its type's handler flag is clear or the queue has no mutex yet. The main loop is
 * woken through a replaceable function pointer that is read atomically.
 */
#include "media/audio/audio_events.h"

#include <atomic>
#include <cstring>

#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "os/os_wakeup_pipe.h"
#include "runtime/error_codes.h"
#include "runtime/char_table.h"

namespace ov {
namespace {

OSMutex* g_event_mutex = nullptr;
AudioEvent* g_head = nullptr;
// Null exactly when g_head is null; both change only under g_event_mutex.
AudioEvent* g_tail = nullptr;
// Indexed by type - 5.
std::atomic<int32_t> g_handled[4];
std::atomic<AudioWakeFunction> g_wake{nullptr};

void PipeWake() { PostPipeMessage(PIPE_WAKEUP, 0); }

}  // namespace

int32_t InitAudioEventQueue() {
  if (g_event_mutex != nullptr) return 0;
  g_event_mutex = OSCreateMutex();
  return g_event_mutex != nullptr ? 0 : ERR_SEMAPHORE;
}

void FreeAudioEventQueue() {
  if (g_event_mutex == nullptr) return;
  {
    OSMutexGuard lock(g_event_mutex);
    while (g_head != nullptr) {
      AudioEvent* next = g_head->next;
      OSFree(g_head);
      g_head = next;
    }
    g_tail = nullptr;
  }
  // The inner block has ended by now, so the guard has released the mutex before it is deleted.
  OSDeleteMutex(g_event_mutex);
  g_event_mutex = nullptr;
  for (auto& flag : g_handled) flag.store(0);
}

void SetAudioEventHandlerFlag(const char* name, int on) {
  static const char* const kNames[] = {"onsampleend", "onsampleloop", "onmusicend", "onvideoend"};
  for (int i = 0; i < 4; ++i) {
    if (StrCaseEqual(name, kNames[i])) g_handled[i].store(on ? 1 : 0, std::memory_order_relaxed);
  }
}

bool AudioEventHandled(int32_t type) {
  if (type < AUDIOEVENT_SAMPLEEND || type > AUDIOEVENT_VIDEOEND) return false;
  return g_handled[type - AUDIOEVENT_SAMPLEEND].load(std::memory_order_relaxed) != 0;
}

void PostAudioEvent(int32_t type, ObjectID owner, uint32_t pass_ms, int32_t count, uint32_t extra_ms, int wake) {
  if (!AudioEventHandled(type) || g_event_mutex == nullptr) return;
  {
    OSMutexGuard lock(g_event_mutex);
    auto* event = static_cast<AudioEvent*>(OSAlloc(sizeof(AudioEvent), 1));
    if (event == nullptr) return;
    event->type = type;
    event->owner = owner;
    event->count = count;
    // Widened first, so the product is 64-bit: count 3 with passes of 2000 ms gives 4000, and an
    // end of sample 500 ms into that pass gives 4500.
    event->position = (static_cast<int64_t>(count) - 1) * pass_ms;
    if (type == AUDIOEVENT_SAMPLEEND) event->position += extra_ms;
    if (g_tail != nullptr) {
      g_tail->next = event;
    } else {
      g_head = event;
    }
    g_tail = event;
  }
  // Woken after the lock is released, so the main loop does not run into a mutex still held here.
  if (wake) WakeMainLoopForAudio();
}

int PopAudioEvent(int32_t* type, ObjectID* owner, int64_t* position, int32_t* count) {
  if (g_event_mutex == nullptr) return 0;
  AudioEvent* event;
  {
    OSMutexGuard lock(g_event_mutex);
    event = g_head;
    if (event == nullptr) return 0;
    // Once unlinked, the event belongs to this caller alone, so it is read and freed outside the
    // lock.
    g_head = event->next;
    if (g_head == nullptr) g_tail = nullptr;
  }
  *type = event->type;
  *owner = event->owner;
  *position = event->position;
  *count = event->count;
  OSFree(event);
  return 1;
}

void SetAudioWakeFunction(AudioWakeFunction fn) { g_wake.store(fn); }

void WakeMainLoopForAudio() {
  AudioWakeFunction fn = g_wake.load();
  (fn != nullptr ? fn : PipeWake)();
}

}  // namespace ov
