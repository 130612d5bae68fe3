/*
 * Opens sounds and delivers their PCM data through one SoundObject, whose kind decides which code
 * reads, seeks, names and closes it. OpenSoundFile offers a name to the plugins first and then
 * sniffs the file for the inbuilt formats; ReadSoundPCM pulls frames and CloseSound frees
 * everything the object holds. LoadSoundAsSample runs that whole path to fill a sample buffer. A
 * custom stream has no file: AppendStreamChunk queues chunks, ReadSoundPCM uses them up, and the
 * queue lock guards the links between them. Seeking also sets the clock from which GetStreamAttr
 * works out the playing position.
 */
#include "media/audio/sound_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/audio/audio_engine.h"
#include "media/audio/sound_formats.h"
#include "orvella/plugin.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

using OpenStreamFn = void* (*)(const char*, PluginStreamInfo*);
using CloseStreamFn = void (*)(void*);
using SeekStreamFn = void (*)(void*, uint64_t);
using StreamSamplesFn = void (*)(void*, PluginStreamRequest*);
using FormatNameFn = const char* (*)(void*);

// Fetches a plugin function by its offset in the plugin record; `Fn` must be the type that belongs
// to that offset, since the cast checks nothing. Null for no plugin or one in foreign call mode,
// so the result needs a test before the call.
template <typename Fn>
Fn StreamExport(const PluginInfo* info, uint32_t offset) {
  if (info == nullptr || info->call_mode == PLUGIN_CALLMODE_FOREIGN) return nullptr;
  return reinterpret_cast<Fn>(PluginExport(info, offset));
}

// The largest sample a source may be loaded into: the byte size of a sample
// record is a 32-bit word.
constexpr uint64_t kMaxSampleBytes = 0x7FFFFFFF;

// The object is constructed in place because it holds atomics, and must be released through
// FreeSoundObject, which runs the destructor before freeing the memory.
SoundObject* NewSoundObject() {
  auto* sound = static_cast<SoundObject*>(OSAlloc(sizeof(SoundObject), 1));
  if (sound != nullptr) new (sound) SoundObject{};
  return sound;
}

void FreeSoundObject(SoundObject* sound) {
  sound->~SoundObject();
  OSFree(sound);
}

// Asks the allowed plugins in list order and keeps the first stream that can be played. `sound` is
// written only once a stream is accepted, so after a failure the inbuilt readers start from an
// unchanged object.
bool TryPlugins(SoundObject* sound, const char* name, const char* loaders, const char* adapter, int32_t subsong) {
  for (AdapterNode* node = GetDefaultLoaderList(PLUGINCAPS_SOUND); node != nullptr; node = node->next) {
    PluginInfo* info = node->info;
    if (!MayOfferToPlugin(loaders, info)) continue;
    auto open = StreamExport<OpenStreamFn>(info, 0x128);
    if (open == nullptr) continue;
    PluginStreamInfo si{};
    si.subsong = static_cast<uint32_t>(subsong);
    // Preset for plugins that do not fill in a count; a count of 0 is also turned into 1 below.
    si.subsongs = 1;
    si.adapter = adapter;
    void* handle = open(name, &si);
    if (handle == nullptr) continue;
    // A stream without a rate cannot be timed, nor one beyond every
    // device's rate played.
    if (!PlayableSoundRate(si.rate) || si.channels == 0) {
      // The sound has not taken the handle yet, so CloseSound would not reach it; it is closed
      // here before the next plugin is tried.
      if (auto close = StreamExport<CloseStreamFn>(info, 0x12c)) close(handle);
      continue;
    }
    sound->kind = SOUNDKIND_PLUGIN;
    sound->stream = handle;
    sound->plugin = info;
    sound->rate = si.rate;
    // Frame counts beyond 32 bits are unknown lengths for a stream.
    sound->frames = si.frames >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(si.frames);
    sound->totalFrames = sound->frames;
    sound->channels = si.channels;
    sound->bits = si.bits;
    // For example, 16-bit stereo takes 4 bytes a frame and 8-bit mono takes 1.
    if (si.bits == 16) {
      sound->frameBytes = si.channels == 2 ? 4 : 2;
    } else {
      sound->frameBytes = si.channels == 2 ? 2 : 1;
    }
    sound->byteLength = si.frames * sound->frameBytes;
    // Dividing back shows whether the 64-bit product wrapped; if so the length becomes all ones,
    // the mark for unknown that NewCustomStream uses too.
    if (si.frames != 0 && sound->byteLength / sound->frameBytes != si.frames) sound->byteLength = ~uint64_t{0};
    // Bit 2 of the plugin's flags says whether it can seek; the two low bits are kept as the
    // sample format flags.
    sound->seekable = (si.flags & 4) ? 1 : 0;
    sound->subsongs = si.subsongs != 0 ? si.subsongs : 1;
    sound->flags = si.flags & 3;
    sound->unitBytes = sound->frameBytes;
    sound->unitFrames = 1;
    return true;
  }
  return false;
}

