// The music half of the sound group: opening, playing, pausing, resuming,
// stopping, seeking and closing musics and modules, subsongs and module
// positions, and custom streams that the script feeds while they play.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/object_data.h"
#include "display/event_handlers.h"
#include "media/audio/music_playback.h"
#include "media/audio/music_source.h"
#include "media/audio/sound_commands.h"
#include "media/audio/sound_group.h"
#include "media/audio/sound_source.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "plugins/loader_selection.h"
#include "plugins/player_links.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

int32_t MusicArg(VMState* L, int n, MusicRecord** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return FindMusic(id, out);
}

// Null for a module, whose source is a ModuleState; callers make sure of the class before they use
// the result.
SoundObject* StreamOf(const MusicRecord* m) {
  return m->musicClass == MUSICCLASS_STREAM ? static_cast<SoundObject*>(m->source) : nullptr;
}

bool IsCustom(const MusicRecord* m) { return m->customStream != 0; }

// Custom streams share the one POLL_MUSIC_END timer, so it is switched only for the first to start
// and the last to stop. `except` is the music whose own state is just changing.
bool OtherCustomStreamPlays(const MusicRecord* except) {
  for (ObjectHeader* h = *MusicListHead(); h != nullptr; h = h->next) {
    // The cast relies on the header being the first thing in a MusicRecord; the other walks of the
    // list do too.
    auto* m = reinterpret_cast<MusicRecord*>(h);
    if (m != except && IsCustom(m) && m->state.load() == MUSIC_PLAYING) return true;
  }
  return false;
}

// Takes the music off its channel and records where it stands. A pause keeps the pass and position
// the channel reports, for a later start; a stop resets both. Refused with ERR_NOCALLBACK, before
// anything changes, while the script's fill handler runs.
int32_t StopMusicCore(VMState* L, MusicRecord* m, bool pause) {
  if (InFillMusicBufferCallback()) return ERR_NOCALLBACK;
  // Starts from the stored pass, so that a pause without started audio writes back the same value.
  int32_t pass = m->pass;
  uint32_t position = 0;
  if (AudioStarted()) StopMusicChannel(m->musicClass, m->source, pause ? 1 : 0, &pass, &position);
  if (pause) {
    m->state.store(MUSIC_PAUSED);
    m->pass = pass;
    m->pausePosition = position;
    SetLastPausedMusic(m);
  } else {
    m->pass = 1;
    m->pausePosition = 0;
    m->state.store(MUSIC_STOPPED);
    // A paused music that is now stopped must not be found by a resume without an id.
    if (LastPausedMusic() == m) SetLastPausedMusic(nullptr);
  }
  if (CurrentMusic() == m) SetCurrentMusic(nullptr);
  if (IsCustom(m) && !OtherCustomStreamPlays(m)) OSDisablePollTimer(L, POLL_MUSIC_END);
  return 0;
}

// Shared by play, resume, seek, subsong and flush. It starts in whatever pass m->pass holds, so
// callers that want a fresh start set it to 1 first.
int32_t StartMusic(VMState* L, MusicRecord* m) {
  if (InFillMusicBufferCallback()) return ERR_NOCALLBACK;
  // Playing before the channel starts: a stream that ends at once is marked
  // stopped by the audio thread afterwards, never before.
  m->state.store(MUSIC_PLAYING);
  // Remembered so that a failed start can put the former current music back.
  MusicRecord* previous = CurrentMusic();
  SetCurrentMusic(m);
  if (int32_t e = PlaySoundOnChannel(m->musicClass, m->source, m->header.Identifier(), m->times, m->pass, m->volume,
                                     m)) {
    m->state.store(MUSIC_STOPPED);
    SetCurrentMusic(previous);
    return e;
  }
  // After a successful start no music counts as last paused, even if that was a different one;
  // such a music is then resumed by its id.
  SetLastPausedMusic(nullptr);
  if (IsCustom(m) && !OtherCustomStreamPlays(m)) OSEnablePollTimer(L, POLL_MUSIC_END);
  return 0;
}

