/*
 * Holds the table of audio channels and starts, feeds, looks up and ends what plays on them.
 * Without an adapter plugin, the ALSA mixer thread started by InitAudio plays the table; with one,
 * the plugin pulls its data through AudioStreamFill, which picks a source by the channel's state.
 * SetAudioAdapter must come before InitAudio, which sizes the table and commits to one of the two
 * paths. A sample started on the inbuilt device waits as CHANNEL_PREPARED until
 * StartPreparedChannels, while on an adapter it is live at once. An adapter fill that reaches the
 * end only marks its channel finished, and a later SweepAudioChannels frees it.
 */
#include "media/audio/audio_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/player_records.h"
#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_events.h"
#include "media/audio/music_playback.h"
#include "media/audio/sound_group.h"
#include "media/audio/sound_source.h"
#include "media/audio/video_sound.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "plugins/player_links.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

constexpr int32_t kDefaultChannels = 8;
constexpr uint32_t kDefaultAdapterBufferFrames = 2048;

// Null selects the inbuilt ALSA device; the functions below branch on this pointer to choose their
// path.
PluginInfo* g_adapter = nullptr;
AudioChannel* g_channels = nullptr;
int32_t g_channel_count = 0;
bool g_initialised = false;
// Zero means no option was given, and kDefaultChannels applies.
int32_t g_channel_option = 0;
char g_device_name[256] = "default";

bool StartupPhase() { return PluginSetupPhase != 0; }
AdapterPhaseQuery g_phase_query = StartupPhase;

using OpenAudioFn = void* (*)(long, long);
using CloseAudioFn = void (*)(void*);
using AllocChannelFn = void* (*)(void*, long, long, long, AudioFillFunction, void*, void*, void*);
using FreeChannelFn = void (*)(void*, void*);
using SetAttrsFn = void (*)(void*, void*, const PluginTagItem*);

// Looks an adapter function up by its offset in the plugin's exports. The result is null without
// an adapter or for a foreign-mode plugin, so it has to be checked before the call.
template <typename Fn>
Fn AdapterExport(uint32_t offset) {
  if (g_adapter == nullptr || g_adapter->call_mode == PLUGIN_CALLMODE_FOREIGN) return nullptr;
  return reinterpret_cast<Fn>(PluginExport(g_adapter, offset));
}

long FillThunk(void* a, void* b, void* buffer, long frames, void* user) {
  return AudioStreamFill(a, b, static_cast<uint8_t*>(buffer), frames, static_cast<AudioChannel*>(user));
}

// The start of the sample's next pass in a fill: posts the loop event.
void PostSampleEvent(AudioChannel* c, int32_t type) {
  if (!AudioEventHandled(type)) return;
  PostAudioEvent(type, c->owner, c->passMs, c->pass.load(), c->lastPassMs, 1);
}

// Copies the sample pass by pass until the request is met or the last pass ends. With 1000 frames,
// 3 passes and a last pass of 500 frames, 2500 frames come out in total. A short return means the
// end was reached, and later calls return 0.
long FillSample(AudioChannel* c, uint8_t* out, long frames) {
  const SampleBuffer* s = c->sample;
  if (c->finished.load()) return 0;
  if (c->firstFill) {
    // The clock starts at the first pull rather than at allocation; until then
    // GetSamplePlayPosition reports 0.
    c->startTimeUs.store(AudioNowUs());
    c->firstFill = 0;
    PostSampleEvent(c, AUDIOEVENT_SAMPLELOOP);
  }
  long produced = 0;
  while (produced < frames) {
    const int32_t pass = c->pass.load();
    // Passes count from 1, and a pass total of 0 loops until the channel is stopped.
    const bool last = c->passes != 0 && pass >= c->passes;
    uint32_t end = last && c->lastPassFrames < s->frames ? c->lastPassFrames : s->frames;
    if (c->framePos >= end) {
      // An empty sample cannot loop: it ends at once instead of spinning.
      if (last || s->frames == 0) {
        PostSampleEvent(c, AUDIOEVENT_SAMPLEEND);
        // The end time is stored before the finished flag, because a sweep that saw the flag with
        // a zero end time would free the channel at once. The extra second leaves the adapter time
        // to play what it has already pulled.
        c->endTimeUs.store(AudioNowUs() + 1000000);
        c->finished.store(1);
        break;
      }
      c->framePos = 0;
      c->pass.store(pass + 1);
      PostSampleEvent(c, AUDIOEVENT_SAMPLELOOP);
      continue;
    }
    // A copy stops at the end of the pass, so one request may be filled from the end of one pass
    // and the start of the next.
    const long n = std::min<long>(frames - produced, end - c->framePos);
    std::memcpy(out + produced * s->frameBytes, s->data + static_cast<size_t>(c->framePos) * s->frameBytes,
                static_cast<size_t>(n) * s->frameBytes);
    c->framePos += static_cast<uint32_t>(n);
    produced += n;
  }
  return produced;
}

