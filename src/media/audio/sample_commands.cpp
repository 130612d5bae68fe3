// The sample half of the sound group: loading, creating, mixing, copying,
// inserting, saving and playing samples on channels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/object_data.h"
#include "display/event_group.h"
#include "media/audio/sound_commands.h"
#include "media/audio/sound_formats.h"
#include "media/audio/sound_group.h"
#include "media/audio/sound_source.h"
#include "orvella/plugin.h"
#include "os/file_replacement.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "stdlib/dos_group.h"
#include "stdlib/memblock_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Special positions a script may give as panning.
constexpr int32_t kPanLeft = -90000;
// The three special values lie far outside 0 to 255, so a plain clamp would turn each of them into
// 0.
constexpr int32_t kPanRight = -80000;
constexpr int32_t kPanCenter = -100000;
// Also the lower limit for the rate of a sample made by SndMixSample; the pitch of a single mix
// source only has to be 1 or more.
constexpr int32_t kMinPitch = 256;
// The byte size of a sample is a 32-bit word of its record.
constexpr uint64_t kMaxSampleBytes = 0x7FFFFFFF;

// The special values are compared before the clamp because all are negative. -100000 gives 128,
// -80000 gives 255, and an ordinary 300 is cut to 255.
int32_t MapPanning(int32_t value) {
  if (value == kPanLeft) return 0;
  if (value == kPanRight) return 255;
  if (value == kPanCenter) return 128;
  return std::clamp(value, 0, 255);
}

// A non-zero result is the error code of the lookup, which callers return at once; they use *out
// only after a 0.
int32_t SampleArg(VMState* L, int n, SampleRecord** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return FindSample(id, out);
}

// Engine format codes with two values a frame. ReadPcmTable takes codes from 4 up as 16-bit, so
// code 5 is 16-bit stereo and code 1 is 8-bit stereo.
bool Stereo(int32_t code) { return code == 1 || code == 3 || code == 5; }

// One value of a sample buffer widened to 16 bits.
int32_t Value16(const SampleBuffer* b, size_t index) {
  // The index counts values, not frames: in a stereo buffer frame 3 is made of values 6 and 7.
  if (b->bits == 16) {
    const uint8_t* p = b->data + 2 * index;
    // The two bytes are joined by hand, so the result does not depend on the host's byte order.
    // The cast restores the sign: bytes FF FE without the big-endian flag make 0xFEFF, which is
    // -257.
    const bool big = (b->flags & SAMPLEFLAG_BIGENDIAN) != 0;
    return static_cast<int16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
  }
  const uint8_t v = b->data[index];
  // Unsigned bytes have their middle at 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
  // 32512. A signed byte is only scaled.
  return (b->flags & SAMPLEFLAG_SIGNED) ? static_cast<int8_t>(v) * 256 : (v - 128) * 256;
}

// Counterpart of Value16, but 16-bit values go out in the host's byte order whatever the source
// had. The memcpy allows an output address that is not aligned. v16 must already lie in the 16-bit
// range, since nothing is clamped here.
void StoreValue(uint8_t* out, uint32_t bits, bool is_signed, int32_t v16) {
  if (bits == 16) {
    const int16_t v = static_cast<int16_t>(v16);
    std::memcpy(out, &v, 2);
  } else {
    // Division rounds toward zero, so -300 becomes -1, stored as 127 in unsigned form. The range
    // -32768 to 32767 maps onto -128 to 127, so the byte cannot wrap.
    const int32_t v = v16 / 256;
    out[0] = static_cast<uint8_t>(is_signed ? v : v + 128);
  }
}

void Silence(uint8_t* out, size_t bytes, uint32_t bits, bool is_signed) {
  // Unsigned 8-bit data rests at 128; zero bytes there would be the lowest value instead of
  // silence.
  std::memset(out, bits == 8 && !is_signed ? 128 : 0, bytes);
}

}  // namespace

