#include "media/audio/video_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

// What the device may still hold that is kept to be queued again when it
// is dropped: two seconds of 48 kHz stereo.
constexpr uint32_t kKeptBytes = 384000;
// How long before its sound is due the picture of a seek's place is shown
// at the latest: within a frame of its sound, and on screen for a while
// before the next picture, even when the device tells of its sound late
// and the next picture is due at once.
constexpr double kSoughtPictureLead = 0.03;

double BytesPerSecond(const VideoSound* video) { return static_cast<double>(video->rate) * VideoBytesPerFrame(video); }

// Under clockLock: the stream time of byte `at`, or `otherwise` when
// nothing was handed over.
double TimeAt(const VideoSound* video, uint64_t at, double otherwise) {
  if (video->stretchCount == 0) return otherwise;
  const FedStretch* s = &video->stretches[0];
  for (int32_t i = 1; i < video->stretchCount && video->stretches[i].start <= at; ++i) s = &video->stretches[i];
  const double bytes = at >= s->start ? static_cast<double>(at - s->start) : -static_cast<double>(s->start - at);
  return s->time + bytes / BytesPerSecond(video);
}

// Under clockLock: forgets the stretches that end before byte `at`.
void ForgetBefore(VideoSound* video, uint64_t at) {
  int32_t drop = 0;
  while (drop + 1 < video->stretchCount && video->stretches[drop + 1].start <= at) ++drop;
  if (drop == 0) return;
  std::memmove(video->stretches, video->stretches + drop, sizeof(FedStretch) * (video->stretchCount - drop));
  video->stretchCount -= drop;
}

// Under the ring's lock: drops `bytes` bytes at the ring's offset `at`.
void CutRing(VideoAudioRing* ring, uint32_t at, uint32_t bytes) {
  std::memmove(ring->data + at, ring->data + at + bytes, ring->kept + ring->fill - at - bytes);
}

// Under the ring's lock: the bytes of the device's queue that sounded are
// gone, and so is what lies beyond the bytes kept for the device.
void ForgetKept(VideoAudioRing* ring, uint32_t waiting) {
  const uint32_t keep = std::min({ring->kept, waiting, kKeptBytes});
  CutRing(ring, 0, ring->kept - keep);
  ring->kept = keep;
}

// A device that can pause keeps its stream across pauses: a new stream
// would wait for its sound server's start again.
bool KeepsStream(const AudioChannel* c) { return c != nullptr && c->pcm != nullptr && c->canPause; }

// Under the ring's lock (and the channel lock): the device's queue is
// dropped and what it held is queued again, so that the sound goes on
// from what was heard.
void DropDevice(VideoAudioRing* ring, AudioChannel* c) {
  if (c == nullptr || c->pcm == nullptr) {
    ForgetKept(ring, 0);
    return;
  }
  const uint64_t waiting = static_cast<uint64_t>(PCMDelayFrames(c)) * VideoBytesPerFrame(ring->video);
  ForgetKept(ring, static_cast<uint32_t>(std::min<uint64_t>(waiting, kKeptBytes)));
  DropChannelPCM(c);
  ring->sentEnd -= ring->kept;
  ring->fill += ring->kept;
  ring->kept = 0;
}

// Under clockLock: the time heard now, running on in real time since the
// last look up to the end of what the device took.
double HeardNow(const VideoSound* video) {
  if (!video->heardRunning) return video->heardTime;
  return std::min(video->heardTime + (MonotonicSeconds() - video->heardAt), video->heardLimit);
}

// Under clockLock: the clock holds where it is now.
void HoldHeard(VideoSound* video) {
  video->heardTime = video->heardLimit = std::max(HeardNow(video), video->heardTold);
  video->heardRunning = false;
}

