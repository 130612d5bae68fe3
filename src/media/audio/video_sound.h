// The sound of a playing video on an engine channel: a byte queue that the
// video's audio thread fills with decoded PCM and the adapter's fill
// function or the mixer empties from its start.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "runtime/object_header.h"

namespace ov {

struct AudioChannel;
struct OSMutex;
struct TaskRecord;

struct VideoAudioRing;

// Seconds on the monotonic clock: the time base of a video's clocks.
inline double MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One stretch of what the video's decode handed over: from byte `start`
// (counted over everything it handed over) on, the sound of stream time
// `time` onwards. A stretch that restarts the sound (a seek's first sound)
// names the flush it answers; everything handed over before it is stale.
struct FedStretch {
  uint64_t start;
  double time;
  uint32_t restart;  // the flush generation, 0 for none
};

inline constexpr int32_t kFedStretches = 64;

// What the video player tells the engine about its sound.
struct VideoSound {
  uint32_t channels;       // 1 or 2, 16-bit signed in this host's order
  uint32_t rate;
  uint32_t framesPerFeed;  // the adapter's buffer frames, or the player's choice
  int32_t volume;
  ObjectID owner;
  // Decodes exactly `bytes` bytes of sound into `out`: 0, or an error.
  int32_t (*decode)(void* user, uint8_t* out, uint32_t bytes);
  void* user;
  // Set by the engine.
  int32_t channelIndex;  // -1 without a channel
  // Published by the video's audio thread once the ring holds its first
  // chunk; the mixer or the adapter reads it from then on.
  std::atomic<VideoAudioRing*> ring;
  // Raised by the player for every seek: what was handed over until the
  // sound that restarts with this generation is stale.
  std::atomic<uint32_t> flushGeneration;
  // Set while the video is paused: the device holds nothing and takes
  // nothing, the decode hands nothing over.
  std::atomic<bool> held;

  // The clock of what is heard, under clockLock: the stretches handed over
  // (kept from the one being heard on), the bytes handed over so far, and
  // the stream time heard when whoever empties the ring last looked, which
  // runs on in real time up to the end of what the device took. Until the
  // device plays past where the sound (re)started, the time holds.
  std::mutex clockLock;
  FedStretch stretches[kFedStretches];
  int32_t stretchCount;
  uint64_t handedBytes;
  double heardTime;
  double heardAt;  // MonotonicSeconds of that look
  double heardLimit;
  bool heardRunning;
  // The latest time told: what is heard never goes back but by a seek.
  double heardTold;
  // When the picture of a seek's place is due at the latest
  // (MonotonicSeconds): a device that played through the seek plays its
  // sound once what it holds of the place before has sounded, and the
  // picture comes a little before. 0 when no sound is awaited so; never
  // (infinity) while that sound has not reached the device, or when the
  // device ran dry before it did (the picture then waits for its sound).
  double soughtDue;
  // A seek made while the device played: its due time is set once the
  // sound of the place is the next to go to the device.
  bool soughtAwaited;
};

struct VideoAudioRing {
  std::atomic<int32_t> started;
  std::atomic<int32_t> stopped;
  OSMutex* lock;
  TaskRecord* task;
  // `size` bytes: at the start the bytes written to the device that may
  // still wait there (`kept`, handed back when the device's queue is
  // dropped), then the bytes queued for it (`fill`).
  uint8_t* data;
  uint32_t size;
  uint32_t kept;
  uint32_t fill;
  uint32_t capacity;  // two chunks: what the decode keeps queued
  uint32_t chunk;     // framesPerFeed x bytes per frame
  uint8_t* stage;     // `capacity` bytes: a decode outside the lock
  // Whoever empties the ring: the byte count (as FedStretch::start) just
  // after what went to the device, where playing last (re)started, the
  // flush generation it applied and whether it still drops what comes
  // before that flush's new sound.
  uint64_t sentEnd;
  uint64_t startedAt;
  // Whether the device, by its own account, has played up to `startedAt`
  // and no further (since a restart, or a hold where it played), and when
  // a device held so was released (MonotonicSeconds, 0 for none since):
  // from then on it has played from there no faster than time goes on.
  bool atStartedAt;
  double releasedAt;
  uint32_t generation;
  bool awaitingRestart;
  VideoSound* video;
};

inline uint32_t VideoBytesPerFrame(const VideoSound* v) { return 2 * v->channels; }

// Reserves a channel for the video (so no sample takes it before the first
// feed) and, on the inbuilt device, opens its PCM. 0, ERR_NOCHANNEL,
// ERR_OPENAUDIO or ERR_ALSAPCM.
int32_t AllocVideoAudioChannel(VideoSound* video);
// A ring of two chunks, sized from its capacity, with room for what the
// device may hold. Null when memory is short.
VideoAudioRing* NewVideoAudioRing(VideoSound* video, TaskRecord* task);
// One step of the video's audio thread: negative once it must stop.
int32_t FeedVideoAudioRing(TaskRecord* task, VideoAudioRing* ring, VideoSound* video);
void StopVideoAudioChannel(VideoSound* video);
void FreeVideoAudioRing(VideoAudioRing* ring);
void SetVideoAudioVolume(VideoSound* video, int32_t volume);

// --- the clock of what is heard --------------------------------------------

// Before the sound starts: nothing handed over, the clock holds at `time`.
void ResetVideoSoundClock(VideoSound* video, double time);
// The decode handed over `bytes` bytes of the sound from stream time `time`
// on; `restart`: the flush generation whose new sound starts here, 0 for
// sound that goes on.
void NoteVideoSoundHandedOver(VideoSound* video, uint32_t bytes, double time, uint32_t restart);
// The stream time heard now; `running` (may be null) tells whether the
// device plays it, or whether the time holds until it does.
double HeardVideoSound(VideoSound* video, bool* running);
// What was handed over so far is stale (a seek): what waits to go to the
// device is dropped; what the device holds (a buffer at most) plays out in
// the stream it keeps. The clock holds from now until the new sound is
// heard.
void FlushVideoSound(VideoSound* video);
// When the picture of the place sought last is due at the latest on a
// device that played on through the seek (MonotonicSeconds): a little
// before its sound; 0 when it is due at once, infinity while its sound
// has not reached the device or when it comes after the device ran dry.
double SoughtVideoPictureDue(VideoSound* video);
// Pauses the sound at once, and the clock holds at what was heard: a device
// that can pause holds its stream; another one's queue is dropped and what
// it held is queued again. Release plays on from there.
void HoldVideoSound(VideoSound* video);
void ReleaseVideoSound(VideoSound* video);

// The adapter's fill of a video channel: ring data, zeros after it.
long FillFromVideoRing(AudioChannel* channel, uint8_t* buffer, long frames);
// What the mixer's write of a video channel found: it wrote (activity),
// the ring had nothing yet (its sound may come any moment: the mixer looks
// again soon), or nothing to do (full device, or held).
enum class RingWrite { kWrote, kEmpty, kIdle };
RingWrite WriteVideoRing(AudioChannel* channel, uint8_t* scratch);

}  // namespace ov
