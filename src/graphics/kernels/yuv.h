// Conversion of planar YCbCr 4:2:0 video frames into display pixels, at the
// frame's own size or scaled by nearest neighbour. Called from the video
// threads: no state, no allocation, no failure.
#pragma once

#include <cstdint>

#include "graphics/kernels/working_pixels.h"

namespace ov {

struct YUVFrameParams {
  const uint8_t* const* planes;  // Y, U (Cb), V (Cr); chroma at half width and height
  const int32_t* line_sizes;     // row lengths of the three planes in bytes
  void* pixels;                  // top-left destination pixel
  int32_t src_width;
  int32_t src_height;
  int32_t dst_width;        // scaled converter only
  int32_t dst_height;       // scaled converter only
  int32_t row_length;       // destination, in pixels
  int32_t format;           // destination pixel format 0 to 13
  int32_t bytes_per_pixel;  // 2, 3 or 4; same-size converter only
};

// Source width x source height pixels. The pixel is stored only when the
// format has the given bytes per pixel.
void YUV420ToPixels(const YUVFrameParams& params);

// Destination width x destination height pixels, stored by the format alone.
void YUV420ToPixelsScaled(const YUVFrameParams& params);

// The BT.601 video-range colour of one sample, each channel 0 to 255.
Rgb8 YUVToRGB(int32_t y, int32_t u, int32_t v);

}  // namespace ov
