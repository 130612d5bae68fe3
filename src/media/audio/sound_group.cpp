/*
 * Ties the sound commands to the script runtime and holds the state that samples and musics share.
 * OpenSoundLib registers the command table, the constants, both object lists and the hooks for
 * plugins and events. Samples sit in a linked list of records that own their PCM buffers; they are
 * appended, found by identifier and deleted here, and a plugin borrows their data through an
 * access handle. The audio device starts late, through LazyStartAudio, and a music can be ended
 * from its thread, so the current music and each music's state are atomic. At shutdown
 * StopAllSounds comes first, then FreeAllSounds.
 */
#include "media/audio/sound_group.h"

#include <cstring>
#include <iterator>

#include "core/arg_helpers.h"
#include "core/group_registration.h"
#include "core/object_data.h"
#include "display/event_dispatcher.h"
#include "display/event_group.h"
#include "media/audio/audio_events.h"
#include "media/audio/music_playback.h"
#include "media/audio/music_source.h"
#include "media/audio/sound_commands.h"
#include "media/audio/sound_source.h"
#include "os/os_memory.h"
#include "plugins/audio_services.h"
#include "plugins/loader_selection.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {
namespace {

// The lists link the headers inside the records. Lookups cast a header back to its record, so the
// header must stay the first member of SampleRecord and MusicRecord.
ObjectHeader* g_samples = nullptr;
ObjectHeader* g_musics = nullptr;
std::atomic<MusicRecord*> g_current_music{nullptr};
MusicRecord* g_last_paused = nullptr;
// Set by the NOSOUND attribute or by a failed LazyStartAudio, and cleared again by FreeAllSounds.
int32_t g_sound_off = 0;
// LazyStartAudio hands this to InitAudio only while audio is not running, so a change made later
// does not touch the open device. FreeAllSounds leaves it as it is.
int32_t g_device_word = 0;

// The Module names share the handlers of the Music commands, so a change to one of those handlers
// changes both names. The null pair ends the table.
const CommandEntry kSoundCommands[] = {
    {"FreeSample", SndFreeSample},
    {"LoadSample", SndLoadSample},
    {"IsSound", SndIsSound},
    {"GetPatternPosition", SndGetPatternPosition},
    {"GetSongPosition", SndGetSongPosition},
    {"PlaySubsong", SndPlaySubsong},
    {"WaitPatternPosition", SndWaitPatternPosition},
    {"WaitSongPosition", SndWaitSongPosition},
    {"WaitSampleEnd", SndWaitSampleEnd},
    {"IsSamplePlaying", SndIsSamplePlaying},
    {"SetVolume", SndSetVolume},
    {"SetPitch", SndSetPitch},
    {"SetPanning", SndSetPanning},
    {"StopSample", SndStopSample},
    {"PlaySample", SndPlaySample},
    {"SetMasterVolume", SndSetMasterVolume},
    {"IsSample", SndIsSample},
    {"CreateSample", SndCreateSample},
    {"OpenMusic", SndOpenMusic},
    {"CloseMusic", SndCloseMusic},
    {"PlayMusic", SndPlayMusic},
    {"StopMusic", SndStopMusic},
    {"PauseMusic", SndPauseMusic},
    {"ResumeMusic", SndResumeMusic},
    {"SeekMusic", SndSeekMusic},
    {"SetMusicVolume", SndSetMusicVolume},
    {"IsMusic", SndIsMusic},
    {"IsMusicPlaying", SndIsMusicPlaying},
    {"PlayModule", SndPlayMusic},
    {"StopModule", SndStopMusic},
    {"PauseModule", SndPauseMusic},
    {"ResumeModule", SndResumeMusic},
    {"LoadModule", SndOpenMusic},
    {"FreeModule", SndCloseMusic},
    {"IsModule", SndIsMusic},
    {"SaveSample", SndSaveSample},
    {"GetSampleData", SndGetSampleData},
    {"CreateMusic", SndCreateMusic},
    {"FillMusicBuffer", SndFillMusicBuffer},
    {"MixSample", SndMixSample},
    {"CopySample", SndCopySample},
    {"InsertSample", SndInsertSample},
    {"FlushMusicBuffer", SndFlushMusicBuffer},
    {nullptr, nullptr},
};
// 43 commands and the null pair at the end; adding or dropping a command means changing this count
// too.
static_assert(std::size(kSoundCommands) == 43 + 1);

const ConstantEntry kSoundConstants[] = {
    {"MONO8", nullptr, SMPFORMAT_MONO8},     {"MONO16", nullptr, SMPFORMAT_MONO16},
    {"STEREO8", nullptr, SMPFORMAT_STEREO8}, {"STEREO16", nullptr, SMPFORMAT_STEREO16},
    {"SAMPLE", nullptr, OBJ_SAMPLE},         {"MUSIC", nullptr, OBJ_MUSIC},
    {"SMPFMT_WAVE", nullptr, 0},             {nullptr, nullptr, 0},
};

// --- plugin access to samples ------------------------------------------------

struct SampleAccess {
  // The identifier is kept rather than the record, because the sample can be deleted before the
  // plugin gives the handle back; FreeSampleAccess looks it up afresh.
  ObjectID id;
  uint8_t* copy;  // none when the plugin works on the sample's own data
  uint32_t frames;
  uint32_t rate;
  int32_t format;
};

// Lends a sample to a plugin and fills seven words of `record`. With `flags` 0 the plugin gets a
// copy that FreeSampleAccess writes back; with other flags it gets the sample's own data and
// nothing is written back. Answers null when the sample is unknown, is playing on a channel or
// memory is short.
void* GetSampleAccess(ObjectID id, int32_t flags, uintptr_t, uintptr_t* record) {
  SampleRecord* sample = nullptr;
  if (FindSample(id, &sample) != 0 || ChannelPlaysSampleBuffer(sample->buffer)) return nullptr;
  auto* access = static_cast<SampleAccess*>(OSAlloc(sizeof(SampleAccess), 1));
  if (access == nullptr) return nullptr;
  const SampleBuffer* b = sample->buffer;
  const size_t bytes = static_cast<size_t>(b->frames) * b->frameBytes;
  uint8_t* data = b->data;
  if (flags == 0) {
    // An empty sample still gets one byte, since a copy that is not null is what tells
    // FreeSampleAccess to write back.
    access->copy = static_cast<uint8_t*>(OSAlloc(bytes != 0 ? bytes : 1, 0));
    if (access->copy == nullptr) {
      OSFree(access);
      return nullptr;
    }
    if (bytes != 0) std::memcpy(access->copy, b->data, bytes);
    data = access->copy;
  }
  access->id = id;
  access->frames = b->frames;
  access->rate = b->rate;
  access->format = b->formatCode;
  const int32_t code = b->formatCode;
  record[0] = reinterpret_cast<uintptr_t>(data);
  record[1] = bytes;
  record[2] = b->frames;
  // The odd codes 1, 3 and 5 are stereo, codes from 4 up are 16-bit, and codes above 1 are signed.
  // Code 5 in little-endian order thus gives 2 channels, 16 bits and a flag word of 2; in
  // big-endian order the flag word is 3.
  record[3] = (code == 1 || code == 3 || code == 5) ? 2 : 1;
  record[4] = code >= 4 ? 16 : 8;
  record[5] = b->rate;
  record[6] = (code > 1 ? 2u : 0u) | (b->flags & SAMPLEFLAG_BIGENDIAN ? 1u : 0u);
  return access;
}

// Ends an access of GetSampleAccess. A copy goes back into the sample if that still exists and no
// channel has begun to play it; otherwise the plugin's changes are dropped with the copy.
void FreeSampleAccess(void* handle) {
  auto* access = static_cast<SampleAccess*>(handle);
  if (access == nullptr) return;
  SampleRecord* sample = nullptr;
  if (access->copy != nullptr) {
    // The sample may have gone while the plugin held the copy.
    if (FindSample(access->id, &sample) == 0 && !ChannelPlaysSampleBuffer(sample->buffer)) {
      // The copy is handed over here and not freed afterwards. The length, rate and format are
      // those noted when the access began.
      ReplaceSampleBufferData(sample->buffer, access->format, access->copy, access->frames, access->rate);
    } else {
      OSFree(access->copy);
    }
  }
  OSFree(access);
}

// The sample queries of GetAttribute.
bool AnswerSampleAttr(int32_t tag, ObjectID* io) {
  // `io` brings the identifier in and takes the answer out, so the lookup has to come before the
  // first write to it.
  SampleRecord* s = nullptr;
  if (FindSample(*io, &s) != 0) return false;
  const SampleBuffer* b = s->buffer;
  switch (tag) {
    case 7: *io = {ScriptFormatOfEngineCode(s->formatCode), nullptr}; return true;
    case 8: {
      // The length follows the playing pitch, not the buffer's own rate: 22050 frames at a pitch
      // of 44100 are 500 ms. A pitch of 0 or less answers 0 instead of dividing by it.
      const double ms = s->pitch > 0 ? static_cast<double>(b->frames) / s->pitch * 1000.0 : 0.0;
      *io = {NumberToInt32(ms), nullptr};
      return true;
    }
    case 9: *io = {s->pitch, nullptr}; return true;
    case 16: {
      if (!AudioStarted()) return false;
      int64_t ms = -1;
      int32_t pass = -1;
      GetSamplePlayPosition(b, &ms, &pass);
      *io = {static_cast<int32_t>(ms), reinterpret_cast<void*>(static_cast<intptr_t>(pass))};
      return true;
    }
    case 24: *io = {static_cast<int32_t>(b->frames), nullptr}; return true;
    case 30:
      if (!AudioStarted()) return false;
      *io = {ChannelPlaysSampleBuffer(b) ? 1 : 0, nullptr};
      return true;
    case 31: *io = {0, const_cast<char*>(GetImageLoaderName(s->loader))}; return true;
    default: return false;
  }
}

bool AnswerMusicAttr(int32_t tag, ObjectID* io) {
  MusicRecord* m = nullptr;
  if (FindMusic(*io, &m) != 0) return false;
  // Answers are cut to 32 bits, the width of the number half of ObjectID; texts travel in the
  // pointer half instead.
  auto number = [&](int64_t v) { *io = {static_cast<int32_t>(v), nullptr}; };
  switch (tag) {
    case 14: number(GetMusicAttr(0, m->musicClass, m->source)); return true;
    case 15: number(GetMusicAttr(1, m->musicClass, m->source)); return true;
    case 17: *io = {0, const_cast<char*>(MusicFormatName(m->musicClass, m->source))}; return true;
    case 19: number(GetMusicAttr(5, m->musicClass, m->source)); return true;
    case 20: number(GetMusicAttr(4, m->musicClass, m->source)); return true;
    case 21: number(ScriptFormatOfEngineCode(static_cast<int32_t>(GetMusicAttr(3, m->musicClass, m->source)))); return true;
    case 25: number(m->seekable); return true;
    case 26: number(m->subsongs); return true;
    case 27: number(m->subsong); return true;
    case 28: number(m->state.load() == MUSIC_PLAYING ? 1 : 0); return true;
    case 29: number(m->state.load() == MUSIC_PAUSED ? 1 : 0); return true;
    case 32: *io = {0, const_cast<char*>(GetImageLoaderName(m->loader))}; return true;
    default: return false;
  }
}

const char* HandlerName(int32_t tag) {
  switch (tag) {
    case RTATTR_ONSAMPLELOOP: return "onsampleloop";
    case RTATTR_ONSAMPLEEND: return "onsampleend";
    case RTATTR_ONMUSICEND: return "onmusicend";
    case RTATTR_ONVIDEOEND: return "onvideoend";
    default: return nullptr;
  }
}

// Video end is the default, so callers must pass one of the four handler tags, as
// SoundAttributeGetter does.
int32_t HandlerType(int32_t tag) {
  switch (tag) {
    case RTATTR_ONSAMPLELOOP: return AUDIOEVENT_SAMPLELOOP;
    case RTATTR_ONSAMPLEEND: return AUDIOEVENT_SAMPLEEND;
    case RTATTR_ONMUSICEND: return AUDIOEVENT_MUSICEND;
    default: return AUDIOEVENT_VIDEOEND;
  }
}

}  // namespace

