#include "graphics/codecs/codec_support.h"

#include <sys/mman.h>
#include <tmmintrin.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <cstdint>

#include "graphics/bitmap.h"
#include "os/os_memory.h"

namespace ov {
namespace {
std::atomic<size_t> g_max_image_bytes{kDefaultMaxImageBytes};
}  // namespace

size_t MaxImageBytes() { return g_max_image_bytes.load(std::memory_order_relaxed); }
void SetMaxImageBytes(size_t bytes) { g_max_image_bytes.store(bytes, std::memory_order_relaxed); }

size_t CheckedImageBytes(int64_t width, int64_t height, size_t item_bytes) {
  if (item_bytes == 0 || !BitmapSizeFits(static_cast<double>(width), static_cast<double>(height))) return 0;
  // Both sides fit in 16 bits now, so only the item size can make it wrap.
  uint64_t bytes;
  if (__builtin_mul_overflow(static_cast<uint64_t>(width) * static_cast<uint64_t>(height),
                             static_cast<uint64_t>(item_bytes), &bytes))
    return 0;
  if (bytes > MaxImageBytes()) return 0;
  return static_cast<size_t>(bytes);
}

void* AllocImageBuffer(size_t bytes) {
  void* block = OSAlloc(bytes, 1);
  // Large pictures are written once from end to end: huge pages spare the
  // decoder hundreds of page faults per megabyte. A hint only; failure is fine.
  constexpr size_t kHugePage = size_t{2} << 20;
  if (block && bytes >= 4 * kHugePage) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return block;
}
void FreeImageBuffer(void* block) { OSFree(block); }


namespace {

// Four pixels per step with one byte shuffle; decoding large pictures spends
// a noticeable share of its time here.
__attribute__((target("ssse3"))) size_t RGBRowToARGB4(const uint8_t* rgb, uint32_t* out, size_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  size_t x = 0;
  for (; x + 4 <= n; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x)), order));
  return x;
}

__attribute__((target("ssse3"))) size_t RGBARowToARGB4(const uint8_t* rgba, uint32_t* out, size_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t x = 0;
  for (; x + 4 <= n; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x)), order));
  return x;
}

const bool kHasSSSE3 = __builtin_cpu_supports("ssse3");

}  // namespace

void RGBRowToARGB(const uint8_t* rgb, uint32_t* out, size_t n) {
  size_t x = kHasSSSE3 ? RGBRowToARGB4(rgb, out, n) : 0;
  for (; x < n; x++) {
    uint32_t v;
    std::memcpy(&v, rgb + 3 * x, 4);     // R G B (next) in memory
    out[x] = __builtin_bswap32(v) >> 8;  // 0x00RRGGBB
  }
}

void RGBARowToARGB(const uint8_t* rgba, uint32_t* out, size_t n) {
  size_t x = kHasSSSE3 ? RGBARowToARGB4(rgba, out, n) : 0;
  for (; x < n; x++) {
    uint32_t v;
    std::memcpy(&v, rgba + 4 * x, 4);               // R G B A in memory
    out[x] = std::rotr(__builtin_bswap32(v), 8);    // 0xAARRGGBB
  }
}

}  // namespace ov