// Fills exactly `frames` frames at `out`, converting width, sign and channel count on the way.
// Mode 2 reads the buffer handed in, the other modes look up `id`, and mode 1 alone obeys the
// "free" option. `options` is the stack index of an options table, or 0 for none. The result is 0
// or an error code, and `out` is untouched on every error.
int32_t CopySampleFrames(VMState* L, int options, int mode, ObjectID id, const SampleBuffer* buffer, uint8_t* out,
                         uint32_t bits, bool is_signed, uint32_t channels, uint32_t frames) {
  const SampleBuffer* b = buffer;
  if (mode != 2) {
    SampleRecord* s = nullptr;
    if (int32_t e = FindSample(id, &s)) return e;
    b = s->buffer;
  }
  int32_t loop = 1, offset = 0, start = 0, end = 0, free_after = 0;
  // Without a table the defaults hold: the whole sample, from its first frame, looping.
  if (options != 0 && VMGetType(L, options) == VT_TABLE) {
    GetTableIntField(L, options, "loop", &loop, nullptr);
    GetTableIntField(L, options, "offset", &offset, nullptr);
    GetTableIntField(L, options, "start", &start, nullptr);
    GetTableIntField(L, options, "end", &end, nullptr);
    if (mode == 1) GetTableIntField(L, options, "free", &free_after, nullptr);
  }
  // Negative values must be gone before the casts to unsigned below, where -1 would become
  // 4294967295.
  if (offset < 0 || start < 0 || end < 0) return ERR_SMPRANGE;
  if (end != 0 && start >= end) return ERR_SMPRANGE;
  if (static_cast<uint32_t>(end) > b->frames) return ERR_SMPRANGE;
  // An end of 0 means the sample's own end. With 1000 frames, start 200 and end 0 the range is 800
  // frames long; start 1200 gives a length of 0, which the offset check then refuses.
  const uint32_t last = end != 0 ? static_cast<uint32_t>(end) : b->frames;
  const uint32_t length = last > static_cast<uint32_t>(start) ? last - static_cast<uint32_t>(start) : 0;
  // The read position must lie inside the range, or nothing defines the
  // frames it would read.
  if (static_cast<uint32_t>(offset) >= length) return ERR_SMPRANGE;
  const uint32_t out_bytes = bits / 8;
  const bool stereo_in = b->channels == 2;
  // The offset counts from `start`, not from the sample's first frame: start 200 and offset 50
  // begin reading at frame 250.
  uint32_t pos = static_cast<uint32_t>(offset);
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t* frame = out + static_cast<size_t>(f) * out_bytes * channels;
    // A loop goes back to `start`, not to the offset. With start 200, end 300 and offset 90 the
    // first ten frames come from 290 to 299, and the next from 200 on.
    if (pos >= length) {
      if (!loop) {
        // Without looping, everything from this frame to the end of the output is silenced in one
        // go, so the caller never sees unset bytes.
        Silence(frame, static_cast<size_t>(frames - f) * out_bytes * channels, bits, is_signed);
        break;
      }
      pos = 0;
    }
    const size_t at = static_cast<size_t>(static_cast<uint32_t>(start) + pos) * b->channels;
    const int32_t left = Value16(b, at);
    // A mono source feeds both outputs. A stereo source copied to mono output gives its left value
    // only; the two are not averaged.
    const int32_t right = stereo_in ? Value16(b, at + 1) : left;
    StoreValue(frame, bits, is_signed, left);
    if (channels == 2) StoreValue(frame + out_bytes, bits, is_signed, right);
    ++pos;
  }
  // Deleting has to wait until here because the loop reads straight from the sample's buffer. An
  // error return above leaves the sample in place.
  if (free_after && mode == 1) DeleteSample(L, id);
  return 0;
}

bool PumpWhileWaiting(VMState* L, int32_t* result) {
  int32_t error = 0;
  if (PumpEvents(L, PUMP_ONE_PASS, nullptr, &error)) {
    *result = error;
    return true;
  }
  // Reached only when the pump does not ask to stop. Without the pause the caller's loop would
  // spin at full speed.
  OSDelay(10);
  return false;
}

int32_t SndFreeSample(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  // With sound off the call succeeds without looking the sample up, so an unknown id is no error
  // then.
  if (SoundIsOff()) return 0;
  return DeleteSample(L, id);
}

int32_t SndLoadSample(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  const LoaderOptions o = ReadLoaderOptions(L, 3);
  if (SoundIsOff() || !LazyStartAudio(L)) return 0;
  // A numbered sample is removed before the file is read, so after a failed load the number names
  // nothing. AddNewSample takes the other order and deletes only once the new record exists.
  if (!id.automatic) DeleteSample(L, ObjectID{id.number, nullptr});
  PrintWarning(GetMessageText(MSG_LOADING_SAMPLE), file.c_str(), true);
  SampleBuffer* buffer = nullptr;
  uint32_t bytes = 0, rate = 0;
  int32_t code = 0;
  PluginInfo* loader = nullptr;
  if (int32_t e = LoadSoundAsSample(file.c_str(), o.Loader(), o.Adapter(), &buffer, &bytes, &rate, &code, &loader)) {
    PrintFailed();
    return e;
  }
  SampleRecord* s = NewSampleRecord(buffer, static_cast<int32_t>(rate), loader);
  if (s == nullptr) return ERR_MEM;
  s->size = bytes;
  PrintDone();
  return AddSampleRecord(L, id, s);
}

// Handlers return the number of results they pushed, here 1, or an error code. SndGetSampleData
// returns 2, for a table and a count.
int32_t SndIsSound(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  VMPushNumber(L, LazyStartAudio(L, true) ? 1 : 0);
  return 1;
}