int32_t EngineCodeOfScriptFormat(int32_t script_format) {
  switch (script_format) {
    case SMPFORMAT_MONO8: return SAMPLEFMT_S8_MONO;
    case SMPFORMAT_MONO16: return SAMPLEFMT_S16_MONO;
    case SMPFORMAT_STEREO8: return SAMPLEFMT_S8_STEREO;
    case SMPFORMAT_STEREO16: return SAMPLEFMT_S16_STEREO;
    default: return -1;
  }
}

// Not a full inverse of EngineCodeOfScriptFormat: the unsigned codes fold onto the same script
// formats as the signed ones. Code 0 becomes MONO8, and MONO8 leads back to code 2.
int32_t ScriptFormatOfEngineCode(int32_t code) {
  switch (code) {
    case 0: case 2: return SMPFORMAT_MONO8;
    case 1: case 3: return SMPFORMAT_STEREO8;
    case 4: return SMPFORMAT_MONO16;
    case 5: return SMPFORMAT_STEREO16;
    default: return -1;
  }
}

LoaderOptions ReadLoaderOptions(VMState* L, int n) {
  LoaderOptions o;
  if (VMGetType(L, n) != VT_TABLE) return o;
  GetTableStringField(L, n, "loader", o.loader, sizeof o.loader, nullptr);
  GetTableStringField(L, n, "adapter", o.adapter, sizeof o.adapter, nullptr);
  return o;
}

