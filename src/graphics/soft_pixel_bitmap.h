// Software pixel bitmaps: the record behind a pixel bitmap when no display
// adapter supplies it. Rows hold the width rounded up to 4 pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct BitmapLock;

struct SoftPixelBitmap {
  int32_t kind;           // always 0
  int32_t width;
  int32_t height;
  uint8_t* pixels;        // owned, not zero-filled
  int32_t bytesPerRow;
  int32_t bytesPerPixel;
  int32_t format;         // 0-13
  int32_t shared;         // 1: pixels come from the shared pixel memory
};

// Memory for the pixels a window back end sends to its server again and
// again: the display's buffers, and large pictures, which scripts show
// whole (a full-screen brush each frame). Memory the server can read
// directly saves a copy per frame. Installed by the back end once it has a
// server that can share memory.
struct SharedPixelMemory {
  // Null when none can be had; with clear, zero-filled. With gradual, the
  // memory is taken as the pixels are written, never ahead of them.
  void* (*alloc)(size_t bytes, bool clear, bool gradual);
  void (*free)(void* pixels);
};
void SetSharedPixelMemory(const SharedPixelMemory& memory);
// Pictures of at least this many bytes take shared pixel memory when there
// is some; smaller ones are seldom sent whole and stay in ordinary memory.
inline constexpr size_t kSharedPictureBytes = size_t{1} << 20;

// The pixel format new software bitmaps take: the configured display format,
// or 10 while none is configured (-1).
int32_t SoftBitmapFormat();
void SetConfiguredPixelFormat(int32_t format);
// The configured display format itself; -1 while none is configured.
int32_t ConfiguredPixelFormat();
// 32 while no display format is configured, else that format's depth.
int32_t OSGetDefaultDepth();

// With windowShared (a display's buffer), or for a large picture, the pixels
// come from the shared pixel memory when it can give them, else from
// ordinary memory. A display's buffer starts zero-filled. With gradual (see
// CREATEBITMAP_WRITTEN_GRADUALLY) no memory is taken ahead of the writes;
// with clear the pixels start zero-filled.
SoftPixelBitmap* AllocSoftPixelBitmap(int32_t width, int32_t height, bool windowShared = false, bool gradual = false,
                                      bool clear = false);
void FreeSoftPixelBitmap(SoftPixelBitmap* bitmap);
// Fills the lock; returns 1, or 0 for a null bitmap.
int32_t LockSoftPixelBitmap(SoftPixelBitmap* bitmap, BitmapLock* lock);
// Software bitmaps need nothing to unlock.
void OSUnlockBitmap(BitmapLock* lock);
// Software bitmaps need no preparation: 1, with 0 as the adapter word.
int32_t OSPrepareBitmap(SoftPixelBitmap* bitmap, uint32_t flags, uintptr_t* adapter_word);
// Of a software bitmap: 21 the pixel format, 23 the pixel data, 13 the row
// length in pixels; 0 for anything else and for a null bitmap.
uintptr_t OSGetDisplayBitmapAttr(const SoftPixelBitmap* bitmap, int32_t attribute);

// Size of a buffer of rows, or 0 when either factor is not positive or the
// product does not fit the 32-bit sizes bitmaps use.
uint64_t PlaneBytes(int64_t bytesPerRow, int64_t rows);

// Every pixel, alpha and mask plane starts on a 64-byte boundary.
inline constexpr size_t kPlaneAlignment = 64;

}  // namespace ov