// Only the file is examined: unlike SndLoadSample this neither starts the audio nor gives up when
// sound is off.
int32_t SndIsSample(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string file = GetFileNameArg(L, 1, false, nullptr);
  const LoaderOptions o = ReadLoaderOptions(L, 2);
  VMPushNumber(L, IsSoundFile(file.c_str(), o.Loader(), o.Adapter()) ? 1 : 0);
  return 1;
}

// Arguments come in pairs: a sample, then an options table, a repeat count or nil. The loop only
// prepares a channel for each pair, and one call at the end starts them together. If a pair is
// refused, the channels prepared before it are freed and none of them plays.
int32_t SndPlaySample(VMState* L) {
  CheckArgs(L, 1, 0, 0, 0);
  const int top = VMGetTop(L);
  // The last option may be left out, hence the rounding up: 7 arguments are four pairs, 9 would be
  // five and are refused. This limit is also what keeps `startedCount` inside the array below.
  if ((top + 1) / 2 > 4) return ERR_WRONGUSAGE;
  if (SoundIsOff()) return 0;
  // Samples made by MixSample or CopySample may be the first sound a
  // script plays.
  if (!LazyStartAudio(L)) return 0;
  // At most four pairs: the started channels need no memory of their own.
  int32_t started[4];
  int32_t startedCount = 0;
  // Each error return in the loop calls this first, as the channels already prepared would
  // otherwise stay taken.
  auto release = [&] {
    for (int32_t i = 0; i < startedCount; ++i) FreeSampleChannel(started[i]);
  };
  for (int arg = 1; arg <= top; arg += 2) {
    SampleRecord* s = nullptr;
    if (int32_t e = SampleArg(L, arg, &s)) {
      release();
      return e;
    }
    // The record supplies whatever the script does not give; a time of -1 means that no time was
    // given.
    int32_t times = 1, time_ms = -1, volume = s->volume, panning = s->panning, pitch = s->pitch;
    const int opt = arg + 1;
    if (opt <= top && VMGetType(L, opt) == VT_TABLE) {
      int has_time = 0, has_times = 0, has_pan = 0;
      GetTableIntField(L, opt, "time", &time_ms, &has_time);
      GetTableIntField(L, opt, "volume", &volume, nullptr);
      GetTableIntField(L, opt, "panning", &panning, &has_pan);
      GetTableIntField(L, opt, "times", &times, &has_times);
      GetTableIntField(L, opt, "pitch", &pitch, nullptr);
      // "times" wins over "time", which is therefore only checked when it stands alone: {time=0}
      // is refused, while {time=0, times=2} plays twice.
      if (has_times) {
        time_ms = -1;
      } else if (has_time && time_ms < 1) {
        release();
        return ERR_WRONGUSAGE;
      }
      volume = std::clamp(volume, 0, 64);
      // The record's panning is left as it is; SndSetPanning already stores mapped values.
      if (has_pan) panning = MapPanning(panning);
    } else if (opt <= top && VMGetType(L, opt) != VT_NIL) {
      times = CheckArgInteger(L, opt);
    }
    // Applies to the record's own pitch as well as to one from the table.
    if (pitch < kMinPitch) {
      release();
      return ERR_LOWFREQ;
    }
    int32_t index = -1;
    if (int32_t e = StartSampleChannel(s->buffer, s->header.Identifier(), pitch, volume, panning, time_ms, times,
                                       &index)) {
      release();
      return e;
    }
    started[startedCount++] = index;
  }
  StartPreparedChannels();
  return 0;
}

int32_t SndStopSample(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Nothing can play before the audio has started, so the call succeeds without a lookup, even for
  // an unknown sample. The attribute setters below do the same and then leave the record
  // unchanged.
  if (!AudioStarted()) return 0;
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  StopSampleChannels(s->buffer);
  return 0;
}

int32_t SndIsSamplePlaying(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  if (!AudioStarted()) {
    VMPushNumber(L, 0);
    return 1;
  }
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  VMPushNumber(L, ChannelPlaysSampleBuffer(s->buffer) ? 1 : 0);
  return 1;
}

int32_t SndWaitSampleEnd(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  if (!AudioStarted()) return 0;
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  SampleRecord* s = nullptr;
  // This first lookup reports an unknown id as an error. In the loop a failed lookup merely ends
  // the wait, and the command succeeds.
  if (int32_t e = FindSample(id, &s)) return e;
  // Looked up again on every round: a callback may free the sample.
  while (FindSample(id, &s) == 0 && ChannelPlaysSampleBuffer(s->buffer)) {
    int32_t result = 0;
    if (PumpWhileWaiting(L, &result)) return result;
  }
  return 0;
}