// Compares four bytes at `at`, and fails when fewer were read. A tag at 8 needs at least 12 bytes,
// so a short file fails the test instead of matching leftover stack bytes.
bool HasPrefix(const uint8_t* head, int64_t got, int64_t at, const char* text) {
  return got >= at + 4 && std::memcmp(head + at, text, 4) == 0;
}

}  // namespace

// Writes `*out` and `*loader_out` only on success, and the caller then owns the sound and ends it
// with CloseSound. A null loader means that an inbuilt reader took the file.
int32_t OpenSoundFile(const char* name, const char* loaders, const char* adapter, int32_t subsong, int streaming,
                      SoundObject** out, PluginInfo** loader_out) {
  SoundObject* sound = NewSoundObject();
  if (sound == nullptr) return ERR_MEM;
  sound->streaming = streaming ? 1 : 0;
  sound->subsongs = 1;
  sound->seekable = 1;
  std::strncpy(sound->name, name, sizeof sound->name - 1);
  ApplyDefaultLoaders(loaders, PLUGINCAPS_SOUND);
  PluginInfo* loader = nullptr;
  if (TryPlugins(sound, name, loaders, adapter, subsong)) {
    loader = sound->plugin;
  } else if (IsLoaderAllowed(loaders, "inbuilt", 0)) {
    sound->file = FileOpen(name, FILEMODE_READ | FILEMODE_ADAPTERS, adapter);
    if (sound->file == nullptr) {
      FreeSoundObject(sound);
      SetErrorString(name);
      return ERR_READFILE;
    }
    // Sized for the Protracker test: the title (20 bytes), 31 instruments of 30, two single bytes
    // and 128 order bytes make 1080, and the four-byte tag after them ends at 1084.
    uint8_t head[1084];
    const int64_t got = FileRead(sound->file, head, sizeof head);
    if (HasPrefix(head, got, 0, "FORM") && HasPrefix(head, got, 8, "8SVX")) {
      sound->kind = SOUNDKIND_8SVX;
    } else if (HasPrefix(head, got, 0, "FORM") && HasPrefix(head, got, 8, "16SV")) {
      sound->kind = SOUNDKIND_16SV;
    } else if (HasPrefix(head, got, 0, "RIFF") && HasPrefix(head, got, 8, "WAVE")) {
      sound->kind = SOUNDKIND_WAVE;
    } else if (got == 1084 && std::memcmp(head + 1080, "M.K.", 4) == 0) {
      sound->kind = SOUNDKIND_MODULE;
      sound->seekable = 0;
    } else {
      FileClose(sound->file);
      sound->file = nullptr;
    }
    // A module has no reader to run here and keeps its file open. A failed IFF or WAVE reader has
    // already closed the file, so setting the kind to none leaves just the object to free.
    int opened = 1;
    if (sound->kind == SOUNDKIND_8SVX || sound->kind == SOUNDKIND_16SV) opened = OpenIFFSound(sound);
    if (sound->kind == SOUNDKIND_WAVE) opened = OpenWaveSound(sound);
    if (!opened) sound->kind = SOUNDKIND_NONE;
  }
  if (sound->kind == SOUNDKIND_NONE) {
    // The native decoders of other platforms stand here; this one has none.
    FreeSoundObject(sound);
    SetErrorString(name);
    return ERR_OPENSOUND2;
  }
  // A format without a code is not refused here; LoadSoundAsSample tests for a negative code
  // itself.
  sound->formatCode = FormatCodeOf(sound->bits, sound->channels, sound->flags);
  *out = sound;
  if (loader_out != nullptr) *loader_out = loader;
  return 0;
}

