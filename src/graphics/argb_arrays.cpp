/*
 * Moves pixels between bitmaps and arrays of 32-bit words, and builds bitmaps with their masks and
 * alpha channels from such arrays. Bitmap pixels are reached under a ScopedLock, masks and alpha
 * channels through PlaneData, where null data stands for a plane that is not there. Building tries
 * the display adapter first and otherwise converts bands of rows, filling all the planes from a
 * band before moving on, so that the band's memory can be released.
 */
#include "graphics/argb_arrays.h"

#include "graphics/clip_rect.h"
#include "graphics/display_adapter.h"
#include "graphics/kernels/colour_filters.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "graphics/soft_pixel_bitmap.h"
#include "os/os_memory.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Bits run from the highest down within a byte: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
// Points outside the mask count as clear.
bool MaskBitAt(const PlaneData& m, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= m.width || y >= m.height) return false;
  return (m.data[static_cast<intptr_t>(y) * m.bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Points outside the channel count as alpha 0, so a channel smaller than the rectangle read leaves
// the rest transparent.
uint8_t AlphaAt(const PlaneData& a, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= a.width || y >= a.height) return 0;
  return a.data[static_cast<intptr_t>(y) * a.bytesPerRow + x];
}

}  // namespace

void FreeARGBArray(uint32_t* array) { OSFree(array); }

uint32_t* ReadBitmapToARGB(const BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t lockFlags) {
  // The width is widened before the multiplication, so width * 4 cannot overflow 32 bits.
  const uint64_t bytes = PlaneBytes(int64_t{width} * 4, height);
  if (!bitmap || bytes == 0 || x < 0 || y < 0) return nullptr;
  ScopedLock lock(bitmap, lockFlags);
  if (!lock.ok()) return nullptr;
  const BitmapLock& l = lock.lock();
  // Needs the lock, which supplies the size. The sums are made in 64 bits, so a large x plus width
  // cannot wrap round and pass.
  if (int64_t{x} + width > l.width || int64_t{y} + height > l.height) return nullptr;
  auto* out = static_cast<uint32_t*>(OSAlloc(bytes, 0));
  if (!out) return nullptr;
  // These formats are converted in one call; the others are read pixel by pixel.
  if (l.format == PIXFMT_RGB16 || IsPixelFormat32(l.format)) {
    PixelsToARGB(l.pixels, out, {x, y, width, height}, l.rowLength, l.bytesPerPixel, l.format);
  } else {
    uint32_t* o = out;
    for (int32_t j = 0; j < height; ++j)
      for (int32_t i = 0; i < width; ++i) *o++ = ReadLockedPixel(l, x + i, y + j);
  }
  return out;
}

uint32_t* ReadBitmapToARGBMasked(const BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const BitmapHandle* mask, const BitmapHandle* alpha, int64_t colour, bool maskToAlpha,
                                 uint32_t lockFlags) {
  uint32_t* array = ReadBitmapToARGB(bitmap, x, y, width, height, lockFlags);
  if (!array) return nullptr;
  const PlaneData m = MaskData(mask), a = AlphaData(alpha);
  // The colour is 64 bits wide so that -1 stays distinct from every 32-bit colour, 0xFFFFFFFF
  // included.
  const bool hasColour = colour != -1;
  const uint32_t c = static_cast<uint32_t>(colour);
  uint32_t* p = array;
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i, ++p) {
      // A mask given with neither maskToAlpha nor a colour changes nothing. When both are given,
      // maskToAlpha wins and the colour is left to the alpha step.
      if (m.data && (maskToAlpha || hasColour)) {
        const bool bit = MaskBitAt(m, x + i, y + j);
        if (maskToAlpha) *p = (*p & 0x00FFFFFFu) | (bit ? 0xFF000000u : 0u);
        else if (!bit) *p = c;
      }
      // Comes after the mask and replaces the top byte it may have set: 0xFF123456 with channel
      // value 0x80 becomes 0x80123456. With value 0 and a colour of 0xFF00FF00 the pixel becomes
      // 0x0000FF00.
      if (a.data) {
        const uint32_t value = AlphaAt(a, x + i, y + j);
        *p = (*p & 0x00FFFFFFu) | (value << 24);
        if (value == 0 && hasColour) *p = c & 0x00FFFFFFu;
      }
      if (!m.data && !a.data) *p |= 0xFF000000u;
    }
  return array;
}

