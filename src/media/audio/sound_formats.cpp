// Chunk sizes come from the file and are trusted for nothing: every walk
// skips the pad byte of an odd chunk, every PCM length is clamped to what the
// file holds, and reads deliver only the bytes the file gave.
#include "media/audio/sound_formats.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "media/audio/audio_engine.h"
#include "media/audio/sound_source.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// A short read is how the chunk walks notice the end of the file.
bool ReadId(FileHandle* file, char id[4]) { return FileRead(file, id, 4) == 4; }

// Sizes are kept unsigned, so one with its top bit set stays a large number and does not turn
// negative.
uint32_t ReadBE32U(FileHandle* file) { return static_cast<uint32_t>(FileReadBE32(file)); }
uint32_t ReadLE32U(FileHandle* file) { return static_cast<uint32_t>(FileReadLE32(file)); }

// Skips a chunk's data and its pad byte.
void SkipChunk(FileHandle* file, uint32_t size) {
  // A chunk of 5 bytes moves the file on by 6. Widening comes first, as 0xFFFFFFFF plus its pad
  // byte would wrap to 0 in 32 bits.
  FileSeek64(file, static_cast<int64_t>(size) + (size & 1), SEEK_CURRENT);
}

// Returns the openers' failure value, so they can close the file and leave in one statement.
// Clearing the pointer keeps the closed handle from being used again.
int Fail(SoundObject* sound) {
  FileClose(sound->file);
  sound->file = nullptr;
  return 0;
}

// The PCM bytes the file really holds from the current position.
uint64_t BytesLeft(FileHandle* file, uint64_t declared) {
  const int64_t size = FileSize64(file);
  const int64_t here = FileSeek64(file, 0, SEEK_CURRENT);
  // When the size or position cannot be told, the declared length has to do.
  if (size < 0 || here < 0) return declared;
  // With 1000 bytes declared, a file of 900 bytes and the data starting at 44, this gives 856.
  return std::min<uint64_t>(declared, size > here ? static_cast<uint64_t>(size - here) : 0);
}

// Must be called with the file at the first PCM byte and with `frameBytes` set; the read functions
// later seek relative to the offset stored here.
void Finish(SoundObject* sound, uint64_t data_bytes) {
  sound->dataOffset = static_cast<uint64_t>(FileSeek64(sound->file, 0, SEEK_CURRENT));
  // An incomplete last frame is dropped: 1003 bytes of 4-byte frames make 250. A frame size of 0
  // gives no frames instead of a division by zero.
  const uint64_t frames = sound->frameBytes != 0 ? BytesLeft(sound->file, data_bytes) / sound->frameBytes : 0;
  sound->frames = static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFEu));
  sound->totalFrames = sound->frames;
  sound->unitFrames = 1;
  sound->unitBytes = sound->frameBytes;
  sound->seekable = FileCannotSeek(sound->file) ? 0 : 1;
}

void Swap16(uint8_t* data, size_t values) {
  for (size_t i = 0; i < values; ++i) std::swap(data[2 * i], data[2 * i + 1]);
}

// Delivers `count` values of one IFF channel into every `step`-th value
// slot of the buffer.
uint32_t ReadIFFValues(SoundObject* sound, uint8_t* out, uint32_t count, uint32_t step, uint8_t* scratch) {
  const uint32_t value_bytes = sound->bits / 8;
  const int64_t got = FileRead(sound->file, scratch, static_cast<int64_t>(count) * value_bytes);
  // A failed read counts as no values, and half of a 16-bit value is dropped.
  const uint32_t values = got > 0 ? static_cast<uint32_t>(got / value_bytes) : 0;
  for (uint32_t i = 0; i < values; ++i) {
    // With a step of 2 the values land in every other slot, which interleaves the channels: the
    // left pass starts at the buffer, the right pass one value later.
    uint8_t* slot = out + static_cast<size_t>(i) * step * value_bytes;
    if (value_bytes == 1) {
      // Turns signed bytes into unsigned ones, modulo 256: 0x00 becomes 128, 0x80 becomes 0 and
      // 0x7F becomes 255.
      slot[0] = static_cast<uint8_t>(scratch[i] - 128);
    } else {
      // Big-endian in the file, this host's order in the buffer.
      const uint16_t v = static_cast<uint16_t>(scratch[2 * i] << 8 | scratch[2 * i + 1]);
      std::memcpy(slot, &v, 2);
    }
  }
  return values;
}

}  // namespace

