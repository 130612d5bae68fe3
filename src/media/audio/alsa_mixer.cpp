#include "media/audio/alsa_mixer.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "media/audio/alsa_library.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_events.h"
#include "media/audio/music_playback.h"
#include "media/audio/protracker.h"
#include "media/audio/sound_group.h"
#include "media/audio/sound_source.h"
#include "media/audio/video_sound.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "os/os_thread.h"
#include "os/os_wakeup_pipe.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

constexpr int kMixerPriority = 25;
constexpr long kErrAgain = -11;
constexpr long kErrPipe = -32;
constexpr long kErrSuspended = -86;
constexpr uint32_t kModuleRingFrames = 48000;
constexpr uint32_t kModuleRingBytes = kModuleRingFrames * 4;

OSMutex* g_channel_lock = nullptr;
OSMutex* g_seek_lock = nullptr;
OSThreadHandle g_thread{};
std::atomic<int32_t> g_stop{0};
std::atomic<bool> g_started{false};
snd_pcm_status_t* g_status = nullptr;

// A loop event armed on a POSIX timer. What the event reports is captured
// when it is armed, so it never reads a channel that has moved on.
struct LoopTimer {
  LoopTimer* next;
  timer_t timer;
  AudioChannel* channel;
  ObjectID owner;
  uint32_t passMs;
  uint32_t lastPassMs;
  int32_t pass;
};
LoopTimer* g_timers = nullptr;  // under the channel lock
// Set when a video's PCM is to be made anew: the mixer looks for it after
// its pass.
std::atomic<bool> g_renewal{false};

// The last stream the player closed, dropped (nothing of it sounds) but
// still open, until the next one is open beside it: a sound server that
// has none of the player's streams renders its silence far ahead (an idle
// PulseAudio sink 1.5 to 2 s) and plays the sound of a stream that comes
// then only after that, while a stream opened beside another one plays at
// once. So a video played again after its end, the next video of a list or
// a sample after a music start at once.
snd_pcm_t* g_standby = nullptr;
std::mutex g_standby_lock;

// Keeps `pcm` as the stream that stands, in place of the one before.
void KeepStandingPCM(snd_pcm_t* pcm) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || pcm == nullptr) return;
  // Dropped, not prepared again: PulseAudio's prepare makes its stream anew.
  a->snd_pcm_drop(pcm);
  snd_pcm_t* before = nullptr;
  {
    std::lock_guard hold(g_standby_lock);
    before = std::exchange(g_standby, pcm);
  }
  if (before != nullptr) a->snd_pcm_close(before);
}

// The longest the thread may sleep after the current pass: until the first
// PCM will have a quarter of its buffer free again, at most 10 ms, at least
// 500 microseconds.
constexpr int64_t kMinSleepUs = 500;
constexpr int64_t kMaxSleepUs = 10000;
int64_t g_pass_sleep_us = kMaxSleepUs;

void LimitSleep(int64_t us) { g_pass_sleep_us = std::max(kMinSleepUs, std::min(g_pass_sleep_us, us)); }

int64_t ToUs(const AlsaTimestamp& t) { return static_cast<int64_t>(t.seconds) * 1000000 + t.microseconds; }

// The moment the PCM started, or 0 when ALSA cannot tell.
int64_t TriggerTimeUs(snd_pcm_t* pcm) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || g_status == nullptr || pcm == nullptr) return 0;
  if (a->snd_pcm_status(pcm, g_status) < 0) return 0;
  AlsaTimestamp stamp{};
  a->snd_pcm_status_get_trigger_tstamp(g_status, &stamp);
  return ToUs(stamp);
}

// The moment the channel's PCM started playing: the card's trigger time, or
// the first write when the device does not tell.
int64_t PlayStartUs(AudioChannel* c) {
  const int64_t trigger = TriggerTimeUs(c->pcm);
  return trigger != 0 ? trigger : c->paceStartUs;
}

void PostChannelEvent(AudioChannel* c, int32_t type) {
  if (AudioEventHandled(type)) PostAudioEvent(type, c->owner, c->passMs, c->pass.load(), c->lastPassMs, 1);
}

void LoopSignalHandler(int, siginfo_t*, void*) { PostPipeMessage(PIPE_WAKEUP, 0); }

