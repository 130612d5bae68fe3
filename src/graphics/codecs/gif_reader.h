// GIF87a/GIF89a reader: every frame onto a 32-bit ARGB canvas, with
// interlacing, transparency and disposal. Opening decodes every frame once to
// build the frame table; later frames decode from the nearest key frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/image_stream.h"

namespace ov {

struct GIFFrameEntry {
  uint32_t delay = 0;      // hundredths of a second
  uint8_t key_frame = 0;   // covers the canvas, opaque, disposal not 3
  int64_t position = 0;    // where the search for the frame's blocks began
};

struct GIFReader {
  std::unique_ptr<ImageStream> file;
  int32_t width = 0, height = 0;
  uint32_t global_palette[256] = {};
  uint32_t local_palette[256] = {};
  const uint32_t* current_palette = global_palette;
  ImageBuffer canvas;  // width x height words
  ImageBuffer saved;   // canvas under a frame with disposal 3
  uint8_t background = 0;
  int32_t frame_counter = 0;  // frame decoded next
  int32_t frame_count = 0;
  int64_t data_start = 0;
  std::vector<GIFFrameEntry> frames;
  struct {
    int disposal = 0, left = 0, top = 0, width = 0, height = 0, transparent = -1;
  } frame;
  int transparency = 0;
  bool alpha = false, clear_canvas = false;
};

// Takes the stream over in every case. Returns null in size-only mode (after
// reporting the size) and on any failure.
GIFReader* OpenGIF(std::unique_ptr<ImageStream> file, int32_t* out_width, int32_t* out_height,
                   int32_t* out_frame_count, bool size_only, bool clear_canvas, bool alpha);
// A new width x height pixel buffer (FreeImageBuffer), or null. Frame -1
// restarts the sequence: every frame is decoded again from the background,
// and the canvas after the last one is returned.
uint32_t* LoadGIFFrame(GIFReader* reader, int32_t frame, int32_t* out_transparency);
// Delay of a frame in milliseconds.
uint32_t GetGIFFrameDelay(const GIFReader* reader, int32_t frame);
void CloseGIF(GIFReader* reader);

}  // namespace ov
