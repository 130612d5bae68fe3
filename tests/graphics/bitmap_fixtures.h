// Small helpers to build bitmaps, masks and alpha channels with known pixels
// and read their raw stored values back.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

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
inline uint32_t RawPixelAt(const BitmapLock& lock, int32_t x, int32_t y) {
  const auto* p = static_cast<const uint8_t*>(lock.pixels) + (static_cast<intptr_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
  uint32_t v = 0;
  if (lock.bytesPerPixel == 3) v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  else std::memcpy(&v, p, static_cast<size_t>(lock.bytesPerPixel));
  return v;
}

inline uint32_t RawPixel(const BitmapHandle* bm, int32_t x, int32_t y) {
  BitmapLock lock{};
  if (!LockBitmapPixels(bm, LOCKBITMAP_READ, &lock)) return 0xDEADDEAD;
  const uint32_t v = RawPixelAt(lock, x, y);
  UnlockBitmapPixels(&lock);
  return v;
}

// Every raw stored value, row after row, read under one lock: a lock for
// each pixel takes most of the time of a test that reads whole bitmaps
// frame after frame, under the sanitizers above all.
inline std::vector<uint32_t> RawPixels(const BitmapHandle* bm) {
  BitmapLock lock{};
  std::vector<uint32_t> out;
  if (!LockBitmapPixels(bm, LOCKBITMAP_READ, &lock)) return out;
  out.resize(static_cast<size_t>(lock.width) * static_cast<size_t>(lock.height));
  uint32_t* to = out.data();
  // Unoptimised test code makes a call of every step through a vector or a
  // helper: rows of 4 and 2 bytes are read in place (little-endian).
  for (int32_t y = 0; y < lock.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(lock.pixels) + static_cast<intptr_t>(y) * lock.rowLength * lock.bytesPerPixel;
    if (lock.bytesPerPixel == 4) {
      std::memcpy(to, row, static_cast<size_t>(lock.width) * 4);
      to += lock.width;
    } else if (lock.bytesPerPixel == 2) {
      for (int32_t x = 0; x < lock.width; ++x) *to++ = uint32_t{row[2 * x]} | (uint32_t{row[2 * x + 1]} << 8);
    } else {
      for (int32_t x = 0; x < lock.width; ++x) *to++ = RawPixelAt(lock, x, y);
    }
  }
  UnlockBitmapPixels(&lock);
  return out;
}

inline void SetRawPixelAt(const BitmapLock& lock, int32_t x, int32_t y, uint32_t v) {
  auto* p = static_cast<uint8_t*>(lock.pixels) + (static_cast<intptr_t>(y) * lock.rowLength + x) * lock.bytesPerPixel;
  std::memcpy(p, &v, static_cast<size_t>(lock.bytesPerPixel));
}

inline void SetRawPixel(BitmapHandle* bm, int32_t x, int32_t y, uint32_t v) {
  BitmapLock lock{};
  if (!LockBitmapPixels(bm, 0, &lock)) return;
  SetRawPixelAt(lock, x, y, v);
  UnlockBitmapPixels(&lock);
}

// Every pixel set to the raw value pixel(x, y), under one lock.
template <typename PixelAt>
inline void SetRawPixels(BitmapHandle* bm, PixelAt pixel) {
  BitmapLock lock{};
  if (!LockBitmapPixels(bm, 0, &lock)) return;
  for (int32_t y = 0; y < lock.height; ++y)
    for (int32_t x = 0; x < lock.width; ++x) SetRawPixelAt(lock, x, y, pixel(x, y));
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
