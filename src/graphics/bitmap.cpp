/*
 * Creates, locks, queries and deletes bitmaps, alpha channels and masks behind one handle type,
 * whether the display adapter or the software code holds the pixels. Each handle points to an
 * implementation record whose layout depends on that owner. The owner is not stored but worked out
 * again from the adapter's flags and the handle's video flag, so the adapter must not change its
 * ownership while handles exist. Pixel access goes through LockBitmapPixels and
 * UnlockBitmapPixels, and the functions at the end convert colours between ARGB and the pixel
 * formats.
 */
#include "graphics/bitmap.h"

#include <cstddef>
#include <cstring>

#include "graphics/display_adapter.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// The leading fields of every software implementation record.
struct SoftRecordHead {
  int32_t kind;
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  int32_t bytesPerRow;
  int32_t bytesPerPixel;
  int32_t format;
};
// Head() reads planes and pixel bitmaps through this one struct. A shift of pixels or format stops
// the build, but the order of kind, width and height ahead of them is not checked and must be kept
// the same by hand.
static_assert(offsetof(SoftRecordHead, pixels) == offsetof(SoftPlane, pixels));
static_assert(offsetof(SoftRecordHead, format) == offsetof(SoftPlane, format));
static_assert(offsetof(SoftRecordHead, pixels) == offsetof(SoftPixelBitmap, pixels));
static_assert(offsetof(SoftRecordHead, format) == offsetof(SoftPixelBitmap, format));

const SoftRecordHead* Head(const void* implementation) { return static_cast<const SoftRecordHead*>(implementation); }

// Adapter calls: nothing is called, and the result is 0, when no adapter is
// active, its call mode is foreign, or it lacks the entry point.
void* AdapterAlloc(int32_t kind, int32_t width, int32_t height, int32_t clear, const AdapterTag* tags) {
  const DisplayAdapter* a = CallableDisplayAdapter();
  return a && a->AllocBitMap ? a->AllocBitMap(kind, width, height, clear, tags) : nullptr;
}
void AdapterFree(void* bitmap) {
  // CallableDisplayAdapter is used for calls, whereas ActiveDisplayAdapter also serves to read
  // flags and the pixel format; an adapter can be active without being callable.
  const DisplayAdapter* a = CallableDisplayAdapter();
  if (a && a->FreeBitMap) a->FreeBitMap(bitmap);
}
uintptr_t AdapterLock(void* bitmap, int32_t mode, AdapterLockInfo* info) {
  const DisplayAdapter* a = CallableDisplayAdapter();
  return a && a->LockBitMap ? a->LockBitMap(bitmap, mode, info, 0) : 0;
}
void AdapterUnlock(uintptr_t handle) {
  const DisplayAdapter* a = CallableDisplayAdapter();
  if (a && a->UnLockBitMap) a->UnLockBitMap(handle);
}
int32_t AdapterAttr(void* bitmap, int32_t attribute) {
  const DisplayAdapter* a = CallableDisplayAdapter();
  return a && a->GetBitMapAttr ? a->GetBitMapAttr(bitmap, attribute, 0) : 0;
}

// A video bitmap whose pixels live in video memory (video flag set and the
// adapter offers video bitmaps): only the adapter may touch its pixels.
bool InVideoMemory(const BitmapHandle* handle) { return handle->videoFlag && AdapterOffersVideoBitmaps(); }

// Pixels reached through the adapter rather than a software record.
bool AdapterHoldsPixels(const BitmapHandle* handle) { return AdapterOwnsAllBitmaps() || InVideoMemory(handle); }

BitmapHandle* NewHandle() { return static_cast<BitmapHandle*>(OSAlloc(sizeof(BitmapHandle), 1)); }

void FinishHandle(BitmapHandle* handle, int32_t kind, void* implementation, int32_t width, int32_t height) {
  handle->implementation = implementation;
  handle->kind = kind;
  handle->width = width;
  handle->height = height;
}

