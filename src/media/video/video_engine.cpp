/*
 * Opens videos and gives the player one set of calls for whatever decoder took the file.
 * OpenVideoFile offers the file to the plugins, then to the inbuilt CDXL decoder, then to the
 * platform, and fills a VideoObject from what the decoder reports. The Decoder calls pick the
 * plugin export or the CDXL function by the decoder's kind and hold its lock meanwhile, so threads
 * can share one decoder. Packets wait in PacketQueues, which have their own locks and signals. The
 * clock functions supply the time that positions and byte seeks are worked out from, and the last
 * part allocates pixel buffers.
 */
#include "media/video/video_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/bitmap.h"
#include "graphics/soft_pixel_bitmap.h"
#include "media/video/cdxl_decoder.h"
#include "media/video/video_frames.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "platform/x11/native_hooks.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// Offsets of the VIDEO exports in the plugin record.
enum : uint32_t {
  kOpenVideo = 0x15c,
  kCloseVideo = 0x160,
  kNextPacket = 0x164,
  kFreePacket = 0x168,
  kDecodeVideoFrame = 0x16c,
  kDecodeAudioFrame = 0x170,
  kSeekVideo = 0x174,
  kFlushAudio = 0x178,
  kFlushVideo = 0x17c,
  kGetVideoFrames = 0x180,
  kGetVideoFormat = 0x184,
};

using OpenVideoFn = void* (*)(const char*, VideoOpenInfo*);
using CloseVideoFn = void (*)(void*);
using NextPacketFn = int (*)(void*, VideoPacket*);
using FreePacketFn = void (*)(void*);
using DecodeVideoFn = int (*)(void*, void*, VideoFrameInfo*);
using DecodeAudioFn = int (*)(void*, void*, AudioFrameInfo*);
using SeekVideoFn = int (*)(void*, uint64_t, int);
using FlushFn = void (*)(void*);
using GetFramesFn = int32_t (*)(void*);
using GetFormatFn = const char* (*)(void*);

// A plugin export, or null (plugins of the foreign call mode answer nothing
// on this host).
template <typename Fn>
Fn VideoExport(const PluginInfo* info, uint32_t offset) {
  if (info == nullptr || info->call_mode == PLUGIN_CALLMODE_FOREIGN) return nullptr;
  return reinterpret_cast<Fn>(PluginExport(info, offset));
}

CDXLState* Cdxl(VideoDecoderRef* d) { return static_cast<CDXLState*>(d->codec); }

// Written before each open so that a decoder which leaves stream_length alone can be told from one
// that sets it. It is one less than ~0, which stands for an unknown length later on.
constexpr uint64_t kStreamLengthPreset = 0xFFFFFFFFFFFFFFFEull;

void PresetOpenInfo(VideoOpenInfo* info, const char* adapter) {
  *info = VideoOpenInfo{};
  info->stream_length = kStreamLengthPreset;
  info->adapter = adapter != nullptr ? adapter : "";
}

// Leaves `kind` as it is and takes no lock: the caller must make sure that no thread still decodes
// and that it is not called twice for one codec.
void CloseDecoder(VideoDecoderRef* d) {
  if (d->kind == VIDEODECODER_PLUGIN) {
    if (auto close = VideoExport<CloseVideoFn>(d->plugin, kCloseVideo)) close(d->codec);
  } else if (d->kind == VIDEODECODER_INBUILT) {
    CDXLClose(Cdxl(d));
  }
}

// Also takes an object that OpenVideoFile gave up halfway, where the decoder may be missing or
// have kind 0. The decoder is closed before its record is deleted, as closing needs the plugin and
// codec stored there.
void FreeVideoObject(VideoObject* v) {
  if (v == nullptr) return;
  if (v->decoder != nullptr) {
    CloseDecoder(v->decoder);
    delete v->decoder;
  }
  OSFree(v->yuvTemp);
  OSFree(v->scaleXAdvance);
  OSFree(v->scaleXFraction);
  OSFree(v->scaleYAdvance);
  OSFree(v->scaleYFraction);
  OSFree(v->grabBuffer);
  OSFree(v->argbTarget);
  OSFree(v->pauseSnapshot);
  OSFree(v->resizeSnapshot);
  OSFree(v->audioBuf);
  FreeSpareVideoFrames(v);
  delete v;
}