// Under the ring's lock: playing (re)starts from what was handed over next;
// the clock holds at that time until the device plays it. After a seek
// (`sought`) the time may go back.
void RestartHeard(VideoAudioRing* ring, bool sought) {
  VideoSound* video = ring->video;
  ring->startedAt = ring->sentEnd;
  ring->atStartedAt = true;
  ring->releasedAt = 0;
  std::lock_guard hold(video->clockLock);
  video->heardTime = TimeAt(video, ring->sentEnd, video->heardTime);
  video->heardLimit = video->heardTime;
  video->heardRunning = false;
  if (sought) video->heardTold = video->heardTime;
}

// Under the ring's lock (and the channel lock): a seek's flush drops what
// the ring holds, and whatever is handed over until the flush's new sound
// comes.
void ApplyFlush(VideoAudioRing* ring, AudioChannel* c) {
  VideoSound* video = ring->video;
  const uint32_t wanted = video->flushGeneration.load();
  if (wanted != ring->generation) {
    ring->generation = wanted;
    ring->awaitingRestart = true;
    // What the device holds of the place before plays out (a buffer at
    // most) and none of it is queued again; the device keeps its stream.
    // A stream dropped and made anew waits for its sound server's start
    // again, which a sound server that mixes far ahead (PulseAudio with no
    // other stream asking for a short latency) makes a second or two; and
    // a device cannot take back what its sound server has already taken.
    ForgetKept(ring, 0);
    // A device paused meanwhile holds a buffer of the place before, which
    // would sound first when the video resumes: it is dropped, and its
    // stream made anew beside it while nothing plays.
    if (c != nullptr && c->pcm != nullptr && c->devicePaused) DropHeldVideoPCM(c);
    RestartHeard(ring, true);
  }
  if (!ring->awaitingRestart) return;
  uint64_t restart = ring->sentEnd + ring->fill;
  bool found = false;
  {
    std::lock_guard hold(video->clockLock);
    for (int32_t i = 0; i < video->stretchCount; ++i) {
      if (video->stretches[i].restart == ring->generation && video->stretches[i].start <= restart) {
        restart = video->stretches[i].start;
        found = true;
      }
    }
  }
  const uint32_t stale =
      restart > ring->sentEnd ? static_cast<uint32_t>(std::min<uint64_t>(restart - ring->sentEnd, ring->fill)) : 0;
  CutRing(ring, 0, stale);
  ring->fill -= stale;
  ring->sentEnd += stale;
  if (!found) return;
  ring->awaitingRestart = false;
  // The sound of the place goes to the device next: it sounds once what
  // the device holds now has, unless the device has run dry, when its
  // start (a stream made anew, perhaps) is told by the device alone. The
  // adapter plays what it takes from now on.
  const bool adapter = c == nullptr || c->pcm == nullptr;
  const long waiting = adapter ? 0 : PCMDelayFrames(c);
  {
    std::lock_guard hold(video->clockLock);
    ForgetBefore(video, ring->sentEnd);
    if (video->soughtAwaited) {
      video->soughtAwaited = false;
      if (adapter) {
        video->soughtDue = 0;
      } else if (waiting > 0) {
        video->soughtDue = MonotonicSeconds() + static_cast<double>(waiting) / video->rate - kSoughtPictureLead;
      }
    }
  }
  RestartHeard(ring, true);
}

