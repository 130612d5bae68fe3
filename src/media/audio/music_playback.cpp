#include "media/audio/music_playback.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "display/event_handlers.h"
#include "graphics/row_bands.h"
#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_engine.h"
#include "media/audio/music_source.h"
#include "media/audio/protracker.h"
#include "media/audio/sound_group.h"
#include "media/audio/sound_source.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "os/os_thread.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

constexpr int kFeederPriority = 100;
constexpr size_t kServerStack = 100000;
constexpr uint32_t kAllFrames = 0xFFFFFFFFu;

std::mutex g_module_lock;

// Frames of the source still to read in this pass; all ones for a stream
// of unknown length.
uint32_t FramesLeft(const SoundObject* s) {
  if (s->totalFrames == kAllFrames) return kAllFrames;
  const uint32_t at = s->unitFrames != 0 ? s->position / s->unitFrames : s->position;
  return s->totalFrames > at ? s->totalFrames - at : 0;
}

// Reads up to `capacity` frames into `dest`. A source that runs out before
// the half is full starts its next pass from its first frame (rewound under
// the stream-seek lock, keeping the position clock) and the reading goes on
// until the half is full, so no stale data is ever played; only the last
// pass ends a stream (*ended). A short read counts as the end of a pass.
// A short source read again for every pass, or a slow decoder, can take
// seconds for a half: `stopped` (the user's stop for the first fill, the
// feeder's own stop later) is looked at before each read, and a stop
// leaves the half as far as it got.
template <typename Stopped>
uint32_t ReadStreamHalf(AudioChannel* c, uint8_t* dest, uint32_t capacity, bool* ended, Stopped stopped) {
  SoundObject* s = c->sound;
  const uint32_t fb = s->frameBytes;
  uint32_t filled = 0;
  bool rewound = false;
  *ended = false;
  while (filled < capacity && !stopped()) {
    const uint32_t want = std::min(capacity - filled, FramesLeft(s));
    int end = 0;
    const uint32_t got = want != 0 ? ReadSoundPCM(s, dest + static_cast<size_t>(filled) * fb, want, &end) : 0;
    filled += got;
    if (got != 0) rewound = false;
    if (filled >= capacity) break;
    if (got == want && want != 0 && !end) continue;
    const int32_t pass = c->pass.load();
    // The last pass ends the stream; so does a source that yields nothing
    // even right after a rewind (it would only spin).
    if ((c->passes != 0 && pass >= c->passes) || rewound) {
      *ended = true;
      break;
    }
    c->pass.store(pass + 1);
    {
      OSMutexGuard lock(StreamSeekLock());
      SeekSoundKeepClock(s, 0);
    }
    rewound = true;
  }
  return filled;
}

// The source at its position again, without touching its clock, before a
// playing starts.
void SeekToPosition(SoundObject* s) {
  OSMutexGuard lock(StreamSeekLock());
  SeekSoundKeepClock(s, s->position);
}

// --- adapter: the server thread ------------------------------------------------

void* AdapterServerThread(void* argument) {
  TaskRecord* task = OSGetTaskFromArg(argument);
  OSTaskStartup();
  auto* c = static_cast<AudioChannel*>(OSGetTaskData(task));
  c->serverSignal = OSCreateSignal();
  if (c->serverSignal == nullptr) {
    OSTaskExit(task, 1);
    return nullptr;
  }
  OSTaskReady(task);
  const uint32_t rate = c->sound->rate;
  const uint32_t fb = c->sound->frameBytes;
  bool end_queued = c->lastPart.load() != 0;
  for (;;) {
    OSLockMutex(c->serverLock);
    OSWaitSignal(c->serverSignal, c->serverLock, 0);
    OSUnlockMutex(c->serverLock);
    if (OSTaskStopRequested(task)) break;
    if (end_queued) continue;
    uint8_t* half = c->streamBuffer + static_cast<size_t>(c->fillHalf) * rate * fb;
    bool ended = false;
    uint32_t n = ReadStreamHalf(c, half, rate, &ended, [task] { return OSTaskStopRequested(task) != 0; });
    if (ended) {
      if (n == 0) {
        std::memset(half, 0, fb);
        n = 1;
      }
      c->tailFrames.store(n);
      end_queued = true;
    }
    c->fillHalf ^= 1;
    c->refillPending.store(0);
  }
  OSWaitTaskEnd(task);
  OSDeleteSignal(c->serverSignal);
  c->serverSignal = nullptr;
  OSTaskExit(task, 0);
  return nullptr;
}