// `arg` is the stack index of the optional last argument, either a number of passes or a table
// with volume and times. It is read only when it is the top of the stack: a subsong call with two
// arguments passes 3 here, finds a top of 2 and plays once.
int32_t PlayMusicCore(VMState* L, MusicRecord* m, int arg) {
  // With the flag set, or for applets older than 6.0, only one music plays at a time, so the
  // current one is stopped first. Otherwise musics may play side by side.
  if (SingleMusicFlag != 0 || !PluginAppletVersionAtLeast(6, 0)) {
    MusicRecord* current = CurrentMusic();
    if (current != nullptr && current != m && current->state.load() == MUSIC_PLAYING) {
      if (int32_t e = StopMusicCore(L, current, false)) return e;
    }
  }
  if (m->state.load() == MUSIC_PLAYING) return ERR_MUSPLAYING;
  if (m->state.load() == MUSIC_PAUSED) return ERR_MUSPAUSED;
  int32_t times = 1;
  if (arg == VMGetTop(L)) {
    if (VMGetType(L, arg) == VT_TABLE) {
      int32_t volume = m->volume;
      GetTableIntField(L, arg, "volume", &volume, nullptr);
      // Volumes run from 0 to 64, so 100 is stored as 64.
      m->volume = std::clamp(volume, 0, 64);
      GetTableIntField(L, arg, "times", &times, nullptr);
    } else if (VMGetType(L, arg) != VT_NIL) {
      times = CheckArgInteger(L, arg);
    }
  }
  m->times = times;
  // A stopped music always starts with its first pass, also after it ended
  // by itself in a later pass.
  m->pass = 1;
  return StartMusic(L, m);
}

// The caller must have taken the record off the music list already. The channel lets go before the
// source is closed, and the current and last paused pointers are cleared so that neither outlives
// the record.
void FreeMusicRecord(VMState* L, MusicRecord* m) {
  // A channel may still be letting go of the source on an audio thread.
  if (AudioStarted()) StopMusicChannel(m->musicClass, m->source, 0, nullptr, nullptr);
  if (CurrentMusic() == m) SetCurrentMusic(nullptr);
  if (LastPausedMusic() == m) SetLastPausedMusic(nullptr);
  CloseMusicSource(m->musicClass, m->source);
  FreeObjectData(L, &m->header);
  OSFree(m->fileName);
  // The record was built with placement new in memory from OSAlloc, so its destructor is called by
  // hand before the memory goes back.
  m->~MusicRecord();
  OSFree(m);
}

// Walks the links rather than the records, so the list head needs no special case. A record that
// is not in the list changes nothing.
void Unlink(MusicRecord* m) {
  for (ObjectHeader** link = MusicListHead(); *link != nullptr; link = &(*link)->next) {
    if (*link == &m->header) {
      *link = m->header.next;
      return;
    }
  }
}

// Returns a record at full volume that is not in the list yet. Passes and subsongs count from 1.
// Null when memory runs out.
MusicRecord* NewMusicRecord() {
  auto* m = static_cast<MusicRecord*>(OSAlloc(sizeof(MusicRecord), 1));
  if (m == nullptr) return nullptr;
  new (m) MusicRecord{};
  m->header.type = OBJ_MUSIC;
  m->volume = 64;
  m->pass = 1;
  m->times = 1;
  m->subsongs = 1;
  m->subsong = 1;
  return m;
}

// Answers the number of script results, which commands return as their own. A numbered music
// yields none; an automatic one has its record's address as its id, and that is pushed as the
// single result.
int32_t AppendMusic(VMState* L, const NewObjectID& id, MusicRecord* m) {
  m->header.id_number = id.automatic ? 0 : id.number;
  m->header.id_pointer = id.automatic ? m : nullptr;
  ObjectHeader** link = MusicListHead();
  while (*link != nullptr) link = &(*link)->next;
  *link = &m->header;
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, m);
  return 1;
}

// Music commands without an id act on the current music; with one the music
// must be playing.
int32_t PlayingMusicArg(VMState* L, MusicRecord** out) {
  if (VMGetType(L, 1) == VT_NONE || VMGetType(L, 1) == VT_NIL) {
    *out = CurrentMusic();
    return *out != nullptr ? 0 : ERR_WRONGUSAGE;
  }
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  if (int32_t e = FindMusic(id, out)) return e;
  if ((*out)->state.load() == MUSIC_PLAYING) return 0;
  // An automatic id has no number to report, so it gets an error of its own.
  if (id.IsAutomatic()) return ERR_MUSNOTPLYNG2;
  SetErrorNumber(id.number);
  return ERR_MUSNOTPLYNG;
}

}  // namespace

