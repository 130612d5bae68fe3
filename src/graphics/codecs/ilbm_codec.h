// IFF ILBM pictures: 1-8 planes with a palette, extra-half-brite, HAM6/HAM8
// and 24 planes of true colour; written as 24 ByteRun1-packed planes.
#pragma once

#include <cstdint>

#include "graphics/codecs/image_stream.h"

namespace ov {

// Finds a four-character id anywhere in the file (see the two-pass rule in
// the .cpp); on success the stream stands behind the id.
int FindILBMChunk(ImageStream& s, const char id[4]);

// Decodes an ILBM. caller_palette (256 words, 0xFFFFFFFF marks the first
// unset entry) and pen_colour (or -1) steer palette pictures; out_palette
// receives a new 256-word block (FreeImageBuffer) for palette pictures.
int32_t LoadILBM(ImageStream& s, bool size_only, uint32_t* caller_palette, int32_t pen_colour,
                 bool colour_key, bool alpha, int32_t* out_transparent, int32_t* out_width,
                 int32_t* out_height, uint32_t** out_pixels, uint32_t** out_palette);

// Writes 24 planes, ByteRun1-packed, no palette. Pixels are 0xAARRGGBB, rows
// width words apart; alpha is dropped.
int32_t SaveILBM(ImageSink& sink, const uint32_t* pixels, int32_t width, int32_t height);
int32_t SaveILBM(const char* file_name, const uint32_t* pixels, int32_t width, int32_t height);

}  // namespace ov
