#include "media/audio/video_sound.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_engine.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "os/os_thread.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

AudioChannel* ChannelOf(const VideoSound* video) {
  if (video->channelIndex < 0 || video->channelIndex >= AudioChannelCount()) return nullptr;
  return &AudioChannels()[video->channelIndex];
}

// Takes up to `frames` frames from the ring's start into `out` and moves the
// rest to the start; the frames taken.
uint32_t TakeFromRing(VideoAudioRing* ring, uint8_t* out, uint32_t frames, uint32_t frame_bytes) {
  const uint32_t n = std::min(frames, ring->fill / frame_bytes);
  const uint32_t bytes = n * frame_bytes;
  std::memcpy(out, ring->data, bytes);
  std::memmove(ring->data, ring->data + bytes, ring->fill - bytes);
  ring->fill -= bytes;
  return n;
}

// Under the ring's lock: what is heard now is the time of the last byte put
// into the ring less the sound that still waits, in the ring and, written
// already, in the device; silence at the end of it is no sound to wait for.
void NoteHeard(VideoSound* video, uint64_t waiting_bytes) {
  const uint64_t silent = video->silentTail.load();
  const uint64_t sound = waiting_bytes > silent ? waiting_bytes - silent : 0;
  const double heard = video->fedEnd.load() - static_cast<double>(sound) / (video->rate * VideoBytesPerFrame(video));
  video->heardDrift.store(heard - MonotonicSeconds());
}

}  // namespace

int32_t AllocVideoAudioChannel(VideoSound* video) {
  AudioChannel* c = nullptr;
  {
    OSMutexGuard lock(ChannelLock());
    const int32_t index = FindFreeChannel();
    if (index < 0) return ERR_NOCHANNEL;
    c = &AudioChannels()[index];
    ClearAudioChannel(c);
    video->channelIndex = index;
    c->video = video;
    c->owner = video->owner;
    c->volume.store(video->volume);
    // Reserved now, so no sample takes the channel before the first feed; it
    // plays silence until the ring has data.
    c->state.store(CHANNEL_VIDEO);
  }
  if (AudioAdapter() != nullptr) return 0;
  const PcmFormat format{16, VideoBytesPerFrame(video), video->channels, kNative16Flags};
  snd_pcm_t* pcm = nullptr;
  uint32_t buffer_frames = 0;
  if (int32_t e = OpenConfiguredPCM("default", format, video->rate, &pcm, &buffer_frames)) {
    OSMutexGuard lock(ChannelLock());
    ClearAudioChannel(c);
    video->channelIndex = -1;
    return e;
  }
  OSMutexGuard lock(ChannelLock());
  c->pcm = pcm;
  c->bufferFrames = buffer_frames;
  c->rateHz = video->rate;
  return 0;
}

VideoAudioRing* NewVideoAudioRing(VideoSound* video, TaskRecord* task) {
  const uint64_t chunk = static_cast<uint64_t>(video->framesPerFeed) * VideoBytesPerFrame(video);
  if (chunk == 0 || chunk > 0x3FFFFFFF) return nullptr;
  auto* ring = static_cast<VideoAudioRing*>(OSAlloc(sizeof(VideoAudioRing), 1));
  if (ring == nullptr) return nullptr;
  new (ring) VideoAudioRing{};
  ring->chunk = static_cast<uint32_t>(chunk);
  ring->capacity = static_cast<uint32_t>(2 * chunk);
  ring->data = static_cast<uint8_t*>(OSAlloc(ring->capacity, 1));
  ring->lock = OSCreateMutex();
  if (ring->data == nullptr || ring->lock == nullptr) {
    OSFree(ring->data);
    if (ring->lock != nullptr) OSDeleteMutex(ring->lock);
    OSFree(ring);
    return nullptr;
  }
  ring->task = task;
  ring->video = video;
  return ring;
}