// Arms the event of pass `pass` (p + 1 after p passes were written): due
// when the card reaches p x passMs after its start, and at once when it is
// there already.
void ArmLoopTimer(AudioChannel* c, int32_t pass) {
  const int64_t start = PlayStartUs(c);
  const int64_t elapsed_ms = start != 0 ? std::max<int64_t>(0, (AudioNowUs() - start) / 1000) : 0;
  const int64_t due_ms = static_cast<int64_t>(pass - 1) * c->passMs;
  const int64_t delay = std::max<int64_t>(0, due_ms - elapsed_ms);
  if (delay == 0) {
    PostAudioEvent(AUDIOEVENT_SAMPLELOOP, c->owner, c->passMs, pass, c->lastPassMs, 1);
    return;
  }
  auto* node = static_cast<LoopTimer*>(OSAlloc(sizeof(LoopTimer), 1));
  if (node == nullptr) return;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = AudioLoopSignal();
  event.sigev_value.sival_ptr = node;
  if (timer_create(CLOCK_REALTIME, &event, &node->timer) != 0) {
    OSFree(node);
    return;
  }
  itimerspec spec{};
  spec.it_value.tv_sec = delay / 1000;
  spec.it_value.tv_nsec = (delay % 1000) * 1000000;
  timer_settime(node->timer, 0, &spec, nullptr);
  node->channel = c;
  node->owner = c->owner;
  node->passMs = c->passMs;
  node->lastPassMs = c->lastPassMs;
  node->pass = pass;
  node->next = g_timers;
  g_timers = node;
}

void FreeTimer(LoopTimer** link) {
  LoopTimer* node = *link;
  *link = node->next;
  timer_delete(node->timer);
  OSFree(node);
}

// Posts and frees the pending loop timers of one channel, earliest pass
// first (the list holds the newest first).
void PostDueTimers(AudioChannel* c) {
  for (;;) {
    LoopTimer** earliest = nullptr;
    for (LoopTimer** link = &g_timers; *link != nullptr; link = &(*link)->next) {
      if ((*link)->channel == c && (earliest == nullptr || (*link)->pass < (*earliest)->pass)) earliest = link;
    }
    if (earliest == nullptr) return;
    const LoopTimer* t = *earliest;
    PostAudioEvent(AUDIOEVENT_SAMPLELOOP, t->owner, t->passMs, t->pass, t->lastPassMs, 1);
    FreeTimer(earliest);
  }
}

}  // namespace

uint32_t WriteSome(AudioChannel* c, const uint8_t* data, uint32_t frames, int32_t code, uint32_t flags,
                   uint8_t* scratch) {
  if (frames == 0) return 0;
  // Only what the device has room for is converted and offered, so a full
  // buffer costs one question and no copy.
  const AlsaFunctions* a = Alsa();
  if (a != nullptr && a->snd_pcm_avail != nullptr) {
    const long room = a->snd_pcm_avail(c->pcm);
    if (room < 0) {
      if (room != kErrAgain) RecoverPCM(c, room);
      return 0;
    }
    // Writes wait until a quarter of the buffer is free: fewer, larger
    // writes, still 75 ms ahead of the card.
    const long quarter = static_cast<long>(c->bufferFrames / 4);
    const uint32_t rate = c->rateHz != 0 ? c->rateHz : 8000;
    if (room == 0 || (room < quarter && room < static_cast<long>(frames))) {
      LimitSleep((quarter - room) * 1000000 / rate);
      return 0;
    }
    frames = static_cast<uint32_t>(std::min<long>(frames, room));
    LimitSleep((quarter + std::min<long>(frames, room)) * 1000000 / rate - 1000);
  }
  // A device that takes everything at once (a null or file sink) must not
  // be flooded: the writes keep to the clock, 5 % ahead of it at most, which
  // never holds back a real card.
  const uint32_t rate = c->rateHz != 0 ? c->rateHz : 8000;
  const int64_t now = AudioNowUs();
  if (c->paceStartUs != 0) {
    const uint64_t due = static_cast<uint64_t>(std::max<int64_t>(0, now - c->paceStartUs)) * rate / 1000000 * 21 / 20 +
                         c->bufferFrames;
    if (c->paceFrames >= due) {
      LimitSleep(static_cast<int64_t>((c->paceFrames - due) * 1000000 / rate) + 1000);
      return 0;
    }
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, due - c->paceFrames));
  }
  const long n = WritePCMFrames(c->pcm, data, frames, c->volume.load(), code, flags, scratch);
  if (n > 0) {
    if (c->paceStartUs == 0) c->paceStartUs = now;
    c->paceFrames += static_cast<uint64_t>(n);
    return static_cast<uint32_t>(n);
  }
  if (n < 0 && n != kErrAgain) RecoverPCM(c, n);
  return 0;
}