// The platform's own player, asked when the player's decoders refused the
// file: it reads files only, so one that cannot even be opened is
// unreadable. The platform here plays no video (its open names the file as
// not recognised), so no temporary copy of a linked or adapter-served file
// is made for it.
int32_t OpenWithPlatform(const char* file_name, const char* loaders, const char* adapter) {
  SetErrorString(file_name);
  if (!IsLoaderAllowed(loaders, "native", 1)) return ERR_LOADVIDEO;
  if (!IsChunkName(file_name)) {
    FileHandle* f = FileOpen(file_name, FILEMODE_READ | FILEMODE_ADAPTERS, adapter);
    if (f == nullptr) {
      // Named again, so the error shows this file whatever the failed open left as the error
      // string.
      SetErrorString(file_name);
      return ERR_READFILE;
    }
    FileClose(f);
  }
  return NativeOpenVideo(file_name, nullptr);
}

}  // namespace

// --- opening ---------------------------------------------------------------------

int32_t OpenVideoFile(const char* file_name, const char* loaders, const char* adapter, VideoOpenResult* out) {
  auto* handle = new (std::nothrow) VideoHandle{};
  if (handle == nullptr) return ERR_MEM;
  auto* v = new (std::nothrow) VideoObject{};
  if (v == nullptr) {
    delete handle;
    return ERR_MEM;
  }
  v->decoder = new (std::nothrow) VideoDecoderRef{};
  if (v->decoder == nullptr) {
    FreeVideoObject(v);
    delete handle;
    return ERR_LOADVIDEO;
  }
  ApplyDefaultLoaders(loaders, PLUGINCAPS_VIDEO);
  VideoOpenInfo info{};
  // The first plugin that returns a codec wins, so the list order decides between plugins that
  // read the same format.
  for (AdapterNode* node = GetDefaultLoaderList(PLUGINCAPS_VIDEO); node != nullptr; node = node->next) {
    PluginInfo* plugin = node->info;
    if (!MayOfferToPlugin(loaders, plugin)) continue;
    auto open = VideoExport<OpenVideoFn>(plugin, kOpenVideo);
    if (open == nullptr) continue;
    // Preset anew for each candidate, because one that refused the file may already have written
    // into the record.
    PresetOpenInfo(&info, adapter);
    if (void* codec = open(file_name, &info)) {
      v->decoder->plugin = plugin;
      v->decoder->codec = codec;
      v->decoder->kind = VIDEODECODER_PLUGIN;
      handle->driver = plugin;
      break;
    }
  }
  if (v->decoder->kind == 0 && IsLoaderAllowed(loaders, "inbuilt", 1)) {
    PresetOpenInfo(&info, adapter);
    if (CDXLState* state = CDXLOpen(file_name, &info)) {
      v->decoder->codec = state;
      v->decoder->kind = VIDEODECODER_INBUILT;
    }
  }
  // A decoder that reports a picture without a size cannot be shown.
  if (v->decoder->kind != 0 && (info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384)) {
    CloseDecoder(v->decoder);
    // FreeVideoObject closes any decoder with a kind, so without this reset the codec would be
    // closed a second time below.
    v->decoder->kind = 0;
  }
  if (v->decoder->kind == 0) {
    FreeVideoObject(v);
    delete handle;
    return OpenWithPlatform(file_name, loaders, adapter);
  }
  v->sourceWidth = info.width;
  v->sourceHeight = info.height;
  v->outputWidth = info.width;
  v->outputHeight = info.height;
  v->durationMs = info.duration_ms;
  // Reduced to 0, 1 or 2, the counts the sound code works with: 2 stays, and any other positive
  // count becomes 1.
  v->audioChannels = info.audio_channels == 2 ? 2 : (info.audio_channels > 0 ? 1 : 0);
  v->audioRate = info.audio_rate;
  // Sound without a rate cannot be timed.
  if (v->audioRate <= 0) v->audioChannels = 0;
  v->seekByBytes = info.seek_by_bytes;
  v->byteRate = info.byte_rate;
  v->argbOutput = info.argb_output;
  v->seekable = (info.flags & 1) ? 1 : 0;
  v->frameDuration.store(info.frame_duration);
  v->streamSize = info.stream_length;
  // The decoder gave no length. It becomes ~0 for unknown, unless seeking goes by bytes, where the
  // file's own size is taken if it can be had.
  if (v->streamSize == kStreamLengthPreset) {
    v->streamSize = ~uint64_t{0};
    if (v->seekByBytes) {
      if (FileHandle* f = FileOpen(file_name, FILEMODE_READ | FILEMODE_ADAPTERS, adapter)) {
        const int64_t size = FileSize64(f);
        if (size >= 0) v->streamSize = static_cast<uint64_t>(size);
        FileClose(f);
      }
    }
  }
  v->noAudio = v->audioChannels == 0;
  v->shownBytePos.store(-1);
  v->volume = 64;
  v->sound.channelIndex = -1;
  // A decoder with ARGB output writes into this buffer at the source size, so it must exist before
  // the first decode.
  if (v->argbOutput) {
    v->argbTarget = AllocSourceBuffer(v);
    if (v->argbTarget == nullptr) {
      FreeVideoObject(v);
      delete handle;
      return ERR_MEM;
    }
  }
  handle->object = v;
  v->handle = handle;
  out->handle = handle;
  out->width = v->sourceWidth;
  out->height = v->sourceHeight;
  out->durationMs = v->durationMs;
  out->seekable = v->seekable;
  out->driver = handle->driver;
  return 0;
}