int OpenIFFSound(SoundObject* sound) {
  FileHandle* f = sound->file;
  // Offset 16 holds the first chunk's size, after the 12-byte FORM header and the chunk's id. A
  // voice header is 20 bytes long.
  FileSeek64(f, 16, SEEK_BEGINNING);
  if (ReadBE32U(f) != 20) return Fail(sound);
  // Steps over three 32-bit counts to the rate. The skips further down pass the octave byte and
  // the 32-bit volume, which leaves the file at offset 40, where the next chunk starts.
  FileSeek64(f, 12, SEEK_CURRENT);
  sound->rate = FileReadBE16U(f);
  FileSeek64(f, 1, SEEK_CURRENT);
  const int compression = FileReadByte(f);
  sound->compression = static_cast<uint32_t>(compression);
  FileSeek64(f, 4, SEEK_CURRENT);
  if (compression != 0 || !PlayableSoundRate(sound->rate)) return Fail(sound);
  // Stays mono unless a CHAN chunk says otherwise.
  sound->channels = 1;
  char id[4] = {};
  uint32_t size = 0;
  bool have_chunk = false;
  // Each round first deals with the chunk whose header the round before read, then reads the next
  // header. The walk stops right after the BODY header, so the file stands at the first sample
  // byte; a file without BODY fails in ReadId.
  for (;;) {
    if (have_chunk && std::memcmp(id, "CHAN", 4) == 0) {
      const uint32_t chan = ReadBE32U(f);
      // 2 left, 4 right, 6 both.
      if (chan != 2 && chan != 4 && chan != 6) return Fail(sound);
      sound->channels = chan == 6 ? 2 : 1;
      // Four bytes are already read, and taking 4 off keeps the size odd or even, so the pad byte
      // is still counted correctly.
      if (size > 4) SkipChunk(f, size - 4);
      else if (size & 1) FileSeek64(f, 1, SEEK_CURRENT);
    } else if (have_chunk) {
      SkipChunk(f, size);
    }
    if (!ReadId(f, id)) return Fail(sound);
    size = ReadBE32U(f);
    sound->byteLength = size;
    have_chunk = true;
    if (std::memcmp(id, "BODY", 4) == 0) break;
  }
  // 8-bit data is described as unsigned because ReadIFFValues converts it. Every other kind is
  // handled as 16-bit.
  if (sound->kind == SOUNDKIND_8SVX) {
    sound->bits = 8;
    sound->flags = 0;
  } else {
    sound->bits = 16;
    sound->flags = kNative16Flags;
  }
  sound->frameBytes = sound->bits / 8 * sound->channels;
  const uint64_t value_bytes = sound->bits / 8;
  // Frames the BODY claims to hold: 1000 bytes of 8-bit stereo are 500.
  const uint64_t declared = sound->byteLength / sound->frameBytes;
  Finish(sound, sound->byteLength);
  if (sound->channels == 2) {
    // A stereo BODY holds all left values, then all right ones: the right
    // half starts at the declared middle, and only frames whose right value
    // the file holds can be played.
    sound->channelStride = declared * value_bytes;
    // Finish counted as if the channels were interleaved, so the frames are worked out anew. With
    // 500 declared and 800 values present, only 300 frames have a right value.
    const uint64_t present = BytesLeft(sound->file, sound->byteLength) / value_bytes;
    const uint64_t frames = present > declared ? present - declared : 0;
    sound->frames = static_cast<uint32_t>(std::min<uint64_t>(frames, declared));
    sound->totalFrames = sound->frames;
  }
  return 1;
}