namespace {

// Renders `frames` frames of the private copy into the ring from `at`,
// wrapping at its end.
void RenderRing(AudioChannel* c, uint32_t at, uint32_t frames) {
  while (frames > 0) {
    const uint32_t n = std::min(frames, kModuleRingFrames - at);
    RenderModuleLocked(c->renderModule, c->moduleRing + static_cast<size_t>(at) * 4, n);
    frames -= n;
    at = (at + n) % kModuleRingFrames;
  }
}

bool ServeModule(AudioChannel* c, uint8_t* scratch) {
  bool active = false;
  // A jump the script asked for is heard at once: the copy takes it and
  // everything rendered ahead is rendered again from there.
  if (TakeModuleJumpLocked(c->module, c->renderModule)) RenderRing(c, c->framePos, kModuleRingFrames);
  for (;;) {
    const uint32_t n = WriteSome(c, c->moduleRing + static_cast<size_t>(c->framePos) * 4,
                                 kModuleRingFrames - c->framePos, SAMPLEFMT_S16_STEREO, kNative16Flags, scratch);
    if (n == 0) break;
    active = true;
    RenderModuleLocked(c->renderModule, c->moduleRing + static_cast<size_t>(c->framePos) * 4, n);
    c->framePos += n;
    const int64_t start = PlayStartUs(c);
    if (start != 0) {
      const int64_t elapsed = AudioNowUs() - start;
      const uint64_t frames = elapsed > 0 ? static_cast<uint64_t>(elapsed) * 48000 / 1000000 : 0;
      if (frames > c->advancedFrames) {
        const uint64_t delta = frames - c->advancedFrames;
        RenderModuleLocked(c->module, nullptr, static_cast<uint32_t>(std::min<uint64_t>(delta, 0xFFFFFFFF)));
        c->advancedFrames += delta;
      }
    }
    if (c->framePos < kModuleRingFrames) break;
    c->framePos = 0;
  }
  return active;
}

void ServeSample(AudioChannel* c, uint8_t* scratch) {
  const SampleBuffer* s = c->sample;
  if (c->finished.load()) {
    if (IsPCMDrained(c)) {
      // Every pass has sounded: loop events still waiting for their timer
      // go out first, in order.
      PostDueTimers(c);
      PostChannelEvent(c, AUDIOEVENT_SAMPLEEND);
      KeepStandingPCM(c->pcm);
      ClearAudioChannel(c);
    }
    return;
  }
  for (;;) {
    const int32_t pass = c->pass.load();
    const bool last = c->passes != 0 && pass >= c->passes;
    const uint32_t end = last && c->lastPassFrames < s->frames ? c->lastPassFrames : s->frames;
    const uint32_t n = c->framePos < end ? WriteSome(c, s->data + static_cast<size_t>(c->framePos) * s->frameBytes,
                                                     end - c->framePos, s->formatCode, s->flags, scratch)
                                         : 0;
    c->framePos += n;
    if (c->firstFill && (n > 0 || end == 0)) {
      c->startTimeUs.store(AudioNowUs());
      PostChannelEvent(c, AUDIOEVENT_SAMPLELOOP);
      c->firstFill = 0;
    }
    if (c->framePos < end) return;
    if (last || s->frames == 0) {
      OSGetTime(&c->lastWrite);
      c->finished.store(1);
      return;
    }
    c->framePos = 0;
    c->pass.store(pass + 1);
    if (AudioEventHandled(AUDIOEVENT_SAMPLELOOP)) ArmLoopTimer(c, pass + 1);
  }
}

void ServeStream(int32_t index, AudioChannel* c, uint8_t* scratch) {
  SoundObject* sound = c->sound;
  if (c->finished.load()) {
    if (!IsPCMDrained(c)) return;
    // A script stopping the music at the same moment leaves it to one of us.
    if (c->releasing.exchange(1) != 0) return;
    if (AudioEventHandled(AUDIOEVENT_MUSICEND)) PostAudioEvent(AUDIOEVENT_MUSICEND, c->owner, 0, 0, 0, 1);
    MusicRecord* music = c->music;
    OSUnlockMutex(g_channel_lock);
    if (music != nullptr) MarkMusicEnded(music);
    StopClaimedStreamChannel(sound, index, 0, nullptr, nullptr);
    OSLockMutex(g_channel_lock);
    return;
  }
  const uint32_t n = WriteSome(c, c->playPtr + static_cast<size_t>(c->framePos) * sound->frameBytes,
                               c->playFrames - c->framePos, sound->formatCode, sound->flags, scratch);
  c->framePos += n;
  if (c->firstFill && n > 0) {
    MarkSoundStarted(sound);
    c->firstFill = 0;
  }
  if (c->framePos < c->playFrames) return;
  // The decode thread is still refilling the other half: wait for it.
  if (c->refillPending.load()) return;
  const size_t half_bytes = static_cast<size_t>(c->halfCapacity) * sound->unitBytes;
  c->playPtr = c->playPtr == c->pcmBuffer ? c->pcmBuffer + half_bytes : c->pcmBuffer;
  c->playFrames = c->halfFill.load();
  c->framePos = 0;
  switch (c->endState.load()) {
    case 2:
      OSGetTime(&c->lastWrite);
      c->finished.store(1);
      break;
    case 1:
      c->endState.store(2);
      break;
    default:
      c->refillPending.store(1);
      while (!RequestStreamRefill(c)) {
      }
  }
}

}  // namespace