// The object goes with its handle, so no thread may still use either. Null is accepted, which
// CanOpenVideo relies on if the platform's player took the file and no handle was made.
void CloseVideoHandle(VideoHandle* handle) {
  if (handle == nullptr) return;
  FreeVideoObject(handle->object);
  delete handle;
}

// Opens the file in full and closes it again, so the answer is that of a real open, at the same
// cost.
bool CanOpenVideo(const char* file_name, const char* loaders, const char* adapter) {
  VideoOpenResult r{};
  if (OpenVideoFile(file_name, loaders, adapter, &r) != 0) return false;
  CloseVideoHandle(r.handle);
  return true;
}

void SetVideoLayer(VideoHandle* handle, void* layer) {
  VideoObject* v = handle->object;
  v->layer = layer;
  v->layerWord = layer != nullptr ? 1 : 0;
}

namespace {

// Where the video is by its controls and clocks; the clock runs on in the
// silence after the stream.
int32_t PlacePosition(VideoObject* v) {
  if (v->display.load() == nullptr) return v->storedPositionMs;
  if (v->paused.load() && v->pausedSeek) return v->pausedSeekTarget;
  // An ended video is where it ended, or where a seek since put it.
  if (v->ended.load()) return v->endPositionMs.load();
  // Until its first picture there, a video is where it started or was
  // sought to.
  const int32_t pending = v->pendingPositionMs.load();
  if (pending >= 0) return pending;
  // The sound heard at the start may come from before the first the device
  // took: no position lies before the start of the stream.
  // Whole milliseconds; a time that is one in decimal but not in binary
  // (a seek's 1.234 s) is not taken for the one before.
  const double ms = std::floor(std::max(0.0, GetMasterClock(v)) * 1000.0 + 1e-6);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(ms)));
}

}  // namespace

// No picture lies past the length: a clock or a pause past the end is at
// the end.
int32_t GetVideoPosition(VideoHandle* handle) {
  const VideoObject* v = handle->object;
  const int32_t position = PlacePosition(handle->object);
  // A length of 0 or less sets no limit.
  return v->durationMs > 0 ? std::min(position, v->durationMs) : position;
}

// Gives 0 when a plugin has no export for it.
int32_t GetVideoFrameCount(VideoHandle* handle) {
  VideoDecoderRef* d = handle->object->decoder;
  std::lock_guard hold(d->lock);
  if (d->kind == VIDEODECODER_INBUILT) return CDXLGetFrames(Cdxl(d));
  if (d->kind == VIDEODECODER_PLUGIN) {
    if (auto frames = VideoExport<GetFramesFn>(d->plugin, kGetVideoFrames)) return frames(d->codec);
  }
  return 0;
}

// The decoder's own string is passed on without a copy, and the lock no longer covers it once this
// returns.
const char* GetVideoFormatName(VideoHandle* handle) {
  VideoDecoderRef* d = handle->object->decoder;
  std::lock_guard hold(d->lock);
  if (d->kind == VIDEODECODER_INBUILT) return CDXLGetFormat(Cdxl(d));
  if (d->kind == VIDEODECODER_PLUGIN) {
    if (auto format = VideoExport<GetFormatFn>(d->plugin, kGetVideoFormat)) return format(d->codec);
  }
  return nullptr;
}

