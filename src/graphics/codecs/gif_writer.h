// GIF89a writer: frames of palette indices, each with its own colour table,
// optionally reduced to the rectangle that changed since the previous frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/codecs/image_stream.h"

namespace ov {

struct GIFWriter {
  std::unique_ptr<ImageSink> file;
  int32_t width = 0, height = 0;
  int32_t frames_written = 0;
  std::vector<uint8_t> previous;  // indices of the frame shown now (optimising writers); empty: none to build on
  std::vector<uint8_t> work;      // width x height
  uint32_t previous_palette[256] = {};
};

// Writes the header at once. Returns 0, ERR_MEM, ERR_WRITE or ERR_WRITEFILE.
int32_t OpenGIFWriter(std::unique_ptr<ImageSink> sink, int32_t width, int32_t height, GIFWriter** out_writer);
int32_t OpenGIFWriter(const char* file_name, int32_t width, int32_t height, GIFWriter** out_writer);

// indices: width x height bytes (changed in place when optimising); palette:
// 256 words, entries from colour_count on become 0xFFFFFFFF. With `optimise`
// a frame after the first is cut to the rectangle that changed, and its
// unchanged pixels there take an index that no changed pixel uses, marked
// transparent; that needs `force_transparency` (leave to mark an index
// transparent without a transparent colour) and no transparent index of the
// frame's own. Where no index is free the frame is written whole. Delays
// above 655350 ms are written as 655350.
int32_t WriteGIFFrame(GIFWriter* writer, uint8_t* indices, int32_t width, int32_t height, uint32_t delay_ms,
                      uint32_t* palette, int32_t colour_count, int32_t transparent_index, bool optimise,
                      bool force_transparency);

// Writes the trailer, closes the file and frees the writer. Returns 0 or
// ERR_WRITE when the file could not be completed.
int32_t CloseGIFWriter(GIFWriter* writer);
// Frees the writer leaving the file as it was before the writer opened it.
void DiscardGIFWriter(GIFWriter* writer);

}  // namespace ov
