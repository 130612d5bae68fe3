#include "graphics/codecs/codec_support.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

#include "os/os_memory.h"

namespace ov {
namespace {
std::atomic<size_t> g_max_image_bytes{kDefaultMaxImageBytes};
}  // namespace

size_t MaxImageBytes() { return g_max_image_bytes.load(std::memory_order_relaxed); }
void SetMaxImageBytes(size_t bytes) { g_max_image_bytes.store(bytes, std::memory_order_relaxed); }

size_t CheckedImageBytes(int64_t width, int64_t height, size_t item_bytes) {
  if (width < 1 || height < 1 || item_bytes == 0) return 0;
  // Both sides fit in 32 bits, so the product of three fits in 128 and
  // checking against the cap step by step cannot wrap.
  uint64_t limit = MaxImageBytes();
  uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  if (w > limit || h > limit) return 0;
  uint64_t pixels;
  if (__builtin_mul_overflow(w, h, &pixels)) return 0;
  uint64_t bytes;
  if (__builtin_mul_overflow(pixels, static_cast<uint64_t>(item_bytes), &bytes)) return 0;
  if (bytes > limit) return 0;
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


}  // namespace ov