// Delivers up to `frames` frames and moves the position on. The IFF and WAVE readers return
// directly and skip the bookkeeping at the end, which serves plugins and custom streams.
uint32_t ReadSoundPCM(SoundObject* sound, uint8_t* buffer, uint32_t frames, int* end) {
  uint32_t got = 0;
  switch (sound->kind) {
    case SOUNDKIND_8SVX:
    case SOUNDKIND_16SV:
      return ReadIFFSound(sound, buffer, frames, end);
    case SOUNDKIND_WAVE:
      return ReadWaveSound(sound, buffer, frames, end);
    case SOUNDKIND_PLUGIN: {
      PluginStreamRequest request{buffer, frames, 0, 0};
      if (auto samples = StreamExport<StreamSamplesFn>(sound->plugin, 0x134)) samples(sound->stream, &request);
      // The count is held to what was asked for, so the position and the caller's next write
      // offset cannot run past the buffer. A plugin without this function delivers 0 frames with
      // no end set, so callers that loop must also stop on 0.
      got = std::min(request.delivered, frames);
      if (end != nullptr) *end = request.end != 0 ? 1 : 0;
      break;
    }
    case SOUNDKIND_CUSTOM: {
      CustomStreamBlock* block = sound->custom;
      if (end != nullptr) *end = 0;
      const uint32_t fb = block->frameBytes;
      while (got < frames) {
        StreamChunk* chunk = nullptr;
        {
          // The lock covers only the search, not the copy. The chunk found stays valid without it
          // because AppendStreamChunk frees finished chunks only, and this one is not finished
          // until the copy is over.
          OSMutexGuard lock(block->queueLock);
          for (StreamChunk* c = block->head; c != nullptr; c = c->next) {
            if (!c->done.load()) {
              chunk = c;
              break;
            }
          }
        }
        // Silence is 128 for unsigned 8-bit data and 0 for signed data. It counts as delivered, so
        // the position moves on while the stream starves.
        if (chunk == nullptr) {
          // A starving stream plays silence and does not end.
          std::memset(buffer + static_cast<size_t>(got) * fb, block->bits == 8 && block->formatCode < 2 ? 128 : 0,
                      static_cast<size_t>(frames - got) * fb);
          got = frames;
          break;
        }
        // A chunk without data is the end marker. Frames copied before it are still returned along
        // with the end flag, and the marker is not set to done here, so the next read meets it
        // again.
        if (chunk->data == nullptr) {
          if (end != nullptr) *end = 1;
          break;
        }
        const uint32_t consumed = chunk->consumed.load();
        // With 1000 frames wanted and a chunk of 600 of which 100 are used, this takes 500 and the
        // loop gets the other 500 from the next chunk.
        const uint32_t n = std::min(frames - got, chunk->frames - consumed);
        std::memcpy(buffer + static_cast<size_t>(got) * fb, chunk->data + static_cast<size_t>(consumed) * fb,
                    static_cast<size_t>(n) * fb);
        chunk->consumed.store(consumed + n);
        // This must be the last touch of the chunk: once it is marked done, AppendStreamChunk may
        // free it from another thread.
        if (consumed + n >= chunk->frames) chunk->done.store(1);
        got += n;
      }
      break;
    }
    default:
      if (end != nullptr) *end = 1;
      return 0;
  }
  sound->lastFrames = got;
  sound->lastBytes = got * sound->frameBytes;
  sound->position += got;
  return got;
}

namespace {

// For the inbuilt formats a frame at or beyond the end is ignored. A plugin is always told of the
// seek, but the position follows only if it can seek or the target is frame 0. Custom streams and
// modules stay where they are.
void MoveTo(SoundObject* sound, uint32_t frame) {
  switch (sound->kind) {
    case SOUNDKIND_8SVX:
    case SOUNDKIND_16SV:
    case SOUNDKIND_WAVE:
      if (frame < sound->frames) sound->position = frame;
      break;
    case SOUNDKIND_PLUGIN:
      if (auto seek = StreamExport<SeekStreamFn>(sound->plugin, 0x130)) seek(sound->stream, frame);
      if (sound->seekable || frame == 0) sound->position = frame;
      break;
    default:
      break;
  }
}

}  // namespace