void WakeAdapterServer(AudioChannel* c, bool stop) {
  if (c->serverTask == nullptr || c->serverLock == nullptr) return;
  OSLockMutex(c->serverLock);
  if (stop) OSRequestTaskStop(c->serverTask);
  OSSetSignal(c->serverSignal);
  OSUnlockMutex(c->serverLock);
}

void EndAdapterServer(AudioChannel* c) {
  if (c->serverTask == nullptr) return;
  WakeAdapterServer(c, true);
  OSEndTask(c->serverTask);
  c->serverTask = nullptr;
}

void ReleaseAdapterStream(AudioChannel* c) {
  EndAdapterServer(c);
  OSFree(c->streamBuffer);
  c->streamBuffer = nullptr;
  if (c->serverLock != nullptr) OSDeleteMutex(c->serverLock);
  c->serverLock = nullptr;
}

int32_t StartAdapterStream(AudioChannel* c, SoundObject* s, int32_t volume) {
  const uint32_t rate = s->rate;
  c->streamBuffer = static_cast<uint8_t*>(OSAlloc(StreamBufferBytes(rate, s->frameBytes), 1));
  if (c->streamBuffer == nullptr) return ERR_MEM;
  SeekToPosition(s);
  bool ended = false;
  uint32_t n = ReadStreamHalf(c, c->streamBuffer, rate, &ended, UserStopped);
  if (UserStopped()) {
    ReleaseAdapterStream(c);
    return ERR_USERABORT;
  }
  c->playHalf = 0;
  c->fillHalf = 1;
  c->halfFrames = rate;
  if (ended) {
    // The whole stream is in the first half: it is the last part.
    n = std::max<uint32_t>(n, 1);
    c->halfFrames = n;
    c->tailFrames.store(n);
    c->lastPart.store(1);
  }
  c->serverLock = OSCreateMutex();
  if (c->serverLock == nullptr) {
    ReleaseAdapterStream(c);
    return ERR_SEMAPHORE;
  }
  c->serverTask = OSStartTask("Audio adapter server", AdapterServerThread, c, nullptr, kServerStack, kFeederPriority);
  if (c->serverTask == nullptr) {
    ReleaseAdapterStream(c);
    return ERR_THREAD;
  }
  c->state.store(CHANNEL_STREAM);
  c->adapterChannel = AdapterAllocChannel(s->formatCode, rate, volume, c);
  if (c->adapterChannel == nullptr) {
    ReleaseAdapterStream(c);
    return ERR_ALLOCCHANNEL;
  }
  if (!ended) {
    c->refillPending.store(1);
    WakeAdapterServer(c, false);
  }
  return 0;
}

// --- inbuilt device: the decode thread ----------------------------------------

size_t HalfBytes(const AudioChannel* c) { return static_cast<size_t>(c->halfCapacity) * c->sound->unitBytes; }

// Fills half `index` (0 or 1) and tells whether the data ended in it.
template <typename Stopped>
bool DecodeHalf(AudioChannel* c, uint32_t index, Stopped stopped) {
  uint8_t* half = c->pcmBuffer + index * HalfBytes(c);
  bool ended = false;
  const uint32_t n = ReadStreamHalf(c, half, c->halfCapacity, &ended, stopped);
  const size_t bytes = static_cast<size_t>(n) * c->sound->frameBytes;
  if (ended && bytes < HalfBytes(c)) std::memset(half + bytes, 0, HalfBytes(c) - bytes);
  c->halfBytes.store(static_cast<uint32_t>(bytes));
  c->halfFill.store(n);
  return ended;
}

