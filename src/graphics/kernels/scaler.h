// Resizing a rectangle of pixels, with its mask or alpha channel, into
// another buffer: nearest neighbour or bilinear. Used for pictures opened at
// a requested size, scaled brushes and video frames, so it runs on the video
// threads too: it keeps no state, allocates nothing and cannot fail.
#pragma once

#include <cstdint>

namespace ov {

// Filled by the caller; every pointer points at the top-left pixel, alpha
// byte or mask row of the rectangle concerned.
struct ScaleParams {
  const void* src_pixels = {};  // null: only the mask is scaled
  void* dst_pixels = {};
  const uint8_t* src_mask = {};  // or null
  uint8_t* dst_mask = {};
  const uint8_t* src_alpha = {};  // or null
  uint8_t* dst_alpha = {};
  int32_t first_bit = {};  // column of the rectangle within the source mask rows
  int32_t src_width = {};
  int32_t src_height = {};
  int32_t dst_width = {};
  int32_t dst_height = {};
  int32_t src_row_length = {};  // in pixels
  int32_t dst_row_length = {};  // in pixels
  int32_t src_mask_row_bytes = {};
  int32_t dst_mask_row_bytes = {};
  int32_t src_alpha_row_bytes = {};
  int32_t dst_alpha_row_bytes = {};
  int32_t interpolate = {};      // 0 nearest neighbour, otherwise bilinear
  int32_t format = {};           // read only when interpolating
  int32_t bytes_per_pixel = {};  // 2 or 4
  // 16.16 step tables owned by the caller: destination width + 1 entries for
  // the x tables, destination height + 1 for the y tables. Filled and read
  // only when interpolating; calls running at the same time need their own.
  int32_t* x_fraction = {};
  int32_t* y_fraction = {};
  int32_t* x_step = {};
  int32_t* y_step = {};
  // Or null. A scale into a large picture runs long: once the word is set
  // (the user's stop) the rows not yet written are left undone.
  const volatile int32_t* stop = {};
};

void ScalePixels(const ScaleParams& params);

// The pixels of a nearest-neighbour ScalePixels (2 or 4 bytes per pixel)
// that fall in a window of the destination: its columns [first_column,
// first_column + columns) and rows [first_row, first_row + rows), with
// dst_pixels pointing at the window's first pixel. Mask and alpha are left
// alone. Lets a caller scale straight into a clipped place of a picture.
void ScalePixelsNearestWindow(const ScaleParams& params, int32_t first_column, int32_t first_row, int32_t columns,
                              int32_t rows);

// Nearest-neighbour scaling of the mask alone (fields src_mask, dst_mask,
// first_bit, dst_width, dst_height and the mask row bytes are read).
void ScaleMaskNearest(const ScaleParams& params, float x_scale, float y_scale);

// Nearest-neighbour scaling of the alpha bytes alone.
void ScaleAlphaNearest(const ScaleParams& params, float x_scale, float y_scale);

}  // namespace ov
