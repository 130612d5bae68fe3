// Filters built from the others: the charcoal drawing, and the soft alpha
// channel that shadows of brushes, drawn objects and layers are made from.
#include <algorithm>
#include <cmath>

#include "graphics/kernels/copy_fill.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/plane_access.h"
#include "imaging/bitmap_filters.h"
#include "imaging/convolution.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

int32_t CharcoalBitmap(BitmapHandle* bitmap, const BitmapHandle* alpha, int32_t width, int32_t height, double radius,
                       double sigma) {
  if (!(radius > 0.0)) radius = 0.0;
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  BitmapLock* held = lock.get();
  BitmapToGray(bitmap, width, height, 0, held);
  ConvolveBitmap(CONVOLVE_EDGE, bitmap, alpha, width, height, held, radius, 0.0);
  ConvolveBitmap(CONVOLVE_BLUR, bitmap, alpha, width, height, held, radius, sigma);
  NormalizeBitmap(bitmap, width, height, held);
  InvertBitmap(bitmap, width, height, held);
  BitmapToGray(bitmap, width, height, 0, held);
  return 0;
}

BitmapHandle* MakeShapeAlpha(const BitmapHandle* sourceAlpha, const BitmapHandle* sourceMask, int32_t x, int32_t y,
                             int32_t width, int32_t height, uint8_t value, int32_t margin) {
  if (width <= 0 || height <= 0 || margin < 0) return nullptr;
  const int64_t fullWidth = int64_t(width) + 2 * int64_t(margin), fullHeight = int64_t(height) + 2 * int64_t(margin);
  if (fullWidth > INT32_MAX - 3 || fullHeight > INT32_MAX) return nullptr;
  BitmapHandle* alpha = CreateAlphaChannel(int32_t(fullWidth), int32_t(fullHeight), true, nullptr, 0);
  if (!alpha) return nullptr;
  if (sourceAlpha)
    CombineAlphaChannels(sourceAlpha, x, y, alpha, margin, margin, width, height, COMBINEALPHA_VALUE_NONZERO, value);
  else if (sourceMask) MaskToAlpha(sourceMask, x, y, alpha, margin, margin, width, height, value);
  else FillAlphaRect(alpha, margin, margin, width, height, value);
  return alpha;
}

BitmapHandle* MakeShadowAlpha(const BitmapHandle* sourceAlpha, const BitmapHandle* sourceMask, int32_t x, int32_t y,
                              int32_t width, int32_t height, uint8_t value, int32_t hard, int32_t secondPass,
                              double radius, double sigma) {
  if (width <= 0 || height <= 0) return nullptr;
  // The border grows by the radius on each side; more than the shape's own
  // size only adds rows that the blur cannot reach with anything but 0.
  const int32_t r = ClampToInt(radius, 0, std::max(width, height));
  BitmapHandle* alpha = MakeShapeAlpha(sourceAlpha, sourceMask, x, y, width, height, value, r);
  if (!alpha) return nullptr;
  const double blurRadius = radius > 0.0 ? std::min(radius, double(std::max(width, height))) : 0.0;
  ConvolveBitmap(CONVOLVE_BLUR, nullptr, alpha, alpha->width, alpha->height, nullptr, blurRadius, sigma);
  if (!hard) return alpha;
  const PlaneData p = AlphaData(alpha);
  for (int32_t row = 0; row < p.height; ++row) {
    uint8_t* b = p.data + intptr_t(row) * p.bytesPerRow;
    for (int32_t i = 0; i < p.bytesPerRow; ++i)
      if (b[i]) b[i] = 255;
  }
  if (secondPass && sourceAlpha)
    ConvolveBitmap(CONVOLVE_BLUR, nullptr, alpha, alpha->width, alpha->height, nullptr, blurRadius / 2.0,
                   blurRadius / 6.0);
  return alpha;
}

}  // namespace ov
