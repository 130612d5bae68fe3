/*
 * Reads CDXL files packet by packet and turns the packets into ARGB pictures and 16-bit sound.
 * CDXLOpen takes the layout from the first chunk's header, and later reads and seeks rely on every
 * chunk having that size. ReadCDXLPacket walks the file in order: a chunk with sound gives two
 * packets, the picture first, and pendingAudio remembers in between that the file stands at the
 * sound. A packet owns its data, so decoding it needs only the fixed geometry in the state, not
 * the file position. Nothing here locks, so callers must serialise calls that read or seek one
 * state.
 */
#include "media/video/cdxl_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "graphics/codecs/bitplanes.h"
#include "os/os_memory.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// Big-endian whatever the host's byte order: 00 00 32 00 gives 12800.
uint32_t BE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The 32-byte header into the packet's header fields; false on a short read.
bool ReadCDXLHeader(FileHandle* file, CDXLPacket* packet) {
  uint8_t h[kCDXLHeaderBytes];
  if (FileRead(file, h, sizeof h) != static_cast<int64_t>(sizeof h)) return false;
  packet->type = h[0];
  packet->info = h[1];
  packet->chunkSize = BE32(h + 2);
  packet->previousSize = BE32(h + 6);
  packet->frameNumber = BE32(h + 10);
  packet->width = BE16(h + 14);
  packet->height = BE16(h + 16);
  packet->reserved = h[18];
  packet->planes = h[19];
  packet->paletteSize = BE16(h + 20);
  packet->soundSize = BE16(h + 22);
  return true;
}

// Bytes in one row of one plane, rounded up to whole 16-bit words: 320 pixels give 40 bytes, and
// 330 give 43, which the mask brings down to the even 42.
int32_t RowBytes(int32_t width) { return ((width + 15) >> 3) & 0x3FFE; }

// Record and data share one block, so one OSFree releases both. The braces zero the record:
// palette entries a chunk does not supply stay 0.
CDXLPacket* AllocPacket(size_t data_bytes) {
  void* memory = OSAlloc(sizeof(CDXLPacket) + data_bytes, 0);
  if (memory == nullptr) return nullptr;
  auto* packet = new (memory) CDXLPacket{};
  return packet;
}

}  // namespace

// The constant doubles with each size class, so 12800 and 25600 bytes both give 12 frames per
// second.
double CDXLFrameRate(uint32_t chunk_size) {
  if (chunk_size <= 13000) return 153600.0 / chunk_size;
  if (chunk_size <= 40000) return 307200.0 / chunk_size;
  return 614400.0 / chunk_size;
}