long FillStream(AudioChannel* c, uint8_t* out, long frames);

}  // namespace

// Gives bytes per frame, not per single value: codes 0 and 2 are 8-bit mono, 1 and 3 8-bit stereo,
// 4 and 5 16-bit mono and stereo. An unknown code gives 0.
uint32_t SampleFormatBytes(int32_t code) {
  switch (code) {
    case 0: case 2: return 1;
    case 1: case 3: case 4: return 2;
    case 5: return 4;
    default: return 0;
  }
}

// The reverse of the table above: signed 8-bit stereo gives 2 + 1 = 3. For 16 bits the flags play
// no part, and other sample widths give -1.
int32_t FormatCodeOf(uint32_t bits, uint32_t channels, uint32_t flags) {
  const bool stereo = channels == 2;
  if (bits == 8) return ((flags & SAMPLEFLAG_SIGNED) ? 2 : 0) + (stereo ? 1 : 0);
  if (bits == 16) return stereo ? 5 : 4;
  return -1;
}

int64_t AudioNowUs() {
  TimeVal now;
  OSGetTime(&now);
  // Widened before the multiplication, since a count of seconds times a million does not fit 32
  // bits.
  return static_cast<int64_t>(now.seconds) * 1000000 + now.microseconds;
}

// Only wipes the fields. An adapter channel, PCM or timer still attached must be released first,
// as its handle is lost here.
void ClearAudioChannel(AudioChannel* channel) {
  // Every field is a plain word or an atomic of one; zero bytes are their
  // zero values.
  channel->~AudioChannel();
  std::memset(static_cast<void*>(channel), 0, sizeof(AudioChannel));
  new (channel) AudioChannel{};
}

// --- set-up ------------------------------------------------------------------

int32_t InitAudioLocks() {
  if (int32_t e = InitAudioEventQueue()) return e;
  return NewMixerLocks();
}

// Read by SetAudioAdapter and InitAudio; a table that is already allocated keeps its size.
void SetAudioChannelOption(int32_t channels) { g_channel_option = channels; }

void SetAudioDeviceName(const char* name) {
  std::strncpy(g_device_name, name != nullptr ? name : "default", sizeof g_device_name - 1);
  // strncpy writes no terminator when the name fills the space, so names are cut to 255 characters
  // and ended here.
  g_device_name[sizeof g_device_name - 1] = 0;
}
const char* AudioDeviceName() { return g_device_name; }

bool IsAudioInitialised() { return g_initialised; }
PluginInfo* AudioAdapter() { return g_adapter; }
AudioChannel* AudioChannels() { return g_channels; }
int32_t AudioChannelCount() { return g_channel_count; }
void SetAudioAdapterPhaseQuery(AdapterPhaseQuery query) { g_phase_query = query != nullptr ? query : StartupPhase; }

// Takes the channel count from the adapter, else the option, else the default, and starts the
// device last. A failure drops the table again and leaves the engine uninitialised, so the call
// can be repeated. With a count of 0 there is no table, and starting a sample gives ERR_NOCHANNEL.
int32_t InitAudio(VMState*, int32_t) {
  if (g_initialised) return 0;
  int32_t count = g_channel_option != 0 ? g_channel_option : kDefaultChannels;
  if (g_adapter != nullptr) count = static_cast<int32_t>(g_adapter->audio_words[1]);
  // A negative count would become a huge size in the allocation below.
  if (count < 0) return ERR_OPENAUDIO;
  if (count > 0) {
    g_channels = new (std::nothrow) AudioChannel[static_cast<size_t>(count)]();
    if (g_channels == nullptr) return ERR_MEM;
  }
  g_channel_count = count;
  // Cleared before any audio thread can look at the table.
  for (int32_t i = 0; i < count; ++i) ClearAudioChannel(&g_channels[i]);
  if (g_adapter != nullptr) {
    auto open = AdapterExport<OpenAudioFn>(0x2e8);
    void* handle = open != nullptr ? open(0, 0) : nullptr;
    g_adapter->audio_device = handle;
    // A missing open function and a failed open end the same way.
    if (handle == nullptr) {
      delete[] g_channels;
      g_channels = nullptr;
      g_channel_count = 0;
      return ERR_OPENAUDIO;
    }
  } else if (int32_t e = StartAudioThread()) {
    delete[] g_channels;
    g_channels = nullptr;
    g_channel_count = 0;
    return e;
  }
  g_initialised = true;
  return 0;
}