int32_t NewMixerLocks() {
  if (g_channel_lock == nullptr) g_channel_lock = OSCreateMutex();
  if (g_seek_lock == nullptr) g_seek_lock = OSCreateMutex();
  return g_channel_lock != nullptr && g_seek_lock != nullptr ? 0 : ERR_SEMAPHORE;
}

void FreeMixerLocks() {
  if (g_channel_lock != nullptr) {
    {
      OSMutexGuard lock(g_channel_lock);
      while (g_timers != nullptr) FreeTimer(&g_timers);
    }
    OSDeleteMutex(g_channel_lock);
  }
  if (g_seek_lock != nullptr) OSDeleteMutex(g_seek_lock);
  g_channel_lock = g_seek_lock = nullptr;
}

OSMutex* ChannelLock() { return g_channel_lock; }
OSMutex* StreamSeekLock() { return g_seek_lock; }

int AudioLoopSignal() { return SIGRTMIN + 1; }

void InstallAudioLoopSignalHandler() {
  struct sigaction current {};
  if (sigaction(AudioLoopSignal(), nullptr, &current) != 0) return;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler != SIG_DFL) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction != nullptr) return;
  struct sigaction action {};
  action.sa_sigaction = LoopSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(AudioLoopSignal(), &action, nullptr);
}

int AlsaFormatFor(const PcmFormat& f) {
  const bool big = (f.flags & SAMPLEFLAG_BIGENDIAN) != 0;
  if (f.bits == 16) {
    if (f.flags & SAMPLEFLAG_SIGNED) return big ? kPcmFormatS16BE : kPcmFormatS16LE;
    return big ? kPcmFormatU16BE : kPcmFormatU16LE;
  }
  return (f.flags & SAMPLEFLAG_SIGNED) ? kPcmFormatS8 : kPcmFormatU8;
}

int32_t SetupPCM(snd_pcm_t* pcm, const PcmFormat& format, uint32_t rate, uint32_t* buffer_frames,
                 bool* can_pause) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr) return ERR_OPENAUDIO;
  snd_pcm_hw_params_t* params = nullptr;
  if (a->snd_pcm_hw_params_malloc(&params) < 0 || params == nullptr) return ERR_MEM;
  int step = 0;
  unsigned r = rate;
  unsigned buffer_us = 100000;
  int dir = 0;
  snd_pcm_uframes_t frames = 0;
  if (a->snd_pcm_hw_params_any(pcm, params) < 0) {
    step = 1;
  } else if (a->snd_pcm_hw_params_set_access(pcm, params, kPcmAccessRwInterleaved) < 0) {
    step = 2;
  } else if (a->snd_pcm_hw_params_set_format(pcm, params, AlsaFormatFor(format)) < 0) {
    step = 3;
  } else if (a->snd_pcm_hw_params_set_rate_near(pcm, params, &r, nullptr) < 0) {
    step = 4;
  } else if (a->snd_pcm_hw_params_set_channels(pcm, params, format.channels) < 0) {
    step = 5;
  } else if (a->snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer_us, &dir) < 0) {
    step = 6;
  } else if (a->snd_pcm_hw_params_get_buffer_size(params, &frames) < 0) {
    step = 7;
  } else if (a->snd_pcm_hw_params(pcm, params) < 0) {
    step = 8;
  }
  if (can_pause != nullptr) {
    *can_pause = step == 0 && a->snd_pcm_pause != nullptr && a->snd_pcm_state != nullptr &&
                 a->snd_pcm_hw_params_can_pause != nullptr && a->snd_pcm_hw_params_can_pause(params) == 1;
  }
  a->snd_pcm_hw_params_free(params);
  if (step != 0) {
    SetErrorNumber(step);
    return ERR_ALSAPCM;
  }
  if (buffer_frames != nullptr) *buffer_frames = static_cast<uint32_t>(frames);
  return 0;
}

void CloseStandingPCM() {
  const AlsaFunctions* a = Alsa();
  snd_pcm_t* standing = nullptr;
  {
    std::lock_guard hold(g_standby_lock);
    standing = std::exchange(g_standby, nullptr);
  }
  if (standing != nullptr && a != nullptr) a->snd_pcm_close(standing);
}