namespace {

void ARGBToLockedPixels(const uint32_t* array, int32_t arrayX, int32_t arrayY, int32_t arrayBytesPerRow,
                        const BitmapLock& l, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The array origin is handed to the clipping along with the rectangle, so that cutting the left
  // or top edge can move the source by the same amount.
  if (!array || !ClipToSize(&x, &y, &width, &height, l.width, l.height, &arrayX, &arrayY)) return;
  const ARGBToPixelsParams p{array, l.pixels, arrayX, arrayY, x, y, width, height, arrayBytesPerRow / 4,
                             l.rowLength, l.format};
  // A bitmap with any other pixel size is left untouched.
  if (l.bytesPerPixel == 4) ARGBToPixels32(p);
  else if (l.bytesPerPixel == 2) ARGBToPixels16(p);
}

}  // namespace

void ARGBToBitmapPixels(const uint32_t* array, int32_t arrayX, int32_t arrayY, int32_t arrayBytesPerRow,
                        BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height) {
  ScopedLock lock(bitmap, 0);
  if (lock.ok()) ARGBToLockedPixels(array, arrayX, arrayY, arrayBytesPerRow, lock.lock(), x, y, width, height);
}

int32_t BitmapFromARGB(const uint32_t* array, int64_t keyColour, int32_t width, int32_t height, int32_t rowLength,
                       bool hardware, int32_t transparencyMode, const void* display, BitmapHandle** outBitmap,
                       BitmapHandle** outMask, BitmapHandle** outAlpha, ARGBArrayUse use) {
  if (hardware) {
    const DisplayAdapter* a = ActiveDisplayAdapter();
    if (a && a->PixelsToBitmap) {
      BitmapHandle* made = nullptr;
      // An error from the adapter is final. If it reports success but makes no bitmap, the
      // software path below takes over.
      const int32_t error = a->PixelsToBitmap(array, keyColour, width, height, rowLength, transparencyMode, display, &made);
      if (error != 0) return error;
      if (made) {
        if (outBitmap) *outBitmap = made;
        else DeleteBitmap(made);
        if (outMask) *outMask = nullptr;
        return 0;
      }
    }
  }
  // A picture in a mapping of its own gives its memory back band by band as
  // it becomes the bitmap, whose memory is taken band by band, so that the
  // two hold about one picture together (the peak of a picture of
  // gigabytes). A smaller one stays whole until it is freed: its memory then
  // serves the next load without page faults.
  const bool giveBack = use == ARGBArrayUse::kExpendable &&
                        int64_t{rowLength} * height * 4 >= static_cast<int64_t>(kOSMappedBlockBytes);
  // The flag goes with the OSTakeMemory call below, which takes the bitmap's memory one band at a
  // time.
  BitmapHandle* bitmap = CreateBitmap(width, height, giveBack ? CREATEBITMAP_WRITTEN_GRADUALLY : 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  // Captures by reference, so it releases whatever exists at the moment of failure; alpha and mask
  // may still be null then.
  const auto fail = [&](int32_t code) {
    DeleteAlphaBitmap(alpha);
    DeleteMaskBitmap(mask);
    DeleteBitmap(bitmap);
    return code;
  };
  // Null data in either tells the band loop that the plane was not asked for.
  PlaneData m{}, a{};
  if (keyColour != -1) {
    mask = CreateMask(bitmap, width, height, true, nullptr, 0);
    m = MaskData(mask);
    if (!m.data) return fail(ERR_ALLOCMASK);
  }
  if (hardware && transparencyMode == 2) {
    alpha = CreateAlphaChannel(width, height, false, nullptr, 0);
    a = AlphaData(alpha);
    if (!a.data) return fail(ERR_ALLOCALPHA);
  }
  // A band of rows at a time, each read once for the bitmap, the mask and
  // the alpha channel; the user's stop ends a large picture's conversion.
  bool converted;
  {
    // The inner block ends the lock before the bitmap can be deleted on a stop or handed to the
    // caller.
    ScopedLock lock(bitmap, 0);
    const BitmapLock& l = lock.lock();
    // Counted in bytes, while arrayRow counts words. Both are size_t so that offsets into very
    // large pictures do not overflow.
    const size_t bitmapRow = static_cast<size_t>(l.rowLength) * static_cast<size_t>(l.bytesPerPixel);
    const size_t arrayRow = static_cast<size_t>(rowLength);
    converted = ForEachRowBand(width, height, [&](int32_t y, int32_t rows) {
      const size_t first = static_cast<size_t>(y), count = static_cast<size_t>(rows);
      const uint32_t* band = array + first * arrayRow;
      if (lock.ok()) {
        // Must come before the band's pixels are written.
        if (giveBack) OSTakeMemory(static_cast<uint8_t*>(l.pixels) + first * bitmapRow, count * bitmapRow);
        ARGBToLockedPixels(array, 0, y, rowLength * 4, l, 0, y, width, rows);
      }
      if (m.data)
        ColorKeyToMask32(band, m.data + first * static_cast<size_t>(m.bytesPerRow), width, rows, m.bytesPerRow,
                         static_cast<uint32_t>(keyColour), rowLength, 0x00FFFFFFu);
      if (a.data)
        ARGBToAlphaBytes(band, width, rows, rowLength, a.data + first * static_cast<size_t>(a.bytesPerRow),
                         a.bytesPerRow);
      // Has to be last, since the bitmap, mask and alpha steps all read this band. The final row
      // counts only up to the width: 4 rows of length 100 and width 80 give (3 * 100 + 80) * 4 =
      // 1520 bytes, so nothing past the last pixel is touched.
      if (giveBack)
        OSDiscardMemory(const_cast<uint32_t*>(band), ((count - 1) * arrayRow + static_cast<size_t>(width)) * 4);
    });
  }
  // When the array was expendable, the bands already converted are gone from it by now.
  if (!converted) return fail(ERR_USERABORT);
  // Each object either passes to the caller or is deleted here. A requested mask or alpha channel
  // comes back null if none was made.
  if (outBitmap) *outBitmap = bitmap;
  else DeleteBitmap(bitmap);
  if (outMask) *outMask = mask;
  else DeleteMaskBitmap(mask);
  if (outAlpha) *outAlpha = alpha;
  else DeleteAlphaBitmap(alpha);
  return 0;
}

BitmapHandle* AlphaChannelFromARGB(const uint32_t* array, int32_t width, int32_t height, int32_t rowLength) {
  BitmapHandle* alpha = CreateAlphaChannel(width, height, false, nullptr, 0);
  const PlaneData a = AlphaData(alpha);
  // The null test comes first, so the bands are not run without a plane to write to. A stopped
  // conversion takes the same exit and discards the partly filled channel.
  if (!a.data || !ForEachRowBand(width, height, [&](int32_t y, int32_t rows) {
        ARGBToAlphaBytes(array + static_cast<size_t>(y) * static_cast<size_t>(rowLength), width, rows, rowLength,
                         a.data + static_cast<size_t>(y) * static_cast<size_t>(a.bytesPerRow), a.bytesPerRow);
      })) {
    DeleteAlphaBitmap(alpha);
    return nullptr;
  }
  return alpha;
}

}  // namespace ov