// A software alpha channel or mask over caller memory or new memory.
SoftPlane* NewSoftPlane(int32_t kind, int32_t width, int32_t height, bool clear, uint8_t* memory,
                        int32_t bytesPerRow) {
  auto* plane = static_cast<SoftPlane*>(OSAlloc(sizeof(SoftPlane), 1));
  if (!plane) return nullptr;
  if (memory) {
    plane->pixels = memory;
    // Marks the pixels as the caller's: DeletePlane then leaves them alone, and the caller must
    // keep them alive as long as the plane.
    plane->external = 1;
  } else {
    const uint64_t bytes = PlaneBytes(bytesPerRow, height);
    // A byte count of 0 is treated like a failed allocation, so a plane without pixels is never
    // returned.
    plane->pixels = bytes ? static_cast<uint8_t*>(OSAllocAligned(bytes, kPlaneAlignment, clear ? 1 : 0)) : nullptr;
    if (!plane->pixels) {
      OSFree(plane);
      return nullptr;
    }
  }
  plane->kind = kind;
  plane->width = width;
  plane->height = height;
  plane->bytesPerRow = bytesPerRow;
  return plane;
}

// Tags 2 and 3 for caller memory, then the end tag.
void MemoryTags(AdapterTag* tags, uint8_t* memory, int32_t bytesPerRow) {
  // Writes one entry without caller memory and three with it, so the array needs room for three
  // from the position passed in.
  if (memory) {
    *tags++ = {ADAPTERTAG_DATA, reinterpret_cast<uintptr_t>(memory)};
    *tags++ = {ADAPTERTAG_BYTES_PER_ROW, static_cast<uint32_t>(bytesPerRow)};
  }
  *tags = {0, 0};
}

void DeletePlane(BitmapHandle* handle) {
  if (!handle) return;
  // Follows the same ownership test as CreateAlphaChannel and CreateMask, which decides whether
  // the implementation is an adapter record or a SoftPlane.
  if (AdapterOwnsAllBitmaps()) {
    AdapterFree(handle->implementation);
  } else if (auto* plane = static_cast<SoftPlane*>(handle->implementation)) {
    if (!plane->external) OSFree(plane->pixels);
    OSFree(plane);
  }
  OSFree(handle);
}

// Bytes of the 32-bit pixels, rows padded to 4, of a picture whose sides fit.
uint64_t PictureBytes(double width, double height) {
  // Rounds the row up to a multiple of 4 pixels: width 5 gives 8, and with height 2 that makes 8 *
  // 4 * 2 = 64 bytes. The casts from double need sides that were already range checked.
  const uint64_t rowPixels = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
  return rowPixels * 4 * static_cast<uint64_t>(height);
}

}  // namespace

bool BitmapSizeFits(double width, double height) {
  // The sides arrive as doubles so that huge values are tested before any narrowing. Written as a
  // negated test, the condition also rejects NaN, which fails every comparison.
  if (!(width >= 1 && height >= 1 && width <= kMaxBitmapSide && height <= kMaxBitmapSide)) return false;
  return PictureBytes(width, height) <= kMaxBitmapBytes;
}

bool FrameListFits(double width, double height, double frames) {
  if (!BitmapSizeFits(width, height) || !(frames >= 1)) return false;
  // The product is formed in double, so a huge frame count cannot wrap round to a small size. Ten
  // frames of 100 by 100 need 10 * 40000 = 400000 bytes.
  return frames * static_cast<double>(PictureBytes(width, height)) <= static_cast<double>(kMaxBitmapBytes);
}

int32_t FrameListSizeError(double width, double height, double frames) {
  // A single picture that is too large or empty is a bitmap error; a valid picture with too many
  // frames, or fewer than one, is a memory error.
  if (!BitmapSizeFits(width, height)) return ERR_BITMAP;
  return FrameListFits(width, height, frames) ? 0 : ERR_MEM;
}

