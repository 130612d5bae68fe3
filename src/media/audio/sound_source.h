// Sound sources: a file, a plugin stream or a script-fed queue that yields
// PCM frames on demand. One record covers every kind; the kind word selects
// the reader. Music streams read them while they play, LoadSample reads one
// whole, and the sound group's queries open and close them at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/object_header.h"

namespace ov {

struct VMState;
struct FileHandle;
struct OSMutex;
struct PluginInfo;
struct SampleBuffer;

enum SoundKind : uint32_t {
  SOUNDKIND_NONE = 0,
  SOUNDKIND_8SVX = 1,
  SOUNDKIND_16SV = 2,
  SOUNDKIND_WAVE = 3,
  SOUNDKIND_NATIVE = 4,
  SOUNDKIND_PLUGIN = 5,
  SOUNDKIND_CUSTOM = 6,
  SOUNDKIND_MODULE = 8,
};

// One queued piece of a custom stream; the data follows the record in the
// same block. A chunk without data marks the end of the stream.
struct StreamChunk {
  StreamChunk* next;
  StreamChunk* previous;
  uint8_t* data;
  uint32_t bytes;
  std::atomic<uint32_t> consumed;  // frames
  uint32_t frames;
  std::atomic<int32_t> done;
};

struct CustomStreamBlock {
  VMState* vm;
  OSMutex* queueLock;
  StreamChunk* head;  // oldest first
  StreamChunk* tail;
  uint32_t rate;
  uint32_t bits;
  uint32_t channels;
  uint32_t frameBytes;
  int32_t formatCode;
  std::atomic<int32_t> fillCounter;
  std::atomic<int32_t> flush;
};

struct SoundObject {
  FileHandle* file;  // kinds 1, 2, 3, 8
  void* stream;      // the plugin's handle (kind 5)
  uint32_t bits;
  uint32_t frameBytes;
  uint32_t channels;
  uint32_t flags;
  uint32_t rate;
  uint32_t compression;
  uint64_t byteLength;
  uint32_t frames;  // all ones for a custom stream
  uint32_t totalFrames;
  uint32_t position;
  uint64_t dataOffset;
  uint64_t channelStride;  // bytes from a left value to its right one (stereo IFF)
  uint32_t unitBytes;
  uint32_t unitFrames;
  uint32_t lastBytes;
  uint32_t lastFrames;
  uint32_t kind;
  int32_t formatCode;
  uint8_t* scratch;
  uint32_t scratchBytes;
  // The position clock: where the current playing started (microseconds of
  // sound) and when its first frame was fed (0 while not playing).
  std::atomic<int64_t> positionOffsetUs;
  std::atomic<int64_t> playStartUs;
  uint32_t startMs;
  uint32_t streaming;
  uint32_t seekable;
  uint32_t subsongs;
  CustomStreamBlock* custom;
  PluginInfo* plugin;
  char name[1024];  // for messages
};

// Opens a source: plugins of the SOUND list first, then the inbuilt readers
// by the file's first bytes, then the native kind. *loader_out: the plugin,
// 0 for the inbuilt readers, 1 (kNativeLoader) for native. 0 or ERR_READFILE,
// ERR_OPENSOUND2, ERR_MEM.
int32_t OpenSoundFile(const char* name, const char* loaders, const char* adapter, int32_t subsong, int streaming,
                      SoundObject** out, PluginInfo** loader_out);
// Up to `frames` frames into `buffer`; *end (when given) is set once the
// source has no more. Answers the frames delivered.
uint32_t ReadSoundPCM(SoundObject* sound, uint8_t* buffer, uint32_t frames, int* end);
// Seeks (when the kind can) and restarts the position clock at the frame.
void SeekSound(SoundObject* sound, uint32_t frame);
// The same, keeping the position clock as it was (rewinds of a loop).
void SeekSoundKeepClock(SoundObject* sound, uint32_t frame);
// milliseconds x rate / 1000 in 64 bits.
void SeekSoundMs(SoundObject* sound, int64_t milliseconds);
void CloseSound(SoundObject* sound);
const char* GetSoundFormatName(const SoundObject* sound);
// The first frame of a playing went out now.
void MarkSoundStarted(SoundObject* sound);

bool IsSoundFile(const char* name, const char* loaders, const char* adapter);
// The format name of a file ("Unknown" when nothing opens it).
bool GetSoundFileFormat(const char* name, const char* loaders, const char* adapter, std::string* format);

// A whole source into a new sample buffer. 0 or ERR_STREAMASSAMPLE,
// ERR_8OR16BITONLY, ERR_MEM or the open's error.
int32_t LoadSoundAsSample(const char* name, const char* loaders, const char* adapter, SampleBuffer** out,
                          uint32_t* bytes, uint32_t* rate, int32_t* code, PluginInfo** loader_out);

// A stream the script feeds (formats MONO8 0, MONO16 1, STEREO8 2,
// STEREO16 3 of the sound group). 0, ERR_MEM or ERR_SEMAPHORE.
int32_t NewCustomStream(VMState* L, uint32_t rate, int32_t script_format, SoundObject** out);
// What a playing stream keeps of its frames: two halves of one second each.
uint64_t StreamBufferBytes(uint32_t rate, uint32_t frame_bytes);
// The highest rate a sound plays at. The mixer resamples nothing: a
// channel's PCM is opened at the sound's own rate, and a stream keeps one
// second of its frames in each of two halves, which its feeder reads (a
// short source again for every pass) before they play. Sound hardware stops
// at 768 kHz (16 x 48 kHz, the fastest converters ALSA drives; the
// PulseAudio plugin takes 384 kHz), where a half holds at most 3 MB. A rate
// beyond it, as far as the 4 GHz a WAVE header can claim, plays nowhere and
// would only cost seconds and gigabytes before the first frame.
inline constexpr uint32_t kMaxSoundRate = 768000;
// A rate from 1 to kMaxSoundRate: sources claiming any other are refused
// when they are opened (or created).
bool PlayableSoundRate(uint32_t rate);

// What a custom stream asks its handler for when it starts or plays again:
// two seconds of frames at its rate, at most as many as the handler's count
// can say.
int32_t TwoSecondsOfFrames(uint32_t rate);
// Frees every queued chunk (all, or only the done ones at the head).
void FreeStreamChunks(CustomStreamBlock* block, bool done_only);
// Queues a chunk (taking it) after freeing the done ones at the head.
void AppendStreamChunk(CustomStreamBlock* block, StreamChunk* chunk);
// Frames queued and not yet consumed.
uint64_t QueuedStreamFrames(CustomStreamBlock* block, bool* end_queued = nullptr);

// Queries of a music's source: 0 duration ms, 1 position ms, 3 format code,
// 4 rate, 5 bit rate; the format name with query 2 through MusicFormatName.
int64_t GetStreamAttr(int32_t query, const SoundObject* sound);

}  // namespace ov