ObjectHeader** SampleListHead() { return &g_samples; }
ObjectHeader** MusicListHead() { return &g_musics; }
bool SoundIsOff() { return g_sound_off != 0; }
bool AudioStarted() { return IsAudioInitialised(); }

// Does nothing when audio already runs. After a failed start the sound-off flag stays set, so
// commands that test SoundIsOff can skip their work instead of trying the device again.
bool LazyStartAudio(VMState* L, bool keep_sound_on) {
  if (IsAudioInitialised()) return true;
  if (InitAudio(L, g_device_word) == 0) return true;
  if (!keep_sound_on) g_sound_off = 1;
  return false;
}

MusicRecord* CurrentMusic() { return g_current_music.load(); }
void SetCurrentMusic(MusicRecord* music) { g_current_music.store(music); }
MusicRecord* LastPausedMusic() { return g_last_paused; }
void SetLastPausedMusic(MusicRecord* music) { g_last_paused = music; }

void MarkMusicEnded(MusicRecord* music) {
  // Before the music shows as stopped, so that a play at once after it
  // finds the queue marked: the end marker must not end the stream again.
  if (music->customStream) MarkStreamForFlush(static_cast<SoundObject*>(music->source));
  // The state changes before the current music is cleared, so a thread that finds no current music
  // through this call also finds this one stopped.
  music->state.store(MUSIC_STOPPED);
  MusicRecord* expected = music;
  // Clears the pointer only if it still names this music. If another music was made current in the
  // meantime, the exchange fails and that one stays current.
  g_current_music.compare_exchange_strong(expected, nullptr);
}