// Kept in the object even for a silent video; only one with sound passes it on to the channel.
void SetVideoEngineVolume(VideoHandle* handle, int32_t volume) {
  VideoObject* v = handle->object;
  v->volume = volume;
  if (!v->noAudio) SetVideoAudioVolume(&v->sound, volume);
}

// --- decoder calls ----------------------------------------------------------------

int32_t DecoderNextPacket(VideoDecoderRef* d, void** packet, int32_t* stream, int32_t* size, double* pts) {
  VideoPacket p{};
  p.pts = -1.0;
  int32_t result = 0;
  {
    std::lock_guard hold(d->lock);
    if (d->kind == VIDEODECODER_INBUILT) {
      result = ReadCDXLPacket(Cdxl(d), &p);
    } else if (d->kind == VIDEODECODER_PLUGIN) {
      auto next = VideoExport<NextPacketFn>(d->plugin, kNextPacket);
      result = next != nullptr ? next(d->codec, &p) : -1;
    } else {
      return 0;
    }
  }
  // Success without a packet becomes an error of its own, so a result of 0 from a decoder means
  // there is a packet to queue and free.
  if (result == 0 && p.packet == nullptr) result = -3;
  if (packet != nullptr) *packet = p.packet;
  if (stream != nullptr) *stream = p.stream;
  // A negative size would make the queue's byte count fall as packets are added.
  if (size != nullptr) *size = p.size < 0 ? 0 : p.size;
  if (pts != nullptr) *pts = p.pts;
  return result;
}

int32_t DecoderDecodeVideo(VideoDecoderRef* d, void* packet, uint8_t** planes, int32_t* pitches, double* first,
                           double* second, int32_t* byte_pos, int32_t* repeat) {
  // Both stamps start at -1, which the caller sees when the decoder sets none.
  VideoFrameInfo f{planes, pitches, 0, 0, -1.0, -1.0};
  int32_t result = 0;
  {
    std::lock_guard hold(d->lock);
    if (d->kind == VIDEODECODER_INBUILT) {
      result = CDXLDecodeVideo(Cdxl(d), packet, &f);
    } else if (d->kind == VIDEODECODER_PLUGIN) {
      auto decode = VideoExport<DecodeVideoFn>(d->plugin, kDecodeVideoFrame);
      result = decode != nullptr ? decode(d->codec, packet, &f) : -1;
    } else {
      return 0;
    }
  }
  if (first != nullptr) *first = f.first_stamp;
  if (second != nullptr) *second = f.second_stamp;
  if (byte_pos != nullptr) *byte_pos = f.byte_position;
  if (repeat != nullptr) *repeat = f.repeat;
  return result;
}

int32_t DecoderDecodeAudio(VideoDecoderRef* d, void* packet, uint8_t* buffer, int32_t capacity, int32_t* bytes,
                           int32_t* done) {
  // `done` goes both ways: the caller's value is handed to the decoder, and the decoder's answer
  // comes back in it.
  AudioFrameInfo a{buffer, capacity, 0, *done};
  int32_t result = 0;
  {
    std::lock_guard hold(d->lock);
    if (d->kind == VIDEODECODER_INBUILT) {
      result = CDXLDecodeAudio(Cdxl(d), packet, &a);
    } else if (d->kind == VIDEODECODER_PLUGIN) {
      auto decode = VideoExport<DecodeAudioFn>(d->plugin, kDecodeAudioFrame);
      if (decode != nullptr) {
        result = decode(d->codec, packet, &a);
      } else {
        // Without a decode function the packet counts as used up with no sound in it; otherwise a
        // caller that waits for `done` would offer it again.
        a.done = 1;
      }
    } else {
      return 0;
    }
  }
  // Never more than the buffer holds, and whole samples only.
  if (a.written < 0 || a.written > capacity) a.written = 0;
  *bytes = a.written & ~1;
  *done = a.done;
  return result;
}

void DecoderFreePacket(VideoDecoderRef* d, void* packet) {
  if (packet == nullptr) return;
  std::lock_guard hold(d->lock);
  if (d->kind == VIDEODECODER_INBUILT) {
    CDXLFreePacket(packet);
  } else if (d->kind == VIDEODECODER_PLUGIN) {
    if (auto free_packet = VideoExport<FreePacketFn>(d->plugin, kFreePacket)) free_packet(packet);
  }
}