void SeekSound(SoundObject* sound, uint32_t frame) {
  MoveTo(sound, frame);
  const uint32_t rate = sound->rate != 0 ? sound->rate : 1;
  // The clock takes the requested frame even when MoveTo ignored it. Frame 22050 at 44100 Hz gives
  // 500000 microseconds. The start time of 0 then holds the clock there until MarkSoundStarted.
  sound->positionOffsetUs.store(static_cast<int64_t>(frame) * 1000000 / rate);
  sound->playStartUs.store(0);
}

// Moves the read position alone, so the playing time reported by GetStreamAttr runs on
// undisturbed.
void SeekSoundKeepClock(SoundObject* sound, uint32_t frame) { MoveTo(sound, frame); }

void SeekSoundMs(SoundObject* sound, int64_t milliseconds) {
  // 1500 ms at 44100 Hz is frame 66150. Negative times go to frame 0 and very large ones to the
  // highest 32-bit frame.
  const int64_t frame = milliseconds * sound->rate / 1000;
  SeekSound(sound, static_cast<uint32_t>(std::clamp<int64_t>(frame, 0, 0xFFFFFFFF)));
}

// Accepts null. No other thread may still be reading the sound, because even unfinished chunks are
// freed here.
void CloseSound(SoundObject* sound) {
  if (sound == nullptr) return;
  if (sound->kind == SOUNDKIND_PLUGIN) {
    if (auto close = StreamExport<CloseStreamFn>(sound->plugin, 0x12c)) close(sound->stream);
  }
  if (sound->custom != nullptr) {
    // The chunks go before the mutex, since FreeStreamChunks locks it.
    FreeStreamChunks(sound->custom, false);
    OSDeleteMutex(sound->custom->queueLock);
    sound->custom->~CustomStreamBlock();
    OSFree(sound->custom);
  }
  OSFree(sound->scratch);
  if (sound->file != nullptr) FileClose(sound->file);
  FreeSoundObject(sound);
}

// A plugin's text is passed on as it is, so GetSoundFileFormat copies it into its string before
// closing the sound.
const char* GetSoundFormatName(const SoundObject* sound) {
  switch (sound->kind) {
    case SOUNDKIND_8SVX: return "IFF 8SVX";
    case SOUNDKIND_16SV: return "IFF 16SV";
    case SOUNDKIND_WAVE: return "RIFF WAVE";
    case SOUNDKIND_CUSTOM: return "Custom stream";
    case SOUNDKIND_MODULE: return "Protracker";
    case SOUNDKIND_PLUGIN:
      if (auto name = StreamExport<FormatNameFn>(sound->plugin, 0x138)) {
        if (const char* text = name(sound->stream)) return text;
      }
      return "";
    default: return "";
  }
}

// Starts the clock; GetStreamAttr adds the time since now to the offset left by the last seek.
void MarkSoundStarted(SoundObject* sound) { sound->playStartUs.store(AudioNowUs()); }

bool IsSoundFile(const char* name, const char* loaders, const char* adapter) {
  SoundObject* sound = nullptr;
  if (OpenSoundFile(name, loaders, adapter, 0, 0, &sound, nullptr) != 0) return false;
  // A stream without frames holds no sound to load (modules are counted in
  // patterns, not frames).
  const bool sound_inside = sound->frames != 0 || sound->kind == SOUNDKIND_MODULE;
  CloseSound(sound);
  return sound_inside;
}

bool GetSoundFileFormat(const char* name, const char* loaders, const char* adapter, std::string* format) {
  SoundObject* sound = nullptr;
  if (OpenSoundFile(name, loaders, adapter, 0, 0, &sound, nullptr) != 0) {
    *format = "Unknown";
    return false;
  }
  *format = GetSoundFormatName(sound);
  CloseSound(sound);
  return true;
}