// Makes a plugin the audio device, normally only during the setup phase and before InitAudio. Bit
// 2 of the flags lets the plugin already chosen change its buffer size at other times too; bit 1
// keeps a chosen adapter from being replaced.
int32_t SetAudioAdapter(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags) {
  if (!PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
  if (plugin == nullptr || !(plugin->capabilities & PLUGINCAPS_AUDIOADAPTER)) return ERR_WRONGUSAGE;
  // Walks a list ended by tag 0, and a null list counts as empty. The channel count is skipped for
  // later updates because the table is sized from it only once, in InitAudio.
  auto apply = [&](bool buffer_only) {
    for (const PluginTagItem* t = tags; t != nullptr && t->tag != 0; ++t) {
      if (t->tag == AUDIOADAPTERTAG_BUFFERFRAMES) plugin->audio_words[0] = static_cast<uint32_t>(t->value);
      if (!buffer_only && t->tag == AUDIOADAPTERTAG_CHANNELS) plugin->audio_words[1] = static_cast<uint32_t>(t->value);
    }
  };
  if ((flags & 2) && g_adapter == plugin) {
    apply(true);
    return 0;
  }
  if (!g_phase_query() || g_initialised) return ERR_SETADAPTER;
  if (g_adapter != nullptr && (g_adapter->audio_flags & 1)) return ERR_SETADAPTER;
  g_adapter = plugin;
  plugin->audio_flags = flags;
  // Defaults go in first so that the caller's tags can override them.
  plugin->audio_words[0] = kDefaultAdapterBufferFrames;
  plugin->audio_words[1] = static_cast<uint32_t>(g_channel_option != 0 ? g_channel_option : kDefaultChannels);
  apply(false);
  // An adapter without channels is refused, which leaves the inbuilt device selected.
  if (plugin->audio_words[1] == 0) {
    plugin->audio_flags = 0;
    g_adapter = nullptr;
    return ERR_SETADAPTER;
  }
  return 0;
}

// Stops whatever reads the channels but keeps the table itself, which ShutdownAudio frees
// afterwards.
void CloseAudioDevice() {
  if (g_adapter != nullptr) {
    if (g_adapter->audio_device != nullptr) {
      if (auto close = AdapterExport<CloseAudioFn>(0x2ec)) close(g_adapter->audio_device);
      g_adapter->audio_device = nullptr;
    }
  } else {
    StopAudioThread();
  }
}

// Frees the table, the event queue and the locks, so CloseAudioDevice must have run before: a
// mixer or adapter still at work would use them after they are gone.
void ShutdownAudio() {
  CloseStandingPCM();
  FreeAudioEventQueue();
  FreeMixerLocks();
  delete[] g_channels;
  g_channels = nullptr;
  g_channel_count = 0;
  g_initialised = false;
  g_adapter = nullptr;
}

// --- sample buffers --------------------------------------------------------

int32_t NewSampleBuffer(uint8_t* data, uint32_t frames, uint32_t rate, int32_t code, SampleBuffer** out,
                        int32_t* stored_code) {
  // On success the buffer owns the data, which FreeSampleBuffer later releases with OSFree; on
  // ERR_MEM the data stays with the caller.
  auto* b = static_cast<SampleBuffer*>(OSAlloc(sizeof(SampleBuffer), 1));
  if (b == nullptr) return ERR_MEM;
  b->data = data;
  b->frames = frames;
  b->rate = rate;
  b->channels = (code == 3 || code == 5 || code == 1) ? 2 : 1;
  b->bits = code >= 4 ? 16 : 8;
  b->frameBytes = SampleFormatBytes(code);
  if (b->bits == 16) {
    b->flags = kNative16Flags;
  } else {
    // 8-bit samples are kept unsigned.
    if (code == 2 || code == 3) {
      const size_t n = static_cast<size_t>(frames) * b->frameBytes;
      // Shifts signed values in place, with the byte wrapping round: -128 becomes 0, 0 becomes 128
      // and 127 becomes 255.
      for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(data[i] + 128);
    }
    b->flags = 0;
  }
  // Worked out after the conversion, so signed code 3 is stored as code 1. Callers that keep a
  // code need the stored one.
  b->formatCode = FormatCodeOf(b->bits, b->channels, b->flags);
  *out = b;
  if (stored_code != nullptr) *stored_code = b->formatCode;
  return 0;
}

// Makes a deep copy. The struct copy briefly shares the source's data pointer, which is then
// replaced by a block of its own.
int32_t CopySampleBuffer(const SampleBuffer* buffer, SampleBuffer** out) {
  auto* b = static_cast<SampleBuffer*>(OSAlloc(sizeof(SampleBuffer), 0));
  if (b == nullptr) return ERR_MEM;
  *b = *buffer;
  const size_t n = static_cast<size_t>(buffer->frames) * buffer->frameBytes;
  b->data = static_cast<uint8_t*>(OSAlloc(n, 0));
  // A null block is an error only when there was something to copy; an empty sample may have no
  // data.
  if (b->data == nullptr && n != 0) {
    OSFree(b);
    return ERR_MEM;
  }
  if (n != 0) std::memcpy(b->data, buffer->data, n);
  *out = b;
  return 0;
}

// Frees the old block and takes over the new one. Channel count, bits and frame size stay as they
// were, so the new data must have the same layout, and no channel may still be playing from the
// old block.
void ReplaceSampleBufferData(SampleBuffer* buffer, int32_t, uint8_t* data, uint32_t frames, uint32_t rate) {
  OSFree(buffer->data);
  buffer->data = data;
  buffer->frames = frames;
  buffer->rate = rate;
}

// Channels keep a bare pointer to the buffer, so they must be stopped first, as StopSampleChannels
// does.
void FreeSampleBuffer(SampleBuffer* buffer) {
  if (buffer == nullptr) return;
  OSFree(buffer->data);
  OSFree(buffer);
}

uint8_t* GetSampleBufferData(const SampleBuffer* buffer) { return buffer->data; }
int IsSampleBufferBigEndian(const SampleBuffer* buffer) { return (buffer->flags & SAMPLEFLAG_BIGENDIAN) ? 1 : 0; }

// --- adapter calls ----------------------------------------------------------

void* AdapterAllocChannel(int32_t code, uint32_t rate, int32_t volume, AudioChannel* channel) {
  // The channel is handed over as the user pointer that FillThunk casts back, so it must stay in
  // place until AdapterFreeChannel.
  auto alloc = AdapterExport<AllocChannelFn>(0x2f0);
  if (alloc == nullptr) return nullptr;
  return alloc(g_adapter->audio_device, code, rate, volume, FillThunk, nullptr, channel, nullptr);
}

void AdapterFreeChannel(void* adapter_channel) {
  if (adapter_channel == nullptr) return;
  if (auto free_channel = AdapterExport<FreeChannelFn>(0x2f4)) free_channel(g_adapter->audio_device, adapter_channel);
}

// --- channels ----------------------------------------------------------------

int32_t FindFreeChannel() {
  // Finished adapter channels are reclaimed first, or they would still count as taken.
  SweepAudioChannels();
  // The index is only sure to stay free while the caller holds this lock too, which works because
  // the lock is recursive.
  OSMutexGuard lock(ChannelLock());
  for (int32_t i = 0; i < g_channel_count; ++i) {
    if (g_channels[i].state.load() == CHANNEL_FREE) return i;
  }
  return -1;
}

// Turns a play time, or a number of repeats, into passes and the length of the last one. 44100
// frames at pitch 22050 last 2000 ms; for 5000 ms that gives 5000 / 2000 + 1 = 3 passes, the last
// one of 1000 ms or 22050 frames.
int32_t PlanSamplePasses(uint32_t frames, int32_t pitch, int32_t time_ms, int32_t times, PassPlan* plan) {
  if (pitch <= 0) return ERR_LOWFREQ;
  const double ms = static_cast<double>(frames) / pitch * 1000.0;
  // Capped because converting a double beyond the range of uint32_t is undefined.
  plan->passMs = ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
  // A negative time means the repeat count decides: each pass is then whole, and 0 repeats loop
  // without end.
  if (time_ms < 0) {
    plan->passes = times;
    plan->lastPassFrames = frames;
    plan->lastPassMs = plan->passMs;
    return 0;
  }
  // A pass shorter than a millisecond counts as one, so the play time still
  // divides into passes.
  const uint32_t divisor = plan->passMs != 0 ? plan->passMs : 1;
  plan->lastPassMs = static_cast<uint32_t>(time_ms) % divisor;
  // A time that divides evenly leaves a last pass of zero frames: 4000 ms of 2000 ms passes gives
  // 3 passes, the third empty.
  const uint64_t passes = static_cast<uint64_t>(time_ms) / divisor + 1;
  plan->passes = passes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(passes);
  // Multiplied in 64 bits, since milliseconds times pitch can exceed 32.
  const uint64_t last = static_cast<uint64_t>(plan->lastPassMs) * static_cast<uint32_t>(pitch) / 1000;
  plan->lastPassFrames = last > frames ? frames : static_cast<uint32_t>(last);
  return 0;
}

// Reserves a channel under the lock, then attaches it to the adapter or to a PCM of its own. The
// buffer is not copied and must outlive the channel. If attaching fails the channel is cleared
// again, though the index may already have been written, so only a return of 0 makes it valid.
int32_t StartSampleChannel(SampleBuffer* buffer, ObjectID owner, int32_t pitch, int32_t volume, int32_t,
                           int32_t time_ms, int32_t times, int32_t* out_index) {
  PassPlan plan;
  if (int32_t e = PlanSamplePasses(buffer->frames, pitch, time_ms, times, &plan)) return e;
  AudioChannel* c = nullptr;
  int32_t index;
  {
    // Reserved under the lock; the mixer leaves prepared channels alone, so
    // the PCM opens without holding it.
    OSMutexGuard lock(ChannelLock());
    index = FindFreeChannel();
    if (index < 0) return ERR_NOCHANNEL;
    c = &g_channels[index];
    ClearAudioChannel(c);
    c->sample = buffer;
    c->owner = owner;
    c->pass.store(1);
    c->volume.store(volume);
    c->firstFill = 1;
    c->passMs = plan.passMs;
    c->passes = plan.passes;
    c->lastPassMs = plan.lastPassMs;
    c->lastPassFrames = plan.lastPassFrames;
    // An adapter may pull as soon as its channel exists, and AudioStreamFill goes by the state, so
    // the state and the fields above are complete before the adapter is called.
    c->state.store(g_adapter != nullptr ? CHANNEL_SAMPLE : CHANNEL_PREPARED);
  }
  if (out_index != nullptr) *out_index = index;
  if (g_adapter != nullptr) {
    c->adapterChannel = AdapterAllocChannel(buffer->formatCode, static_cast<uint32_t>(pitch), volume, c);
    if (c->adapterChannel == nullptr) {
      ClearAudioChannel(c);
      return ERR_ALLOCCHANNEL;
    }
    return 0;
  }
  if (int32_t e = OpenSampleChannelPCM(buffer, index, static_cast<uint32_t>(pitch))) {
    OSMutexGuard lock(ChannelLock());
    ClearAudioChannel(c);
    return e;
  }
  return 0;
}

// Releases the waiting samples under one hold of the lock. The mixer holds the same lock for its
// walk, so it sees all of them start together, however long each PCM took to open.
void StartPreparedChannels() {
  OSMutexGuard lock(ChannelLock());
  for (int32_t i = 0; i < g_channel_count; ++i) {
    // A prepared channel without a sample is a music's, still being set up.
    if (g_channels[i].sample == nullptr) continue;
    int32_t expected = CHANNEL_PREPARED;
    // The exchange succeeds only from CHANNEL_PREPARED, so channels in other states keep theirs.
    g_channels[i].state.compare_exchange_strong(expected, CHANNEL_SAMPLE);
  }
}

void FreeSampleChannel(int32_t index) {
  AudioChannel* c = &g_channels[index];
  if (g_adapter != nullptr) {
    // The adapter must let go before the channel is cleared, since it fills through a pointer to
    // this channel and clearing wipes the handle.
    AdapterFreeChannel(c->adapterChannel);
  } else {
    CancelChannelTimers(c);
    CloseChannelPCM(c);
  }
  OSMutexGuard lock(ChannelLock());
  ClearAudioChannel(c);
}

// A null buffer stops every playing sample but leaves prepared ones waiting; a given buffer is
// stopped in both states, on each channel that uses it.
void StopSampleChannels(SampleBuffer* buffer) {
  for (int32_t i = 0; i < g_channel_count; ++i) {
    bool match;
    {
      // The mixer clears the channels it finishes under this lock.
      OSMutexGuard lock(ChannelLock());
      const int32_t state = g_channels[i].state.load();
      match = buffer == nullptr ? state == CHANNEL_SAMPLE
                                : (g_channels[i].sample == buffer &&
                                   (state == CHANNEL_SAMPLE || state == CHANNEL_PREPARED));
    }
    if (match) FreeSampleChannel(i);
  }
}

// Returns the lowest matching index when a buffer plays on several channels, or -1. The caller
// should hold the channel lock while it uses the index.
int32_t FindSampleChannel(const SampleBuffer* buffer) {
  OSMutexGuard lock(ChannelLock());
  for (int32_t i = 0; i < g_channel_count; ++i) {
    const int32_t state = g_channels[i].state.load();
    if ((state == CHANNEL_SAMPLE || state == CHANNEL_PREPARED) && g_channels[i].sample == buffer) return i;
  }
  return -1;
}

bool ChannelPlaysSampleBuffer(const SampleBuffer* buffer) { return FindSampleChannel(buffer) >= 0; }

// A value of -1 leaves that attribute alone. On the inbuilt device only the volume has an effect
// here; pitch and panning are ignored.
void SetAudioChannelAttrs(int32_t index, int32_t pitch, int32_t volume, int32_t panning) {
  AudioChannel* c = &g_channels[index];
  if (g_adapter == nullptr) {
    if (volume != -1) c->volume.store(volume);
    return;
  }
  // At most three entries are filled, so the zeroed fourth always ends the list.
  PluginTagItem tags[4] = {};
  int n = 0;
  if (volume != -1) tags[n++] = {AUDIOTAG_VOLUME, static_cast<uint64_t>(volume)};
  if (panning != -1) tags[n++] = {AUDIOTAG_PANNING, static_cast<uint64_t>(panning)};
  if (pitch != -1) tags[n++] = {AUDIOTAG_PITCH, static_cast<uint64_t>(pitch)};
  if (volume != -1) c->volume.store(volume);
  if (n == 0) return;
  if (auto set = AdapterExport<SetAttrsFn>(0x2f8)) set(g_adapter->audio_device, c->adapterChannel, tags);
}

void SetAudioChannelVolume(int32_t index, int32_t volume) { SetAudioChannelAttrs(index, -1, volume, -1); }

void SetSampleChannelAttrs(const SampleBuffer* buffer, int32_t pitch, int32_t volume, int32_t panning) {
  // Sweeping first keeps a finished channel that is due for release from being found in place of a
  // playing one.
  SweepAudioChannels();
  OSMutexGuard lock(ChannelLock());
  const int32_t i = FindSampleChannel(buffer);
  if (i >= 0) SetAudioChannelAttrs(i, pitch, volume, panning);
}

// Leaves both results untouched when the buffer is not playing, so the caller must preset them.
// The time is measured by the clock across all passes and does not restart at a loop, while the
// pass index counts from 0.
void GetSamplePlayPosition(const SampleBuffer* buffer, int64_t* ms, int32_t* pass_index) {
  OSMutexGuard lock(ChannelLock());
  const int32_t i = FindSampleChannel(buffer);
  if (i < 0) return;
  const AudioChannel& c = g_channels[i];
  const int64_t start = c.startTimeUs.load();
  *ms = start == 0 ? 0 : (AudioNowUs() - start) / 1000;
  *pass_index = c.pass.load() - 1;
}

// Serves adapter channels only, as the mixer thread clears those it finishes itself. A channel is
// released once it is finished and its extra second is over.
void SweepAudioChannels() {
  if (g_channels == nullptr || g_adapter == nullptr) return;
  const int64_t now = AudioNowUs();
  for (int32_t i = 0; i < g_channel_count; ++i) {
    AudioChannel* c = &g_channels[i];
    if (!c->finished.load() || c->endTimeUs.load() >= now) continue;
    switch (c->state.load()) {
      case CHANNEL_SAMPLE:
        FreeSampleChannel(i);
        break;
      case CHANNEL_STREAM: {
        // Read before StopStreamChannel, because the channel may no longer hold it afterwards.
        MusicRecord* music = c->music;
        if (StopStreamChannel(c->sound, i, 0, nullptr, nullptr) && music != nullptr) MarkMusicEnded(music);
        break;
      }
      default:
        ClearAudioChannel(c);
    }
  }
}

// --- the adapter's fill function --------------------------------------------

namespace {

// Plays a ring of two halves, each holding one second, that is rate frames. halfFrames counts what
// is left of the current half; when it reaches 0, play moves to the other half and the server is
// signalled to refill. A non-zero tailFrames tells that the source has ended and how many frames
// its last part holds.
long FillStream(AudioChannel* c, uint8_t* out, long frames) {
  if (c->finished.load()) return 0;
  const uint32_t rate = c->sound->rate;
  const uint32_t frame_bytes = c->sound->frameBytes;
  long produced = 0;
  while (produced < frames) {
    if (c->halfFrames == 0) {
      // The server has not refilled the next half yet: silence for now, and
      // the stream goes on where it was at the next pull.
      if (c->refillPending.load()) {
        std::memset(out + static_cast<size_t>(produced) * frame_bytes, 0,
                    static_cast<size_t>(frames - produced) * frame_bytes);
        // The silence counts as produced, so the adapter gets a full buffer rather than a short
        // one, which would look like the end.
        produced = frames;
        break;
      }
      c->playHalf ^= 1;
      // Read once, so that the length and the choice below agree even if the server sets it
      // meanwhile.
      const uint32_t t = c->tailFrames.load();
      c->halfFrames = t != 0 ? t : rate;
      if (t == 0) {
        // Marked before the signal, so that a quick refill by the server is not overwritten as
        // still pending.
        c->refillPending.store(1);
        OSLockMutex(c->serverLock);
        OSSetSignal(c->serverSignal);
        OSUnlockMutex(c->serverLock);
      } else {
        c->lastPart.store(1);
      }
    }
    const uint32_t tail = c->tailFrames.load();
    // The tail length applies only once the last part is playing. The server may set it while a
    // full half still plays, and a tail of 5000 with 40000 frames left would then put the read
    // position before the half.
    const uint32_t limit = c->lastPart.load() && tail != 0 ? tail : rate;
    const uint32_t n = static_cast<uint32_t>(std::min<long>(frames - produced, c->halfFrames));
    // Position is the start of the half plus what has been played of it: at rate 44100 in half 1
    // with 43100 frames left, that is 44100 + 44100 - 43100 = frame 45100.
    const size_t from = (static_cast<size_t>(c->playHalf) * rate + limit - c->halfFrames) * frame_bytes;
    std::memcpy(out + static_cast<size_t>(produced) * frame_bytes, c->streamBuffer + from,
                static_cast<size_t>(n) * frame_bytes);
    c->halfFrames -= n;
    produced += n;
    if (c->halfFrames == 0 && c->lastPart.load()) {
      if (AudioEventHandled(AUDIOEVENT_MUSICEND)) PostAudioEvent(AUDIOEVENT_MUSICEND, c->owner, 0, 0, 0, 1);
      // As in FillSample, the end time must be in place before the finished flag.
      c->endTimeUs.store(AudioNowUs() + 1000000);
      c->finished.store(1);
      break;
    }
  }
  if (c->firstFill) {
    c->firstFill = 0;
    MarkSoundStarted(c->sound);
  }
  return produced;
}

}  // namespace

// Returns the frames delivered; fewer than asked means a sample or stream has ended. Modules
// always fill the whole request. In a state without a source the full count is returned and the
// buffer is left as it was.
long AudioStreamFill(void*, void*, uint8_t* buffer, long frames, AudioChannel* channel) {
  if (channel == nullptr || frames <= 0) return 0;
  switch (channel->state.load()) {
    case CHANNEL_SAMPLE:
      return FillSample(channel, buffer, frames);
    case CHANNEL_MODULE:
      RenderModuleLocked(channel->module, buffer, static_cast<uint32_t>(frames));
      return frames;
    case CHANNEL_STREAM:
      return FillStream(channel, buffer, frames);
    case CHANNEL_VIDEO:
      return FillFromVideoRing(channel, buffer, frames);
    default:
      return frames;
  }
}

}  // namespace ov