int32_t OpenConfiguredPCM(const char* device, const PcmFormat& format, uint32_t rate, snd_pcm_t** out,
                          uint32_t* buffer_frames, bool* can_pause) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr) return ERR_OPENAUDIO;
  snd_pcm_t* pcm = nullptr;
  if (a->snd_pcm_open(&pcm, device, kPcmStreamPlayback, kPcmNonBlock) < 0 || pcm == nullptr) {
    // A device that takes one stream at a time is kept by the one that
    // stands.
    {
      std::lock_guard hold(g_standby_lock);
      if (g_standby == nullptr) return ERR_OPENAUDIO;
    }
    CloseStandingPCM();
    pcm = nullptr;
    if (a->snd_pcm_open(&pcm, device, kPcmStreamPlayback, kPcmNonBlock) < 0 || pcm == nullptr) return ERR_OPENAUDIO;
  }
  if (int32_t e = SetupPCM(pcm, format, rate, buffer_frames, can_pause)) {
    a->snd_pcm_close(pcm);
    return e;
  }
  a->snd_pcm_prepare(pcm);
  // The new stream stands from now on.
  CloseStandingPCM();
  *out = pcm;
  return 0;
}

int32_t OpenSampleChannelPCM(SampleBuffer* buffer, int32_t index, uint32_t pitch) {
  AudioChannel* c = &AudioChannels()[index];
  const PcmFormat format{buffer->bits, buffer->frameBytes, buffer->channels, buffer->flags};
  c->rateHz = pitch;
  return OpenConfiguredPCM(AudioDeviceName(), format, pitch, &c->pcm, &c->bufferFrames);
}

int32_t OpenModuleChannelPCM(int32_t index) {
  AudioChannel* c = &AudioChannels()[index];
  c->renderModule = CloneModuleHeader(c->module);
  c->moduleRing = static_cast<uint8_t*>(OSAlloc(kModuleRingBytes, 1));
  c->moduleRingBytes = kModuleRingBytes;
  int32_t error = c->renderModule == nullptr || c->moduleRing == nullptr ? ERR_MEM : 0;
  if (error == 0) {
    const PcmFormat format{16, 4, 2, kNative16Flags};
    c->rateHz = 48000;
    error = OpenConfiguredPCM("default", format, 48000, &c->pcm, &c->bufferFrames);
  }
  if (error != 0) {
    FreeModuleClone(c->renderModule);
    OSFree(c->moduleRing);
    c->renderModule = nullptr;
    c->moduleRing = nullptr;
    return error;
  }
  RenderModuleLocked(c->renderModule, c->moduleRing, kModuleRingFrames);
  OSMutexGuard lock(g_channel_lock);
  c->state.store(CHANNEL_MODULE);
  return 0;
}

void CloseModuleChannelPCM(int32_t index) {
  AudioChannel* c = &AudioChannels()[index];
  ModuleState* copy = c->renderModule;
  uint8_t* ring = c->moduleRing;
  CloseChannelPCM(c, false);
  FreeModuleClone(copy);
  OSFree(ring);
  OSMutexGuard lock(g_channel_lock);
  ClearAudioChannel(c);
}

void CloseChannelPCM(AudioChannel* c, bool free_channel) {
  OSMutexGuard lock(g_channel_lock);
  KeepStandingPCM(c->pcm);
  c->pcm = nullptr;
  const AlsaFunctions* a = Alsa();
  if (c->sparePcm != nullptr && a != nullptr) a->snd_pcm_close(c->sparePcm);
  c->sparePcm = nullptr;
  if (free_channel) c->state.store(CHANNEL_FREE);
}

void CancelChannelTimers(AudioChannel* channel) {
  if (g_channel_lock == nullptr) return;
  OSMutexGuard lock(g_channel_lock);
  for (LoopTimer** link = &g_timers; *link != nullptr;) {
    if ((*link)->channel == channel) {
      FreeTimer(link);
    } else {
      link = &(*link)->next;
    }
  }
}

// value x volume / 64 truncated toward zero is exactly the product with
// volume x 0.015625 truncated, in integers.
void ScalePCMFrames(const uint8_t* data, uint32_t frames, int32_t volume, int32_t code, uint32_t flags,
                    uint8_t* out) {
  const size_t bytes = static_cast<size_t>(frames) * SampleFormatBytes(code);
  switch (code) {
    case SAMPLEFMT_U8_MONO:
    case SAMPLEFMT_U8_STEREO:
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(128 + (data[i] - 128) * volume / 64);
      break;
    case SAMPLEFMT_S8_MONO:
    case SAMPLEFMT_S8_STEREO:
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(static_cast<int8_t>(data[i]) * volume / 64);
      break;
    default: {
      const size_t values = bytes / 2;
      if (NeedsSwap16(flags)) {
        for (size_t i = 0; i < values; ++i) {
          const int16_t v = static_cast<int16_t>(data[2 * i] << 8 | data[2 * i + 1]);
          const int scaled = v * volume / 64;
          out[2 * i] = static_cast<uint8_t>(scaled >> 8);
          out[2 * i + 1] = static_cast<uint8_t>(scaled);
        }
      } else {
        for (size_t i = 0; i < values; ++i) {
          int16_t v;
          std::memcpy(&v, data + 2 * i, 2);
          const int16_t scaled = static_cast<int16_t>(v * volume / 64);
          std::memcpy(out + 2 * i, &scaled, 2);
        }
      }
    }
  }
}