int32_t CloseMusicObject(VMState* L, ObjectID id) {
  MusicRecord* m = nullptr;
  if (int32_t e = FindMusic(id, &m)) return e;
  // StopMusicCore would refuse inside the callback, and the handler may be filling this very
  // stream, so it is turned away before the record is unlinked.
  if (InFillMusicBufferCallback() && IsCustom(m) && m->state.load() == MUSIC_PLAYING) return ERR_NOCALLBACK;
  Unlink(m);
  if (m->state.load() == MUSIC_PLAYING) StopMusicCore(L, m, false);
  FreeMusicRecord(L, m);
  return 0;
}

// Paused musics stay paused, and no record leaves the list, so the walk can go on from each one.
void StopAllMusics(VMState* L) {
  for (ObjectHeader* h = *MusicListHead(); h != nullptr; h = h->next) {
    auto* m = reinterpret_cast<MusicRecord*>(h);
    if (m->state.load() == MUSIC_PLAYING) StopMusicCore(L, m, false);
  }
}

void FreeAllMusics(VMState* L) {
  ObjectHeader** head = MusicListHead();
  // Each record leaves the list before it is freed, so the head never points at freed memory.
  while (*head != nullptr) {
    auto* m = reinterpret_cast<MusicRecord*>(*head);
    *head = m->header.next;
    FreeMusicRecord(L, m);
  }
}

namespace {

// Index in the music list behind the stream asked for data last.
size_t g_next_starved = 0;

}  // namespace

// Answers how many frames the chosen stream lacks to have one second queued, or 0 when no stream
// needs data; the out parameters are written only in the first case.
uint32_t FindStarvedMusicStream(ObjectID* owner, int32_t* fill_counter) {
  // Every playing custom stream gets its turn: the search starts behind the
  // stream asked last, so a handler that leaves one stream starving cannot
  // keep the others from being asked.
  MusicRecord* chosen = nullptr;
  size_t chosen_index = 0;
  uint32_t missing = 0;
  size_t index = 0;
  for (ObjectHeader* h = *MusicListHead(); h != nullptr; h = h->next, ++index) {
    auto* m = reinterpret_cast<MusicRecord*>(h);
    if (!IsCustom(m) || m->state.load() != MUSIC_PLAYING) continue;
    // The first starving stream found stands in until one at or behind g_next_starved turns up,
    // which then stays. With starving streams at 0, 2 and 3 and the search starting at 2, index 0
    // is taken, replaced by 2, and 3 is skipped. If only 0 starves, it remains the choice, so the
    // search wraps round.
    if (chosen != nullptr && (chosen_index >= g_next_starved || index < g_next_starved)) continue;
    CustomStreamBlock* block = StreamOf(m)->custom;
    // A stream whose end is queued gets no more data from the script; asking
    // for it again would call the handler on every pass until it plays out.
    bool end_queued = false;
    const uint64_t queued = QueuedStreamFrames(block, &end_queued);
    if (end_queued || queued >= block->rate) continue;
    chosen = m;
    chosen_index = index;
    // At a rate of 44100 with 30000 frames queued, 14100 are missing.
    missing = static_cast<uint32_t>(block->rate - queued);
  }
  if (chosen == nullptr) return 0;
  // An index rather than a pointer, so closing musics cannot leave it dangling. When it lies past
  // the end of the list, the next search simply keeps the first starving stream.
  g_next_starved = chosen_index + 1;
  *owner = chosen->header.Identifier();
  *fill_counter = StreamOf(chosen)->custom->fillCounter.load();
  return missing;
}

int32_t SndOpenMusic(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  const LoaderOptions o = ReadLoaderOptions(L, 3);
  // The arguments are checked before this, so wrong ones raise an error even with sound switched
  // off.
  if (SoundIsOff()) return 0;
  // A music that already has this number is replaced; finding none is no error here.
  if (!id.automatic) CloseMusicObject(L, ObjectID{id.number, nullptr});
  if (!LazyStartAudio(L)) return 0;
  PrintWarning(GetMessageText(MSG_LOADING_MUSIC), file.c_str(), true);
  MusicSourceInfo info{};
  if (int32_t e = OpenMusicSource(file.c_str(), o.Loader(), o.Adapter(), 0, &info)) {
    PrintFailed();
    return e;
  }
  MusicRecord* m = NewMusicRecord();
  char* name = static_cast<char*>(OSAlloc(file.size() + 1, 0));
  // Until the record holds the source nothing else owns it, so a failed allocation has to close it
  // along with freeing what was obtained.
  if (m == nullptr || name == nullptr) {
    OSFree(m);
    OSFree(name);
    CloseMusicSource(info.musicClass, info.source);
    return ERR_MEM;
  }
  std::memcpy(name, file.c_str(), file.size() + 1);
  m->fileName = name;
  m->source = info.source;
  m->musicClass = info.musicClass;
  m->seekable = info.seekable;
  // A source that reports no subsongs counts as having one, so subsong 1 can be asked for.
  m->subsongs = std::max(info.subsongs, 1);
  // Loader and adapter are kept because SndPlaySubsong opens the same file again with them.
  m->loader = info.loader;
  std::memcpy(m->adapterName, o.adapter, sizeof o.adapter);
  PrintDone();
  return AppendMusic(L, id, m);
}

