// The sound of a playing video on an engine channel: a byte queue that the
// video's audio thread fills with decoded PCM and the adapter's fill
// function or the mixer empties from its start.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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
  // The clock of what is heard. The video's decode keeps, with the ring's
  // fill: the stream time (seconds) just after the last byte it put into
  // the ring, and how many bytes at the end of what it put in are silence
  // (while paused, after the sound ended). Whoever empties the ring keeps
  // the stream time heard less MonotonicSeconds() when it last looked.
  std::atomic<double> fedEnd;
  std::atomic<uint32_t> silentTail;
  std::atomic<double> heardDrift;
};

struct VideoAudioRing {
  std::atomic<int32_t> started;
  std::atomic<int32_t> stopped;
  OSMutex* lock;
  TaskRecord* task;
  uint8_t* data;      // `capacity` bytes
  uint32_t fill;      // bytes queued from the start
  uint32_t capacity;  // two chunks
  uint32_t chunk;     // framesPerFeed x bytes per frame
  VideoSound* video;
};

inline uint32_t VideoBytesPerFrame(const VideoSound* v) { return 2 * v->channels; }

// Reserves a channel for the video (so no sample takes it before the first
// feed) and, on the inbuilt device, opens its PCM. 0, ERR_NOCHANNEL,
// ERR_OPENAUDIO or ERR_ALSAPCM.
int32_t AllocVideoAudioChannel(VideoSound* video);
// A ring of two chunks, sized from its capacity. Null when memory is short.
VideoAudioRing* NewVideoAudioRing(VideoSound* video, TaskRecord* task);
// One step of the video's audio thread: negative once it must stop.
int32_t FeedVideoAudioRing(TaskRecord* task, VideoAudioRing* ring, VideoSound* video);
void StopVideoAudioChannel(VideoSound* video);
void FreeVideoAudioRing(VideoAudioRing* ring);
void SetVideoAudioVolume(VideoSound* video, int32_t volume);

// The adapter's fill of a video channel: ring data, zeros after it.
long FillFromVideoRing(AudioChannel* channel, uint8_t* buffer, long frames);
// The mixer's write of a video channel; true counts as activity.
bool WriteVideoRing(AudioChannel* channel, uint8_t* scratch);

}  // namespace ov
