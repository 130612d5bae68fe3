// The audio engine: sample buffers, the fixed table of audio channels and
// what plays on them (samples, music streams, Protracker modules, the sound
// of videos), on one of two back ends chosen once: an audio-adapter plugin
// that pulls PCM through AudioStreamFill, or the inbuilt device (one ALSA
// PCM per playing channel, fed by the mixer thread).
#pragma once

#include <pthread.h>

#include <atomic>
#include <bit>
#include <cstdint>

#include "os/os_mutex.h"
#include "os/os_thread.h"
#include "os/os_time.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;
struct PluginInfo;
struct PluginTagItem;
struct SoundObject;
struct ModuleState;
struct MusicRecord;
struct VideoSound;
struct snd_pcm_t;

// Format codes of sample buffers, sound sources, adapter channels and the
// mixer.
enum SampleFormatCode : int32_t {
  SAMPLEFMT_NONE = -1,
  SAMPLEFMT_U8_MONO = 0,
  SAMPLEFMT_U8_STEREO = 1,
  SAMPLEFMT_S8_MONO = 2,
  SAMPLEFMT_S8_STEREO = 3,
  SAMPLEFMT_S16_MONO = 4,  // this host's byte order
  SAMPLEFMT_S16_STEREO = 5,
};

enum SampleFlags : uint32_t {
  SAMPLEFLAG_BIGENDIAN = 1,  // 16-bit data stored most significant byte first
  SAMPLEFLAG_SIGNED = 2,
};

inline constexpr bool kHostBigEndian = std::endian::native == std::endian::big;
// Flags of 16-bit PCM kept in this host's byte order.
inline constexpr uint32_t kNative16Flags = uint32_t{SAMPLEFLAG_SIGNED} | (kHostBigEndian ? uint32_t{SAMPLEFLAG_BIGENDIAN} : 0u);
// Whether 16-bit data with these flags must be byte-swapped to be read here.
inline bool NeedsSwap16(uint32_t flags) { return ((flags & SAMPLEFLAG_BIGENDIAN) != 0) != kHostBigEndian; }

// Bytes per frame of a format code; 0 for any other code.
uint32_t SampleFormatBytes(int32_t code);
// The code that bits, channels and flags describe, -1 for other widths.
int32_t FormatCodeOf(uint32_t bits, uint32_t channels, uint32_t flags);

struct SampleBuffer {
  uint8_t* data;  // frames interleaved left/right; owned (OSAlloc)
  uint32_t bits;
  uint32_t frameBytes;
  uint32_t channels;
  uint32_t flags;
  uint32_t frames;
  int32_t formatCode;
  uint32_t rate;
};

enum ChannelState : int32_t {
  CHANNEL_FREE = 0,
  CHANNEL_PREPARED = 1,
  CHANNEL_SAMPLE = 2,
  CHANNEL_MODULE = 3,
  CHANNEL_STREAM = 4,
  CHANNEL_VIDEO = 5,
};

// One entry of the channel table. Fields that more than one thread reads or
// writes while the channel plays are atomics; everything else belongs to the
// thread that feeds the channel once it plays, and to the main thread before.
struct AudioChannel {
  SampleBuffer* sample;
  SoundObject* sound;
  ModuleState* module;
  std::atomic<int32_t> state;
  ObjectID owner;
  int32_t passes;  // 0 plays without end
  std::atomic<int32_t> pass;
  uint32_t lastPassFrames;
  uint32_t lastPassMs;
  uint32_t passMs;
  uint32_t framePos;
  std::atomic<int32_t> volume;
  int32_t firstFill;
  std::atomic<int64_t> startTimeUs;  // the first feed, microseconds since 1970
  std::atomic<int32_t> finished;
  // Adapter streams.
  uint8_t* streamBuffer;
  uint32_t halfFrames;
  uint32_t playHalf;
  uint32_t fillHalf;
  std::atomic<int32_t> lastPart;
  TaskRecord* serverTask;
  OSSignal* serverSignal;
  OSMutex* serverLock;
  void* adapterChannel;
  std::atomic<uint32_t> tailFrames;
  std::atomic<int64_t> endTimeUs;
  MusicRecord* music;
  // Inbuilt device.
  snd_pcm_t* pcm;
  uint8_t* playPtr;
  uint32_t playFrames;
  ModuleState* renderModule;
  uint64_t advancedFrames;
  uint32_t bufferFrames;
  uint32_t rateHz;  // the PCM's rate
  TimeVal lastWrite;
  uint8_t* moduleRing;
  uint32_t moduleRingBytes;
  int32_t wholeInBuffer;
  pthread_t decodeThread;
  int32_t hasDecodeThread;
  pthread_mutex_t decodeLock;
  pthread_cond_t decodeCond;
  int32_t refill;
  std::atomic<int32_t> quit;
  uint32_t decodeHalf;
  uint8_t* pcmBuffer;
  uint32_t halfCapacity;
  std::atomic<uint32_t> halfFill;
  std::atomic<uint32_t> halfBytes;
  std::atomic<int32_t> endState;
  VideoSound* video;
  // Set while a suspended PCM waits to be resumed: when to try again.
  int64_t resumeRetryUs;
  // The first write to the PCM (microseconds) and the frames written since:
  // the mixer never runs more than a buffer (plus a twentieth) ahead of
  // the wall clock, even on a device that takes everything at once.
  int64_t paceStartUs;
  uint64_t paceFrames;
  // The PCM can hold its stream where it is (and whether it does now, since
  // when): a pause or a seek keeps it instead of opening a new one.
  bool canPause;
  bool devicePaused;
  int64_t devicePausedUs;
  // Whether the device has begun to play what it took since the first
  // write, and the frames that had left its buffer at the last look.
  bool deviceStarted;
  bool looked;
  int64_t lastLeft;
  // Set when a video's PCM ran dry: the mixer makes a new one beside it.
  bool renewPcm;
  // A video's second PCM, ready and never started: the new one a renewal
  // takes at once (a stream opened anew waits for its sound server, up to a
  // second on a busy machine), while the one it replaces is made ready as
  // the next.
  snd_pcm_t* sparePcm;
  uint32_t spareBufferFrames;
  bool spareCanPause;
  // Set while a stream's feeder refills the half the consumer left; the
  // consumer does not switch into a half that is not refilled yet.
  std::atomic<int32_t> refillPending;
  // Set by the one thread that releases a playing stream, so that the mixer
  // finding it played out and a script stopping it never both tear it down.
  std::atomic<int32_t> releasing;
};

