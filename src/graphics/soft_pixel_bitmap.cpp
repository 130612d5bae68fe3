/*
 * Allocates, describes and frees pixel buffers held in plain memory. Two file-level settings steer
 * new bitmaps: the configured format, and an optional shared-memory provider that is tried for
 * window buffers and large pictures before ordinary memory. Each record keeps its own format and
 * origin, so changing the configured format affects later bitmaps only. Locking just copies the
 * record's fields out, which is why unlocking does nothing.
 */
#include "graphics/soft_pixel_bitmap.h"

#include "graphics/bitmap.h"
#include "os/os_memory.h"

namespace ov {

namespace {
int32_t g_configuredFormat = -1;
SharedPixelMemory g_sharedMemory{};
}  // namespace

void SetSharedPixelMemory(const SharedPixelMemory& memory) { g_sharedMemory = memory; }

int32_t SoftBitmapFormat() { return g_configuredFormat < 0 ? PIXFMT_ARGB32 : g_configuredFormat; }
void SetConfiguredPixelFormat(int32_t format) { g_configuredFormat = format; }
int32_t ConfiguredPixelFormat() { return g_configuredFormat; }
int32_t OSGetDefaultDepth() { return g_configuredFormat < 0 ? 32 : PixelFormatDepth(g_configuredFormat); }

uint64_t PlaneBytes(int64_t bytesPerRow, int64_t rows) {
  if (bytesPerRow <= 0 || rows <= 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(bytesPerRow) * static_cast<uint64_t>(rows);
  // Sizes above 0x7FFFFFFF count as failure; the product is formed in 64 bits so that it can be
  // compared before anything narrows it.
  return bytes > 0x7FFFFFFFu ? 0 : bytes;
}

SoftPixelBitmap* AllocSoftPixelBitmap(int32_t width, int32_t height, bool windowShared, bool gradual, bool clear) {
  const int32_t format = SoftBitmapFormat();
  const int32_t bpp = PixelFormatBytes(format);
  if (bpp == 0 || !BitmapSizeFits(width, height)) return nullptr;
  // Rounds up to a multiple of 4 pixels: a width of 5 gives 8, so a row takes 32 bytes at 4 bytes
  // per pixel.
  const int64_t rowPixels = (static_cast<int64_t>(width) + 3) & ~int64_t{3};
  const uint64_t bytes = PlaneBytes(rowPixels * bpp, height);
  auto* bitmap = static_cast<SoftPixelBitmap*>(OSAlloc(sizeof(SoftPixelBitmap), 1));
  if (!bitmap) return nullptr;
  const SharedPixelMemory memory = g_sharedMemory;
  const bool shared = memory.alloc && (windowShared || bytes >= kSharedPictureBytes);
  bitmap->pixels = shared ? static_cast<uint8_t*>(memory.alloc(bytes, windowShared || clear, gradual)) : nullptr;
  bitmap->shared = bitmap->pixels != nullptr;
  // Also reached when the shared provider returned null, so its failure only costs the sharing.
  if (!bitmap->shared) bitmap->pixels = static_cast<uint8_t*>(OSAllocAligned(bytes, kPlaneAlignment, clear ? 1 : 0));
  if (!bitmap->pixels) {
    OSFree(bitmap);
    return nullptr;
  }
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bytesPerRow = static_cast<int32_t>(rowPixels * bpp);
  bitmap->bytesPerPixel = bpp;
  bitmap->format = format;
  return bitmap;
}

void FreeSoftPixelBitmap(SoftPixelBitmap* bitmap) {
  if (!bitmap) return;
  // The origin recorded at allocation picks the matching release; the two kinds of memory must not
  // be mixed.
  if (bitmap->shared) g_sharedMemory.free(bitmap->pixels);
  else OSFree(bitmap->pixels);
  OSFree(bitmap);
}

int32_t LockSoftPixelBitmap(SoftPixelBitmap* bitmap, BitmapLock* lock) {
  if (!bitmap) {
    // Only the lock word is written for a null bitmap, so callers must check it before reading
    // other fields.
    lock->lockWord = 0;
    return 0;
  }
  lock->pixels = bitmap->pixels;
  lock->lockWord = 1;
  lock->format = bitmap->format;
  lock->bytesPerPixel = bitmap->bytesPerPixel;
  // Counted in pixels with the padding included, so it can exceed width; step rows by this, not by
  // width.
  lock->rowLength = bitmap->bytesPerRow / bitmap->bytesPerPixel;
  lock->width = bitmap->width;
  lock->height = bitmap->height;
  return 1;
}

void OSUnlockBitmap(BitmapLock*) {}

int32_t OSPrepareBitmap(SoftPixelBitmap*, uint32_t, uintptr_t* adapter_word) {
  if (adapter_word != nullptr) *adapter_word = 0;
  return 1;
}

uintptr_t OSGetDisplayBitmapAttr(const SoftPixelBitmap* bitmap, int32_t attribute) {
  if (bitmap == nullptr) return 0;
  switch (attribute) {
    case 13: return bitmap->bytesPerPixel ? static_cast<uint32_t>(bitmap->bytesPerRow / bitmap->bytesPerPixel) : 0;
    case 21: return static_cast<uint32_t>(bitmap->format);
    case 23: return reinterpret_cast<uintptr_t>(bitmap->pixels);
    default: return 0;
  }
}

}  // namespace ov