long WritePCMFrames(snd_pcm_t* pcm, const uint8_t* data, uint32_t frames, int32_t volume, int32_t code,
                    uint32_t flags, uint8_t* scratch) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr) return kErrPipe;
  if (volume == 64) return a->snd_pcm_writei(pcm, data, frames);
  frames = std::min(frames, kMixerScratchFrames);
  ScalePCMFrames(data, frames, volume, code, flags, scratch);
  return a->snd_pcm_writei(pcm, scratch, frames);
}

bool IsPCMDrained(AudioChannel* c) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || a->snd_pcm_avail == nullptr) {
    TimeVal now;
    OSGetTime(&now);
    SubTimeval(&now, &c->lastWrite);
    return now.seconds != 0;
  }
  const long avail = a->snd_pcm_avail(c->pcm);
  return avail < 0 || avail >= static_cast<long>(c->bufferFrames) - 25;
}

namespace {

// Under the channel lock: whether the device has begun to play. A sound
// server may take a stream's first sound into a queue of its own and play it
// only much later (an idle PulseAudio sink waits up to seconds, and says
// meanwhile that it plays), so a device counts as playing once more has left
// its buffer than at the look before (what it took at once at the start is
// not played by that), or when it holds nothing (it takes everything at
// once). One that cannot tell its room plays.
bool DeviceStarted(AudioChannel* c, long room) {
  const int64_t left = static_cast<int64_t>(c->paceFrames) - (static_cast<int64_t>(c->bufferFrames) - room);
  if (!c->deviceStarted && c->paceFrames != 0) {
    c->deviceStarted = room < 0 || room >= static_cast<long>(c->bufferFrames) || (c->looked && left > c->lastLeft);
    c->looked = true;
  }
  c->lastLeft = left;
  return c->deviceStarted;
}

}  // namespace

long PCMDelayFrames(AudioChannel* c) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || c->pcm == nullptr) return 0;
  long waiting = 0;
  // What the device says is still to sound. A sound server may say less
  // than its buffer holds (PulseAudio answers 0 while the first sound it
  // took waits for its sink), so what the buffer holds counts too.
  if (a->snd_pcm_delay != nullptr) {
    snd_pcm_sframes_t frames = 0;
    if (a->snd_pcm_delay(c->pcm, &frames) == 0) waiting = std::max<long>(waiting, frames);
  }
  const long room = a->snd_pcm_avail != nullptr ? a->snd_pcm_avail(c->pcm) : -1;
  if (room >= 0) waiting = std::max<long>(waiting, static_cast<long>(c->bufferFrames) - room);
  // Until the device plays, everything written to it waits.
  if (!DeviceStarted(c, room)) return static_cast<long>(std::min<uint64_t>(c->paceFrames, 0x7FFFFFFF));
  // A device that takes everything at once (a null or file sink) plays, at
  // best, in real time from the first write.
  if (c->paceStartUs != 0 && c->rateHz != 0) {
    const int64_t elapsed = std::max<int64_t>(0, AudioNowUs() - c->paceStartUs);
    const int64_t played = elapsed * c->rateHz / 1000000;
    waiting = std::max<long>(waiting, static_cast<long>(static_cast<int64_t>(c->paceFrames) - played));
  }
  return waiting;
}

namespace {

// A stream that starts anew: nothing written, nothing played yet, and it is
// stopped, not paused: it starts with the next write.
void ForgetPace(AudioChannel* c) {
  c->paceStartUs = 0;
  c->paceFrames = 0;
  c->deviceStarted = false;
  c->looked = false;
  c->devicePaused = false;
}

}  // namespace

void DropChannelPCM(AudioChannel* c) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || c->pcm == nullptr) return;
  a->snd_pcm_drop(c->pcm);
  a->snd_pcm_prepare(c->pcm);
  ForgetPace(c);
}

bool PauseChannelPCM(AudioChannel* c) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || c->pcm == nullptr || !c->canPause) return false;
  if (c->devicePaused) return true;
  // A stream that does not run (it has not started, or it ran dry) plays
  // nothing meanwhile, but what it took may wait in it: it is held all the
  // same, so that a seek made now does not hear it.
  if (a->snd_pcm_state(c->pcm) == kPcmStateRunning && a->snd_pcm_pause(c->pcm, 1) < 0) return false;
  c->devicePaused = true;
  c->devicePausedUs = AudioNowUs();
  return true;
}

