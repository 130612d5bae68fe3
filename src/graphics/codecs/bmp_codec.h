// Windows BMP: reads uncompressed 1, 4, 8, 16, 24 and 32-bit, RLE8 and RLE4
// pictures; writes uncompressed 24-bit bottom-up files.
#pragma once

#include <cstdint>

#include "graphics/codecs/image_stream.h"

namespace ov {

// The stream stands at the start of the file. Size-only reports the stored
// width and height (height may be negative) of a file that holds the pixel
// data its header claims, and refuses one that a load refuses as damaged.
// Pixels are 0x00RRGGBB, top row first, freed with FreeImageBuffer.
int32_t LoadBMP(ImageStream& s, bool size_only, int32_t* out_width, int32_t* out_height, uint32_t** out_pixels);

// Pixels are 0xAARRGGBB, rows width words apart; alpha is dropped.
int32_t SaveBMP(ImageSink& sink, const uint32_t* pixels, int32_t width, int32_t height);
int32_t SaveBMP(const char* file_name, const uint32_t* pixels, int32_t width, int32_t height);

}  // namespace ov