int32_t FeedVideoAudioRing(TaskRecord* task, VideoAudioRing* ring, VideoSound* video) {
  int32_t result = 0;
  if (!ring->started.load()) {
    ring->fill = 0;
    result = video->decode(video->user, ring->data, ring->chunk);
    if (result == 0) {
      {
        OSMutexGuard lock(ring->lock);
        ring->fill = ring->chunk;
      }
      video->ring.store(ring);
      ring->started.store(1);
      AudioChannel* c = ChannelOf(video);
      if (AudioAdapter() != nullptr && c != nullptr) {
        c->adapterChannel = AdapterAllocChannel(video->channels == 2 ? SAMPLEFMT_S16_STEREO : SAMPLEFMT_S16_MONO,
                                                video->rate, video->volume, c);
        if (c->adapterChannel == nullptr) result = ERR_ALLOCCHANNEL;
      }
    }
  } else if (!ring->stopped.load()) {
    OSMutexGuard lock(ring->lock);
    // Never more than the ring holds: a chunk goes in only where it fits.
    if (AudioAdapter() == nullptr) {
      if (ring->fill <= ring->capacity / 2 && ring->fill + ring->chunk <= ring->capacity) {
        result = video->decode(video->user, ring->data + ring->fill, ring->chunk);
        if (result == 0) ring->fill += ring->chunk;
      }
    } else if (ring->fill < ring->capacity) {
      const uint32_t room = ring->capacity - ring->fill;
      result = video->decode(video->user, ring->data + ring->fill, room);
      if (result == 0) ring->fill += room;
    }
  }
  if (task != nullptr && OSTaskStopRequested(task)) return -1;
  if (result != 0) return result;
  OSDelay(1);
  return 0;
}

void StopVideoAudioChannel(VideoSound* video) {
  AudioChannel* c = ChannelOf(video);
  if (c != nullptr) {
    if (AudioAdapter() != nullptr) {
      AdapterFreeChannel(c->adapterChannel);
      c->adapterChannel = nullptr;
    } else {
      CloseChannelPCM(c);
    }
  }
  if (VideoAudioRing* ring = video->ring.load()) ring->stopped.store(1);
}

void FreeVideoAudioRing(VideoAudioRing* ring) {
  if (ring == nullptr) return;
  VideoSound* video = ring->video;
  if (!ring->stopped.load()) StopVideoAudioChannel(video);
  if (AudioChannel* c = ChannelOf(video)) {
    OSMutexGuard lock(ChannelLock());
    ClearAudioChannel(c);
  }
  video->channelIndex = -1;
  video->ring.store(nullptr);
  OSDeleteMutex(ring->lock);
  OSFree(ring->data);
  ring->~VideoAudioRing();
  OSFree(ring);
}

void SetVideoAudioVolume(VideoSound* video, int32_t volume) {
  video->volume = volume;
  if (video->channelIndex >= 0 && video->channelIndex < AudioChannelCount()) {
    SetAudioChannelVolume(video->channelIndex, volume);
  }
}

long FillFromVideoRing(AudioChannel* channel, uint8_t* buffer, long frames) {
  VideoSound* video = channel->video;
  const uint32_t frame_bytes = VideoBytesPerFrame(video);
  VideoAudioRing* ring = video->ring.load();
  uint32_t n = 0;
  if (ring != nullptr && ring->started.load()) {
    OSMutexGuard lock(ring->lock);
    n = TakeFromRing(ring, buffer, static_cast<uint32_t>(frames), frame_bytes);
    // The adapter does not tell how long its own queue is.
    NoteHeard(video, ring->fill);
  }
  std::memset(buffer + static_cast<size_t>(n) * frame_bytes, 0, static_cast<size_t>(frames - n) * frame_bytes);
  return frames;
}

bool WriteVideoRing(AudioChannel* c, uint8_t* scratch) {
  VideoSound* video = c->video;
  VideoAudioRing* ring = video != nullptr ? video->ring.load() : nullptr;
  if (ring == nullptr || c->pcm == nullptr || !ring->started.load()) return true;
  OSMutexGuard lock(ring->lock);
  const uint32_t frame_bytes = VideoBytesPerFrame(video);
  const uint32_t frames = ring->fill / frame_bytes;
  long n = 0;
  if (frames > 0) {
    n = WritePCMFrames(c->pcm, ring->data, frames, c->volume.load(),
                       video->channels == 2 ? SAMPLEFMT_S16_STEREO : SAMPLEFMT_S16_MONO, kNative16Flags, scratch);
  }
  if (n > 0) {
    const uint32_t bytes = static_cast<uint32_t>(n) * frame_bytes;
    std::memmove(ring->data, ring->data + bytes, ring->fill - bytes);
    ring->fill -= bytes;
  } else if (n < 0 && n != -11) {
    RecoverPCM(c, n);
  }
  NoteHeard(video, ring->fill + static_cast<uint64_t>(PCMDelayFrames(c)) * frame_bytes);
  return frames == 0 || n > 0;
}

}  // namespace ov