void UnpauseChannelPCM(AudioChannel* c) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || c->pcm == nullptr || !c->devicePaused) return;
  // One held without a pause starts with its next write.
  if (a->snd_pcm_state(c->pcm) == kPcmStatePaused) a->snd_pcm_pause(c->pcm, 0);
  c->devicePaused = false;
  // The device played nothing meanwhile: the pace goes on from where it held.
  if (c->paceStartUs != 0) c->paceStartUs += AudioNowUs() - c->devicePausedUs;
}

void RenewVideoPCM(AudioChannel* c) {
  c->renewPcm = true;
  g_renewal.store(true);
}

void DropHeldVideoPCM(AudioChannel* c) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || c->pcm == nullptr) return;
  // Not prepared: PulseAudio's prepare makes its stream anew, and the new
  // one stands beside it soon. A resume meanwhile finds it stopped, not
  // paused, and does not start it.
  a->snd_pcm_drop(c->pcm);
  ForgetPace(c);
  RenewVideoPCM(c);
}

void RecoverPCM(AudioChannel* c, long error) {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr) return;
  if (error == kErrPipe) {
    // A video's stream is made anew beside the one that ran dry (see
    // RenewVideoPCMs).
    if (c->state.load() == CHANNEL_VIDEO && c->video != nullptr) {
      RenewVideoPCM(c);
      return;
    }
    a->snd_pcm_prepare(c->pcm);
  } else if (error == kErrSuspended) {
    // Resuming is tried once per visit at most once a second; the mixer
    // never sleeps here, since it holds the channel lock.
    const int64_t now = AudioNowUs();
    if (now < c->resumeRetryUs) return;
    const int r = a->snd_pcm_resume(c->pcm);
    if (r == kErrAgain) {
      c->resumeRetryUs = now + 1000000;
      return;
    }
    c->resumeRetryUs = 0;
    if (r < 0) a->snd_pcm_prepare(c->pcm);
  }
}

bool MixerPass(uint8_t* scratch) {
  bool active = false;
  g_pass_sleep_us = kMaxSleepUs;
  OSMutexGuard lock(g_channel_lock);
  AudioChannel* channels = AudioChannels();
  const int32_t count = AudioChannelCount();
  for (int32_t i = 0; i < count; ++i) {
    AudioChannel* c = &channels[i];
    switch (c->state.load()) {
      case CHANNEL_MODULE:
        if (c->pcm != nullptr && ServeModule(c, scratch)) active = true;
        break;
      case CHANNEL_SAMPLE:
        if (c->pcm != nullptr) ServeSample(c, scratch);
        break;
      case CHANNEL_STREAM:
        if (c->pcm != nullptr) ServeStream(i, c, scratch);
        break;
      case CHANNEL_VIDEO:
        switch (WriteVideoRing(c, scratch)) {
          case RingWrite::kWrote:
            active = true;
            break;
          case RingWrite::kEmpty:
            // Its sound may come any moment, but the threads that decode it
            // need the processor (and the ring's clock) meanwhile: the
            // thread sleeps the shortest it does.
            LimitSleep(kMinSleepUs);
            break;
          case RingWrite::kIdle:
            break;
        }
        break;
      default:
        break;
    }
  }
  return active;
}

namespace {

// Under the channel lock: the channel plays on a new PCM from its next
// write, the spare (taken at once) or `fresh` (just opened); false when
// there is none.
bool TakeNewPCM(AudioChannel* c, snd_pcm_t* fresh, uint32_t buffer_frames, bool can_pause) {
  if (fresh == nullptr) {
    fresh = std::exchange(c->sparePcm, nullptr);
    buffer_frames = c->spareBufferFrames;
    can_pause = c->spareCanPause;
  }
  if (fresh == nullptr) return false;
  c->pcm = fresh;
  c->bufferFrames = buffer_frames;
  c->canPause = can_pause;
  c->renewPcm = false;
  ForgetPace(c);
  return true;
}

// The PCM a renewal replaced is made ready again (PulseAudio's prepare makes
// its stream anew, beside the one that plays now) as the channel's next
// spare, unless the channel has one or moved on meanwhile (it is closed).
void KeepAsSpare(AudioChannel* c, const VideoSound* video, snd_pcm_t* playing, snd_pcm_t* dry,
                 uint32_t buffer_frames, bool can_pause) {
  const AlsaFunctions* a = Alsa();
  a->snd_pcm_drop(dry);
  const bool ready = a->snd_pcm_prepare(dry) == 0;
  {
    OSMutexGuard lock(g_channel_lock);
    if (ready && c->state.load() == CHANNEL_VIDEO && c->video == video && c->pcm == playing &&
        c->sparePcm == nullptr) {
      c->sparePcm = dry;
      c->spareBufferFrames = buffer_frames;
      c->spareCanPause = can_pause;
      return;
    }
  }
  a->snd_pcm_close(dry);
}

}  // namespace

