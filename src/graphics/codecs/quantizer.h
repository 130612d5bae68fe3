// Colour quantizer: reduces a picture in any pixel format to at most 256
// palette colours and one index byte per pixel.
#pragma once

#include <cstdint>

namespace ov {

struct QuantizeParams {
  const void* pixels = nullptr;    // first pixel
  int32_t pixel_format = 10;       // 0-13
  int32_t bytes_per_pixel = 4;     // 2, 3 or 4
  int32_t width = 0, height = 0;
  int32_t row_stride = 0;          // in pixels
  uint8_t* indices = nullptr;      // width x height, rows width bytes apart
  uint32_t* palette = nullptr;     // 256 words 0x00RRGGBB
  int32_t* color_count = nullptr;  // in: colours wanted (1-256); out: entries made
  int32_t transparent_color = -1;  // 0x00RRGGBB kept out of the quantizing, or -1
  int32_t reserve = 0;             // keep one entry free behind the colours
  int32_t dither = 0;              // Floyd-Steinberg with error limiting
  int32_t success = 0;             // result
  int32_t transparent_index = -1;  // result
};

void QuantizeColors(QuantizeParams& params);

// The 8-bit channels of one pixel of the given format; 16-bit formats leave
// the low bits of each channel 0.
void ReadPixelRGB(const void* pixel, int32_t format, int& r, int& g, int& b);

}  // namespace ov