BitmapHandle* CreateBitmap(int32_t width, int32_t height, uint32_t flags, const VideoBitmapSource* videoSource) {
  if (!BitmapSizeFits(width, height)) return nullptr;
  BitmapHandle* handle = NewHandle();
  if (!handle) return nullptr;
  void* implementation = nullptr;
  int32_t video = 0;
  // The video path comes first because an adapter may both offer video bitmaps and own all others.
  // DeleteBitmap tests in the same order, so each record returns to the interface that made it.
  if ((flags & CREATEBITMAP_VIDEO) && AdapterOffersVideoBitmaps()) {
    const DisplayAdapter* a = CallableDisplayAdapter();
    if (a && a->CreateVideoBitmap)
      implementation = a->CreateVideoBitmap(width, height, flags, &handle->adapterWord, videoSource);
    video = 1;
  } else if (AdapterOwnsAllBitmaps()) {
    // An adapter that owns all bitmaps also serves video requests it cannot
    // make video bitmaps for: deletion and locking then agree on the owner.
    implementation = AdapterAlloc(BITMAPKIND_PIXELS, width, height, 0, nullptr);
  } else {
    // A video request also ends here when the adapter neither offers video bitmaps nor owns all
    // bitmaps; videoFlag then stays 0.
    implementation = AllocSoftPixelBitmap(width, height, (flags & CREATEBITMAP_WINDOW_SHARED) != 0,
                                          (flags & CREATEBITMAP_WRITTEN_GRADUALLY) != 0,
                                          (flags & CREATEBITMAP_CLEARED) != 0);
    handle->adapterWord = 0;
  }
  // All three paths report failure as null, and the handle must be released here because no caller
  // has seen it yet.
  if (!implementation) {
    OSFree(handle);
    return nullptr;
  }
  FinishHandle(handle, BITMAPKIND_PIXELS, implementation, width, height);
  handle->videoFlag = video;
  return handle;
}

BitmapHandle* CreateAlphaChannel(int32_t width, int32_t height, bool clear, uint8_t* memory, int32_t bytesPerRow) {
  if (!BitmapSizeFits(width, height)) return nullptr;
  BitmapHandle* handle = NewHandle();
  if (!handle) return nullptr;
  void* implementation;
  if (AdapterOwnsAllBitmaps()) {
    // Three entries are the most MemoryTags writes: data, bytes per row and the end tag.
    AdapterTag tags[3];
    MemoryTags(tags, memory, bytesPerRow);
    implementation = AdapterAlloc(BITMAPKIND_ALPHA, width, height, clear ? 1 : 0, tags);
  } else {
    // The row size given by the caller counts only together with its memory; new memory gets the
    // module's own row size.
    if (!memory) bytesPerRow = AlphaBytesPerRow(width);
    implementation = NewSoftPlane(BITMAPKIND_ALPHA, width, height, clear, memory, bytesPerRow);
  }
  if (!implementation) {
    OSFree(handle);
    return nullptr;
  }
  FinishHandle(handle, BITMAPKIND_ALPHA, implementation, width, height);
  return handle;
}

BitmapHandle* CreateMask(const BitmapHandle* source, int32_t width, int32_t height, bool clear, uint8_t* memory,
                         int32_t bytesPerRow) {
  if (!BitmapSizeFits(width, height)) return nullptr;
  BitmapHandle* handle = NewHandle();
  if (!handle) return nullptr;
  void* implementation;
  if (AdapterOwnsAllBitmaps()) {
    // One entry more than for an alpha channel, for the friend bitmap tag that may precede the
    // memory tags.
    AdapterTag tags[4];
    AdapterTag* next = tags;
    if (source) *next++ = {ADAPTERTAG_FRIEND_BITMAP, reinterpret_cast<uintptr_t>(source->implementation)};
    MemoryTags(next, memory, bytesPerRow);
    implementation = AdapterAlloc(BITMAPKIND_MASK, width, height, clear ? 1 : 0, tags);
  } else {
    if (!memory) {
      // The mask follows the source's row length rather than its width, so padded rows match: a 5
      // pixel wide source with 8 pixel rows gets a mask row for 8 pixels. Without a source the
      // width is used.
      const int64_t rowPixels = source ? static_cast<int64_t>(GetBitmapAttr(source, BMATTR_ROW_LENGTH)) : width;
      // A row length of 0 or above the limit gives 0 bytes per row instead of reaching the cast to
      // 32 bits.
      bytesPerRow = rowPixels > 0 && rowPixels <= 0x7FFFFFF0 ? MaskBytesPerRow(static_cast<int32_t>(rowPixels)) : 0;
    }
    implementation = NewSoftPlane(BITMAPKIND_MASK, width, height, clear, memory, bytesPerRow);
  }
  if (!implementation) {
    OSFree(handle);
    return nullptr;
  }
  FinishHandle(handle, BITMAPKIND_MASK, implementation, width, height);
  return handle;
}

