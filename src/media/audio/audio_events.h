// The audio event queue: sample ends, sample loops, music ends and video
// sound ends, posted by the audio threads and popped by the main loop's
// event dispatcher, which calls the script's handler of each.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

enum AudioEventType : int32_t {
  AUDIOEVENT_SAMPLEEND = 5,   // "OnSampleEnd"
  AUDIOEVENT_SAMPLELOOP = 6,  // "OnSampleLoop"
  AUDIOEVENT_MUSICEND = 7,    // "OnMusicEnd"
  AUDIOEVENT_VIDEOEND = 8,    // "OnVideoEnd"
};

struct AudioEvent {
  AudioEvent* next;
  int32_t type;
  ObjectID owner;
  int64_t position;  // milliseconds
  int32_t count;     // the pass number
};

// Creates the queue's mutex (once): 0 or ERR_SEMAPHORE.
int32_t InitAudioEventQueue();
// Frees every queued event and the mutex.
void FreeAudioEventQueue();

// Whether the script handles an event type: set from the handler names
// "onsampleend", "onsampleloop", "onmusicend" and "onvideoend". Readable from
// any thread; an event whose flag is clear is never queued.
void SetAudioEventHandlerFlag(const char* name, int on);
bool AudioEventHandled(int32_t type);

// Queues an event at the tail, when the script handles its type: position =
// (count - 1) x passMs, plus extraMs for an end of sample. A failed
// allocation drops the event. With `wake` the main loop is woken. Callable
// from any thread, never from a signal handler.
void PostAudioEvent(int32_t type, ObjectID owner, uint32_t pass_ms, int32_t count, uint32_t extra_ms, int wake);

// Main thread: removes the oldest event. 1 when one was taken, else 0.
int PopAudioEvent(int32_t* type, ObjectID* owner, int64_t* position, int32_t* count);

// How the main loop is woken; the wake-up pipe unless replaced (tests count
// wake-ups; a display adapter asks for a loop pass). Null restores the pipe.
using AudioWakeFunction = void (*)();
void SetAudioWakeFunction(AudioWakeFunction fn);
void WakeMainLoopForAudio();

}  // namespace ov