// Delivers up to n frames from the current position and returns how many. *end becomes 1 when the
// sound runs out first, be it by its frame count or by a short read.
uint32_t ReadIFFSound(SoundObject* sound, uint8_t* buffer, uint32_t n, int* end) {
  if (end != nullptr) *end = 0;
  const uint32_t value_bytes = sound->bits / 8;
  const uint32_t left = sound->frames > sound->position ? sound->frames - sound->position : 0;
  uint32_t count = std::min(n, left);
  if (count < n && end != nullptr) *end = 1;
  const uint64_t needed = static_cast<uint64_t>(count) * value_bytes;
  // The scratch block holds one channel's values. It stays with the sound between calls and is
  // replaced only when a larger one is needed.
  if (sound->scratch == nullptr || sound->scratchBytes < needed) {
    OSFree(sound->scratch);
    sound->scratch = static_cast<uint8_t*>(OSAlloc(needed, 0));
    sound->scratchBytes = sound->scratch != nullptr ? static_cast<uint32_t>(needed) : 0;
    if (sound->scratch == nullptr && needed != 0) {
      sound->lastFrames = sound->lastBytes = 0;
      return 0;
    }
  }
  // Each channel lies in one piece, so a frame advances by one value, not by `frameBytes`. The
  // seek is needed on every call because reading the right half leaves the file elsewhere.
  const uint64_t left_at = sound->dataOffset + static_cast<uint64_t>(sound->position) * value_bytes;
  FileSeek64(sound->file, static_cast<int64_t>(left_at), SEEK_BEGINNING);
  uint32_t got = ReadIFFValues(sound, buffer, count, sound->channels, sound->scratch);
  if (sound->channels == 2) {
    const uint64_t right_at = left_at + sound->channelStride;
    FileSeek64(sound->file, static_cast<int64_t>(right_at), SEEK_BEGINNING);
    // The smaller count wins, so that every delivered frame has both its values.
    got = std::min(got, ReadIFFValues(sound, buffer + value_bytes, count, 2, sound->scratch));
  }
  if (got < count) {
    count = got;
    if (end != nullptr) *end = 1;
  }
  sound->lastFrames = count;
  sound->lastBytes = count * sound->frameBytes;
  sound->position += count;
  return count;
}

int OpenWaveSound(SoundObject* sound) {
  FileHandle* f = sound->file;
  FileSeek64(f, 12, SEEK_BEGINNING);
  char id[4] = {};
  uint32_t size = 0;
  bool have_chunk = false;
  bool have_format = false;
  uint32_t channels = 0;
  for (;;) {
    if (have_chunk && std::memcmp(id, "fmt ", 4) == 0) {
      // Accepts only the 16-byte format chunk with tag 1, which is uncompressed PCM.
      if (size != 16 || FileReadLE16(f) != 1) return Fail(sound);
      channels = static_cast<uint16_t>(FileReadLE16(f));
      sound->rate = ReadLE32U(f);
      // Skips the byte rate and block size; the frame size is computed from bits and channels
      // further down instead.
      FileSeek64(f, 6, SEEK_CURRENT);
      sound->bits = static_cast<uint16_t>(FileReadLE16(f));
      if (sound->bits != 8 && sound->bits != 16) return Fail(sound);
      if (channels != 1 && channels != 2) return Fail(sound);
      // A rate the mixer cannot play (0 among them) makes no sound.
      if (!PlayableSoundRate(sound->rate)) return Fail(sound);
      have_format = true;
    } else if (have_chunk) {
      SkipChunk(f, size);
    }
    if (!ReadId(f, id)) return Fail(sound);
    size = ReadLE32U(f);
    sound->byteLength = size;
    have_chunk = true;
    if (std::memcmp(id, "data", 4) == 0) {
      // Without a format chunk before it, the data could not be divided into frames.
      if (!have_format) return Fail(sound);
      break;
    }
  }
  sound->channels = channels;
  // 8-bit wave data is unsigned. 16-bit data counts as native because ReadWaveSound swaps it on
  // big-endian hosts.
  sound->flags = sound->bits == 16 ? kNative16Flags : 0;
  sound->frameBytes = sound->bits * channels / 8;
  Finish(sound, sound->byteLength);
  return 1;
}