namespace {

// The record's attributes reach the first channel that plays it; `pitch` is
// -1 unless it changes.
void ApplyToChannel(const SampleRecord* s, int32_t pitch) {
  // If the sample is not playing, the values just stay in the record for the next SndPlaySample.
  // Volume and panning travel together, so setting one also sends the record's value of the other,
  // whereas -1 keeps a pitch chosen at play time.
  if (AudioStarted() && ChannelPlaysSampleBuffer(s->buffer)) {
    SetSampleChannelAttrs(s->buffer, pitch, s->volume, s->panning);
  }
}

}  // namespace

int32_t SndSetVolume(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  if (!AudioStarted()) return 0;
  const double volume = GetNumberOrPercentArg(L, 2, 64, false, nullptr);
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  // Same range as in SndPlaySample: -5 becomes 0 and 100 becomes 64.
  s->volume = std::clamp(NumberToInt32(volume), 0, 64);
  ApplyToChannel(s, -1);
  return 0;
}

int32_t SndSetPitch(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  if (!AudioStarted()) return 0;
  const int32_t pitch = CheckArgInteger(L, 2);
  if (pitch < kMinPitch) return ERR_LOWFREQ;
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  s->pitch = pitch;
  ApplyToChannel(s, pitch);
  return 0;
}

int32_t SndSetPanning(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  if (!AudioStarted()) return 0;
  // Mapped before it is stored, so the record holds 0 to 255 and never one of the special values.
  const int32_t panning = MapPanning(CheckArgInteger(L, 2));
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  s->panning = panning;
  ApplyToChannel(s, -1);
  return 0;
}

int32_t SndSetMasterVolume(VMState*) { return 0; }

