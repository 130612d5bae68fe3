// Allocation limits and error texts shared by every picture codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

// A loaded picture follows the rule every picture follows, whether made,
// scaled or loaded: the largest picture (BitmapSizeFits). Header fields of
// untrusted files can claim any size; a picture beyond the rule is refused
// before anything is allocated for it. Below the rule a decoder may be held
// to a smaller cap on the bytes it allocates (fuzzers and memory-tight
// embedders set one); by default there is none.
inline constexpr size_t kDefaultMaxImageBytes = SIZE_MAX;
size_t MaxImageBytes();
void SetMaxImageBytes(size_t bytes);

// Size in bytes of width x height items of item_bytes each, or 0 when a
// picture of width x height breaks the largest-picture rule, the product
// overflows or passes the cap.
size_t CheckedImageBytes(int64_t width, int64_t height, size_t item_bytes);

// Picture buffers handed to callers (OSAlloc, zero-filled); freed with
// FreeImageBuffer (OSFree).
void* AllocImageBuffer(size_t bytes);
void FreeImageBuffer(void* block);

// Rows of 8-bit samples from the libraries into picture words: R, G, B
// gives 0x00RRGGBB, R, G, B, A gives 0xAARRGGBB. The RGB version may read up
// to 4 bytes past the last pixel: callers keep spare bytes behind the row.
void RGBRowToARGB(const uint8_t* rgb, uint32_t* out, size_t n);
void RGBARowToARGB(const uint8_t* rgba, uint32_t* out, size_t n);

// Owns a buffer from AllocImageBuffer until released to a caller.
class ImageBuffer {
 public:
  ImageBuffer() = default;
  explicit ImageBuffer(size_t bytes) : p_(AllocImageBuffer(bytes)) {}
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  ImageBuffer(ImageBuffer&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ImageBuffer& operator=(ImageBuffer&& o) noexcept {
    if (this != &o) {
      FreeImageBuffer(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~ImageBuffer() { FreeImageBuffer(p_); }
  explicit operator bool() const { return p_ != nullptr; }
  template <typename T = uint8_t>
  T* get() const { return static_cast<T*>(p_); }
  void* release() {
    void* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  void* p_ = nullptr;
};

}  // namespace ov