CDXLState* CDXLOpen(const char* file_name, VideoOpenInfo* info) {
  auto* state = static_cast<CDXLState*>(OSAlloc(sizeof(CDXLState), 1));
  if (state == nullptr) return nullptr;
  // Every failure after the allocation leaves through here, so neither the state nor an open file
  // leaks.
  auto fail = [state]() -> CDXLState* {
    if (state->file != nullptr) FileClose(state->file);
    OSFree(state);
    return nullptr;
  };
  state->file = FileOpen(file_name, FILEMODE_READ | FILEMODE_ADAPTERS, info->adapter);
  if (state->file == nullptr) return fail();
  CDXLPacket first{};
  if (!ReadCDXLHeader(state->file, &first) || first.type != 1) return fail();
  const int64_t size = FileSize64(state->file);
  if (size < 0) return fail();
  const uint32_t chunk = first.chunkSize;
  // A chunk must hold its header, palette, picture and sound: anything else
  // would read past it, divide by zero for the frame rate or never advance.
  if (first.planes < 1 || first.planes > 8 || first.width == 0 || first.height == 0) return fail();
  if (first.paletteSize > kCDXLMaxPaletteBytes) return fail();
  const int32_t row_bytes = RowBytes(first.width);
  const uint64_t video_size = static_cast<uint64_t>(first.planes) * first.height * row_bytes;
  const uint64_t needed = kCDXLHeaderBytes + static_cast<uint64_t>(first.paletteSize) + video_size + first.soundSize;
  // The sum is made in 64 bits and chunk is capped at the int32_t maximum, so the narrowing casts
  // of the sizes below lose nothing.
  if (chunk == 0 || needed > chunk || chunk > 0x7FFFFFFF) return fail();
  // A single chunk is not enough: the size field of the second, two bytes into its header, must
  // repeat the first's, which tells a real run of chunks from a file that merely starts like one.
  if (size <= static_cast<int64_t>(chunk)) return fail();
  uint8_t second[4];
  if (FileSeek64(state->file, static_cast<int64_t>(chunk) + 2, SEEK_BEGINNING) < 0 ||
      FileRead(state->file, second, 4) != 4 || BE32(second) != chunk) {
    return fail();
  }
  if (FileSeek64(state->file, 0, SEEK_BEGINNING) < 0) return fail();
  state->width = first.width;
  state->height = first.height;
  state->rowBytes = row_bytes;
  state->planes = first.planes;
  state->chunkSize = static_cast<int32_t>(chunk);
  state->soundSize = first.soundSize;
  state->videoSize = static_cast<int32_t>(video_size);
  // Padding after the sound. ReadCDXLPacket steps over it to reach the next header.
  state->skipBytes = static_cast<int32_t>(chunk - needed);
  state->frameCount = static_cast<int32_t>(static_cast<uint32_t>(size) / chunk);
  state->ham = (first.info & 15) == 1;
  state->fps = CDXLFrameRate(chunk);
  info->width = state->width;
  info->height = state->height;
  info->duration_ms = static_cast<int32_t>(state->frameCount / state->fps * 1000.0);
  // One chunk's sound lasts one frame, so 1000 sound bytes at 12 frames per second make 12000
  // samples per second.
  info->audio_rate = static_cast<int32_t>(state->fps * state->soundSize);
  info->audio_channels = state->soundSize > 0 ? 1 : 0;
  info->seek_by_bytes = 0;
  info->byte_rate = 0;
  info->argb_output = 1;
  info->flags = FileCannotSeek(state->file) ? 0 : 1;
  info->frame_duration = 0.0;
  return state;
}

void CDXLClose(CDXLState* state) {
  if (state == nullptr) return;
  if (state->file != nullptr) FileClose(state->file);
  OSFree(state);
}

int32_t CDXLGetFrames(const CDXLState* state) { return state->frameCount; }
const char* CDXLGetFormat(const CDXLState*) { return "CDXL"; }

// Gives the next packet of the file. The picture and the sound of one chunk carry the same time,
// because currentFrame only goes up once the whole chunk is consumed. On failure the new packet is
// freed and `out` stays untouched.
int32_t ReadCDXLPacket(CDXLState* s, VideoPacket* out) {
  const size_t pixels = static_cast<size_t>(s->width) * s->height;
  // A picture packet holds the bit-planes followed by one index byte per pixel; a sound packet
  // holds just the sound bytes.
  const size_t data_bytes = s->pendingAudio ? static_cast<size_t>(s->soundSize) : pixels + s->videoSize;
  CDXLPacket* p = AllocPacket(data_bytes);
  if (p == nullptr) return -2;
  const double time = s->currentFrame / s->fps;
  auto fail = [p]() {
    OSFree(p);
    return -1;
  };
  int32_t stream = 0;
  if (s->pendingAudio) {
    p->sound = p->Data();
    p->soundSize = static_cast<uint16_t>(s->soundSize);
    if (FileRead(s->file, p->sound, s->soundSize) != s->soundSize) return fail();
    s->pendingAudio = 0;
    stream = 1;
  } else {
    if (FileEOF(s->file)) return fail();
    p->planeData = p->Data();
    p->chunky = p->Data() + s->videoSize;
    std::memset(p->chunky, 0, pixels);
    if (!ReadCDXLHeader(s->file, p)) return fail();
    // Each chunk reads its own palette; one that would not fit the chunk
    // layout of the first is a damaged chunk.
    if (p->paletteSize > kCDXLMaxPaletteBytes ||
        kCDXLHeaderBytes + p->paletteSize + s->videoSize + s->soundSize > s->chunkSize) {
      return fail();
    }
    uint8_t words[kCDXLMaxPaletteBytes];
    if (FileRead(s->file, words, p->paletteSize) != p->paletteSize) return fail();
    for (int32_t i = 0; i < p->paletteSize / 2; ++i) {
      const uint32_t w = BE16(words + 2 * i);
      // Each 4-bit part is doubled into 8 bits by multiplying with 0x11 in its place: 0xF80
      // becomes 0xFF8800.
      p->palette[i] = (w >> 8 & 15) * 0x110000 + ((w >> 4) & 15) * 0x1100 + (w & 15) * 0x11;
    }
    if (FileRead(s->file, p->planeData, s->videoSize) != s->videoSize) return fail();
    // The first chunk's geometry replaces what this header says, since the buffers were sized from
    // it before the header was read.
    p->width = static_cast<uint16_t>(s->width);
    p->height = static_cast<uint16_t>(s->height);
    p->planes = static_cast<uint8_t>(s->planes);
    // The file now stands at the sound. Returning here without skipping the padding or counting
    // the frame leaves both to the call that reads the sound.
    if (p->soundSize != 0 && s->soundSize != 0) {
      s->pendingAudio = 1;
      p->time = time;
      out->packet = p;
      out->stream = 0;
      out->size = static_cast<int32_t>(data_bytes + 1080);
      out->pts = time;
      return 0;
    }
    // The sound of a chunk without sound is skipped with the rest.
    if (s->soundSize != 0 && FileSeek64(s->file, s->soundSize, SEEK_CURRENT) < 0) return fail();
  }
  if (s->skipBytes != 0 && FileSeek64(s->file, s->skipBytes, SEEK_CURRENT) < 0) return fail();
  s->currentFrame += 1;
  p->time = time;
  out->packet = p;
  out->stream = stream;
  out->size = static_cast<int32_t>(data_bytes + 1080);
  out->pts = time;
  return 0;
}

