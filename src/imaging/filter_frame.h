// What every bitmap filter shares: the lock a filter takes (or borrows from
// a composite filter that runs several steps under one lock), the limits of
// the rectangle it may touch, and scratch memory from the program's
// allocator that is released on every path.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "vm/vm.h"

namespace ov {

// The pixels of a bitmap for the duration of a filter. With a lock passed
// in, that lock is used and left alone; otherwise the bitmap is locked for
// writing (or reading) here and unlocked at the end of the scope.
class FilterLock {
 public:
  FilterLock(const BitmapHandle* bitmap, BitmapLock* given, uint32_t flags = 0) {
    if (given) {
      lock_ = given;
      return;
    }
    own_ = {};
    if (bitmap && LockBitmapPixels(bitmap, flags, &own_) && own_.pixels) lock_ = &own_;
    else UnlockBitmapPixels(&own_);
  }
  ~FilterLock() {
    if (lock_ == &own_) UnlockBitmapPixels(&own_);
  }
  FilterLock(const FilterLock&) = delete;
  FilterLock& operator=(const FilterLock&) = delete;

  bool ok() const { return lock_ != nullptr && lock_->pixels != nullptr; }
  BitmapLock* get() const { return lock_; }
  const BitmapLock& operator*() const { return *lock_; }
  const BitmapLock* operator->() const { return lock_; }

 private:
  BitmapLock own_{};
  BitmapLock* lock_ = nullptr;
};

// The rectangle a filter works on, limited to what the lock holds: callers
// pass the bitmap's size, and a larger one must not reach past the pixels.
inline bool LimitToLock(const BitmapLock& lock, int32_t& width, int32_t& height) {
  if (lock.width > 0 && width > lock.width) width = lock.width;
  if (lock.height > 0 && height > lock.height) height = lock.height;
  return width > 0 && height > 0;
}

// Scratch memory of count elements, or empty when the size does not fit or
// memory is short. Sizes are multiplied in 64 bits with an overflow check.
template <class T>
class ScratchBuffer {
 public:
  ScratchBuffer() = default;
  explicit ScratchBuffer(uint64_t count, bool zero = false) { Allocate(count, zero); }
  ~ScratchBuffer() { OSFree(data_); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  ScratchBuffer(ScratchBuffer&& other) noexcept { swap(other); }
  ScratchBuffer& operator=(ScratchBuffer&& other) noexcept {
    swap(other);
    return *this;
  }

  bool Allocate(uint64_t count, bool zero = false) {
    OSFree(data_);
    data_ = nullptr;
    size_ = 0;
    size_t bytes = 0;
    if (count == 0 || count > SIZE_MAX || !OSMulSize(size_t(count), sizeof(T), &bytes)) return false;
    data_ = static_cast<T*>(OSAlloc(bytes, zero ? 1 : 0));
    if (data_) size_ = size_t(count);
    return data_ != nullptr;
  }
  void swap(ScratchBuffer& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  explicit operator bool() const { return data_ != nullptr; }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// Filters of large pictures or wide windows can run for seconds: they look
// at the user's stop (Ctrl+C, the end of the program) once a row and leave
// the rest undone, since the script ends at its next instruction.
inline bool FilterStopped() { return AbortFlag != 0; }

// A script number as an integer limited to lo ... hi; NaN gives `fallback`.
// Converting a double outside the integer range directly is undefined.
inline int32_t ClampToInt(double v, int32_t lo, int32_t hi, int32_t fallback = 0) {
  if (std::isnan(v)) return fallback;
  if (v <= double(lo)) return lo;
  if (v >= double(hi)) return hi;
  return int32_t(v);
}

}  // namespace ov