// Under the ring's lock, after writing: `waiting` bytes of what went to the
// device have not sounded; `sounding`: the device plays what it took since
// playing (re)started.
void LookHeard(VideoAudioRing* ring, uint64_t waiting, bool sounding) {
  VideoSound* video = ring->video;
  uint64_t played = ring->sentEnd - std::min(waiting, ring->sentEnd);
  std::lock_guard hold(video->clockLock);
  // A seek this pass has not applied yet: the clock holds for it.
  if (video->flushGeneration.load() != ring->generation) return;
  const double now = MonotonicSeconds();
  // A stream just resumed may say it holds nothing (PulseAudio's plugin
  // does until its server next asks for sound, and an idle sink's late
  // start leaves the pace no measure of it), but it plays on from where it
  // paused, at best in real time.
  if (ring->releasedAt != 0) {
    const double since = std::max(0.0, now - ring->releasedAt);
    played = std::min(played, ring->startedAt + static_cast<uint64_t>(since * BytesPerSecond(video)));
  }
  if (!video->heardRunning) {
    if (!sounding || ring->awaitingRestart) return;
    // The clock starts with what the device says it played: a device that
    // tells of its start late has played that much already. The pictures
    // of that stretch are not passed over: the refresh thread catches up.
    video->heardRunning = true;
  }
  video->heardTime = TimeAt(video, played, video->heardTime);
  video->heardLimit = TimeAt(video, ring->sentEnd, video->heardTime);
  video->heardAt = now;
  ForgetBefore(video, std::min(played, ring->sentEnd - ring->kept));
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
  bool can_pause = false;
  if (int32_t e = OpenConfiguredPCM("default", format, video->rate, &pcm, &buffer_frames, &can_pause)) {
    OSMutexGuard lock(ChannelLock());
    ClearAudioChannel(c);
    video->channelIndex = -1;
    return e;
  }
  // A second one stands ready beside it, for when it must be made anew
  // (see RenewVideoPCMs); without one, a new one is opened then.
  snd_pcm_t* spare = nullptr;
  uint32_t spare_frames = 0;
  bool spare_can_pause = false;
  if (OpenConfiguredPCM("default", format, video->rate, &spare, &spare_frames, &spare_can_pause) != 0) spare = nullptr;
  OSMutexGuard lock(ChannelLock());
  c->pcm = pcm;
  c->bufferFrames = buffer_frames;
  c->rateHz = video->rate;
  c->canPause = can_pause;
  c->sparePcm = spare;
  c->spareBufferFrames = spare_frames;
  c->spareCanPause = spare_can_pause;
  return 0;
}