int32_t FindSample(ObjectID id, SampleRecord** out) {
  for (ObjectHeader* h = g_samples; h != nullptr; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<SampleRecord*>(h);
      return 0;
    }
  }
  // An automatic identifier has no number to show, so it gets an error of its own and the error
  // number is left alone.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDSAMPLE;
}

int32_t FindMusic(ObjectID id, MusicRecord** out) {
  for (ObjectHeader* h = g_musics; h != nullptr; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<MusicRecord*>(h);
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDMUSIC;
}

namespace {

// The channels stop before the buffer goes, because a playing channel still reads from it. The
// record must already be out of the list, as both callers see to.
void FreeSampleRecord(VMState* L, SampleRecord* s) {
  if (IsAudioInitialised()) StopSampleChannels(s->buffer);
  FreeSampleBuffer(s->buffer);
  FreeObjectData(L, &s->header);
  OSFree(s);
}

}  // namespace

int32_t DeleteSample(VMState* L, ObjectID id) {
  SampleRecord* s = nullptr;
  if (int32_t e = FindSample(id, &s)) return e;
  // Walking the links rather than the records lets the first sample be unlinked in the same way as
  // a later one.
  for (ObjectHeader** link = &g_samples; *link != nullptr; link = &(*link)->next) {
    if (*link == &s->header) {
      *link = s->header.next;
      break;
    }
  }
  FreeSampleRecord(L, s);
  return 0;
}

// Takes over `buffer` in either case: the record owns it on success, and it is freed on failure,
// so the caller must not free it again.
SampleRecord* NewSampleRecord(SampleBuffer* buffer, int32_t pitch, PluginInfo* loader) {
  auto* s = static_cast<SampleRecord*>(OSAlloc(sizeof(SampleRecord), 1));
  if (s == nullptr) {
    FreeSampleBuffer(buffer);
    return nullptr;
  }
  s->header.type = OBJ_SAMPLE;
  s->buffer = buffer;
  s->volume = 64;
  s->panning = 128;
  s->pitch = pitch;
  s->formatCode = buffer->formatCode;
  // A 32-bit product: 44100 frames of 4 bytes give 176400. LoadSoundAsSample refuses sounds above
  // 0x7FFFFFFF bytes, so samples loaded that way fit.
  s->size = buffer->frames * buffer->frameBytes;
  s->loader = loader;
  return s;
}

// An automatic identifier is the record's own address with number 0, and the script receives that
// address as light userdata. A number already in use is not checked for here; FindSample would
// then answer the older record, since new ones go to the end.
int32_t AddSampleRecord(VMState* L, const NewObjectID& id, SampleRecord* record) {
  record->header.id_number = id.automatic ? 0 : id.number;
  record->header.id_pointer = id.automatic ? record : nullptr;
  record->header.next = nullptr;
  ObjectHeader** link = &g_samples;
  while (*link != nullptr) link = &(*link)->next;
  *link = &record->header;
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, record);
  return 1;
}