uint32_t ReadWaveSound(SoundObject* sound, uint8_t* buffer, uint32_t n, int* end) {
  if (end != nullptr) *end = 0;
  const uint32_t left = sound->frames > sound->position ? sound->frames - sound->position : 0;
  uint32_t count = std::min(n, left);
  if (count < n && end != nullptr) *end = 1;
  // Seeking from the frame position each time puts the file back on a frame boundary, even after a
  // read that ended inside a frame.
  FileSeek64(sound->file,
             static_cast<int64_t>(sound->dataOffset + static_cast<uint64_t>(sound->frameBytes) * sound->position),
             SEEK_BEGINNING);
  const int64_t got = FileRead(sound->file, buffer, static_cast<int64_t>(count) * sound->frameBytes);
  // Only whole frames count: 10 bytes of 4-byte frames are 2.
  const uint32_t frames = got > 0 ? static_cast<uint32_t>(got / sound->frameBytes) : 0;
  if (frames < count) {
    count = frames;
    if (end != nullptr) *end = 1;
  }
  // Little-endian in the file.
  if (sound->bits == 16 && kHostBigEndian) Swap16(buffer, static_cast<size_t>(count) * sound->channels);
  sound->lastFrames = count;
  sound->lastBytes = count * sound->frameBytes;
  sound->position += count;
  return count;
}

// Writes the 44-byte header, the data and up to three zero bytes. The wave format wants unsigned
// 8-bit and little-endian 16-bit values, so other data is converted in a copy and the sample keeps
// its own bytes.
int32_t WriteWaveFile(const SampleBuffer* sample, uint32_t rate, const char* name) {
  const int32_t code = sample->formatCode;
  const uint32_t channels = (code == 1 || code == 3 || code == 5) ? 2 : 1;
  const uint32_t bits = code >= 4 ? 16 : 8;
  const uint32_t frame_bytes = SampleFormatBytes(code);
  const uint64_t data_size = static_cast<uint64_t>(sample->frames) * sample->frameBytes;
  // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
  const uint64_t padded = (data_size + 3) & ~uint64_t{3};
  if (padded + 36 > 0xFFFFFFFFu) return ERR_WRITE;
  // The file changes only once the whole sound is written; closed before
  // that, it stays as it was.
  FileHandle* f = FileOpenWhole(name, FILEMODE_ADAPTERS);
  if (f == nullptr) return FileOpenWholeFailure(name);
  FileWrite(f, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes. It includes
  // the padding, while the data chunk below states the unpadded size.
  FileWriteLE32(f, static_cast<uint32_t>(padded + 36));
  FileWrite(f, "WAVEfmt ", 8);
  FileWriteLE32(f, 16);
  FileWriteLE16(f, 1);
  FileWriteLE16(f, channels);
  FileWriteLE32(f, rate);
  FileWriteLE32(f, frame_bytes * rate);
  FileWriteLE16(f, frame_bytes);
  FileWriteLE16(f, bits);
  FileWrite(f, "data", 4);
  FileWriteLE32(f, static_cast<uint32_t>(data_size));
  // One look at the position stands in for checking each header write: 12 bytes of RIFF header, 24
  // of format chunk and 8 of data header make 44.
  if (FileSeek64(f, 0, SEEK_CURRENT) != 44) {
    FileClose(f);
    return ERR_WRITE;
  }
  const uint8_t* data = sample->data;
  uint8_t* copy = nullptr;
  const bool signed8 = bits == 8 && (code == 2 || code == 3);
  const bool swap16 = bits == 16 && (sample->flags & SAMPLEFLAG_BIGENDIAN);
  if (signed8 || swap16) {
    copy = static_cast<uint8_t*>(OSAlloc(data_size, 0));
    if (copy == nullptr && data_size != 0) {
      FileClose(f);
      return ERR_MEM;
    }
    if (data_size != 0) std::memcpy(copy, data, data_size);
    if (signed8) {
      // The addition wraps in a byte, so 0x80, which is -128, becomes 0, and 0 becomes 128.
      for (uint64_t i = 0; i < data_size; ++i) copy[i] = static_cast<uint8_t>(copy[i] + 128);
    } else {
      Swap16(copy, data_size / 2);
    }
    data = copy;
  }
  const int64_t written = FileWrite(f, data, static_cast<int64_t>(data_size));
  OSFree(copy);
  if (written != static_cast<int64_t>(data_size)) {
    FileClose(f);
    return ERR_WRITE;
  }
  static const uint8_t kZeros[4] = {};
  const int64_t pad = static_cast<int64_t>(padded - data_size);
  if (pad != 0 && FileWrite(f, kZeros, pad) != pad) {
    FileClose(f);
    return ERR_WRITE;
  }
  return FileCommit(f);
}

}  // namespace ov
