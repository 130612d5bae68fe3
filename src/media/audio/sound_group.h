// The sound command group: samples (PCM in memory, played on channels,
// mixed, edited and saved) and musics (streams, Protracker modules and
// custom streams the script feeds). This header holds the two object
// records, the group state the sample and music halves share, the lookups
// and the rules every command follows (sound off, lazy start of audio).
#pragma once

#include <atomic>
#include <cstdint>

#include "media/audio/audio_engine.h"
#include "runtime/object_header.h"
#include "runtime/runtime_attrs.h"

namespace ov {

struct VMState;
struct PluginInfo;
struct NewObjectID;

// Script formats of CreateSample, MixSample and CreateMusic.
enum ScriptSampleFormat : int32_t { SMPFORMAT_MONO8 = 0, SMPFORMAT_MONO16 = 1, SMPFORMAT_STEREO8 = 2, SMPFORMAT_STEREO16 = 3 };
// MONO8 -> 2, MONO16 -> 4, STEREO8 -> 3, STEREO16 -> 5; -1 for anything else.
int32_t EngineCodeOfScriptFormat(int32_t script_format);
// Codes 0 and 2 -> MONO8, 1 and 3 -> STEREO8, 4 -> MONO16, 5 -> STEREO16.
int32_t ScriptFormatOfEngineCode(int32_t code);

struct SampleRecord {
  ObjectHeader header;  // type OBJ_SAMPLE
  SampleBuffer* buffer;
  int32_t volume;   // 0..64
  int32_t pitch;    // the playing rate in Hz
  int32_t formatCode;
  uint32_t size;    // bytes
  int32_t panning;  // 0..255
  PluginInfo* loader;
};

enum MusicClass : int32_t { MUSICCLASS_STREAM = 1, MUSICCLASS_MODULE = 2 };
enum MusicState : int32_t { MUSIC_STOPPED = 0, MUSIC_PLAYING = 1, MUSIC_PAUSED = 2 };

struct MusicRecord {
  ObjectHeader header;  // type OBJ_MUSIC
  char* fileName;       // none for custom streams; owned
  void* source;         // SoundObject (class 1) or ModuleState (class 2)
  int32_t musicClass;
  // Set to stopped by the audio thread that finds a stream played out.
  std::atomic<int32_t> state;
  int32_t volume;
  int32_t times;
  int32_t pass;             // the pass at which playing resumes
  uint32_t pausePosition;   // frame saved by a pause
  int32_t customStream;
  int32_t seekable;
  int32_t subsongs;
  int32_t subsong;          // from 1
  PluginInfo* loader;
  char adapterName[256];
};

// --- group state ----------------------------------------------------------

ObjectHeader** SampleListHead();
ObjectHeader** MusicListHead();
bool SoundIsOff();
bool AudioStarted();
// InitAudio on first use: true when audio runs. A failure turns sound off
// unless `keep_sound_on` (IsSound asks without switching it off).
bool LazyStartAudio(VMState* L, bool keep_sound_on = false);

// The music started last and not stopped since (any thread may clear it).
MusicRecord* CurrentMusic();
void SetCurrentMusic(MusicRecord* music);
MusicRecord* LastPausedMusic();
void SetLastPausedMusic(MusicRecord* music);
// Called when a music's stream has played out and its channel is released:
// from the mixer thread on the inbuilt device, from the sweep with an adapter.
void MarkMusicEnded(MusicRecord* music);

// --- lookups ------------------------------------------------------------------

// 0, ERR_FINDARRAY (automatic id) or ERR_FINDSAMPLE / ERR_FINDMUSIC with the
// number set for the message.
int32_t FindSample(ObjectID id, SampleRecord** out);
int32_t FindMusic(ObjectID id, MusicRecord** out);
// Unlinks the sample, stops its channels and frees it.
int32_t DeleteSample(VMState* L, ObjectID id);
// Appends a new record under the identifier; pushes the identifier when it
// is automatic and answers the number of results (0 or 1).
int32_t AddSampleRecord(VMState* L, const NewObjectID& id, SampleRecord* record);
// A sample record for a new buffer (volume 64, panning 128); null when
// memory is short (the buffer is then freed).
SampleRecord* NewSampleRecord(SampleBuffer* buffer, int32_t pitch, PluginInfo* loader);

// The "loader" and "adapter" fields of an option table at argument `n`
// (none when it is no table); empty texts stand for none.
struct LoaderOptions {
  char loader[256] = "";
  char adapter[256] = "";
  const char* Loader() const { return loader[0] != 0 ? loader : nullptr; }
  const char* Adapter() const { return adapter[0] != 0 ? adapter : nullptr; }
};
LoaderOptions ReadLoaderOptions(VMState* L, int n);

// Closes a music: stops it and frees its source and record.
int32_t CloseMusicObject(VMState* L, ObjectID id);

// Writes `frames` frames converted from a sample into caller memory:
// mode 0 and 1 take the sample by `id` (mode 1 also knows "free"), mode 2
// the given buffer. `options` is the stack index of an option table ("loop",
// "offset", "start", "end"), 0 for none. 0, ERR_SMPRANGE or a lookup error.
int32_t CopySampleFrames(VMState* L, int options, int mode, ObjectID id, const SampleBuffer* buffer, uint8_t* out,
                         uint32_t bits, bool is_signed, uint32_t channels, uint32_t frames);

// The custom stream the event dispatcher must ask for data: the frames it
// misses (0 when none starves), its music's identifier and fill counter.
uint32_t FindStarvedMusicStream(ObjectID* owner, int32_t* fill_counter);

// --- the group ----------------------------------------------------------------

// Registers the command table and constants under "sound", the sample and
// music lists, the plugin services, and creates the audio locks.
int32_t OpenSoundLib(VMState* L);
// Runtime attributes: setters 2 (sound off), 3 (device word), 12, 13, 18 and
// 23 (the handler flags of sample loops, sample ends, music ends and video
// ends); the getters answer those and the sample and music queries.
int SoundAttributeSetter(VMState* L, int32_t tag, RuntimeAttrValue value);
int SoundAttributeGetter(VMState* L, int32_t tag, void* out);
// Shutdown: stops every playing sound, then frees every sample and music
// and closes the audio device.
void StopAllSounds(VMState* L);
void FreeAllSounds(VMState* L);

}  // namespace ov
