#include "media/video/video_grab.h"

#include <cstring>
#include <string>
#include <utility>

#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/event_group.h"
#include "graphics/bitmap.h"
#include "media/video/video_engine.h"
#include "media/video/video_frames.h"
#include "os/os_memory.h"
#include "pictures/image_saving.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

constexpr int32_t kFormatARGB = 10;

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The 44-byte header of a 16-bit PCM WAVE file.
void WaveHeader(uint8_t* h, uint32_t channels, uint32_t rate, uint32_t data_bytes, uint32_t riff_bytes) {
  const uint32_t frame = channels == 2 ? 4 : 2;
  std::memcpy(h, "RIFF", 4);
  PutLE32(h + 4, riff_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE32(h + 16, 16);
  PutLE16(h + 20, 1);
  PutLE16(h + 22, channels);
  PutLE32(h + 24, rate);
  PutLE32(h + 28, rate * frame);
  PutLE16(h + 32, frame);
  PutLE16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutLE32(h + 40, data_bytes);
}

// A video without sound still writes a file readers accept: one channel at
// 8000 Hz (no samples follow).
uint32_t WaveChannels(const VideoObject* v) { return v->audioChannels == 2 ? 2 : 1; }
uint32_t WaveRate(const VideoObject* v) { return v->audioRate > 0 ? static_cast<uint32_t>(v->audioRate) : 8000; }

// Decodes a video packet, an ARGB decoder writing into `argb_target`: true
// when a picture came, with its time stamp in seconds (-1.0 when the
// decoder gives none).
bool DecodePicture(VideoObject* v, void* packet, uint32_t* argb_target, double* stamp) {
  if (v->argbOutput) v->planes[0] = reinterpret_cast<uint8_t*>(argb_target);
  double first = -1.0, second = -1.0;
  if (DecoderDecodeVideo(v->decoder, packet, v->planes, v->pitches, &first, &second, nullptr, nullptr) != 0) {
    return false;
  }
  *stamp = first != -1.0 ? first : second;
  return true;
}

// The picture just decoded into `argb` at source size, row length
// sourceWidth (an ARGB decoder wrote it there already).
void TakePicture(VideoObject* v, uint32_t* argb) {
  if (!v->argbOutput) {
    ConvertYUVFrame(v->planes, v->pitches, argb, v->sourceWidth, v->sourceHeight, v->sourceWidth, v->sourceHeight,
                    v->sourceWidth, kFormatARGB, 4, false, v);
  } else if (v->pitches[0] != v->sourceWidth * 4) {
    // Rows the decoder laid out wider than the picture.
    const int32_t row = v->pitches[0] / 4;
    for (int32_t y = 1; y < v->sourceHeight; ++y) {
      std::memmove(argb + static_cast<size_t>(y) * v->sourceWidth, argb + static_cast<size_t>(y) * row,
                   static_cast<size_t>(v->sourceWidth) * 4);
    }
  }
}

// Decodes a video packet into `argb` (source size, row length sourceWidth):
// true when a picture came.
bool DecodeToARGB(VideoObject* v, void* packet, uint32_t* argb) {
  double stamp = 0;
  if (!DecodePicture(v, packet, argb, &stamp)) return false;
  TakePicture(v, argb);
  return true;
}

// Times are whole milliseconds: a picture stamped within half of one after
// the asked time still starts at it.
constexpr double kStampSlack = 0.0005;

}  // namespace