// The unit of `position` follows `by_bytes` for plugins. The CDXL decoder takes milliseconds only,
// which fits because CDXLOpen sets seek_by_bytes to 0.
int32_t DecoderSeek(VideoDecoderRef* d, uint64_t position, int32_t by_bytes) {
  std::lock_guard hold(d->lock);
  if (d->kind == VIDEODECODER_INBUILT) return CDXLSeek(Cdxl(d), position);
  if (d->kind == VIDEODECODER_PLUGIN) {
    auto seek = VideoExport<SeekVideoFn>(d->plugin, kSeekVideo);
    return seek != nullptr ? seek(d->codec, position, by_bytes) : -1;
  }
  return 0;
}

// Only plugins are asked: a CDXL picture is decoded from its own packet alone, so there is nothing
// to drop.
void DecoderFlushVideo(VideoDecoderRef* d) {
  std::lock_guard hold(d->lock);
  if (d->kind == VIDEODECODER_PLUGIN) {
    if (auto flush = VideoExport<FlushFn>(d->plugin, kFlushVideo)) flush(d->codec);
  }
}

void DecoderFlushAudio(VideoDecoderRef* d) {
  std::lock_guard hold(d->lock);
  if (d->kind == VIDEODECODER_PLUGIN) {
    if (auto flush = VideoExport<FlushFn>(d->plugin, kFlushAudio)) flush(d->codec);
  }
}

// Position 0 is the start in milliseconds and in bytes alike. The flushes come after the seek, so
// that nothing decoded from the old place goes into what follows.
void RewindDecoder(VideoObject* v) {
  DecoderSeek(v->decoder, 0, v->seekByBytes);
  DecoderFlushVideo(v->decoder);
  DecoderFlushAudio(v->decoder);
}

// --- packet queues ------------------------------------------------------------------

void InitPacketQueue(PacketQueue* q) {
  std::lock_guard hold(q->lock);
  q->entries.clear();
  q->bytes = 0;
  q->signalled = false;
  q->endOfStream = false;
  q->dry = false;
}