// Reads a whole sound into a new buffer that the caller owns. Modules, empty sounds and sounds of
// unknown length are refused, since the memory is set aside in one piece beforehand. `*loader_out`
// may be set even when an error comes back.
int32_t LoadSoundAsSample(const char* name, const char* loaders, const char* adapter, SampleBuffer** out,
                          uint32_t* bytes, uint32_t* rate, int32_t* code, PluginInfo** loader_out) {
  SoundObject* sound = nullptr;
  if (int32_t e = OpenSoundFile(name, loaders, adapter, 0, 0, &sound, loader_out)) return e;
  int32_t error = 0;
  if (sound->byteLength == 0 || sound->frameBytes == 0 || sound->bits == 0 || sound->kind == SOUNDKIND_MODULE ||
      sound->frames == 0xFFFFFFFFu) {
    error = ERR_STREAMASSAMPLE;
  } else if (sound->formatCode < 0) {
    error = ERR_8OR16BITONLY;
  }
  // Widened before multiplying, so a large frame count reaches the limit test instead of wrapping
  // to a small size.
  const uint64_t size = static_cast<uint64_t>(sound->frames) * sound->frameBytes;
  if (error == 0 && size > kMaxSampleBytes) error = ERR_MEM;
  SampleBuffer* buffer = nullptr;
  if (error == 0) {
    buffer = static_cast<SampleBuffer*>(OSAlloc(sizeof(SampleBuffer), 1));
    // Zero-filled, so frames a short read leaves out are silence, never
    // stale memory; the frame count is cut to what was read anyway.
    uint8_t* data = size != 0 ? static_cast<uint8_t*>(OSAlloc(size, 1)) : nullptr;
    if (buffer == nullptr || (data == nullptr && size != 0)) {
      OSFree(buffer);
      OSFree(data);
      buffer = nullptr;
      error = ERR_MEM;
    } else {
      uint32_t total = 0;
      while (total < sound->frames) {
        int end = 0;
        const uint32_t got =
            ReadSoundPCM(sound, data + static_cast<size_t>(total) * sound->frameBytes, sound->frames - total, &end);
        total += got;
        // A source may deliver in pieces, so reading goes on until the end flag or an empty read;
        // the second keeps a source that never reports its end from looping forever.
        if (got == 0 || end) break;
      }
      buffer->data = data;
      buffer->bits = sound->bits;
      buffer->frameBytes = sound->frameBytes;
      buffer->channels = sound->channels;
      buffer->flags = sound->flags;
      // The count really read, not the one promised: if 1000 frames were announced and 900 came,
      // the sample has 900.
      buffer->frames = total;
      buffer->formatCode = sound->formatCode;
      buffer->rate = sound->rate;
      *out = buffer;
      if (bytes != nullptr) *bytes = total * sound->frameBytes;
      if (rate != nullptr) *rate = sound->rate;
      if (code != nullptr) *code = sound->formatCode;
    }
  }
  CloseSound(sound);
  return error;
}

// Room for two seconds: 44100 Hz at 4 bytes a frame gives 352800 bytes. The 64-bit arithmetic
// keeps high rates from wrapping.
uint64_t StreamBufferBytes(uint32_t rate, uint32_t frame_bytes) { return 2 * uint64_t{rate} * frame_bytes; }

bool PlayableSoundRate(uint32_t rate) { return rate != 0 && rate <= kMaxSoundRate; }

int32_t TwoSecondsOfFrames(uint32_t rate) {
  return static_cast<int32_t>(std::min<uint64_t>(2 * uint64_t{rate}, INT32_MAX));
}

// Builds a sound that the script feeds, with an empty queue. Each failure undoes the steps before
// it; on success the sound owns the block and CloseSound frees both.
int32_t NewCustomStream(VMState* L, uint32_t rate, int32_t script_format, SoundObject** out) {
  SoundObject* sound = NewSoundObject();
  if (sound == nullptr) return ERR_MEM;
  auto* block = static_cast<CustomStreamBlock*>(OSAlloc(sizeof(CustomStreamBlock), 1));
  if (block == nullptr) {
    FreeSoundObject(sound);
    return ERR_MEM;
  }
  new (block) CustomStreamBlock{};
  block->queueLock = OSCreateMutex();
  if (block->queueLock == nullptr) {
    block->~CustomStreamBlock();
    OSFree(block);
    FreeSoundObject(sound);
    return ERR_SEMAPHORE;
  }
  // Script formats 2 and 3 are stereo, 1 and 3 are 16-bit, so format 3 gives 2 channels, 16 bits
  // and 4 bytes a frame.
  const bool stereo = script_format == 2 || script_format == 3;
  const bool wide = script_format == 1 || script_format == 3;
  sound->kind = SOUNDKIND_CUSTOM;
  sound->seekable = 0;
  sound->streaming = 1;
  sound->subsongs = 1;
  sound->rate = rate;
  sound->channels = stereo ? 2 : 1;
  sound->bits = wide ? 16 : 8;
  sound->flags = wide ? kNative16Flags : 0;
  sound->frameBytes = sound->bits / 8 * sound->channels;
  sound->unitBytes = sound->frameBytes;
  sound->unitFrames = 1;
  // All ones marks an unknown length; with this frame count LoadSoundAsSample refuses the stream.
  sound->byteLength = ~uint64_t{0};
  sound->frames = sound->totalFrames = 0xFFFFFFFFu;
  sound->formatCode = FormatCodeOf(sound->bits, sound->channels, sound->flags);
  std::strcpy(sound->name, "Custom stream");
  block->vm = L;
  block->rate = rate;
  block->bits = sound->bits;
  block->channels = sound->channels;
  block->frameBytes = sound->frameBytes;
  block->formatCode = sound->formatCode;
  sound->custom = block;
  *out = sound;
  return 0;
}

