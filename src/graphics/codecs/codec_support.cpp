#include "graphics/codecs/codec_support.h"

#include <atomic>
#include <cstdlib>

namespace ov {
namespace {
std::atomic<size_t> g_max_image_bytes{kDefaultMaxImageBytes};
thread_local std::string g_error_text;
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

void* AllocImageBuffer(size_t bytes) { return bytes ? std::calloc(1, bytes) : nullptr; }
void FreeImageBuffer(void* block) { std::free(block); }

void SetCodecErrorText(const char* text) { g_error_text = text ? text : ""; }
std::string LastCodecErrorText() { return g_error_text; }

}  // namespace ov