namespace {

// A new sample from the data of `frames` frames in engine format `code`
// (8-bit data signed); replaces a numbered sample of the same id.
int32_t AddNewSample(VMState* L, const NewObjectID& id, uint8_t* data, uint32_t frames, int32_t rate, int32_t code) {
  SampleBuffer* buffer = nullptr;
  // Until this succeeds the block still belongs to this function, which must free it; afterwards
  // it belongs to the buffer.
  if (NewSampleBuffer(data, frames, static_cast<uint32_t>(rate), code, &buffer, nullptr) != 0) {
    OSFree(data);
    return ERR_MEM;
  }
  SampleRecord* s = NewSampleRecord(buffer, rate, nullptr);
  if (s == nullptr) return ERR_MEM;
  // The old sample goes only now, so a failure above leaves it usable.
  if (!id.automatic) DeleteSample(L, ObjectID{id.number, nullptr});
  return AddSampleRecord(L, id, s);
}

// Takes the size in 64 bits so that a caller's product is judged before it is narrowed: 2^30
// frames of 4 bytes are refused, not wrapped to 0. Null stands for an empty size as well as for
// missing memory, and callers answer both with ERR_MEM.
uint8_t* AllocSampleData(uint64_t bytes) {
  if (bytes == 0 || bytes > kMaxSampleBytes) return nullptr;
  return static_cast<uint8_t*>(OSAlloc(static_cast<size_t>(bytes), 1));
}

// The "pcm" values of the table at `table` into a new block.
// Value i of a PCM table: 0, or ERR_WRONGUSAGE for one that is no number,
// ERR_SMPRANGE for one outside the format's range.
int32_t PcmTableValue(VMState* L, int table, uint64_t i, bool wide, double* value) {
  VMRawGetI(L, table, static_cast<int>(i));
  const bool number = VMGetType(L, -1) == VT_NUMBER;
  *value = VMToNumber(L, -1);
  // Popped before the checks, so every return leaves the stack as it was found.
  VMPop(L, 1);
  if (!number) return ERR_WRONGUSAGE;
  if (wide ? (*value < -32768 || *value > 32767) : (*value < -128 || *value > 127)) return ERR_SMPRANGE;
  return 0;
}

// Reads the values from the integer keys of the table itself, starting at 0, with the channels
// interleaved. `length` counts frames, so 100 stereo frames need 200 values; a length of 0 means
// counting them here. On success the caller owns the block in *out.
int32_t ReadPcmTable(VMState* L, int table, int32_t code, int32_t length, uint8_t** out, uint32_t* frames) {
  const uint32_t channels = Stereo(code) ? 2 : 1;
  const bool wide = code >= 4;
  uint64_t values = static_cast<uint64_t>(length) * channels;
  if (length == 0) {
    while (true) {
      // Counting stops at the first nil: keys 0, 1 and 3 give two values.
      VMRawGetI(L, table, static_cast<int>(values));
      const bool present = VMGetType(L, -1) != VT_NIL;
      VMPop(L, 1);
      if (!present) break;
      ++values;
    }
    // Stereo needs an even number of values, so five are refused instead of dropping the last one.
    if (values == 0 || values % channels != 0) return ERR_WRONGUSAGE;
  }
  // Every value is checked before the data is made, so that a length beyond
  // what the table holds is refused without a block of that length.
  double v = 0;
  for (uint64_t i = 0; i < values; ++i) {
    if (int32_t e = PcmTableValue(L, table, i, wide, &v)) return e;
  }
  uint8_t* data = AllocSampleData(values * (wide ? 2 : 1));
  if (data == nullptr) return ERR_MEM;
  for (uint64_t i = 0; i < values; ++i) {
    // The result can be ignored: the first pass accepted every value, and the raw reads run no
    // script code that could change the table since.
    PcmTableValue(L, table, i, wide, &v);
    if (wide) {
      // Fractions are cut toward zero, so 12.9 is stored as 12 and -12.9 as -12.
      const int16_t s = static_cast<int16_t>(v);
      std::memcpy(data + 2 * i, &s, 2);
    } else {
      data[i] = static_cast<uint8_t>(static_cast<int8_t>(v));
    }
  }
  *out = data;
  *frames = static_cast<uint32_t>(values / channels);
  return 0;
}

void Swap16(uint8_t* data, uint64_t bytes) {
  // The bound stops before an unpaired last byte, which stays where it is.
  for (uint64_t i = 0; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
}

}  // namespace

// Each source, "pcm", "file" or "memory", produces one block of frames, and AddNewSample then
// turns it into a sample. All parameters are checked before sound being off ends the call, so a
// bad format or pitch is reported either way.
int32_t SndCreateSample(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  CheckArgTable(L, 2);
  const int32_t pitch = CheckArgInteger(L, 3);
  const int32_t format = OptArgInteger(L, 4, SMPFORMAT_MONO8);
  const int32_t length = OptArgInteger(L, 5, 0);
  const int32_t code = EngineCodeOfScriptFormat(format);
  if (code < 0 || length < 0) return ERR_WRONGUSAGE;
  if (pitch < kMinPitch) return ERR_LOWFREQ;
  if (SoundIsOff() || !LazyStartAudio(L)) return 0;
  // The default stays in the buffer when the table has no "source" field.
  char source[32] = "pcm";
  GetTableStringField(L, 2, "source", source, sizeof source, nullptr);
  uint8_t* data = nullptr;
  uint32_t frames = 0;
  const uint32_t frame_bytes = SampleFormatBytes(code);
  if (StrCaseEqual(source, "pcm")) {
    if (int32_t e = ReadPcmTable(L, 2, code, length, &data, &frames)) return e;
  } else if (StrCaseEqual(source, "file") || StrCaseEqual(source, "memory")) {
    // Only a PCM table can be counted; a file or memory block has nothing that marks the end of
    // the sample.
    if (length == 0) return ERR_WRONGUSAGE;
    ObjectID from;
    int has_id = 0;
    GetTableIDField(L, 2, "id", &from, &has_id);
    if (!has_id) return ERR_WRONGUSAGE;
    // Worked out in 64 bits, because 2147483647 frames of 4 bytes exceed 32 bits. AllocSampleData
    // then refuses such a size.
    const uint64_t bytes = static_cast<uint64_t>(length) * frame_bytes;
    int32_t swap = 0;
    GetTableIntField(L, 2, "swap", &swap, nullptr);
    if (StrCaseEqual(source, "file")) {
      FileObject* file = nullptr;
      if (int32_t e = GetFileByID(from, &file)) return e;
      if (file->access == FILE_ACCESS_WRITE) return ERR_WRITEONLY;
      data = AllocSampleData(bytes);
      if (data == nullptr) return ERR_MEM;
      if (int32_t e = ReadFileBytes(file, file->handle, data, 1, static_cast<size_t>(bytes), 0)) {
        OSFree(data);
        return e;
      }
    } else {
      MemBlock* block = nullptr;
      if (int32_t e = GetMemBlock(from, &block)) return e;
      int32_t offset = 0;
      GetTableIntField(L, 2, "offset", &offset, nullptr);
      if (offset < 0) return ERR_WRONGUSAGE;
      // A block of unknown size cannot be checked, so it is no source.
      if (block->size == 0 || !MemRangeAllowed(block, offset, static_cast<int64_t>(bytes))) return ERR_MEMRANGE;
      data = AllocSampleData(bytes);
      if (data == nullptr) return ERR_MEM;
      std::memcpy(data, block->data + offset, static_cast<size_t>(bytes));
    }
    // For data in the opposite byte order. 8-bit formats have no byte order, so the option is
    // ignored there.
    if (swap && code >= 4) Swap16(data, bytes);
    frames = static_cast<uint32_t>(length);
  } else {
    return ERR_WRONGUSAGE;
  }
  // AddNewSample takes over the block, also when it fails, so it must not be freed here.
  return AddNewSample(L, id, data, frames, pitch, code);
}

// Format 0 is written by the built-in wave writer. Any other number goes to the first enabled
// plugin that lists it, and that plugin's outcome is final: no further one is tried.
int32_t SndSaveSample(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const char* file = CheckArgString(L, 2, nullptr);
  const int32_t format = OptArgInteger(L, 3, 0);
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  const SampleBuffer* b = s->buffer;
  if (format == 0) return WriteWaveFile(b, static_cast<uint32_t>(s->pitch), file);
  for (PluginNode* node = FirstPluginNode(); node != nullptr; node = node->next) {
    if (node->handle == nullptr || !(node->capabilities & PLUGINCAPS_SAVESAMPLE)) continue;
    PluginInfo* info = node->handle->info;
    if (info->disabled) continue;
    const auto* formats = static_cast<const SaverFormat*>(info->exports[PLUGINSLOT_SAMPLE_SAVERS]);
    bool listed = false;
    // The list ends at an entry with neither name nor id, and a null list counts as empty.
    for (const SaverFormat* f = formats; f != nullptr && (f->name != nullptr || f->format_id != 0); ++f) {
      if (f->format_id == static_cast<uint32_t>(format)) {
        listed = true;
        break;
      }
    }
    if (!listed) continue;
    PluginSampleRecord record{};
    record.data = b->data;
    record.bytes = b->frames * b->frameBytes;
    record.frames = b->frames;
    record.channels = b->channels;
    record.bits = b->bits;
    record.rate = static_cast<uint32_t>(s->pitch);
    // Value 2 marks signed samples, the codes above 1, and value 1 big-endian data: code 3 without
    // the big-endian flag gives 2, code 5 with it gives 3.
    record.flags = (b->formatCode > 1 ? 2u : 0u) | (b->flags & SAMPLEFLAG_BIGENDIAN ? 1u : 0u);
    record.format = static_cast<uint32_t>(format);
    // The plugin writes a new file, which takes the file's place only once
    // the plugin reports it complete.
    FileReplacement replacement(file, [] { return AbortFlag != 0; });
    // An empty name means there is no temporary file. The plugin then gets the script's file name
    // itself, and nothing is left to commit afterwards.
    const std::string& handed = replacement.TemporaryForWriter();
    const long ok = CallPlugin2(info, reinterpret_cast<PluginFunction>(PluginExport(info, 0x1d0)),
                                reinterpret_cast<long>(handed.empty() ? file : handed.c_str()),
                                reinterpret_cast<long>(&record));
    if (ok == 0) return ERR_SAVESAMPLE;
    const int32_t error = handed.empty() ? 0 : replacement.Commit();
    if (error == ERR_WRITEFILE) SetErrorString(file);
    return error;
  }
  return ERR_UNKNOWNSMPOUT;
}

int32_t SndGetSampleData(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  SampleRecord* s = nullptr;
  if (int32_t e = SampleArg(L, 1, &s)) return e;
  const SampleBuffer* b = s->buffer;
  const size_t values = static_cast<size_t>(b->frames) * b->channels;
  VMNewTable(L);
  for (size_t i = 0; i < values; ++i) {
    const int32_t v = Value16(b, i);
    // Value16 multiplied 8-bit values by 256, so this division is exact. Unsigned bytes also come
    // out as -128 to 127, the range ReadPcmTable accepts.
    VMPushNumber(L, b->bits == 16 ? v : v / 256);
    VMRawSetI(L, -2, static_cast<int>(i));
  }
  // The second result counts frames, not table entries: 100 stereo frames fill keys 0 to 199 and
  // return 100.
  VMPushNumber(L, b->frames);
  return 2;
}

namespace {

// The progress of one source through a mix; SndMixSample keeps one for each sample and option
// pair.
struct MixSource {
  const SampleBuffer* buffer;
  // In source frames, with a fraction; it grows without being wrapped.
  double position;
  // Source frames to advance for each output frame.
  double step;
  // The output frame at which the source comes in.
  int64_t threshold;
  int64_t length;  // -1: no limit
  // Output frames this source has contributed so far, measured against `length`.
  int64_t mixed;
  int32_t loop;
  double scale;
};

// One frame of a source widened to 24 bits.
void SourceFrame(const SampleBuffer* b, uint32_t frame, int64_t* left, int64_t* right) {
  // Scaling the 16-bit value by 256 keeps it within 24 bits: 32767 becomes 8388352.
  const size_t at = static_cast<size_t>(frame) * b->channels;
  *left = static_cast<int64_t>(Value16(b, at)) * 256;
  *right = b->channels == 2 ? static_cast<int64_t>(Value16(b, at + 1)) * 256 : *left;
}

}  // namespace

int32_t SndMixSample(VMState* L) {
  CheckArgs(L, 1, 0, 0, 0);
  const int top = VMGetTop(L);
  // Four fixed arguments, then at least one full pair: 6, 8 or 10 arguments pass, 7 does not.
  if (top < 6 || (top - 4) % 2 != 0) return ERR_WRONGUSAGE;
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t frames = CheckArgInteger(L, 2);
  const int32_t rate = CheckArgInteger(L, 3);
  const int32_t format = CheckArgInteger(L, 4);
  const int32_t code = EngineCodeOfScriptFormat(format);
  if (code < 0 || frames < 1) return ERR_WRONGUSAGE;
  if (rate < kMinPitch) return ERR_LOWFREQ;
  std::vector<MixSource> sources;
  for (int arg = 5; arg < top; arg += 2) {
    SampleRecord* s = nullptr;
    if (int32_t e = SampleArg(L, arg, &s)) return e;
    MixSource m{s->buffer, 0, 0, 0, -1, 0, 1, 1.0};
    double pitch = s->pitch, offset = 0, threshold = 0, length = -1, scale = 1.0;
    int32_t loop = 1;
    if (VMGetType(L, arg + 1) == VT_TABLE) {
      GetTableNumberField(L, arg + 1, "pitch", &pitch, nullptr);
      GetTableNumberField(L, arg + 1, "offset", &offset, nullptr);
      GetTableNumberField(L, arg + 1, "threshold", &threshold, nullptr);
      GetTableNumberField(L, arg + 1, "length", &length, nullptr);
      GetTableIntField(L, arg + 1, "loop", &loop, nullptr);
      GetTableNumberField(L, arg + 1, "scale", &scale, nullptr);
    }
    // NaN is neither a pitch nor an offset, nor a factor.
    if (!(pitch >= 1) || std::isnan(scale)) return ERR_WRONGUSAGE;
    if (!(offset >= 0)) return ERR_SMPRANGE;
    m.position = std::floor(offset);
    // A pitch of 22050 mixed at 44100 steps by 0.5, so each source frame is used twice. The frame
    // is picked by rounding down, without interpolation.
    m.step = pitch / rate;
    m.threshold = NumberToInt32(threshold);
    m.length = length < 0 ? -1 : NumberToInt32(length);
    m.loop = loop;
    m.scale = scale;
    sources.push_back(m);
  }
  const uint32_t frame_bytes = SampleFormatBytes(code);
  uint8_t* data = AllocSampleData(static_cast<uint64_t>(frames) * frame_bytes);
  if (data == nullptr) return ERR_MEM;
  constexpr int64_t kMax24 = 8388607, kMin24 = -8388608;
  for (int32_t i = 0; i < frames; ++i) {
    int64_t l = 0, r = 0;
    for (MixSource& m : sources) {
      // A source skipped here does not move, so it still begins at its own offset once the
      // threshold is reached.
      if (i < m.threshold || (m.length >= 0 && m.mixed >= m.length)) continue;
      const uint32_t count = m.buffer->frames;
      // Looping wraps to the sample's first frame, not to the offset: with 100 frames, position
      // 250.5 reads frame 50.
      const double p = std::floor(m.position);
      if (count == 0 || (p >= count && !m.loop)) continue;
      // A position that has run past every number (an infinite step) has
      // no frame to loop to.
      const double wrapped = p >= count ? std::fmod(p, count) : p;
      if (!(wrapped < count)) continue;
      int64_t a, b;
      SourceFrame(m.buffer, static_cast<uint32_t>(wrapped), &a, &b);
      if (m.scale != 1.0) {
        a = NumberToInt32(a * m.scale);
        b = NumberToInt32(b * m.scale);
      }
      l += a;
      r += b;
      ++m.mixed;
      m.position += m.step;
    }
    // Clamped after all sources are summed. Two sources at 8000000 add up to 16000000, which would
    // wrap in the narrowing below.
    l = std::clamp(l, kMin24, kMax24);
    r = std::clamp(r, kMin24, kMax24);
    uint8_t* out = data + static_cast<size_t>(i) * frame_bytes;
    switch (format) {
      // One bit of the shift averages left and right, the other 16 reduce 24 bits to 8: two
      // full-scale values sum to 16777214, which gives 127.
      case SMPFORMAT_MONO8: out[0] = static_cast<uint8_t>(static_cast<int8_t>((l + r) >> 17)); break;
      case SMPFORMAT_STEREO8:
        out[0] = static_cast<uint8_t>(static_cast<int8_t>(l >> 16));
        out[1] = static_cast<uint8_t>(static_cast<int8_t>(r >> 16));
        break;
      case SMPFORMAT_MONO16: {
        // One bit for the average and eight for the step from 24 to 16 bits, so full scale gives
        // 32767.
        const int16_t v = static_cast<int16_t>((l + r) >> 9);
        std::memcpy(out, &v, 2);
        break;
      }
      default: {
        const int16_t v[2] = {static_cast<int16_t>(l >> 8), static_cast<int16_t>(r >> 8)};
        std::memcpy(out, v, 4);
      }
    }
  }
  return AddNewSample(L, id, data, static_cast<uint32_t>(frames), rate, code);
}

int32_t SndCopySample(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID from;
  GetObjectIDArg(&from, L, 1);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 2);
  // A number copied onto itself would have its source deleted below.
  if (!id.automatic && !from.IsAutomatic() && from.number == id.number) return ERR_WRONGUSAGE;
  SampleRecord* source = nullptr;
  if (int32_t e = FindSample(from, &source)) return e;
  SampleBuffer* buffer = nullptr;
  // The new sample gets its own buffer and data items, and each failing step frees what the
  // earlier ones made. The target number is cleared only when the copy is complete.
  if (CopySampleBuffer(source->buffer, &buffer) != 0) return ERR_MEM;
  ObjectDataItem* items = nullptr;
  if (CopyObjectDataItems(L, source->header.data_items, &items) != 0) {
    FreeSampleBuffer(buffer);
    return ERR_MEM;
  }
  auto* copy = static_cast<SampleRecord*>(OSAlloc(sizeof(SampleRecord), 0));
  if (copy == nullptr) {
    FreeSampleBuffer(buffer);
    FreeObjectDataItems(L, items);
    return ERR_MEM;
  }
  *copy = *source;
  // The assignment copied the source's pointers, so both owned ones are replaced; otherwise the
  // two records would share, and later free, the same memory.
  copy->buffer = buffer;
  copy->header.data_items = items;
  if (!id.automatic) DeleteSample(L, ObjectID{id.number, nullptr});
  return AddSampleRecord(L, id, copy);
}

