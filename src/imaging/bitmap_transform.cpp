/*
 * Computes the bounds of a rectangle under a 2x2 matrix and builds new planes that hold its image.
 * TransformBitmap checks its input, sizes the result from the mapped corners, and first offers a
 * video bitmap to the display adapter. Otherwise it prepares software planes, creates the targets,
 * clears the bitmap's pixels and lets TransformPixels fill them through one request structure. The
 * same extents give both the size and the translation that moves the image to the origin, so the
 * two must come from one call.
 */
#include "imaging/bitmap_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/display_adapter.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "os/os_memory.h"
#include "imaging/software_source.h"
#include "plugins/adapter_bitmaps.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

struct Extents {
  double width, height, left, top;
};

// The bounds come from the four mapped corners alone, since a linear map takes the rectangle to a
// parallelogram. With {0, 1, -1, 0} a 4 x 3 rectangle spans x from -3 to 0 and y from 0 to 4,
// which gives width 3, height 4, left -3, top 0.
Extents TransformExtents(const double m[4], int32_t width, int32_t height) {
  const double w = width, h = height;
  const double xs[4] = {0, m[0] * w, m[0] * w + m[2] * h, m[2] * h};
  const double ys[4] = {0, m[1] * w, m[1] * w + m[3] * h, m[3] * h};
  const auto [minX, maxX] = std::minmax_element(xs, xs + 4);
  const auto [minY, maxY] = std::minmax_element(ys, ys + 4);
  // Rounds to the nearest integer with halves going down: a span of 10.5 gives 10, one of 10.6
  // gives 11. A span that floating-point noise lifts just above 3 stays 3 instead of gaining an
  // empty column.
  return {std::ceil(*maxX - *minX - 0.5), std::ceil(*maxY - *minY - 0.5), *minX, *minY};
}

int32_t Saturate(double v) {
  // The negated test also catches NaN, which fails every comparison. Both ends are handled before
  // the cast because converting an out-of-range double to an integer is undefined.
  if (!(v > INT32_MIN)) return std::isnan(v) ? 0 : INT32_MIN;
  return v >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

bool Invertible(const double m[4]) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(m[i])) return false;
  const double det = m[0] * m[3] - m[1] * m[2];
  // Mirrorings have a negative determinant, so only its size counts. A NaN from overflowing
  // products fails the test as well.
  return std::fabs(det) >= kSingularDeterminant;
}

}  // namespace

// Unlike TransformBitmap this neither refuses singular matrices nor raises sizes to 1: four pixels
// scaled by 0.1 span 0.4 and give 0.
void ComputeTransformSize(const double matrix[4], int32_t width, int32_t height, int32_t* outWidth,
                          int32_t* outHeight, double* outLeft, double* outTop) {
  const Extents e = TransformExtents(matrix, width, height);
  if (outWidth) *outWidth = Saturate(e.width);
  if (outHeight) *outHeight = Saturate(e.height);
  if (outLeft) *outLeft = e.left;
  if (outTop) *outTop = e.top;
}