int32_t GrabVideoFrame(VideoHandle* handle, int32_t position, int32_t mode, int32_t frames, bool keep_start,
                       GrabbedFrame* out) {
  VideoObject* v = handle->object;
  if (v->decoderMoved || static_cast<uint32_t>(v->grabNextIndex) > static_cast<uint32_t>(position) + 1) {
    RewindDecoder(v);
    v->grabNextIndex = 0;
    v->decoderMoved = 0;
  }
  if (v->grabBuffer == nullptr) {
    const size_t words = static_cast<size_t>(v->sourceHeight) * (static_cast<size_t>(v->sourceWidth) + 64);
    v->grabBuffer = static_cast<uint32_t*>(OSAlloc(words * 4, 1));
    if (v->grabBuffer == nullptr) return ERR_MEM;
  }
  int32_t wanted = position;
  bool have = false;
  if (mode == 0) {
    have = position + 1 == v->grabNextIndex;
  } else {
    RewindDecoder(v);
    v->audioBufIndex.store(0);
    v->audioBufSize.store(0);
    v->audioClock.store(0);
    v->currentPts.store(0);
    v->currentPtsDrift.store(0);
    v->shownBytePos.store(0);
    if (DecoderSeek(v->decoder, ToDecoderSeekPosition(v, position), v->seekByBytes) != 0) return ERR_SEEKRANGE;
    v->grabNextIndex = 0;
    wanted = position == 0 ? 1 : frames;
    // The count is of pictures after the seek; the wanted one is the last.
    wanted = wanted > 0 ? wanted - 1 : 0;
  }
  // By time the pictures after the seek lead up to the time and no further:
  // a decoder that lands on the picture itself answers with its first one,
  // and the last picture of the stream answers every time after it.
  const double time = position / 1000.0 + kStampSlack;
  bool held = false;
  while (!have) {
    void* packet = nullptr;
    int32_t stream = 0;
    if (DecoderNextPacket(v->decoder, &packet, &stream, nullptr, nullptr) != 0) {
      if (held) break;
      return ERR_VIDEOFRAME;
    }
    double stamp = -1.0;
    if (stream == 0 && mode == 0) {
      if (DecodeToARGB(v, packet, v->grabBuffer)) have = v->grabNextIndex++ == wanted;
    } else if (stream == 0 && DecodePicture(v, packet, v->argbOutput ? v->argbTarget : v->grabBuffer, &stamp)) {
      // An ARGB decoder wrote into the spare buffer: it becomes the grab
      // buffer only for a picture that is kept.
      const int32_t before = v->grabNextIndex++;
      if (held && stamp > time) {
        have = true;
      } else {
        if (v->argbOutput) std::swap(v->grabBuffer, v->argbTarget);
        TakePicture(v, v->grabBuffer);
        held = true;
        have = before == wanted;
      }
    }
    DecoderFreePacket(v->decoder, packet);
  }
  // Pictures counted from a seek are no frame numbers: the next grab by
  // number starts again from the beginning.
  if (mode != 0) v->decoderMoved = 1;
  if (!keep_start) v->rewindNeeded = 1;
  out->width = v->sourceWidth;
  out->height = v->sourceHeight;
  out->rowLength = v->sourceWidth;
  out->pixels = v->grabBuffer;
  return 0;
}