void* StreamDecodeThread(void* argument) {
  auto* c = static_cast<AudioChannel*>(argument);
  for (;;) {
    pthread_mutex_lock(&c->decodeLock);
    while (!c->refill) pthread_cond_wait(&c->decodeCond, &c->decodeLock);
    c->refill = 0;
    const bool quit = c->quit != 0;
    pthread_mutex_unlock(&c->decodeLock);
    if (quit) break;
    const uint32_t target = c->decodeHalf;
    c->decodeHalf ^= 1;
    const bool ended = DecodeHalf(c, target, [c] { return c->quit.load() != 0; });
    if (ended) c->endState.store(1);
    c->refillPending.store(0);
    if (ended) break;
  }
  return nullptr;
}

void EndDecodeThread(AudioChannel* c) {
  if (!c->hasDecodeThread) return;
  pthread_mutex_lock(&c->decodeLock);
  c->refill = 1;
  c->quit = 1;
  pthread_cond_signal(&c->decodeCond);
  pthread_mutex_unlock(&c->decodeLock);
  pthread_join(c->decodeThread, nullptr);
  pthread_cond_destroy(&c->decodeCond);
  pthread_mutex_destroy(&c->decodeLock);
  c->hasDecodeThread = 0;
}

int32_t StartInbuiltStream(AudioChannel* c, SoundObject* s) {
  const PcmFormat format{s->bits, s->frameBytes, s->channels, s->flags};
  c->rateHz = s->rate;
  if (int32_t e = OpenConfiguredPCM("default", format, s->rate, &c->pcm, &c->bufferFrames)) return e;
  c->halfCapacity = s->rate / (s->unitFrames != 0 ? s->unitFrames : 1);
  c->pcmBuffer = static_cast<uint8_t*>(OSAlloc(StreamBufferBytes(c->halfCapacity, s->unitBytes), 1));
  if (c->pcmBuffer == nullptr) {
    CloseChannelPCM(c, false);
    return ERR_MEM;
  }
  SeekToPosition(s);
  // Both halves are decoded before the first frame is written; the decode
  // thread refills each half once the mixer has left it, and runs only when
  // more data follows.
  c->playPtr = c->pcmBuffer;
  int32_t end_state = 0;
  if (DecodeHalf(c, 0, UserStopped)) {
    end_state = 2;
    c->wholeInBuffer = 1;
  }
  c->playFrames = c->halfFill.load();
  if (end_state == 0 && DecodeHalf(c, 1, UserStopped)) end_state = 1;
  if (UserStopped()) {
    OSFree(c->pcmBuffer);
    c->pcmBuffer = nullptr;
    CloseChannelPCM(c, false);
    return ERR_USERABORT;
  }
  c->endState.store(end_state);
  c->decodeHalf = 0;
  if (end_state == 0) {
    if (pthread_mutex_init(&c->decodeLock, nullptr) != 0 || pthread_cond_init(&c->decodeCond, nullptr) != 0) {
      OSFree(c->pcmBuffer);
      c->pcmBuffer = nullptr;
      CloseChannelPCM(c, false);
      return ERR_THREAD;
    }
    c->decodeThread = OSCreateThread(StreamDecodeThread, c, kFeederPriority);
    if (c->decodeThread == OSThreadHandle{}) {
      pthread_cond_destroy(&c->decodeCond);
      pthread_mutex_destroy(&c->decodeLock);
      OSFree(c->pcmBuffer);
      c->pcmBuffer = nullptr;
      CloseChannelPCM(c, false);
      return ERR_THREAD;
    }
    c->hasDecodeThread = 1;
  }
  OSMutexGuard lock(ChannelLock());
  c->state.store(CHANNEL_STREAM);
  return 0;
}

// A channel reserved for a music: no sample, no mixer and no sweep touch it
// until its state is set.
AudioChannel* ReserveChannel(int32_t* index) {
  OSMutexGuard lock(ChannelLock());
  *index = FindFreeChannel();
  if (*index < 0) return nullptr;
  AudioChannel* c = &AudioChannels()[*index];
  ClearAudioChannel(c);
  c->state.store(CHANNEL_PREPARED);
  return c;
}

void ReleaseReserved(AudioChannel* c) {
  OSMutexGuard lock(ChannelLock());
  ClearAudioChannel(c);
}