int32_t SndCloseMusic(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  if (SoundIsOff()) return 0;
  return CloseMusicObject(L, id);
}

int32_t SndPlayMusic(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  if (SoundIsOff()) return 0;
  MusicRecord* m = nullptr;
  if (int32_t e = MusicArg(L, 1, &m)) return e;
  return PlayMusicCore(L, m, 2);
}

int32_t SndStopMusic(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  if (SoundIsOff()) return 0;
  MusicRecord* m = nullptr;
  if (int32_t e = PlayingMusicArg(L, &m)) return e;
  return StopMusicCore(L, m, false);
}

int32_t SndPauseMusic(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  if (SoundIsOff()) return 0;
  MusicRecord* m = nullptr;
  if (int32_t e = PlayingMusicArg(L, &m)) return e;
  return StopMusicCore(L, m, true);
}

int32_t SndResumeMusic(VMState* L) {
  CheckArgs(L, 0, 1, 0, 0);
  if (SoundIsOff()) return 0;
  MusicRecord* m = LastPausedMusic();
  if (VMGetType(L, 1) != VT_NONE && VMGetType(L, 1) != VT_NIL) {
    if (int32_t e = MusicArg(L, 1, &m)) return e;
  } else if (m == nullptr) {
    return ERR_WRONGUSAGE;
  }
  if (m->state.load() != MUSIC_PAUSED) return ERR_MUSNOTPAUSED;
  // m->pass still holds the pass stored by the pause, so playback goes on in it; PlayMusicCore
  // would go back to the first.
  return StartMusic(L, m);
}

// For a music that is not playing only the source is moved. A playing one is taken off its
// channel, moved and started again, so the source does not jump while a channel reads it.
int32_t SndSeekMusic(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const double ms = CheckArgNumber(L, 2);
  if (SoundIsOff()) return 0;
  MusicRecord* m = nullptr;
  if (int32_t e = MusicArg(L, 1, &m)) return e;
  if (!m->seekable || m->musicClass != MUSICCLASS_STREAM) return ERR_SEEKFORMAT;
  // NaN is no position either.
  if (!(ms >= 0 && ms < static_cast<double>(GetMusicAttr(0, m->musicClass, m->source)))) return ERR_SEEKRANGE;
  const bool playing = m->state.load() == MUSIC_PLAYING;
  if (playing) {
    // Paused rather than stopped, because a stop would reset the pass to 1: a music in its third
    // pass is still in it after the seek.
    if (int32_t e = StopMusicCore(L, m, true)) return e;
  }
  SeekSoundMs(StreamOf(m), static_cast<int64_t>(ms));
  return playing ? StartMusic(L, m) : 0;
}

int32_t SndSetMusicVolume(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const double volume = GetNumberOrPercentArg(L, 2, 64, false, nullptr);
  if (SoundIsOff()) return 0;
  MusicRecord* m = nullptr;
  if (int32_t e = MusicArg(L, 1, &m)) return e;
  // Stored in the record as well, so a music that is not playing starts with this volume later.
  m->volume = std::clamp(NumberToInt32(volume), 0, 64);
  if (AudioStarted()) SetMusicChannelVolume(m->musicClass, m->source, m->volume);
  return 0;
}

int32_t SndIsMusicPlaying(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  MusicRecord* m = nullptr;
  if (int32_t e = MusicArg(L, 1, &m)) return e;
  // A paused music answers 0.
  VMPushNumber(L, m->state.load() == MUSIC_PLAYING ? 1 : 0);
  return 1;
}