int32_t DumpVideoEngine(VMState* L, VideoHandle* handle, Display* display, int32_t x, int32_t y, const char* prefix,
                        int32_t format, const char* extension) {
  VideoObject* v = handle->object;
  const ClippedVideoRect r =
      ClipVideoRect(x, y, v->sourceWidth, v->sourceHeight, display != nullptr ? display->width : 0,
                    display != nullptr ? display->height : 0);
  BitmapHandle* bitmap = CreateBitmap(v->sourceWidth, v->sourceHeight, 0, nullptr);
  if (bitmap == nullptr) return ERR_BITMAP;
  const size_t words = static_cast<size_t>(v->sourceHeight) * (static_cast<size_t>(v->sourceWidth) + 64);
  auto* argb = static_cast<uint32_t*>(OSAlloc(words * 4, 1));
  if (argb == nullptr) {
    DeleteBitmap(bitmap);
    return ERR_MEM;
  }
  if (v->audioBuf == nullptr) v->audioBuf = static_cast<uint8_t*>(OSAlloc(kAudioBufBytes, 0));
  FileHandle* wave = nullptr;
  if (prefix != nullptr) {
    const std::string name = std::string(prefix) + ".wav";
    // The sound file takes its name only once the whole sound is in it.
    wave = v->audioBuf != nullptr ? FileOpenWhole(name.c_str(), 0) : nullptr;
    if (wave == nullptr) {
      DeleteBitmap(bitmap);
      OSFree(argb);
      return v->audioBuf == nullptr ? ERR_MEM : FileOpenWholeFailure(name.c_str());
    }
    uint8_t header[44];
    WaveHeader(header, WaveChannels(v), WaveRate(v), 0, 0);
    FileWrite(wave, header, sizeof header);
  }
  RewindDecoder(v);
  v->grabNextIndex = 0;
  v->decoderMoved = 0;
  uint32_t data_bytes = 0;
  int32_t picture = 0;
  int32_t error = 0;
  SaveImageOptions options;
  options.quality = 90;
  for (;;) {
    void* packet = nullptr;
    int32_t stream = 0;
    const int32_t got = DecoderNextPacket(v->decoder, &packet, &stream, nullptr, nullptr);
    if (got == -1) break;
    if (got != 0) continue;
    if (stream != 0) {
      if (wave != nullptr && v->audioChannels > 0) {
        int32_t done = 0;
        do {
          int32_t bytes = 0;
          DecoderDecodeAudio(v->decoder, packet, v->audioBuf, kAudioBufBytes, &bytes, &done);
          // Samples come in this host's order; the file holds little-endian.
          for (int32_t i = 0; i + 1 < bytes; i += 2) {
            int16_t s;
            std::memcpy(&s, v->audioBuf + i, 2);
            PutLE16(v->audioBuf + i, static_cast<uint16_t>(s));
          }
          FileWrite(wave, v->audioBuf, bytes);
          data_bytes += static_cast<uint32_t>(bytes);
          if (bytes == 0 && !done) break;
        } while (!done);
      }
    } else if (DecodeToARGB(v, packet, argb)) {
      BitmapLock lock{};
      if (LockBitmapPixels(bitmap, 0, &lock) != 0 && lock.pixels != nullptr) {
        ConvertARGBPixels(argb, lock.pixels, v->sourceWidth, v->sourceHeight, v->sourceWidth, lock.rowLength,
                          lock.format);
        UnlockBitmapPixels(&lock);
      }
      if (display != nullptr && r.width > 0 && r.height > 0) {
        DispBltBitMap(bitmap, r.sourceX, r.sourceY, display, r.x, r.y, r.width, r.height, 0, 0,
                      DISPBLT_NO_VIDEO_MASK, nullptr, nullptr);
      }
      if (prefix != nullptr) {
        const std::string name = std::string(prefix) + std::to_string(picture) + "." + extension;
        SaveImageByFormat(format, argb, v->sourceWidth, v->sourceHeight, name.c_str(), -1, false, options);
        ++picture;
      }
    }
    DecoderFreePacket(v->decoder, packet);
    int32_t pump_error = 0;
    if (L != nullptr && PumpEvents(L, 0, nullptr, &pump_error) != 0 && pump_error != 0) {
      error = pump_error;
      break;
    }
    if (AbortFlag) {
      error = ERR_USERABORT;
      break;
    }
  }
  DeleteBitmap(bitmap);
  OSFree(argb);
  RewindDecoder(v);
  if (wave != nullptr) {
    if (error == 0) {
      static const uint8_t zeros[4] = {};
      const uint32_t pad = (4 - data_bytes % 4) % 4;
      FileWrite(wave, zeros, pad);
      uint8_t header[44];
      WaveHeader(header, WaveChannels(v), WaveRate(v), data_bytes,
                 data_bytes + pad + 36);
      FileSeek64(wave, 0, SEEK_BEGINNING);
      FileWrite(wave, header, sizeof header);
      error = FileCommit(wave);
    } else {
      FileClose(wave);
    }
  }
  return error;
}

}  // namespace ov
