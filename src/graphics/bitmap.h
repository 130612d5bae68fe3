// Bitmaps, alpha channels and masks: the one picture handle of all drawing code.
//
// A handle is a pixel bitmap (fourteen pixel formats, see
// graphics/kernels/pixel_layouts.h), an alpha channel (one byte of opacity per
// pixel, rows padded to 4 bytes) or a mask (one bit per pixel, most
// significant bit leftmost, rows padded to 2 bytes). Its pixels live in a
// software record or in a bitmap owned by the active display adapter; drawing
// code never looks behind the handle and uses only the operations below.
#pragma once

#include <cstdint>

#include "graphics/kernels/pixel_layouts.h"

namespace ov {

enum BitmapKind : int32_t {
  BITMAPKIND_PIXELS = 0,
  BITMAPKIND_ALPHA = 1,
  BITMAPKIND_MASK = 2,
};

struct BitmapHandle {
  int32_t kind;            // BitmapKind
  void* implementation;    // software record or adapter bitmap
  int32_t width;
  int32_t height;
  int32_t videoFlag;       // 1: created through the adapter's video-bitmap interface
  uintptr_t adapterWord;   // video bitmaps: the adapter's word, 1 once writable; else 0
};

// Software alpha channels and masks. The leading fields are those of the
// operating-system layer's software bitmap record, so code that reads an
// implementation without regard to its kind finds the same fields.
struct SoftPlane {
  int32_t kind;            // 1 alpha channel, 2 mask
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  int32_t bytesPerRow;
  int32_t bytesPerPixel;   // 0 for these kinds
  int32_t format;          // 0 for these kinds
  int32_t external;        // 1: pixels are caller memory, never freed here
};
using SoftAlphaChannel = SoftPlane;
using SoftMask = SoftPlane;

// Direct access to a locked bitmap, filled by LockBitmapPixels.
struct BitmapLock {
  void* pixels;            // first pixel of the first row
  uintptr_t lockWord;      // 0: the lock failed; else the adapter's lock handle or 1
  int32_t format;          // 0-13, PIXFMT_ALPHA8 (14) or PIXFMT_MASK1 (15)
  int32_t bytesPerPixel;   // 2, 3 or 4; 1 for alpha channels and masks
  int32_t rowLength;       // pixels for pixel bitmaps, bytes for alpha channels and masks
  int32_t width;
  int32_t height;
  int32_t noUnlock;        // 1: unlocking needs no call
};

// Flags of LockBitmapPixels.
inline constexpr uint32_t LOCKBITMAP_READ = 1;            // handed to the adapter as its lock mode
inline constexpr uint32_t LOCKBITMAP_IMPLEMENTATION = 2;  // first argument is an implementation record

// Flags of CreateBitmap.
inline constexpr uint32_t CREATEBITMAP_VIDEO = 8;
// Software pixels the window back end sends often (the display's buffers):
// in memory shared with the display server where it offers some, whatever
// their size (large pictures take it anyway).
inline constexpr uint32_t CREATEBITMAP_WINDOW_SHARED = 0x10000;
// Software pixels written a band of rows at a time while the caller gives
// back memory of its own as it goes (a picture made from decoded pixels):
// their memory is taken as the bands are written, not all at once, so that
// the two together never hold two pictures. Pixels written only here and
// there (text) take the memory of what is written.
inline constexpr uint32_t CREATEBITMAP_WRITTEN_GRADUALLY = 0x20000;
// Software pixels that start black: memory fresh from the system is so
// already, and only memory used before is cleared (a pass over a picture
// of gigabytes costs seconds).
inline constexpr uint32_t CREATEBITMAP_CLEARED = 0x40000;

// Attribute ids of GetBitmapAttr.
enum BitmapAttr : int32_t {
  BMATTR_WIDTH = 0,
  BMATTR_ALPHA_BYTES_PER_ROW = 1,
  BMATTR_BYTES_PER_ROW = 2,
  BMATTR_ALPHA_PIXELS = 3,
  BMATTR_MASK_PIXELS = 4,
  BMATTR_ROW_LENGTH = 13,
  BMATTR_HEIGHT = 14,
  BMATTR_VIDEO = 18,
  BMATTR_ADAPTER_WORD = 19,
  BMATTR_IMPLEMENTATION = 20,
  BMATTR_FORMAT = 21,
  BMATTR_VIDEO_IN_SOFTWARE = 22,
  BMATTR_PIXELS = 23,
};

// What the display adapter's video-bitmap creation uploads (defined with the
// display-adapter bitmaps of the plugin system).
struct VideoBitmapSource;

// The largest picture: no side above 65535 pixels (what the window system's
// sizes hold) and no more than 2 GiB - 1 of 32-bit pixels in rows padded to
// 4. It is one rule for every picture a command makes or scales: the
// creators below refuse what it refuses, and commands ask it before they
// allocate or compute anything for a new size. Sides are doubles so that
// sizes computed from scale factors are judged before any conversion; NaN
// and infinities never fit.
inline constexpr int32_t kMaxBitmapSide = 65535;
inline constexpr uint64_t kMaxBitmapBytes = 0x7FFFFFFF;
bool BitmapSizeFits(double width, double height);
// A list of `frames` pictures of one size that are all held at once: each
// fits, and together they hold no more than the largest picture does.
bool FrameListFits(double width, double height, double frames);
// The answer to such a list before any frame is made: ERR_BITMAP when one
// frame can be no picture (the error CreateBrush gives), ERR_MEM when the
// frames together could never be held, else 0.
int32_t FrameListSizeError(double width, double height, double frames);

// Creation returns null on failure and then leaves nothing allocated.
BitmapHandle* CreateBitmap(int32_t width, int32_t height, uint32_t flags, const VideoBitmapSource* videoSource);
BitmapHandle* CreateAlphaChannel(int32_t width, int32_t height, bool clear, uint8_t* memory, int32_t bytesPerRow);
BitmapHandle* CreateMask(const BitmapHandle* source, int32_t width, int32_t height, bool clear, uint8_t* memory,
                         int32_t bytesPerRow);
void DeleteBitmap(BitmapHandle* handle);
void DeleteAlphaBitmap(BitmapHandle* handle);
void DeleteMaskBitmap(BitmapHandle* handle);

// Bytes per row of software masks: ((pixels + 15) >> 3) with bit 0 cleared.
constexpr int32_t MaskBytesPerRow(int32_t rowPixels) { return ((rowPixels + 15) >> 3) & ~1; }
// Bytes per row of software alpha channels: width rounded up to 4.
constexpr int32_t AlphaBytesPerRow(int32_t width) { return (width + 3) & ~3; }

// Locks a handle (or, with LOCKBITMAP_IMPLEMENTATION, an implementation
// record) for direct access; returns the lock word, 0 on failure.
uintptr_t LockBitmapPixels(const void* handleOrImplementation, uint32_t flags, BitmapLock* lock);
void UnlockBitmapPixels(BitmapLock* lock);

// Attribute of a handle (BitmapAttr); pointer attributes come back as the
// address. Never fails: an id without an answer gives 0.
uintptr_t GetBitmapAttr(const BitmapHandle* handle, int32_t id);
void* GetBitmapImpl(const BitmapHandle* handle);
// Width (which 0) or height (which 1) of an implementation record.
int32_t GetRawBitmapSize(const void* implementation, int32_t which);
uintptr_t MakeVideoBitmapWritable(BitmapHandle* handle);

// Colour 0xAARRGGBB <-> stored pixel value. 0 for formats above 13.
uint32_t ARGBToPixel(uint32_t colour, int32_t format, bool keepAlpha);
uint32_t PixelToARGB(uint32_t pixel, int32_t format, bool keepAlpha);
// 0x00RRGGBB of the pixel (x, y) of a locked bitmap; callers stay inside it.
uint32_t ReadLockedPixel(const BitmapLock& lock, int32_t x, int32_t y);
int32_t PixelFormatDepth(int32_t format);
int32_t PixelFormatBytes(int32_t format);

}  // namespace ov
