// Pictures of known colours in any pixel format, read back as 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixel_layouts.h"

namespace ov {

using Px = std::vector<uint32_t>;

// Colours are given row by row, so pixel (x, y) is colours[y * width + x] and the list needs width
// * height entries. A failed allocation returns null, and a failed lock returns the bitmap
// unfilled.
inline BitmapPtr MakePicture(int32_t format, int32_t width, int32_t height, const Px& colours) {
  BitmapPtr bm = MakeBitmap(width, height, format, 0);
  BitmapLock lock{};
  if (!bm || !LockBitmapPixels(bm.get(), 0, &lock)) return bm;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = ARGBToPixel(colours[size_t(y * width + x)], format, false);
      // rowLength counts pixels, not bytes, so the offset is multiplied by bytesPerPixel only
      // after x is added.
      auto* p = static_cast<uint8_t*>(lock.pixels) + (intptr_t(y) * lock.rowLength + x) * lock.bytesPerPixel;
      if (lock.bytesPerPixel == 3) {
        // Three-byte pixels are stored high byte first: 0x112233 becomes 11 22 33.
        p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
      } else {
        std::memcpy(p, &v, size_t(lock.bytesPerPixel));
      }
    }
  UnlockBitmapPixels(&lock);
  return bm;
}

// A failed lock gives an empty list, which cannot equal an expected picture that has pixels.
inline Px ReadPicture(const BitmapHandle* bm) {
  Px out;
  BitmapLock lock{};
  if (!LockBitmapPixels(bm, LOCKBITMAP_READ, &lock)) return out;
  for (int32_t y = 0; y < bm->height; ++y)
    for (int32_t x = 0; x < bm->width; ++x) out.push_back(ReadLockedPixel(lock, x, y) & 0xFFFFFF);
  UnlockBitmapPixels(&lock);
  return out;
}

// What a 16-bit format keeps of each channel.
inline Px Keep565(Px colours) {
  // Five, six and five bits survive: 0x123456 becomes 0x103450.
  for (uint32_t& c : colours) c &= 0xF8FCF8;
  return colours;
}

inline BitmapPtr MakeMaskOf(const BitmapHandle* bitmap, int32_t width, int32_t height, const std::vector<int>& bits) {
  BitmapPtr mask(CreateMask(bitmap, width, height, true, nullptr, 0));
  uint8_t* data = PlaneBytesOf(mask.get());
  const int32_t rowBytes = PlaneRowBytes(mask.get());
  // The leftmost pixel is the highest bit of its byte: x = 9 sets 0x40 in byte 1 of the row.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (bits[size_t(y * width + x)]) data[intptr_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
  return mask;
}

inline BitmapPtr MakeAlphaOf(int32_t width, int32_t height, const std::vector<int>& bytes) {
  BitmapPtr alpha(CreateAlphaChannel(width, height, true, nullptr, 0));
  uint8_t* data = PlaneBytesOf(alpha.get());
  const int32_t rowBytes = PlaneRowBytes(alpha.get());
  // One byte per pixel; rows are rowBytes apart, which need not equal width.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) data[intptr_t(y) * rowBytes + x] = uint8_t(bytes[size_t(y * width + x)]);
  return alpha;
}

}  // namespace ov