void DeleteBitmap(BitmapHandle* handle) {
  if (!handle) return;
  // The owner is decided from the active adapter, but calls go through the callable one. If the
  // adapter cannot be called, its record is left alone instead of being freed as a software
  // bitmap, and just the handle is released.
  const DisplayAdapter* a = ActiveDisplayAdapter();
  if (a && handle->videoFlag && (a->flags & ADAPTERFLAG_VIDEO_BITMAPS)) {
    const DisplayAdapter* c = CallableDisplayAdapter();
    if (c && c->FreeVideoBitMap) c->FreeVideoBitMap(handle->implementation);
  } else if (a && (a->flags & ADAPTERFLAG_OWNS_BITMAPS)) {
    AdapterFree(handle->implementation);
  } else {
    // This expects a pixel bitmap. Alpha channels and masks have a different record and must go
    // through the two functions below.
    FreeSoftPixelBitmap(static_cast<SoftPixelBitmap*>(handle->implementation));
  }
  OSFree(handle);
}

void DeleteAlphaBitmap(BitmapHandle* handle) { DeletePlane(handle); }
void DeleteMaskBitmap(BitmapHandle* handle) { DeletePlane(handle); }

uintptr_t LockBitmapPixels(const void* handleOrImplementation, uint32_t flags, BitmapLock* lock) {
  // Cleared first, so that unlocking after a failed lock does nothing.
  lock->lockWord = 0;
  if (!handleOrImplementation) return 0;
  const bool byImplementation = flags & LOCKBITMAP_IMPLEMENTATION;
  // The cast is made for either kind of pointer, but handle may be dereferenced only when
  // byImplementation is false.
  const auto* handle = static_cast<const BitmapHandle*>(handleOrImplementation);
  void* implementation =
      byImplementation ? const_cast<void*>(handleOrImplementation) : handle->implementation;
  if (!implementation) return 0;

  // The adapter branch comes before any look at the kind, because an adapter's record has no
  // SoftRecordHead to read.
  if (AdapterOwnsAllBitmaps()) {
    AdapterLockInfo info{};
    const uintptr_t lockHandle = AdapterLock(implementation, static_cast<int32_t>(flags & LOCKBITMAP_READ), &info);
    if (!lockHandle) return 0;
    const int32_t format = ActiveDisplayAdapter()->pixelFormat;
    lock->pixels = info.pixels;
    lock->rowLength = info.rowLength;
    lock->width = info.width;
    lock->height = info.height;
    lock->format = format;
    lock->bytesPerPixel = PixelFormatBytes(format);
    lock->noUnlock = 0;
    lock->lockWord = lockHandle;
    return lockHandle;
  }

  // A bare implementation has no handle to name its kind, so the kind comes from the record's
  // first field.
  const int32_t kind = byImplementation ? Head(implementation)->kind : handle->kind;
  if (kind == BITMAPKIND_PIXELS) {
    // Pixels in video memory are the adapter's; a software lock would read
    // its private record as pixels.
    if (!byImplementation && InVideoMemory(handle)) return 0;
    lock->noUnlock = 0;
    return LockSoftPixelBitmap(static_cast<SoftPixelBitmap*>(implementation), lock) ? lock->lockWord : 0;
  }
  if (kind != BITMAPKIND_ALPHA && kind != BITMAPKIND_MASK) return 0;
  const auto* plane = static_cast<const SoftPlane*>(implementation);
  lock->pixels = plane->pixels;
  // The row length is in bytes here, which agrees with bytesPerPixel being 1, also for masks.
  lock->rowLength = plane->bytesPerRow;
  lock->format = kind == BITMAPKIND_ALPHA ? PIXFMT_ALPHA8 : PIXFMT_MASK1;
  lock->bytesPerPixel = 1;
  lock->width = plane->width;
  lock->height = plane->height;
  lock->noUnlock = 1;
  // A plane's memory needs no real lock, so 1 merely signals success to callers that test for
  // nonzero.
  lock->lockWord = 1;
  return 1;
}

void UnlockBitmapPixels(BitmapLock* lock) {
  // A lockWord of 0 means that the lock failed. Ownership is tested again below, so it must be the
  // same as when the lock was taken.
  if (!lock || !lock->lockWord) return;
  if (AdapterOwnsAllBitmaps()) AdapterUnlock(lock->lockWord);
  // Software pixel bitmaps need nothing to unlock.
}