int32_t PlayStream(SoundObject* s, ObjectID owner, int32_t passes, int32_t first_pass, int32_t volume,
                   MusicRecord* music) {
  if (s->custom != nullptr && s->custom->flush.exchange(0) != 0) {
    FreeStreamChunks(s->custom, false);
    if (int32_t e =
            CallFillMusicBufferHandler(s->custom->vm, nullptr, owner, TwoSecondsOfFrames(s->custom->rate), 0, 1)) {
      return e;
    }
  }
  // Sources at other rates are refused when they are opened.
  if (!PlayableSoundRate(s->rate) || s->frameBytes == 0) return ERR_OPENAUDIO;
  int32_t index;
  AudioChannel* c = ReserveChannel(&index);
  if (c == nullptr) return ERR_NOCHANNEL;
  c->sound = s;
  c->owner = owner;
  c->music = music;
  c->volume.store(volume);
  c->passes = passes;
  c->pass.store(first_pass);
  c->firstFill = 1;
  // The played time up to the resume point, so that a later pause finds
  // its pass again.
  const double pass_ms = static_cast<double>(s->frames) / s->rate * 1000.0;
  const double at_ms = static_cast<double>(s->position) / s->rate * 1000.0;
  const double start_ms = (first_pass > 1 && s->custom == nullptr ? (first_pass - 1) * pass_ms : 0.0) + at_ms;
  s->startMs = start_ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(start_ms);
  const int32_t error = AudioAdapter() != nullptr ? StartAdapterStream(c, s, volume) : StartInbuiltStream(c, s);
  if (error != 0) ReleaseReserved(c);
  return error;
}

int32_t PlayModule(ModuleState* m, ObjectID owner, int32_t volume) {
  int32_t index;
  AudioChannel* c = ReserveChannel(&index);
  if (c == nullptr) return ERR_NOCHANNEL;
  c->module = m;
  c->owner = owner;
  c->volume.store(volume);
  int32_t error = 0;
  if (AudioAdapter() != nullptr) {
    c->state.store(CHANNEL_MODULE);
    c->adapterChannel = AdapterAllocChannel(SAMPLEFMT_S16_STEREO, kModuleRate, volume, c);
    if (c->adapterChannel == nullptr) error = ERR_ALLOCCHANNEL;
  } else {
    error = OpenModuleChannelPCM(index);
  }
  if (error != 0) ReleaseReserved(c);
  return error;
}