// Stops at the first error and leaves earlier registrations in place. The result of InitAudioLocks
// is the result of the whole call.
int32_t OpenSoundLib(VMState* L) {
  if (int32_t e = RegisterGroup(L, "sound", kSoundCommands)) return e;
  RegisterConstants(L, kSoundConstants, 0);
  if (int32_t e = RegisterObjectList(&g_samples)) return e;
  if (int32_t e = RegisterObjectList(&g_musics)) return e;
  SetPluginAudioServices({GetSampleAccess, FreeSampleAccess, SetAudioAdapter});
  SetEventPumpAudioSweep(SweepAudioChannels);
  const AudioEventSources sources{PopAudioEvent, FindStarvedMusicStream};
  SetAudioEventSources(&sources);
  return InitAudioLocks();
}

// Answers 1 for a tag it handles and 0 for others. Turning sound off here only stores the flag;
// sounds that are playing go on.
int SoundAttributeSetter(VMState*, int32_t tag, RuntimeAttrValue value) {
  switch (tag) {
    case RTATTR_NOSOUND:
      g_sound_off = static_cast<int32_t>(value);
      return 1;
    case RTATTR_AUDIO_START:
      g_device_word = static_cast<int32_t>(value);
      return 1;
    case RTATTR_ONSAMPLELOOP:
    case RTATTR_ONSAMPLEEND:
    case RTATTR_ONMUSICEND:
    case RTATTR_ONVIDEOEND:
      SetAudioEventHandlerFlag(HandlerName(tag), value != 0 ? 1 : 0);
      return 1;
    default:
      return 0;
  }
}

// What `out` points to depends on the tag: a 32-bit number for the switches and handler flags, an
// ObjectID holding the identifier on entry for the sample and music queries. A failed lookup
// answers 0, just like an unknown tag.
int SoundAttributeGetter(VMState*, int32_t tag, void* out) {
  switch (tag) {
    case RTATTR_NOSOUND:
      *static_cast<int32_t*>(out) = g_sound_off;
      return 1;
    case RTATTR_AUDIO_START:
      *static_cast<int32_t*>(out) = g_device_word;
      return 1;
    case RTATTR_ONSAMPLELOOP:
    case RTATTR_ONSAMPLEEND:
    case RTATTR_ONMUSICEND:
    case RTATTR_ONVIDEOEND:
      *static_cast<int32_t*>(out) = AudioEventHandled(HandlerType(tag)) ? 1 : 0;
      return 1;
    case 7: case 8: case 9: case 16: case 24: case 30: case 31:
      return AnswerSampleAttr(tag, static_cast<ObjectID*>(out)) ? 1 : 0;
    case 14: case 15: case 17: case 19: case 20: case 21: case 25: case 26: case 27: case 28: case 29: case 32:
      return AnswerMusicAttr(tag, static_cast<ObjectID*>(out)) ? 1 : 0;
    default:
      return 0;
  }
}

// Channels that have played out are swept first, then the musics stop, then the sample channels,
// where a null buffer stands for all of them.
void StopAllSounds(VMState* L) {
  if (!IsAudioInitialised()) return;
  SweepAudioChannels();
  StopAllMusics(L);
  StopSampleChannels(nullptr);
}

void FreeAllSounds(VMState* L) {
  while (g_samples != nullptr) {
    auto* s = reinterpret_cast<SampleRecord*>(g_samples);
    // The head moves on before the record is freed, so the list never leads to freed memory.
    g_samples = s->header.next;
    FreeSampleRecord(L, s);
  }
  FreeAllMusics(L);
  // Both pointers may still name records that FreeAllMusics has just freed, so they are cleared.
  // The device closes after that, because freeing a sample stops its channels while audio runs.
  g_current_music.store(nullptr);
  g_last_paused = nullptr;
  if (IsAudioInitialised()) CloseAudioDevice();
  g_sound_off = 0;
}

}  // namespace ov