uintptr_t GetBitmapAttr(const BitmapHandle* handle, int32_t id) {
  if (!handle) return 0;
  const bool adapter = AdapterHoldsPixels(handle);
  // Null for pixels held by the adapter, which keeps the cases below from reading its private
  // record as a software one.
  const SoftRecordHead* soft = adapter ? nullptr : Head(handle->implementation);
  switch (id) {
    case BMATTR_WIDTH: return static_cast<uint32_t>(handle->width);
    case BMATTR_HEIGHT: return static_cast<uint32_t>(handle->height);
    case BMATTR_VIDEO: return static_cast<uint32_t>(handle->videoFlag);
    case BMATTR_ADAPTER_WORD: return handle->adapterWord;
    case BMATTR_IMPLEMENTATION: return reinterpret_cast<uintptr_t>(handle->implementation);
    // True for a handle flagged as video while the current adapter offers no video bitmaps.
    case BMATTR_VIDEO_IN_SOFTWARE: return handle->videoFlag && !AdapterOffersVideoBitmaps() ? 1 : 0;
    case BMATTR_ALPHA_BYTES_PER_ROW:
    case BMATTR_BYTES_PER_ROW:
      if (adapter) return static_cast<uint32_t>(AdapterAttr(handle->implementation, 2));
      return soft ? static_cast<uint32_t>(soft->bytesPerRow) : 0;
    case BMATTR_ALPHA_PIXELS:
    case BMATTR_MASK_PIXELS: {
      if (!adapter) return soft ? reinterpret_cast<uintptr_t>(soft->pixels) : 0;
      AdapterLockInfo info{};
      // The address is obtained by a short lock that is released again before returning, so the
      // caller gets the pointer without holding a lock.
      const uintptr_t lockHandle = AdapterLock(handle->implementation, 0, &info);
      if (!lockHandle) return 0;
      AdapterUnlock(lockHandle);
      return reinterpret_cast<uintptr_t>(info.pixels);
    }
    case BMATTR_ROW_LENGTH: {
      if (adapter) {
        const DisplayAdapter* a = ActiveDisplayAdapter();
        // Row length is in pixels: 1280 bytes per row at 4 bytes per pixel gives 320. An unknown
        // format has 0 bytes per pixel and answers 0 instead of dividing by it.
        const int32_t bpp = PixelFormatBytes(a->pixelFormat);
        const int32_t bytesPerRow = AdapterAttr(handle->implementation, 2);
        return bpp ? static_cast<uint32_t>(bytesPerRow / bpp) : 0;
      }
      return soft && soft->bytesPerPixel ? static_cast<uint32_t>(soft->bytesPerRow / soft->bytesPerPixel) : 0;
    }
    case BMATTR_FORMAT:
      if (adapter) return static_cast<uint32_t>(ActiveDisplayAdapter()->pixelFormat);
      return soft ? static_cast<uint32_t>(soft->format) : 0;
    // Answers 0 for pixels held by the adapter, unlike the alpha and mask cases, which ask it for
    // an address.
    case BMATTR_PIXELS: return soft ? reinterpret_cast<uintptr_t>(soft->pixels) : 0;
    default: return 0;
  }
}

void* GetBitmapImpl(const BitmapHandle* handle) { return handle ? handle->implementation : nullptr; }

int32_t GetRawBitmapSize(const void* implementation, int32_t which) {
  // Expects the implementation pointer, not the handle: 0 asks for the width and 1 for the height,
  // and other values give 0.
  if (!implementation || (which != 0 && which != 1)) return 0;
  if (AdapterOwnsAllBitmaps()) return AdapterAttr(const_cast<void*>(implementation), which);
  return which == 0 ? Head(implementation)->width : Head(implementation)->height;
}

uintptr_t MakeVideoBitmapWritable(BitmapHandle* handle) {
  if (!handle || !handle->videoFlag) return 0;
  uintptr_t result = handle->adapterWord;
  // The adapter is asked only while adapterWord is still 0. The word is then set to 1, so later
  // calls return 1 without calling it again.
  if (result == 0 && AdapterOffersVideoBitmaps()) {
    const DisplayAdapter* a = CallableDisplayAdapter();
    result = a && a->DoVideoBitMapMethod ? a->DoVideoBitMapMethod(handle->implementation, 1, 1) : 0;
  }
  handle->adapterWord = 1;
  return result;
}

