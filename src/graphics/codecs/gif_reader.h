// GIF87a/GIF89a reader: every frame onto a 32-bit ARGB canvas, with
// interlacing, transparency and disposal. Opening checks that every frame
// decodes and builds the frame table without painting anything, so that a
// damaged file is refused before a canvas of the size it claims is made;
// frames then decode from the nearest key frame.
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
  ImageBuffer canvas;  // width x height words, made for the first frame asked
  ImageBuffer saved;   // canvas under a frame with disposal 3
  size_t saved_words = 0;  // the largest such area on the canvas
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
// reporting the size) and on any failure, a damaged frame among them.
GIFReader* OpenGIF(std::unique_ptr<ImageStream> file, int32_t* out_width, int32_t* out_height,
                   int32_t* out_frame_count, bool size_only, bool clear_canvas, bool alpha);
// A new width x height pixel buffer (FreeImageBuffer), or null. Frame -1
// restarts the sequence: every frame is decoded again from the background,
// and the canvas after the last one is returned.
uint32_t* LoadGIFFrame(GIFReader* reader, int32_t frame, int32_t* out_transparency);
// As LoadGIFFrame (frames from 0), handing out the canvas itself instead of
// a copy, for a caller that wants no other frame of the file: a load then
// holds one picture, not two. A later frame starts on a new canvas.
uint32_t* TakeGIFFrame(GIFReader* reader, int32_t frame, int32_t* out_transparency);
// Delay of a frame in milliseconds.
uint32_t GetGIFFrameDelay(const GIFReader* reader, int32_t frame);
void CloseGIF(GIFReader* reader);

}  // namespace ov