void RenewVideoPCMs() {
  const AlsaFunctions* a = Alsa();
  if (a == nullptr || !g_renewal.exchange(false)) return;
  AudioChannel* channels = AudioChannels();
  const int32_t count = AudioChannelCount();
  for (int32_t i = 0; i < count; ++i) {
    AudioChannel* c = &channels[i];
    snd_pcm_t* dry = nullptr;
    snd_pcm_t* spare = nullptr;
    const VideoSound* video = nullptr;
    uint32_t dry_frames = 0;
    bool dry_can_pause = false;
    PcmFormat format{};
    uint32_t rate = 0;
    {
      OSMutexGuard lock(g_channel_lock);
      if (!c->renewPcm) continue;
      if (c->state.load() != CHANNEL_VIDEO || c->video == nullptr || c->pcm == nullptr) {
        c->renewPcm = false;
        continue;
      }
      dry = c->pcm;
      video = c->video;
      dry_frames = c->bufferFrames;
      dry_can_pause = c->canPause;
      format = PcmFormat{16, VideoBytesPerFrame(c->video), c->video->channels, kNative16Flags};
      rate = c->video->rate;
      if (TakeNewPCM(c, nullptr, 0, false)) spare = c->pcm;
    }
    if (spare != nullptr) {
      KeepAsSpare(c, video, spare, dry, dry_frames, dry_can_pause);
      continue;
    }
    // Opened without the lock: it waits for the sound server. Only this
    // thread renews, so the channel keeps the dry PCM meanwhile unless it
    // is closed (or cleared for another sound).
    snd_pcm_t* fresh = nullptr;
    uint32_t buffer_frames = 0;
    bool can_pause = false;
    const int32_t error = OpenConfiguredPCM("default", format, rate, &fresh, &buffer_frames, &can_pause);
    {
      OSMutexGuard lock(g_channel_lock);
      if (!c->renewPcm || c->pcm != dry) {
        if (error == 0) a->snd_pcm_close(fresh);
        continue;
      }
      if (error != 0) {
        // The old one goes on, from its next write.
        c->renewPcm = false;
        a->snd_pcm_prepare(dry);
        ForgetPace(c);
        continue;
      }
      TakeNewPCM(c, fresh, buffer_frames, can_pause);
    }
    KeepAsSpare(c, video, fresh, dry, dry_frames, dry_can_pause);
  }
}

void MixerTimerPass() {
  OSMutexGuard lock(g_channel_lock);
  for (LoopTimer** link = &g_timers; *link != nullptr;) {
    itimerspec left{};
    timer_gettime((*link)->timer, &left);
    if (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0) {
      LoopTimer* t = *link;
      PostAudioEvent(AUDIOEVENT_SAMPLELOOP, t->owner, t->passMs, t->pass, t->lastPassMs, 1);
      FreeTimer(link);
    } else {
      link = &(*link)->next;
    }
  }
}

namespace {

void* AudioMixerThread(void*) {
  // Known by name to whoever looks at the player's threads.
  pthread_setname_np(pthread_self(), "Orvella mixer");
  auto* scratch = static_cast<uint8_t*>(OSAlloc(kMixerScratchFrames * 4, 0));
  const AlsaFunctions* a = Alsa();
  if (a != nullptr) a->snd_pcm_status_malloc(&g_status);
  while (!g_stop.load() && scratch != nullptr) {
    const bool active = MixerPass(scratch);
    RenewVideoPCMs();
    if (!active && !g_stop.load()) usleep(static_cast<useconds_t>(g_pass_sleep_us));
    MixerTimerPass();
  }
  if (a != nullptr && g_status != nullptr) a->snd_pcm_status_free(g_status);
  g_status = nullptr;
  OSFree(scratch);
  return nullptr;
}

}  // namespace

int32_t StartAudioThread() {
  if (g_started.load()) return 0;
  if (Alsa() == nullptr && !LoadAlsaLibrary()) return ERR_OPENAUDIO;
  if (Alsa() == nullptr) return ERR_OPENAUDIO;
  InstallAudioLoopSignalHandler();
  g_stop.store(0);
  // A real-time priority Linux refuses falls back to normal scheduling in
  // OSCreateThread; sound plays either way.
  g_thread = OSCreateThread(AudioMixerThread, nullptr, kMixerPriority);
  if (g_thread == OSThreadHandle{}) return ERR_THREAD;
  g_started.store(true);
  return 0;
}

void StopAudioThread() {
  if (g_started.load()) {
    g_stop.store(1);
    pthread_join(g_thread, nullptr);
    g_started.store(false);
  }
  CloseStandingPCM();
}

bool AudioThreadRunning() { return g_started.load(); }

}  // namespace ov