// Pushes two results in either case: 1 or 0 for whether the format is known, then the format
// string as the query left it.
int32_t SndIsMusic(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string file = GetFileNameArg(L, 1, false, nullptr);
  const LoaderOptions o = ReadLoaderOptions(L, 2);
  std::string format;
  const bool known = GetSoundFileFormat(file.c_str(), o.Loader(), o.Adapter(), &format);
  VMPushNumber(L, known ? 1 : 0);
  VMPushString(L, format.c_str());
  return 2;
}

int32_t SndPlaySubsong(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  const int32_t subsong = CheckArgInteger(L, 1);
  if (SoundIsOff()) return 0;
  MusicRecord* m = CurrentMusic();
  if (VMGetType(L, 2) != VT_NONE && VMGetType(L, 2) != VT_NIL) {
    if (int32_t e = MusicArg(L, 2, &m)) return e;
  } else if (m == nullptr) {
    return ERR_WRONGUSAGE;
  }
  // A module holds its subsongs in one source, so the number is handed over under the lock and a
  // playing module goes on without a restart. Streams have to open the file again for another
  // subsong.
  if (m->musicClass == MUSICCLASS_MODULE) {
    ModulePositionLocked(static_cast<ModuleState*>(m->source), 0, subsong);
    return m->state.load() == MUSIC_PLAYING ? 0 : PlayMusicCore(L, m, 3);
  }
  if (subsong < 1 || subsong > m->subsongs) return ERR_WRONGUSAGE;
  if (subsong != m->subsong) {
    MusicSourceInfo info{};
    // Script subsongs count from 1 and the source's from 0, so subsong 3 opens index 2. The new
    // source is opened before the old one is touched, so a failure leaves the music as it was.
    if (int32_t e = OpenMusicSource(m->fileName, GetImageLoaderName(m->loader),
                                    m->adapterName[0] ? m->adapterName : nullptr, subsong - 1, &info)) {
      return e;
    }
    if (m->state.load() != MUSIC_STOPPED) StopMusicCore(L, m, false);
    // Done for a stopped music too: an audio thread may still be letting go of the old source,
    // which is closed next.
    if (AudioStarted()) StopMusicChannel(m->musicClass, m->source, 0, nullptr, nullptr);
    CloseMusicSource(m->musicClass, m->source);
    m->source = info.source;
    m->musicClass = info.musicClass;
    m->seekable = info.seekable;
    m->subsongs = std::max(info.subsongs, 1);
    m->loader = info.loader;
    m->subsong = subsong;
  } else {
    // PlayMusicCore refuses a playing or paused music, so the state has to be MUSIC_STOPPED before
    // it is called.
    if (m->state.load() != MUSIC_STOPPED) {
      if (int32_t e = StopMusicCore(L, m, false)) return e;
    }
    // A paused or sought source still stands where it was left: the
    // subsong starts from its beginning.
    SeekSound(StreamOf(m), 0);
  }
  m->pass = 1;
  m->pausePosition = 0;
  return PlayMusicCore(L, m, 3);
}

namespace {

// The song position (mode 2) or row (mode 1) of the current music; -1
// without a playing module.
int32_t CurrentModulePosition(int32_t mode) {
  MusicRecord* m = CurrentMusic();
  if (m == nullptr || m->musicClass != MUSICCLASS_MODULE || m->state.load() != MUSIC_PLAYING) return -1;
  return ModulePositionLocked(static_cast<ModuleState*>(m->source), mode, 0);
}

// Pumps the main loop until the module reaches `wanted`. A module already past it is waited for
// until it comes round again.
int32_t WaitModulePosition(VMState* L, int32_t mode) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t wanted = CheckArgInteger(L, 1);
  int32_t previous = CurrentModulePosition(mode);
  for (;;) {
    // A stop or a pause clears the current music, which ends the wait instead of leaving it to run
    // for ever.
    if (CurrentMusic() == nullptr) return 0;
    int32_t result = 0;
    // The pump may end the wait itself; its result then becomes the command's.
    if (PumpWhileWaiting(L, &result)) return result;
    const int32_t now = CurrentModulePosition(mode);
    // Reached, or stepped over between two looks.
    if (now != -1 && (now == wanted || (previous < wanted && now > wanted))) return 0;
    // Waiting for 10, a step from 8 to 12 ends the wait, while a jump back from 12 to 3 does not.
    // Before the module plays this is -1, so a first look at 12 ends it too.
    previous = now;
  }
}

}  // namespace

