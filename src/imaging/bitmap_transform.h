// Affine transforms of bitmap rectangles with their mask or alpha channel
// (rotation, scaling, shearing, mirroring), the size of the result, the pixel
// kernel behind them, and the bitmap front end of the distortion engine.
//
// A matrix {m0, m1, m2, m3} maps a source point (x, y) to
// (m0 x + m2 y, m1 x + m3 y).
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;

// Matrices whose determinant is smaller than this in size are refused.
inline constexpr double kSingularDeterminant = 1e-12;

// The size of the rectangle's image and, when asked, its top left corner.
// Sizes too large for 32 bits come back as INT32_MAX.
void ComputeTransformSize(const double matrix[4], int32_t width, int32_t height, int32_t* outWidth,
                          int32_t* outHeight, double* outLeft, double* outTop);

// New planes holding the rectangle under the matrix: a bitmap when one is
// given, then an alpha channel when one is given, else a mask that marks the
// pixels inside the picture. Smoothing needs a bitmap. Singular matrices and
// results no bitmap could hold give ERR_WRONGUSAGE.
int32_t TransformBitmap(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                        int32_t y, int32_t width, int32_t height, const double matrix[4], int32_t smooth,
                        const void* display, BitmapHandle** outBitmap, BitmapHandle** outMask,
                        BitmapHandle** outAlpha, int32_t* outWidth, int32_t* outHeight);

// What TransformPixels reads. Source planes point at the rectangle's origin
// (the mask at its row, src_x giving the bit); destination planes at their
// top left. Zero-filled by the caller.
struct TransformRequest {
  const void* src_pixels;  // null: only the mask or alpha channel
  void* dst_pixels;
  const uint8_t* src_mask;
  uint8_t* dst_mask;
  const uint8_t* src_alpha;
  uint8_t* dst_alpha;
  int32_t src_x;
  int32_t src_y;
  int32_t width;   // of the source rectangle
  int32_t height;
  int32_t src_row_length;  // pixels
  int32_t dst_width;
  int32_t dst_height;
  int32_t dst_row_length;  // pixels
  int32_t src_mask_row_bytes;
  int32_t dst_mask_row_bytes;
  int32_t src_alpha_row_bytes;
  int32_t dst_alpha_row_bytes;
  const double* matrix;  // m0, m1, m2, m3, tx, ty (tx, ty: minus the top left corner)
  int32_t smooth;
  int32_t format;
  int32_t bytes_per_pixel;  // 2 or 4
};

// Inverse mapping: every destination pixel whose centre maps inside the
// source rectangle takes the source pixel under that point (nearest) or the
// bilinear mix of the four around it; other pixels are not written. Exact
// for rotations by multiples of 90 degrees and mirrorings. Never fails; a
// singular matrix writes nothing.
void TransformPixels(const TransformRequest& request);

}  // namespace ov
