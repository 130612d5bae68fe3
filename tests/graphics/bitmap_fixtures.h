// Small helpers to build bitmaps, masks and alpha channels with known pixels
// and read their raw stored values back.
#pragma once

#include <cstring>
#include <memory>

#include "graphics/bitmap.h"
#include "graphics/soft_pixel_bitmap.h"

namespace ov {

struct BitmapDeleter {
  void operator()(BitmapHandle* h) const {
    if (!h) return;
    if (h->kind == BITMAPKIND_ALPHA) DeleteAlphaBitmap(h);
    else if (h->kind == BITMAPKIND_MASK) DeleteMaskBitmap(h);
    else DeleteBitmap(h);
  }
};
using BitmapPtr = std::unique_ptr<BitmapHandle, BitmapDeleter>;

// A software bitmap of the format, every stored pixel set to `fill`.
inline BitmapPtr MakeBitmap(int32_t width, int32_t height, int32_t format, uint32_t fill = 0) {
  SetConfiguredPixelFormat(format);
  BitmapPtr bm(CreateBitmap(width, height, 0, nullptr));
  SetConfiguredPixelFormat(-1);
  BitmapLock lock{};
  if (bm && LockBitmapPixels(bm.get(), 0, &lock)) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < lock.rowLength; ++x) {
        auto* p = static_cast<uint8_t*>(lock.pixels) + (static_cast<intptr_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
        if (lock.bytesPerPixel == 3) {
          p[0] = static_cast<uint8_t>(fill >> 16);
          p[1] = static_cast<uint8_t>(fill >> 8);
          p[2] = static_cast<uint8_t>(fill);
        } else {
          std::memcpy(p, &fill, static_cast<size_t>(lock.bytesPerPixel));
        }
      }
    UnlockBitmapPixels(&lock);
  }
  return bm;
}

// Raw stored value of a pixel (2, 3 bytes most significant first, or 4).
inline uint32_t RawPixel(const BitmapHandle* bm, int32_t x, int32_t y) {
  BitmapLock lock{};
  if (!LockBitmapPixels(bm, LOCKBITMAP_READ, &lock)) return 0xDEADDEAD;
  const auto* p = static_cast<const uint8_t*>(lock.pixels) + (static_cast<intptr_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
  uint32_t v = 0;
  if (lock.bytesPerPixel == 3) v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  else std::memcpy(&v, p, static_cast<size_t>(lock.bytesPerPixel));
  UnlockBitmapPixels(&lock);
  return v;
}

inline void SetRawPixel(BitmapHandle* bm, int32_t x, int32_t y, uint32_t v) {
  BitmapLock lock{};
  if (!LockBitmapPixels(bm, 0, &lock)) return;
  auto* p = static_cast<uint8_t*>(lock.pixels) + (static_cast<intptr_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
  std::memcpy(p, &v, static_cast<size_t>(lock.bytesPerPixel));
  UnlockBitmapPixels(&lock);
}

inline uint8_t* PlaneBytesOf(const BitmapHandle* h) {
  return reinterpret_cast<uint8_t*>(GetBitmapAttr(h, h->kind == BITMAPKIND_ALPHA ? BMATTR_ALPHA_PIXELS : BMATTR_MASK_PIXELS));
}
inline int32_t PlaneRowBytes(const BitmapHandle* h) {
  return static_cast<int32_t>(GetBitmapAttr(h, h->kind == BITMAPKIND_ALPHA ? BMATTR_ALPHA_BYTES_PER_ROW : BMATTR_BYTES_PER_ROW));
}
inline bool MaskBitOf(const BitmapHandle* mask, int32_t x, int32_t y) {
  return (PlaneBytesOf(mask)[static_cast<intptr_t>(y) * PlaneRowBytes(mask) + x / 8] >> (7 - x % 8)) & 1;
}
inline uint8_t AlphaOf(const BitmapHandle* alpha, int32_t x, int32_t y) {
  return PlaneBytesOf(alpha)[static_cast<intptr_t>(y) * PlaneRowBytes(alpha) + x];
}

}  // namespace ov