int32_t SndGetSongPosition(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, CurrentModulePosition(2));
  return 1;
}

int32_t SndGetPatternPosition(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, CurrentModulePosition(1));
  return 1;
}

int32_t SndWaitSongPosition(VMState* L) { return WaitModulePosition(L, 2); }
int32_t SndWaitPatternPosition(VMState* L) { return WaitModulePosition(L, 1); }

int32_t SndCreateMusic(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t rate = CheckArgInteger(L, 2);
  const int32_t format = CheckArgInteger(L, 3);
  // The checks down to the rate come before the old music of this number is closed, so a refused
  // call leaves that one alone.
  if (InFillMusicBufferCallback()) return ERR_NOCALLBACK;
  if (FillMusicBufferHandlerRef() == -1) return ERR_NOFMBHANDLER;
  if (EngineCodeOfScriptFormat(format) < 0) return ERR_WRONGUSAGE;
  // Also turns away zero and negative rates, which the casts to unsigned below would make huge.
  if (rate < 256) return ERR_LOWFREQ;
  // Two seconds of frames are asked for and kept while it plays.
  if (!PlayableSoundRate(static_cast<uint32_t>(rate))) return ERR_WRONGUSAGE;
  if (SoundIsOff()) return 0;
  if (!id.automatic) CloseMusicObject(L, ObjectID{id.number, nullptr});
  if (!LazyStartAudio(L)) return 0;
  SoundObject* sound = nullptr;
  if (int32_t e = NewCustomStream(L, static_cast<uint32_t>(rate), format, &sound)) return e;
  MusicRecord* m = NewMusicRecord();
  if (m == nullptr) {
    CloseSound(sound);
    return ERR_MEM;
  }
  m->source = sound;
  m->musicClass = MUSICCLASS_STREAM;
  m->customStream = 1;
  // Must come before the handler call: the handler passes this id to SndFillMusicBuffer, which
  // looks it up in the music list.
  const int results = AppendMusic(L, id, m);
  const int32_t frames = TwoSecondsOfFrames(static_cast<uint32_t>(rate));
  if (int32_t e = CallFillMusicBufferHandler(L, nullptr, m->header.Identifier(), frames, 0, 1)) return e;
  return results;
}

namespace {

// A stream-format buffer of `frames` frames, silent until filled.
struct ScratchSample {
  std::vector<uint8_t> bytes;
  SampleBuffer buffer{};
  // Unsigned 8-bit samples are silent at 128, signed 16-bit ones at 0.
  ScratchSample(const CustomStreamBlock* block, uint32_t frames)
      : bytes(static_cast<size_t>(frames) * block->frameBytes, block->bits == 8 ? 128 : 0) {
    // Points into this object's own vector, so a ScratchSample is handed on by pointer; a copy
    // would still refer to the first one's bytes.
    buffer.data = bytes.data();
    buffer.bits = block->bits;
    buffer.frameBytes = block->frameBytes;
    buffer.channels = block->channels;
    buffer.flags = block->bits == 16 ? kNative16Flags : 0;
    buffer.frames = frames;
    buffer.formatCode = block->formatCode;
  }
};

// The "data" values of the option table at `table` as stored samples; a
// value that is no number ends the reading.
void ReadStreamValues(VMState* L, int table, ScratchSample* out, uint32_t channels) {
  // Values are read from index 0 on, frames times channels of them: 3 stereo frames take indices 0
  // to 5. If the value at 4 is missing, 4 and 5 keep the silence the buffer was made with.
  VMPushString(L, "data");
  VMRawGet(L, table);
  const int data = VMGetTop(L);
  const size_t values = static_cast<size_t>(out->buffer.frames) * channels;
  for (size_t i = 0; i < values; ++i) {
    VMRawGetI(L, data, static_cast<int>(i));
    const bool number = VMGetType(L, -1) == VT_NUMBER;
    const int32_t v = NumberToInt32(VMToNumber(L, -1));
    VMPop(L, 1);
    if (!number) break;
    if (out->buffer.bits == 16) {
      // Values out of range wrap rather than clamp: 40000 becomes -25536 here, and 300 becomes 44
      // as an 8-bit sample.
      const int16_t s = static_cast<int16_t>(v);
      std::memcpy(out->bytes.data() + 2 * i, &s, 2);
    } else {
      out->bytes[i] = static_cast<uint8_t>(v);
    }
  }
  VMPop(L, 1);
}

}  // namespace