VideoAudioRing* NewVideoAudioRing(VideoSound* video, TaskRecord* task) {
  const uint64_t chunk = static_cast<uint64_t>(video->framesPerFeed) * VideoBytesPerFrame(video);
  if (chunk == 0 || chunk > 0x1FFFFFFF) return nullptr;
  auto* ring = static_cast<VideoAudioRing*>(OSAlloc(sizeof(VideoAudioRing), 1));
  if (ring == nullptr) return nullptr;
  new (ring) VideoAudioRing{};
  ring->chunk = static_cast<uint32_t>(chunk);
  ring->capacity = static_cast<uint32_t>(2 * chunk);
  ring->size = ring->capacity + kKeptBytes;
  ring->data = static_cast<uint8_t*>(OSAlloc(ring->size, 1));
  ring->stage = static_cast<uint8_t*>(OSAlloc(ring->capacity, 0));
  ring->lock = OSCreateMutex();
  if (ring->data == nullptr || ring->stage == nullptr || ring->lock == nullptr) {
    OSFree(ring->data);
    OSFree(ring->stage);
    if (ring->lock != nullptr) OSDeleteMutex(ring->lock);
    OSFree(ring);
    return nullptr;
  }
  ring->task = task;
  ring->video = video;
  ring->generation = video->flushGeneration.load();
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
  } else if (!ring->stopped.load() && !video->held.load()) {
    // The decode may wait for the video's packets: it runs outside the
    // lock, so the device is never kept waiting for the ring, and what it
    // made goes in with the fill count under the lock.
    uint32_t wanted = 0;
    {
      OSMutexGuard lock(ring->lock);
      const uint32_t queued = ring->kept + ring->fill;
      // Never more than the ring holds: a chunk goes in only where it fits.
      if (AudioAdapter() == nullptr) {
        if (ring->fill <= ring->capacity / 2 && queued + ring->chunk <= ring->size) wanted = ring->chunk;
      } else if (ring->fill < ring->capacity && queued < ring->size) {
        wanted = std::min(ring->capacity - ring->fill, ring->size - queued);
      }
    }
    if (wanted > 0) {
      result = video->decode(video->user, ring->stage, wanted);
      if (result == 0) {
        OSMutexGuard lock(ring->lock);
        std::memcpy(ring->data + ring->kept + ring->fill, ring->stage, wanted);
        ring->fill += wanted;
      }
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
  OSFree(ring->stage);
  ring->~VideoAudioRing();
  OSFree(ring);
}

void SetVideoAudioVolume(VideoSound* video, int32_t volume) {
  video->volume = volume;
  if (video->channelIndex >= 0 && video->channelIndex < AudioChannelCount()) {
    SetAudioChannelVolume(video->channelIndex, volume);
  }
}

void ResetVideoSoundClock(VideoSound* video, double time) {
  std::lock_guard hold(video->clockLock);
  video->stretchCount = 0;
  video->handedBytes = 0;
  video->heardTime = video->heardLimit = video->heardTold = time;
  video->heardAt = MonotonicSeconds();
  video->heardRunning = false;
  video->soughtDue = 0;
  video->soughtAwaited = false;
}

void NoteVideoSoundHandedOver(VideoSound* video, uint32_t bytes, double time, uint32_t restart) {
  std::lock_guard hold(video->clockLock);
  const uint64_t at = video->handedBytes;
  video->handedBytes += bytes;
  if (restart == 0 && video->stretchCount > 0) {
    // Sound that follows on from the last stretch (within half a
    // millisecond) is part of it.
    const FedStretch& last = video->stretches[video->stretchCount - 1];
    if (std::fabs(last.time + static_cast<double>(at - last.start) / BytesPerSecond(video) - time) < 0.0005) return;
  }
  // Full (the sound is not heard for long): plain sound is taken for the
  // newest stretch's, and a restart takes the newest stretch's place; no
  // restart ever gives way to plain sound.
  if (video->stretchCount == kFedStretches) {
    if (restart == 0) return;
    --video->stretchCount;
  }
  video->stretches[video->stretchCount++] = FedStretch{at, time, restart};
}

double HeardVideoSound(VideoSound* video, bool* running) {
  std::lock_guard hold(video->clockLock);
  if (running != nullptr) *running = video->heardRunning;
  // A device whose delay grows while it stalls would otherwise take the
  // time back.
  video->heardTold = std::max(HeardNow(video), video->heardTold);
  return video->heardTold;
}

void FlushVideoSound(VideoSound* video) {
  video->flushGeneration.fetch_add(1);
  // Until the device that empties the ring applies the flush, the time
  // of the sound before the seek must not run on for the pictures after it.
  std::lock_guard hold(video->clockLock);
  // A device that plays keeps playing what it took of the place before,
  // and the new sound follows it once decoded: when it reaches the device
  // tells when it sounds.
  video->soughtAwaited = video->heardRunning;
  video->soughtDue = video->heardRunning ? std::numeric_limits<double>::infinity() : 0;
  HoldHeard(video);
}

double SoughtVideoPictureDue(VideoSound* video) {
  std::lock_guard hold(video->clockLock);
  return video->soughtDue;
}

void HoldVideoSound(VideoSound* video) {
  OSMutexGuard channels(ChannelLock());
  if (VideoAudioRing* ring = video->ring.load()) {
    OSMutexGuard lock(ring->lock);
    AudioChannel* c = ChannelOf(video);
    ApplyFlush(ring, c);
    // What a playing stream holds is told before it pauses as well: one
    // just paused may say its sound server took what it still holds.
    const long playing = KeepsStream(c) && !c->devicePaused ? PCMDelayFrames(c) : 0;
    if (KeepsStream(c) && PauseChannelPCM(c)) {
      // The device holds what it took; it sounds again once it plays past
      // what it had played.
      const uint64_t waiting =
          static_cast<uint64_t>(std::max(playing, PCMDelayFrames(c))) * VideoBytesPerFrame(video);
      std::lock_guard hold(video->clockLock);
      ring->releasedAt = 0;
      if (video->heardRunning) {
        ring->startedAt = ring->sentEnd - std::min(waiting, ring->sentEnd);
        ring->atStartedAt = true;
      }
      HoldHeard(video);
    } else {
      DropDevice(ring, c);
      RestartHeard(ring, false);
    }
  }
  video->held.store(true);
}

void ReleaseVideoSound(VideoSound* video) {
  OSMutexGuard channels(ChannelLock());
  if (VideoAudioRing* ring = video->ring.load()) {
    OSMutexGuard lock(ring->lock);
    AudioChannel* c = ChannelOf(video);
    // A seek made while paused is applied before the device plays again
    // (the mixer, kept from running, may not have applied it yet): what
    // the device held of the place paused at never sounds.
    ApplyFlush(ring, c);
    // Released before the clock runs again, the device may have played on
    // from `startedAt` for as long as it was released.
    if (c != nullptr && c->devicePaused && ring->atStartedAt) ring->releasedAt = MonotonicSeconds();
    ring->atStartedAt = false;
    if (c != nullptr) UnpauseChannelPCM(c);
  }
  video->held.store(false);
}

long FillFromVideoRing(AudioChannel* channel, uint8_t* buffer, long frames) {
  VideoSound* video = channel->video;
  const uint32_t frame_bytes = VideoBytesPerFrame(video);
  VideoAudioRing* ring = video->ring.load();
  uint32_t n = 0;
  if (ring != nullptr && ring->started.load()) {
    OSMutexGuard lock(ring->lock);
    ApplyFlush(ring, channel);
    if (!video->held.load()) {
      n = std::min(static_cast<uint32_t>(frames), ring->fill / frame_bytes);
      std::memcpy(buffer, ring->data, static_cast<size_t>(n) * frame_bytes);
      CutRing(ring, 0, n * frame_bytes);
      ring->fill -= n * frame_bytes;
      ring->sentEnd += n * frame_bytes;
      // The adapter does not tell how long its own queue is: what it takes
      // sounds from now on.
      LookHeard(ring, static_cast<uint64_t>(n) * frame_bytes, ring->sentEnd > ring->startedAt);
    }
  }
  std::memset(buffer + static_cast<size_t>(n) * frame_bytes, 0, static_cast<size_t>(frames - n) * frame_bytes);
  return frames;
}

RingWrite WriteVideoRing(AudioChannel* c, uint8_t* scratch) {
  VideoSound* video = c->video;
  VideoAudioRing* ring = video != nullptr ? video->ring.load() : nullptr;
  if (ring == nullptr || c->pcm == nullptr || !ring->started.load()) return RingWrite::kEmpty;
  OSMutexGuard lock(ring->lock);
  ApplyFlush(ring, c);
  // Nothing goes to a stream about to be replaced: what it took would be
  // lost with it, and the clock would take it for heard.
  if (video->held.load() || c->renewPcm) return RingWrite::kIdle;
  const uint32_t frame_bytes = VideoBytesPerFrame(video);
  const uint32_t frames = ring->fill / frame_bytes;
  const uint32_t n = WriteSome(c, ring->data + ring->kept, frames,
                               video->channels == 2 ? SAMPLEFMT_S16_STEREO : SAMPLEFMT_S16_MONO, kNative16Flags,
                               scratch);
  ring->kept += n * frame_bytes;
  ring->fill -= n * frame_bytes;
  ring->sentEnd += n * frame_bytes;
  const uint64_t waiting = static_cast<uint64_t>(PCMDelayFrames(c)) * frame_bytes;
  ForgetKept(ring, static_cast<uint32_t>(std::min<uint64_t>(waiting, kKeptBytes)));
  // Sounding once the device has played past where playing (re)started.
  LookHeard(ring, waiting, ring->sentEnd > ring->startedAt + waiting);
  if (n > 0) return RingWrite::kWrote;
  return frames == 0 ? RingWrite::kEmpty : RingWrite::kIdle;
}

}  // namespace ov
