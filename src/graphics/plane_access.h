// Direct access to the data of a mask or alpha channel through its
// attributes, as every mask and alpha operation reaches it.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

struct PlaneData {
  uint8_t* data;
  int32_t bytesPerRow;
  int32_t width, height;
};

// The data of a mask (kind 2) or alpha channel (kind 1); data is null for a
// null handle or one of another kind.
PlaneData MaskData(const BitmapHandle* mask);
PlaneData AlphaData(const BitmapHandle* alpha);

// The pixels of a bitmap locked for the duration of a scope.
class ScopedLock {
 public:
  ScopedLock(const BitmapHandle* bitmap, uint32_t flags) {
    lock_ = {};
    if (bitmap) LockBitmapPixels(bitmap, flags, &lock_);
  }
  ~ScopedLock() { UnlockBitmapPixels(&lock_); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  bool ok() const { return lock_.lockWord != 0 && lock_.pixels; }
  const BitmapLock& lock() const { return lock_; }

 private:
  BitmapLock lock_;
};

}  // namespace ov