// Frees chunks from the front. With `done_only` it stops at the first unfinished chunk, so the
// chunk being read and those behind it stay in order.
void FreeStreamChunks(CustomStreamBlock* block, bool done_only) {
  OSMutexGuard lock(block->queueLock);
  while (block->head != nullptr && (!done_only || block->head->done.load())) {
    StreamChunk* next = block->head->next;
    block->head->~StreamChunk();
    OSFree(block->head);
    block->head = next;
    if (next != nullptr) next->previous = nullptr;
  }
  if (block->head == nullptr) block->tail = nullptr;
}

void AppendStreamChunk(CustomStreamBlock* block, StreamChunk* chunk) {
  // This takes the queue lock itself, so it has to run before the guard below.
  FreeStreamChunks(block, true);
  OSMutexGuard lock(block->queueLock);
  // The queue owns the chunk from here on. It is later destroyed and passed to OSFree, so it must
  // come from OSAlloc and be constructed.
  chunk->next = nullptr;
  chunk->previous = block->tail;
  if (block->tail != nullptr) {
    block->tail->next = chunk;
  } else {
    block->head = chunk;
  }
  block->tail = chunk;
}

// Sums the unread frames; finished chunks add 0. The reader raises `consumed` without the lock, so
// the sum may already be slightly too high when it is returned.
uint64_t QueuedStreamFrames(CustomStreamBlock* block, bool* end_queued) {
  OSMutexGuard lock(block->queueLock);
  uint64_t frames = 0;
  bool end = false;
  for (StreamChunk* c = block->head; c != nullptr; c = c->next) {
    frames += c->frames - c->consumed.load();
    if (c->data == nullptr) end = true;
  }
  if (end_queued != nullptr) *end_queued = end;
  return frames;
}

// Query 0 gives the length in ms, 1 the playing position in ms, 3 the format code, 4 the rate and
// 5 the bit rate; others give -1.
int64_t GetStreamAttr(int32_t query, const SoundObject* sound) {
  const double duration = sound->rate != 0 ? static_cast<double>(sound->frames) / sound->rate * 1000.0 : 0.0;
  switch (query) {
    case 0:
      return static_cast<int64_t>(duration);
    case 1: {
      const int64_t start = sound->playStartUs.load();
      const int64_t offset = sound->positionOffsetUs.load();
      // No start time means the clock is not running, so the answer is the place of the last seek.
      if (start == 0) return offset / 1000;
      const int64_t ms = (AudioNowUs() - start + offset) / 1000;
      const int64_t whole = static_cast<int64_t>(duration);
      // Wraps the time for sounds that repeat: started 700 ms ago from an offset of 500 ms, a
      // sound of 1000 ms is at 200. A length of 0 skips the wrap and the division by zero.
      return whole > 0 ? ms % whole : ms;
    }
    case 3:
      return FormatCodeOf(sound->bits, sound->channels, sound->flags);
    case 4:
      return sound->rate;
    case 5:
      if (sound->byteLength != 0 && sound->frameBytes != 0 && sound->bits != 0) {
        // The whole-number division comes first, so results are multiples of 8: 176400 bytes a
        // second give 172, then 1376.
        return static_cast<int64_t>(sound->frameBytes) * sound->rate / 1024 * 8;
      }
      return 0;
    default:
      return -1;
  }
}

}  // namespace ov
