// Filters built from the others: the charcoal drawing, and the soft alpha
// channel that shadows of brushes, drawn objects and layers are made from.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/kernels/copy_fill.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/plane_access.h"
#include "imaging/bitmap_filters.h"
#include "imaging/convolution.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// The rows of a rectangle of a plane, kept aside so that a composite filter
// that fails half way can put them back.
class KeptRows {
 public:
  bool Keep(uint8_t* base, intptr_t stride, int64_t rowBytes, int32_t rows) {
    base_ = base, stride_ = stride, rowBytes_ = rowBytes, rows_ = rows;
    if (!base || rowBytes <= 0 || rows <= 0) return true;
    if (!bytes_.Allocate(uint64_t(rowBytes) * uint64_t(rows))) return false;
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(bytes_.get() + intptr_t(y) * rowBytes_, base + intptr_t(y) * stride, size_t(rowBytes));
    return true;
  }
  void PutBack() const {
    if (!bytes_) return;
    for (int32_t y = 0; y < rows_; ++y)
      std::memcpy(base_ + intptr_t(y) * stride_, bytes_.get() + intptr_t(y) * rowBytes_, size_t(rowBytes_));
  }

 private:
  ScratchBuffer<uint8_t> bytes_;
  uint8_t* base_ = nullptr;
  intptr_t stride_ = 0;
  int64_t rowBytes_ = 0;
  int32_t rows_ = 0;
};

}  // namespace

int32_t CharcoalBitmap(BitmapHandle* bitmap, const BitmapHandle* alpha, int32_t width, int32_t height, double radius,
                       double sigma) {
  if (!(radius > 0.0)) radius = 0.0;
  FilterLock lock(bitmap, nullptr);
  if (!lock.ok()) return ERR_LOCKBMAP;
  BitmapLock* held = lock.get();
  // The steps change the picture one after the other; one that cannot get
  // its memory puts back what the others made of it.
  int32_t w = width, h = height;
  if (!LimitToLock(*held, w, h)) return 0;
  KeptRows pixels, alphaBytes;
  if (!pixels.Keep(static_cast<uint8_t*>(held->pixels), intptr_t(held->rowLength) * held->bytesPerPixel,
                   int64_t(w) * held->bytesPerPixel, h))
    return ERR_MEM;
  if (alpha && alpha->kind == BITMAPKIND_ALPHA) {
    const PlaneData a = AlphaData(alpha);
    if (!alphaBytes.Keep(a.data, a.bytesPerRow, std::min(w, a.width), std::min(h, a.height))) return ERR_MEM;
  }
  int32_t err = BitmapToGray(bitmap, width, height, 0, held);
  if (!err) err = ConvolveBitmap(CONVOLVE_EDGE, bitmap, alpha, width, height, held, radius, 0.0);
  if (!err) err = ConvolveBitmap(CONVOLVE_BLUR, bitmap, alpha, width, height, held, radius, sigma);
  if (!err) err = NormalizeBitmap(bitmap, width, height, held);
  if (!err) err = InvertBitmap(bitmap, width, height, held);
  if (!err) err = BitmapToGray(bitmap, width, height, 0, held);
  if (err) {
    pixels.PutBack();
    alphaBytes.PutBack();
  }
  return err;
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
  if (ConvolveBitmap(CONVOLVE_BLUR, nullptr, alpha, alpha->width, alpha->height, nullptr, blurRadius, sigma) != 0) {
    DeleteAlphaBitmap(alpha);
    return nullptr;
  }
  if (!hard) return alpha;
  const PlaneData p = AlphaData(alpha);
  for (int32_t row = 0; row < p.height; ++row) {
    uint8_t* b = p.data + intptr_t(row) * p.bytesPerRow;
    for (int32_t i = 0; i < p.bytesPerRow; ++i)
      if (b[i]) b[i] = 255;
  }
  if (secondPass && sourceAlpha &&
      ConvolveBitmap(CONVOLVE_BLUR, nullptr, alpha, alpha->width, alpha->height, nullptr, blurRadius / 2.0,
                     blurRadius / 6.0) != 0) {
    DeleteAlphaBitmap(alpha);
    return nullptr;
  }
  return alpha;
}

}  // namespace ov