uint32_t ARGBToPixel(uint32_t colour, int32_t format, bool keepAlpha) {
  const uint32_t a = keepAlpha ? colour >> 24 : 0;
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // The channels are first packed as 5, 6 and 5 bits and then turned into the actual 16-bit
  // layout. Red FF, green 80 and blue 40 become F800 | 0400 | 0008 = FC08. Alpha is dropped.
  if (IsPixelFormat16(format)) return PixelToNative16(format, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  switch (format) {
    case PIXFMT_RGB24: return (r << 16) | (g << 8) | b;
    case PIXFMT_BGR24: return (b << 16) | (g << 8) | r;
    case PIXFMT_ARGB32: return (a << 24) | (r << 16) | (g << 8) | b;
    // Formats are named from the highest byte down: ARGB 80112233 becomes 33221180 here, 11223380
    // as RGBA and 80332211 as ABGR, if alpha is kept.
    case PIXFMT_BGRA32: return (b << 24) | (g << 16) | (r << 8) | a;
    case PIXFMT_RGBA32: return (r << 24) | (g << 16) | (b << 8) | a;
    case PIXFMT_ABGR32: return (a << 24) | (b << 16) | (g << 8) | r;
    default: return 0;
  }
}

uint32_t PixelToARGB(uint32_t pixel, int32_t format, bool keepAlpha) {
  if (IsPixelFormat16(format)) {
    const uint32_t v = PixelFromNative16(format, pixel);
    // Formats of 16 and 24 bits hold no alpha, so their results have a top byte of 0 even when
    // keepAlpha is set.
    return (Red8Of565(v) << 16) | (Green8Of565(v) << 8) | Blue8Of565(v);
  }
  uint32_t argb;
  switch (format) {
    // 3-byte formats: the value itself, or with red and blue exchanged.
    case PIXFMT_RGB24: return pixel & 0x00FFFFFFu;
    // Swapping 00332211 gives 11223300, and the shift drops the empty byte to leave 112233.
    case PIXFMT_BGR24: return ByteSwap32(pixel) >> 8;
    case PIXFMT_ARGB32: argb = pixel; break;
    case PIXFMT_BGRA32: argb = ByteSwap32(pixel); break;
    // Rotates alpha from the lowest byte to the highest: 11223380 becomes 80112233.
    case PIXFMT_RGBA32: argb = (pixel >> 8) | (pixel << 24); break;
    // The swap and shift reverse the three colour bytes and lose alpha, which is therefore taken
    // from the original pixel: 80332211 becomes 80112233.
    case PIXFMT_ABGR32: argb = (pixel & 0xFF000000u) | (ByteSwap32(pixel) >> 8); break;
    default: return 0;
  }
  return keepAlpha ? argb : argb & 0x00FFFFFFu;
}

uint32_t ReadLockedPixel(const BitmapLock& lock, int32_t x, int32_t y) {
  // rowLength counts pixels, so x = 3, y = 2 with rows of 8 at 4 bytes per pixel is byte (16 + 3)
  // * 4 = 76. The wide cast keeps large offsets from overflowing 32 bits. Coordinates are not
  // checked and must lie inside the bitmap.
  const auto* p = static_cast<const uint8_t*>(lock.pixels) +
                  (static_cast<intptr_t>(lock.rowLength) * y + x) * lock.bytesPerPixel;
  switch (lock.format) {
    // The three bytes are joined one by one, since a 32-bit read would go past the end of the last
    // pixel.
    case PIXFMT_RGB24: return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    case PIXFMT_BGR24: return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    default: break;
  }
  if (IsPixelFormat16(lock.format)) {
    uint16_t v;
    // Copying the bytes avoids alignment and aliasing trouble and reads the pixel in the machine's
    // own byte order. Alpha is not returned.
    std::memcpy(&v, p, sizeof v);
    return PixelToARGB(v, lock.format, false);
  }
  if (IsPixelFormat32(lock.format)) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return PixelToARGB(v, lock.format, false);
  }
  return 0;
}

int32_t PixelFormatDepth(int32_t format) {
  // The tests rely on the numeric order of the format constants, so a new or renumbered format
  // must be fitted in here. Unknown formats give 0.
  if (format >= 0 && format <= 3) return 15;
  if (format >= 4 && format <= 7) return 16;
  if (format == 8 || format == 9) return 24;
  if (IsPixelFormat32(format)) return 32;
  return 0;
}

int32_t PixelFormatBytes(int32_t format) {
  const int32_t depth = PixelFormatDepth(format);
  // Depths 15 and 16 both take 2 bytes, and depth 0 stays 0 so that callers can detect an unknown
  // format before dividing.
  return depth == 0 ? 0 : depth == 24 ? 3 : depth == 32 ? 4 : 2;
}

}  // namespace ov