int32_t TransformBitmap(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                        int32_t y, int32_t width, int32_t height, const double matrix[4], int32_t smooth,
                        const void* display, BitmapHandle** outBitmap, BitmapHandle** outMask,
                        BitmapHandle** outAlpha, int32_t* outWidth, int32_t* outHeight) {
  if (!matrix || !Invertible(matrix) || width < 1 || height < 1 || (smooth && !bitmap)) return ERR_WRONGUSAGE;
  if (!RectInside(bitmap, x, y, width, height) || !RectInside(mask, x, y, width, height) ||
      !RectInside(alpha, x, y, width, height))
    return ERR_WRONGUSAGE;
  Extents e = TransformExtents(matrix, width, height);
  // A strong reduction can round to 0, but the planes made below need at least one pixel each way.
  e.width = std::max(e.width, 1.0);
  e.height = std::max(e.height, 1.0);
  // Sizes are checked wide, before anything is made: huge factors must not
  // wrap into small planes.
  if (!BitmapSizeFits(e.width, e.height)) return ERR_BITMAP;
  const auto newWidth = static_cast<int32_t>(e.width), newHeight = static_cast<int32_t>(e.height);

  if (bitmap && bitmap->videoFlag && FilterBitmapFlags(BITMAPFEATURE_TRANSFORM) == BITMAPFEATURE_TRANSFORM) {
    VideoBitmapSource source{};
    source.source = bitmap;
    source.width = width;
    source.height = height;
    source.mode = smooth;
    source.matrix = matrix;
    source.transform = 1;
    source.display = display;
    // When creation fails, AdapterFallsBack decides between giving up and going on with the
    // software path below.
    if (BitmapHandle* made = CreateBitmap(newWidth, newHeight, CREATEBITMAP_VIDEO, &source)) {
      HandOutVideoBitmap(made, outBitmap, outMask, outAlpha);
      if (outWidth) *outWidth = newWidth;
      if (outHeight) *outHeight = newHeight;
      return 0;
    }
    if (!AdapterFallsBack()) return ERR_BITMAP;
  }

  SoftwareSource source(bitmap, alpha);
  // Prepare has to succeed before the planes are fetched. From here on bitmap and alpha mean the
  // planes of source, which stays in scope until the pixels have been read.
  if (int32_t code = source.Prepare()) return code;
  bitmap = source.bitmap();
  alpha = source.alpha();

  NewPlanes made;
  if (bitmap && !(made.bitmap = CreateBitmap(newWidth, newHeight, 0, nullptr))) return ERR_BITMAP;
  // An alpha channel takes the place of a mask in the result. Without one a mask is made even if
  // the caller gave none, because a turned rectangle leaves corners that must be marked as
  // outside.
  if (alpha) {
    if (!(made.alpha = CreateAlphaChannel(newWidth, newHeight, true, nullptr, 0))) return ERR_ALLOCALPHA;
  } else if (!(made.mask = CreateMask(made.bitmap, newWidth, newHeight, true, nullptr, 0))) {
    return ERR_ALLOCMASK;
  }

  // Subtracting the top left corner moves the image to start at 0, 0: with left -3 the x range -3
  // to 0 becomes 0 to 3.
  const double full[6] = {matrix[0], matrix[1], matrix[2], matrix[3], -e.left, -e.top};
  TransformRequest r{};
  r.matrix = full;
  r.smooth = smooth;
  r.src_x = x;
  r.src_y = y;
  r.width = width;
  r.height = height;
  r.dst_width = newWidth;
  r.dst_height = newHeight;
  r.src_mask = MaskRow(mask, y, &r.src_mask_row_bytes);
  r.dst_mask = MaskRow(made.mask, 0, &r.dst_mask_row_bytes);
  r.src_alpha = AlphaAt(alpha, x, y, &r.src_alpha_row_bytes);
  r.dst_alpha = AlphaAt(made.alpha, 0, 0, &r.dst_alpha_row_bytes);
  // A null row is an error only for a plane that was given.
  if ((mask && !r.src_mask) || (alpha && !r.src_alpha)) return ERR_LOCKBMAP;
  if (bitmap) {
    ScopedLock in(bitmap, LOCKBITMAP_READ), out(made.bitmap, 0);
    if (!in.ok() || !out.ok()) return ERR_LOCKBMAP;
    // The row offset is widened before multiplying so that large bitmaps don't overflow 32 bits.
    // With rowLength 100, x 5, y 2 and 4 bytes per pixel it is 205 * 4 = 820 bytes.
    r.src_pixels = static_cast<const uint8_t*>(in.lock().pixels) +
                   (static_cast<intptr_t>(y) * in.lock().rowLength + x) * in.lock().bytesPerPixel;
    r.dst_pixels = out.lock().pixels;
    // The corners outside the turned picture are never sampled: they hold
    // black under their cleared mask, not what the memory held before. A
    // band of rows at a time, so that the user's stop ends a large one.
    const size_t rowBytes = static_cast<size_t>(out.lock().rowLength) * out.lock().bytesPerPixel;
    auto* pixels = static_cast<uint8_t*>(out.lock().pixels);
    if (!ForEachRowBand(newWidth, newHeight, [&](int32_t first, int32_t rows) {
          std::memset(pixels + rowBytes * first, 0, rowBytes * rows);
        }))
      return ERR_USERABORT;
    r.src_row_length = in.lock().rowLength;
    r.dst_row_length = out.lock().rowLength;
    r.format = in.lock().format;
    r.bytes_per_pixel = in.lock().bytesPerPixel;
    TransformPixels(r);
  } else {
    TransformPixels(r);
  }
  // On the software path the out parameters are first written here, so an earlier error return
  // leaves them as they were.
  made.HandOut(outBitmap, outMask, outAlpha);
  if (outWidth) *outWidth = newWidth;
  if (outHeight) *outHeight = newHeight;
  return 0;
}

}  // namespace ov