// No state is needed, as the packet is a single block of its own.
void CDXLFreePacket(void* packet) { OSFree(packet); }

// Gathers the planes into one index byte per pixel, then maps these to colours through the
// packet's own palette. `frame->planes[0]` must have room for width x height 32-bit pixels; the
// rows are written without a gap, hence the pitch of four bytes per pixel.
int32_t CDXLDecodeVideo(CDXLState* s, void* packet, VideoFrameInfo* frame) {
  auto* p = static_cast<CDXLPacket*>(packet);
  frame->pitches[0] = s->width * 4;
  auto* out = reinterpret_cast<uint32_t*>(frame->planes[0]);
  PlanarToChunky(p->planeData, s->width, s->height, s->planes, s->rowBytes, p->chunky, s->width);
  if (s->ham) {
    if (s->planes > 6) {
      DecodeHAM8(p->chunky, out, p->palette, s->width, s->height);
    } else {
      DecodeHAM6(p->chunky, out, p->palette, s->width, s->height);
    }
  } else {
    ChunkyToARGB(p->chunky, out, p->palette, s->width, s->height);
  }
  frame->repeat = 0;
  frame->byte_position = 0;
  frame->first_stamp = p->time;
  frame->second_stamp = -1.0;
  return 0;
}

int32_t CDXLDecodeAudio(CDXLState*, void* packet, AudioFrameInfo* audio) {
  auto* p = static_cast<CDXLPacket*>(packet);
  // Each sound byte becomes two output bytes, so the buffer holds half its capacity in samples. A
  // byte of 0x80 becomes -32768 and 0x7F becomes 32512.
  const int32_t n = std::min<int32_t>(p->soundSize, audio->capacity / 2);
  auto* out = reinterpret_cast<int16_t*>(audio->buffer);
  // Native 16-bit samples: the byte is the high byte.
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(static_cast<int8_t>(p->sound[i]) * 256);
  audio->written = 2 * n;
  audio->done = 1;
  return 0;
}

// Goes to the start of the chunk shown at `ms`: 2500 ms at 12 frames per second is frame 30.
int32_t CDXLSeek(CDXLState* s, uint64_t ms) {
  double wanted = std::trunc(static_cast<double>(ms) / 1000.0 * s->fps);
  const uint32_t last = static_cast<uint32_t>(std::max(s->frameCount - 1, 0));
  // Compared as a double before the cast, so a time far past the end gives the last frame instead
  // of an out-of-range conversion.
  const uint32_t frame = wanted >= last ? last : static_cast<uint32_t>(wanted);
  s->currentFrame = static_cast<int32_t>(frame);
  FileSeek64(s->file, static_cast<int64_t>(s->chunkSize) * frame, SEEK_BEGINNING);
  // The file stands at a header again, so a sound still due from the chunk left behind must not be
  // read from here.
  s->pendingAudio = 0;
  return 0;
}

}  // namespace ov
