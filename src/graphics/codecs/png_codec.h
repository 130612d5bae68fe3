// PNG through the installed libpng: every colour type and depth decoded to
// 8-bit ARGB words; written as 8-bit RGB or RGBA.
#pragma once

#include <cstdint>

#include "graphics/codecs/image_stream.h"

namespace ov {

struct PNGSaveParams {
  const char* file_name = nullptr;
  const uint32_t* pixels = nullptr;  // 0xAARRGGBB words
  int32_t row_bytes = 0;             // distance between rows of pixels
  int32_t width = 0, height = 0;
  int32_t keep_alpha = 0;            // non-zero writes an alpha channel
  int32_t error = 0;                 // result: 0 or an error code
};

// Decodes from the stream's current position. Size-only writes width,
// height and has-alpha and decodes no pixels. Pixels are 0x00RRGGBB, or
// 0xAARRGGBB when has-alpha is 1 (FreeImageBuffer).
void LoadPNG(ImageStream& s, bool size_only, int32_t* out_width, int32_t* out_height, uint32_t** out_pixels,
             int32_t* out_has_alpha, int32_t* out_error);

int32_t SavePNG(ImageSink& sink, const uint32_t* pixels, int32_t row_bytes, int32_t width, int32_t height,
                bool keep_alpha);
void SavePNG(PNGSaveParams& params);

}  // namespace ov