// On -1 the packet still belongs to the caller. The entry is added before the counters change, so
// a failed allocation leaves the queue as it was.
int32_t PacketQueuePut(PacketQueue* q, void* packet, int32_t size, double pts) {
  try {
    std::lock_guard hold(q->lock);
    q->entries.push_back(PacketQueueEntry{packet, size, pts});
    q->bytes += size;
    q->signalled = true;
    q->dry = false;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Sent after the lock is released, so the woken thread does not run straight into it.
  q->signal.notify_one();
  return 0;
}

// Returns 1 with a packet that the caller now owns, 0 if there is none and `block` is false, -1
// once stopped, and -2 at the end of the stream or when dry, if `stop_at_end` asks for that.
// Queued packets come out first, even when stop is already set.
int32_t PacketQueueGet(const std::atomic<bool>& stop, PacketQueue* q, void** packet, double* pts, bool block,
                       bool stop_at_end) {
  std::unique_lock hold(q->lock);
  for (;;) {
    if (!q->entries.empty()) {
      const PacketQueueEntry e = q->entries.front();
      q->entries.pop_front();
      q->bytes -= e.size;
      *packet = e.packet;
      if (pts != nullptr) *pts = e.pts;
      return 1;
    }
    if (!block) return 0;
    // Raising `stop` wakes nobody by itself: whoever sets it must also call SignalPacketQueue. The
    // flag may be left from an earlier put, in which case the loop simply looks once more.
    q->signal.wait(hold, [&] { return q->signalled || stop.load(); });
    q->signalled = false;
    if (stop_at_end && q->entries.empty() && (q->endOfStream || q->dry)) return -2;
    if (stop.load()) return -1;
  }
}

void FlushPacketQueue(VideoObject* v, PacketQueue* q) {
  std::deque<PacketQueueEntry> dropped;
  {
    // The entries are swapped out under the queue's lock and freed after it, so this never holds
    // the queue's lock and the decoder's together, and a slow free does not block the other
    // threads. The decoder must still be open, as it frees the packets.
    std::lock_guard hold(q->lock);
    dropped.swap(q->entries);
    q->bytes = 0;
    q->endOfStream = false;
    q->dry = false;
  }
  for (const PacketQueueEntry& e : dropped) DecoderFreePacket(v->decoder, e.packet);
}

int32_t PacketQueueBytes(PacketQueue* q) {
  std::lock_guard hold(q->lock);
  return q->bytes;
}

// `end` can only raise endOfStream, which stays until a flush or InitPacketQueue, while `dry` is
// overwritten by each call.
void SignalPacketQueue(PacketQueue* q, bool end, bool dry) {
  {
    std::lock_guard hold(q->lock);
    if (end) q->endOfStream = true;
    q->dry = dry;
    q->signalled = true;
  }
  q->signal.notify_all();
}

// --- clocks -----------------------------------------------------------------------------

double GetTimeSeconds() { return MonotonicSeconds(); }

double HeardAudioClock(VideoObject* v, bool* running) { return HeardVideoSound(&v->sound, running); }

// Stream time in seconds. A paused video stands at its last picture's time, and one with sound
// follows what is heard. A silent one adds the monotonic time to a stored difference: a drift of
// -95 at 100 s on the clock gives 5 s.
double GetMasterClock(VideoObject* v) {
  if (v->paused.load()) return v->currentPts.load();
  if (PlaysAudio(v)) return HeardAudioClock(v);
  return v->currentPtsDrift.load() + GetTimeSeconds();
}

// For byte seeks the target is reckoned from a known pair of time and byte position. At 5 s and
// byte 600000, with a byteRate of 100000, a seek to 7000 ms gives 2 x 100000 + 600000 = 800000.
uint32_t ToDecoderSeekPosition(VideoObject* v, int32_t ms) {
  if (!v->seekByBytes) return static_cast<uint32_t>(ms);
  double c = 0;
  double p = 0;
  if (!v->decoderEof.load() || v->streamSize == ~uint64_t{0}) {
    c = GetMasterClock(v);
    p = v->shownBytePos.load();
  } else {
    // Once the decoder has reached the end and the size is known, the reckoning goes back from
    // there: length and stream size are the pair.
    c = v->durationMs / 1000.0;
    p = static_cast<double>(v->streamSize);
  }
  const double position = v->byteRate * ((ms - std::trunc(c * 1000.0)) / 1000.0) + p;
  // Both limits come before the cast, since converting a double outside the range of uint32_t is
  // undefined.
  if (position <= 0) return 0;
  if (position >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(position);
}

// --- picture buffers ------------------------------------------------------------------

uint32_t* AllocPicturePixels(int32_t width, int32_t height) {
  // No bigger than a bitmap can be: each picture becomes one on its display.
  if (!BitmapSizeFits(width, height)) return nullptr;
  // Each row has 64 pixels more than the picture is wide. The width is widened to 64 bits first so
  // the product cannot overflow, and a result of 0 is treated as a size that cannot be allocated.
  const uint64_t bytes = PlaneBytes((static_cast<int64_t>(width) + 64) * 4, height);
  return bytes != 0 ? static_cast<uint32_t*>(OSAlloc(bytes, 0)) : nullptr;
}

// All or nothing: when one allocation fails, those made before it are freed again and their
// pointers cleared.
int32_t AllocPictureBuffers(VideoObject* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    v->pictures[i].pixels = AllocPicturePixels(v->outputWidth, v->outputHeight);
    if (v->pictures[i].pixels == nullptr) {
      FreePictureBuffers(v, i);
      return ERR_MEM;
    }
    // Counted in pixels, not bytes, and it must match the row length in AllocPicturePixels: 320
    // wide gives 384 pixels, or 1536 bytes.
    v->pictures[i].pitch = v->outputWidth + 64;
  }
  return 0;
}

void FreePictureBuffers(VideoObject* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    OSFree(v->pictures[i].pixels);
    v->pictures[i].pixels = nullptr;
  }
}

// Relies on OpenVideoFile's limit of 16384 each way, which keeps the buffer to about 1 GiB. As
// with the pictures, a row is 64 pixels longer than the source is wide.
uint32_t* AllocSourceBuffer(const VideoObject* v) {
  const size_t words = static_cast<size_t>(v->sourceHeight) * (static_cast<size_t>(v->sourceWidth) + 64);
  return static_cast<uint32_t*>(OSAlloc(words * 4, 0));
}

}  // namespace ov