int32_t SndInsertSample(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  ObjectID target_id, source_id;
  GetObjectIDArg(&target_id, L, 1);
  GetObjectIDArg(&source_id, L, 2);
  int32_t position = CheckArgInteger(L, 3);
  const int32_t length = OptArgInteger(L, 4, 0);
  if (target_id == source_id) return ERR_WRONGUSAGE;
  SampleRecord* target = nullptr;
  SampleRecord* source = nullptr;
  if (int32_t e = FindSample(target_id, &target)) return e;
  if (int32_t e = FindSample(source_id, &source)) return e;
  SampleBuffer* t = target->buffer;
  // The data is about to be exchanged, which must not happen under a channel that is reading it.
  if (AudioStarted() && ChannelPlaysSampleBuffer(t)) return ERR_MODIFYPSMP;
  uint32_t n = source->buffer->frames;
  // A length below 1 or beyond the source means the whole source: 800 asked of 500 frames inserts
  // 500.
  if (length >= 1 && static_cast<uint32_t>(length) <= n) n = static_cast<uint32_t>(length);
  // A position outside the sample is moved to its nearest end, so a large one appends.
  position = std::clamp<int32_t>(position, 0, static_cast<int32_t>(std::min<uint32_t>(t->frames, 0x7FFFFFFF)));
  const uint64_t total = static_cast<uint64_t>(t->frames) + n;
  // The result is built in a new block, and the target stays as it was if anything fails before
  // the exchange.
  uint8_t* data = AllocSampleData(total * t->frameBytes);
  if (data == nullptr) return ERR_MEM;
  const size_t before = static_cast<size_t>(position) * t->frameBytes;
  std::memcpy(data, t->data, before);
  // Mode 0 converts the source to the target's format. With 1000 target frames, position 400 and
  // 300 inserted, old frames 0 to 399 come first, the new ones fill 400 to 699, and the old rest
  // follows from 700.
  if (int32_t e = CopySampleFrames(L, VMGetTop(L) >= 5 ? 5 : 0, 0, source_id, nullptr, data + before, t->bits,
                                   (t->flags & SAMPLEFLAG_SIGNED) != 0, t->channels, n)) {
    OSFree(data);
    return e;
  }
  std::memcpy(data + before + static_cast<size_t>(n) * t->frameBytes, t->data + before,
              static_cast<size_t>(t->frames) * t->frameBytes - before);
  ReplaceSampleBufferData(t, t->formatCode, data, static_cast<uint32_t>(total), t->rate);
  // The record's byte size has to follow the grown data.
  target->size = static_cast<uint32_t>(total * t->frameBytes);
  return 0;
}

}  // namespace ov