// Zeroes every field; the channel is free afterwards.
void ClearAudioChannel(AudioChannel* channel);

// --- set-up and shutdown -------------------------------------------------

// Creates the event-queue mutex and the mixer's two locks: 0 or ERR_SEMAPHORE.
int32_t InitAudioLocks();
// Once: the channel table and the back end. 0, ERR_OPENAUDIO, ERR_MEM, or
// the mixer thread's error.
int32_t InitAudio(VMState* L, int32_t device_word);
bool IsAudioInitialised();
// The adapter's CloseAudio, or the mixer thread's stop.
void CloseAudioDevice();
// Frees the queued events, the locks and the channel table.
void ShutdownAudio();

// The NUMCHANNELS value the table takes when no adapter sets the count
// (0 = the default 8); the start-up passes the option.
void SetAudioChannelOption(int32_t channels);
// The device name of sample channels ("default" until set).
void SetAudioDeviceName(const char* name);
const char* AudioDeviceName();

// Plugin API: makes a plugin the audio adapter (only while plugins are
// required at start-up).
int32_t SetAudioAdapter(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags);
PluginInfo* AudioAdapter();
// Whether adapters may be set now; the start-up's plugin phase word unless
// replaced (tests).
using AdapterPhaseQuery = bool (*)();
void SetAudioAdapterPhaseQuery(AdapterPhaseQuery query);

// The channel table.
AudioChannel* AudioChannels();
int32_t AudioChannelCount();

// --- sample buffers --------------------------------------------------------

// Wraps `data` (then owned) for codes 2 to 5; 8-bit data is converted to
// unsigned (codes 0 and 1) in place. 0 or ERR_MEM.
int32_t NewSampleBuffer(uint8_t* data, uint32_t frames, uint32_t rate, int32_t code, SampleBuffer** out,
                        int32_t* stored_code);
int32_t CopySampleBuffer(const SampleBuffer* buffer, SampleBuffer** out);
void ReplaceSampleBufferData(SampleBuffer* buffer, int32_t format, uint8_t* data, uint32_t frames, uint32_t rate);
void FreeSampleBuffer(SampleBuffer* buffer);
uint8_t* GetSampleBufferData(const SampleBuffer* buffer);
int IsSampleBufferBigEndian(const SampleBuffer* buffer);

// --- channels ----------------------------------------------------------------

// Finds a free channel after a sweep: its index, or -1 (ERR_NOCHANNEL).
int32_t FindFreeChannel();
// *index (when given) receives the channel taken.
int32_t StartSampleChannel(SampleBuffer* buffer, ObjectID owner, int32_t pitch, int32_t volume, int32_t panning,
                           int32_t time_ms, int32_t times, int32_t* index = nullptr);
// Every prepared sample channel starts playing.
void StartPreparedChannels();
void FreeSampleChannel(int32_t index);
void StopSampleChannels(SampleBuffer* buffer);
bool ChannelPlaysSampleBuffer(const SampleBuffer* buffer);
// The first channel that plays or has prepared the buffer; -1 for none.
int32_t FindSampleChannel(const SampleBuffer* buffer);
void SetSampleChannelAttrs(const SampleBuffer* buffer, int32_t pitch, int32_t volume, int32_t panning);
void SetAudioChannelAttrs(int32_t index, int32_t pitch, int32_t volume, int32_t panning);
void SetAudioChannelVolume(int32_t index, int32_t volume);
void GetSamplePlayPosition(const SampleBuffer* buffer, int64_t* ms, int32_t* pass_index);
void SweepAudioChannels();

// The pass arithmetic of a sample started with a pitch and an optional play
// time (-1 none): pass length, number of passes and the last pass. Exposed
// for tests. 0, or ERR_LOWFREQ for a pitch of 0.
struct PassPlan {
  uint32_t passMs;
  int32_t passes;
  uint32_t lastPassMs;
  uint32_t lastPassFrames;
};
int32_t PlanSamplePasses(uint32_t frames, int32_t pitch, int32_t time_ms, int32_t times, PassPlan* plan);

// --- adapter ------------------------------------------------------------------

// The fill function handed to AllocAudioChannel: called from the adapter's
// thread with the AudioChannel as user word; answers the frames produced.
long AudioStreamFill(void* adapter_word1, void* adapter_word2, uint8_t* buffer, long frames, AudioChannel* channel);

// Calls of the adapter's exports.
void* AdapterAllocChannel(int32_t code, uint32_t rate, int32_t volume, AudioChannel* channel);
void AdapterFreeChannel(void* adapter_channel);

// Wall clock in microseconds.
int64_t AudioNowUs();

}  // namespace ov