// Turns one request of the fill handler into a chunk at the end of the stream's queue. The types
// are "pcm" (numbers from a table), "mute" (silence), "sample" (frames of a sample object) and
// "end", which queues an empty chunk to mark that no more data follows.
int32_t SndFillMusicBuffer(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const char* type = CheckArgString(L, 2, nullptr);
  const int32_t frames = CheckArgInteger(L, 3);
  if (!InFillMusicBufferCallback()) return ERR_NOMUSICCB;
  MusicRecord* m = nullptr;
  if (int32_t e = MusicArg(L, 1, &m)) return e;
  if (!IsCustom(m)) return ERR_WRONGUSAGE;
  CustomStreamBlock* block = StreamOf(m)->custom;
  const bool has_table = VMGetType(L, 4) == VT_TABLE;
  const bool end = StrCaseEqual(type, "end");
  if (!end && frames < 1) return ERR_WRONGUSAGE;
  const uint32_t n = end ? 0 : static_cast<uint32_t>(frames);
  // Computed in 64 bits: 1073741824 frames of 4 bytes would wrap to 0 in 32 bits and pass the
  // limit below.
  const uint64_t bytes = static_cast<uint64_t>(n) * block->frameBytes;
  if (bytes > 0x7FFFFFFF) return ERR_MEM;
  auto* chunk = static_cast<StreamChunk*>(OSAlloc(sizeof(StreamChunk) + static_cast<size_t>(bytes), 1));
  if (chunk == nullptr) return ERR_MEM;
  new (chunk) StreamChunk{};
  // The samples lie directly behind the header in the same allocation, so one OSFree releases
  // both.
  uint8_t* data = reinterpret_cast<uint8_t*>(chunk + 1);
  const bool is_signed = block->bits == 16;
  int32_t error = 0;
  if (end) {
    data = nullptr;
  } else if (StrCaseEqual(type, "pcm") || StrCaseEqual(type, "mute")) {
    // Starts out silent, which is all "mute" needs; "pcm" overwrites it with the table's values.
    ScratchSample values(block, n);
    if (StrCaseEqual(type, "pcm")) {
      bool data_table = false;
      if (has_table) {
        VMPushString(L, "data");
        VMRawGet(L, 4);
        data_table = VMGetType(L, -1) == VT_TABLE;
        VMPop(L, 1);
      }
      if (data_table) {
        ReadStreamValues(L, 4, &values, block->channels);
      } else {
        error = ERR_WRONGUSAGE;
      }
    }
    if (error == 0) {
      error = CopySampleFrames(L, has_table ? 4 : 0, 2, ObjectID{}, &values.buffer, data, block->bits, is_signed,
                               block->channels, n);
    }
  } else if (StrCaseEqual(type, "sample")) {
    ObjectID sample;
    int found = 0;
    if (has_table) GetTableIDField(L, 4, "id", &sample, &found);
    // Without an option table, or without an id in it, there is no sample to copy from.
    error = found ? CopySampleFrames(L, 4, 1, sample, nullptr, data, block->bits, is_signed, block->channels, n)
                  : ERR_WRONGUSAGE;
  } else {
    error = ERR_WRONGUSAGE;
  }
  // The chunk is not queued yet and still belongs to this function, so it is freed here.
  if (error != 0) {
    chunk->~StreamChunk();
    OSFree(chunk);
    return error;
  }
  chunk->data = data;
  chunk->bytes = static_cast<uint32_t>(bytes);
  chunk->frames = n;
  // The chunk is complete before it joins the queue, and from here on it belongs to the stream.
  AppendStreamChunk(block, chunk);
  // A running total of the frames supplied, which FindStarvedMusicStream reports with the next
  // request; "end" adds 0.
  block->fillCounter.fetch_add(static_cast<int32_t>(n));
  return 0;
}

// Restarts a playing custom stream with its volume and number of passes unchanged. Inside the fill
// callback the stop is refused first, so the stream plays on.
int32_t SndFlushMusicBuffer(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  MusicRecord* m = nullptr;
  if (int32_t e = MusicArg(L, 1, &m)) return e;
  if (!IsCustom(m) || m->state.load() != MUSIC_PLAYING) return ERR_WRONGUSAGE;
  if (int32_t e = StopMusicCore(L, m, false)) return e;
  return StartMusic(L, m);
}

}  // namespace ov