// Waits until another thread has finished releasing the channel.
void WaitForRelease(AudioChannel* c) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (c->state.load() != CHANNEL_FREE && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

int32_t PlaySoundOnChannel(int32_t music_class, void* source, ObjectID owner, int32_t passes, int32_t first_pass,
                           int32_t volume, MusicRecord* music) {
  if (music_class == MUSICCLASS_STREAM) {
    return PlayStream(static_cast<SoundObject*>(source), owner, passes, first_pass, volume, music);
  }
  if (music_class == MUSICCLASS_MODULE) return PlayModule(static_cast<ModuleState*>(source), owner, volume);
  return ERR_WRONGUSAGE;
}

void StopClaimedStreamChannel(SoundObject* s, int32_t index, int pause, int32_t* out_pass, uint32_t* out_position) {
  AudioChannel* c = &AudioChannels()[index];
  if (out_pass != nullptr) *out_pass = c->pass.load();
  if (AudioAdapter() != nullptr) {
    AdapterFreeChannel(c->adapterChannel);
    c->adapterChannel = nullptr;
  } else {
    CloseChannelPCM(c, false);
  }
  const int64_t play_start = s->playStartUs.load();
  if (play_start != 0 && pause) {
    const double pass_ms = s->rate != 0 ? static_cast<double>(s->frames) / s->rate * 1000.0 : 0.0;
    const int64_t elapsed_us = std::max<int64_t>(0, AudioNowUs() - play_start);
    s->startMs += static_cast<uint32_t>(elapsed_us / 1000);
    const int64_t pass_us = static_cast<int64_t>(pass_ms * 1000.0);
    if (pass_ms >= 1.0 && s->custom == nullptr) {
      if (out_pass != nullptr) *out_pass = static_cast<int32_t>(s->startMs / static_cast<uint32_t>(pass_ms)) + 1;
      s->positionOffsetUs.store((elapsed_us + s->positionOffsetUs.load()) % pass_us);
    } else {
      s->positionOffsetUs.store(elapsed_us + s->positionOffsetUs.load());
    }
  }
  if (AudioAdapter() != nullptr) {
    ReleaseAdapterStream(c);
  } else {
    EndDecodeThread(c);
    OSFree(c->pcmBuffer);
    c->pcmBuffer = nullptr;
  }
  if (!pause) {
    s->positionOffsetUs.store(0);
    s->position = 0;
  } else {
    const int64_t frame = s->positionOffsetUs.load() * s->rate / 1000000;
    s->position = static_cast<uint32_t>(std::clamp<int64_t>(frame, 0, 0xFFFFFFFF));
    if (out_position != nullptr) *out_position = s->position;
  }
  s->playStartUs.store(0);
  OSMutexGuard lock(ChannelLock());
  ClearAudioChannel(c);
}

bool StopStreamChannel(SoundObject* s, int32_t index, int pause, int32_t* out_pass, uint32_t* out_position) {
  AudioChannel* c = &AudioChannels()[index];
  if (c->releasing.exchange(1) != 0) {
    WaitForRelease(c);
    return false;
  }
  StopClaimedStreamChannel(s, index, pause, out_pass, out_position);
  return true;
}

// The first channel that plays the source, found under the channel lock
// (the mixer clears the channels it releases under it); -1 for none.
int32_t FindMusicChannel(const void* source) {
  OSMutexGuard lock(ChannelLock());
  AudioChannel* channels = AudioChannels();
  for (int32_t i = 0; i < AudioChannelCount(); ++i) {
    const int32_t state = channels[i].state.load();
    if ((state == CHANNEL_STREAM && channels[i].sound == source) ||
        (state == CHANNEL_MODULE && channels[i].module == source)) {
      return i;
    }
  }
  return -1;
}

int32_t StopMusicChannel(int32_t music_class, void* source, int pause, int32_t* out_pass, uint32_t* out_position) {
  AudioChannel* channels = AudioChannels();
  const int32_t i = FindMusicChannel(source);
  if (music_class == MUSICCLASS_STREAM) {
    auto* s = static_cast<SoundObject*>(source);
    if (i >= 0) StopStreamChannel(s, i, pause, out_pass, out_position);
    if (!pause) MarkStreamForFlush(s);
    return 0;
  }
  if (i < 0) return 0;
  auto* m = static_cast<ModuleState*>(source);
  if (AudioAdapter() != nullptr) {
    AdapterFreeChannel(channels[i].adapterChannel);
    OSMutexGuard lock(ChannelLock());
    ClearAudioChannel(&channels[i]);
  } else {
    CloseModuleChannelPCM(i);
  }
  if (!pause) {
    std::lock_guard lock(g_module_lock);
    InitModule(m, kModuleRate);
  }
  return 0;
}

void MarkStreamForFlush(SoundObject* s) {
  if (s->custom == nullptr) return;
  s->custom->fillCounter.store(0);
  s->custom->flush.store(1);
}

void SetMusicChannelVolume(int32_t, void* source, int32_t volume) {
  SweepAudioChannels();
  const int32_t i = FindMusicChannel(source);
  if (i >= 0) SetAudioChannelVolume(i, volume);
}

bool ChannelPlaysMusicSource(const void* source) { return FindMusicChannel(source) >= 0; }

int RequestStreamRefill(AudioChannel* c) {
  if (!c->hasDecodeThread) return 1;
  if (pthread_mutex_trylock(&c->decodeLock) != 0) return 0;
  c->refill = 1;
  pthread_cond_signal(&c->decodeCond);
  pthread_mutex_unlock(&c->decodeLock);
  return 1;
}

void RenderModuleLocked(ModuleState* state, uint8_t* buffer, uint32_t frames) {
  std::lock_guard lock(g_module_lock);
  RenderModuleFrames(state, buffer, frames);
}

int32_t ModulePositionLocked(ModuleState* state, int32_t mode, int32_t value) {
  std::lock_guard lock(g_module_lock);
  return ModulePosition(state, mode, value);
}

bool TakeModuleJumpLocked(ModuleState* visible, ModuleState* render_copy) {
  std::lock_guard lock(g_module_lock);
  if (!CopyModuleJump(visible, render_copy)) return false;
  RenderModuleFrames(visible, nullptr, 0);
  return true;
}

}  // namespace ov
