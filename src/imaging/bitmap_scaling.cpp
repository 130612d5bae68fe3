/*
 * Makes new planes from rectangles of existing ones by scaling, copying, reading back as ARGB, or
 * reducing to a palette. Scaling and hardware copying first offer the job to the display adapter
 * and go on to software only when AdapterFallsBack allows it. The software paths check the
 * rectangle, build the result in a NewPlanes object and hand it out as the last step, so an early
 * return leaves the caller's outs unwritten. Software scaling also depends on one shared set of
 * step tables, which must be grown before their pointers are given to the scaler.
 */
#include "imaging/bitmap_scaling.h"

#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/codecs/quantizer.h"
#include "graphics/display_adapter.h"
#include "graphics/kernels/scaler.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "os/os_memory.h"
#include "imaging/software_source.h"
#include "plugins/adapter_bitmaps.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Starts zeroed, so both capacities are 0 and the first software scale allocates. ScaleBitmap
// grows the tables and FreeScaleTables empties them.
ScaleTables g_tables{};

// One axis of PrepareScaleTables.
int32_t GrowAxis(int32_t size, int32_t* capacity, int32_t** advance, int32_t** fraction) {
  // Tables that are already large enough stay: with capacity 800 a request for 640 returns here
  // and leaves all 800 in place.
  if (size <= *capacity) return 0;
  OSFree(*advance);
  OSFree(*fraction);
  // One entry more than the size, so size 100 takes 101 * 4 = 404 bytes. The cast comes before the
  // + 1, which keeps the largest int32_t from overflowing.
  const size_t bytes = (static_cast<size_t>(size) + 1) * sizeof(int32_t);
  *advance = static_cast<int32_t*>(OSAlloc(bytes, 0));
  *fraction = static_cast<int32_t*>(OSAlloc(bytes, 0));
  // The two tables of an axis share one capacity, so when either allocation fails both are
  // dropped.
  if (!*advance || !*fraction) {
    // A capacity kept over freed tables would let the next smaller request
    // scale through null tables.
    OSFree(*advance);
    OSFree(*fraction);
    *advance = *fraction = nullptr;
    *capacity = 0;
    return ERR_MEM;
  }
  *capacity = size;
  return 0;
}

// The new planes of a call, deleted unless handed out.
}  // namespace

// The axes grow one after the other. If the width fails, the height axis is untouched; if only the
// height fails, the width axis keeps its new tables and capacity.
int32_t PrepareScaleTables(int32_t width, int32_t height, int32_t* xCapacity, int32_t* yCapacity,
                           int32_t** xAdvance, int32_t** xFraction, int32_t** yAdvance, int32_t** yFraction) {
  if (int32_t code = GrowAxis(width, xCapacity, xAdvance, xFraction)) return code;
  return GrowAxis(height, yCapacity, yAdvance, yFraction);
}

// Returns the live struct. Table pointers copied out of it go stale once a larger ScaleBitmap call
// or FreeScaleTables frees them.
const ScaleTables& SharedScaleTables() { return g_tables; }

// Clearing the whole struct also sets the capacities to 0, so a later ScaleBitmap allocates again
// instead of using freed tables.
void FreeScaleTables() {
  OSFree(g_tables.xAdvance);
  OSFree(g_tables.xFraction);
  OSFree(g_tables.yAdvance);
  OSFree(g_tables.yFraction);
  g_tables = {};
}

int32_t ScaleBitmap(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                    int32_t y, BitmapHandle* dest, int32_t sourceWidth, int32_t sourceHeight, int32_t newWidth,
                    int32_t newHeight, int32_t smooth, const void* display, BitmapHandle** outBitmap,
                    BitmapHandle** outMask, BitmapHandle** outAlpha) {
  // This counts as success although no plane is made, so a return of 0 alone does not tell the
  // caller that the outs were filled.
  if (newWidth < 1 || newHeight < 1) return 0;
  // A size no bitmap can have is refused before a step table or a plane is
  // made for it.
  if (!BitmapSizeFits(newWidth, newHeight)) return ERR_BITMAP;
  // The adapter scales its own bitmaps when it can; a destination bitmap
  // expects the pixels drawn into it, which only the software path does.
  if (!dest && bitmap && bitmap->videoFlag && FilterBitmapFlags(BITMAPFEATURE_SCALE) == BITMAPFEATURE_SCALE) {
    VideoBitmapSource source{};
    source.source = bitmap;
    source.width = sourceWidth;
    source.height = sourceHeight;
    source.mode = smooth;
    source.scale = 1;
    source.display = display;
    if (BitmapHandle* scaled = CreateBitmap(newWidth, newHeight, CREATEBITMAP_VIDEO, &source)) {
      HandOutVideoBitmap(scaled, outBitmap, outMask, outAlpha);
      return 0;
    }
    if (!AdapterFallsBack()) return ERR_BITMAP;
  }
  // The row and pixel pointers further down are computed from x and y without another check of the
  // source, so the rectangle has to be proved inside each plane here.
  if (sourceWidth < 1 || sourceHeight < 1 || !RectInside(bitmap, x, y, sourceWidth, sourceHeight) ||
      !RectInside(mask, x, y, sourceWidth, sourceHeight) || !RectInside(alpha, x, y, sourceWidth, sourceHeight))
    return ERR_WRONGUSAGE;
  if (int32_t code = PrepareScaleTables(newWidth, newHeight, &g_tables.xCapacity, &g_tables.yCapacity,
                                        &g_tables.xAdvance, &g_tables.xFraction, &g_tables.yAdvance,
                                        &g_tables.yFraction))
    return code;

  // From here on bitmap and alpha are what the source object supplies, so the tests on alpha below
  // may see a channel the caller did not pass.
  SoftwareSource source(bitmap, alpha);
  if (int32_t code = source.Prepare()) return code;
  bitmap = source.bitmap();
  alpha = source.alpha();

  NewPlanes made;
  // Dropping both planes here keeps the mask and alpha branches below from running, as there is
  // nowhere to put their result.
  if (dest) {
    mask = alpha = nullptr;
  } else {
    // The bitmap comes first because CreateMask is given it; when only a mask is scaled, that
    // argument is null.
    if (bitmap && !(made.bitmap = CreateBitmap(newWidth, newHeight, 0, nullptr))) return ERR_BITMAP;
    if (mask && !(made.mask = CreateMask(made.bitmap, newWidth, newHeight, false, nullptr, 0))) return ERR_ALLOCMASK;
    if (alpha && !(made.alpha = CreateAlphaChannel(newWidth, newHeight, false, nullptr, 0))) return ERR_ALLOCALPHA;
  }
  BitmapHandle* target = dest ? dest : made.bitmap;

  // src_mask and src_alpha are tested below even when no branch has set them, so this relies on
  // ScaleParams starting them as null.
  ScaleParams p;
  p.src_width = sourceWidth;
  p.src_height = sourceHeight;
  p.dst_width = newWidth;
  p.dst_height = newHeight;
  p.interpolate = smooth;
  p.x_fraction = g_tables.xFraction;
  p.y_fraction = g_tables.yFraction;
  p.x_step = g_tables.xAdvance;
  p.y_step = g_tables.yAdvance;
  // The scaler gets the address of the flag, not its value, so it can notice a stop while it runs.
  // The check of AbortFlag at the end then discards the result.
  p.stop = &AbortFlag;
  // A mask holds bits, and a row pointer can only reach whole bytes, so x travels separately as
  // first_bit. Alpha has a byte per pixel, so AlphaAt takes x directly.
  if (mask) {
    p.src_mask = MaskRow(mask, y, &p.src_mask_row_bytes);
    p.dst_mask = MaskRow(made.mask, 0, &p.dst_mask_row_bytes);
    p.first_bit = x;
  }
  if (alpha) {
    p.src_alpha = AlphaAt(alpha, x, y, &p.src_alpha_row_bytes);
    p.dst_alpha = AlphaAt(made.alpha, 0, 0, &p.dst_alpha_row_bytes);
  }
  // Source pixels per new pixel: shrinking 200 to 100 gives 2.0, enlarging 100 to 200 gives 0.5.
  const float xScale = float(sourceWidth) / float(newWidth), yScale = float(sourceHeight) / float(newHeight);
  if (!bitmap) {
    ScalePixels(p);
    // The scaler's mask-only call leaves an alpha channel alone.
    if (p.src_alpha) ScaleAlphaNearest(p, xScale, yScale);
  } else {
    // Both locks start zeroed because the failure path unlocks `in` even when locking `in` was
    // what failed; `out` is then never attempted.
    BitmapLock in{}, out{};
    if (!LockBitmapPixels(bitmap, LOCKBITMAP_READ, &in) || !LockBitmapPixels(target, 0, &out)) {
      UnlockBitmapPixels(&in);
      return ERR_LOCKBMAP;
    }
    // A caller's dest may be smaller than the new size, and the scaler would write past its end.
    // Both locks are held by now, so both must be released.
    if (!RectInside(target, 0, 0, newWidth, newHeight)) {
      UnlockBitmapPixels(&in);
      UnlockBitmapPixels(&out);
      return ERR_WRONGUSAGE;
    }
    // rowLength counts pixels, not bytes: x 5, y 10 in rows of 100 four-byte pixels starts at (10
    // * 100 + 5) * 4 = 4020. The cast lets a 64-bit build pass 2 GB, as with y 20000 in rows of
    // 40000, which is 3.2 billion bytes in.
    p.src_pixels = static_cast<const uint8_t*>(in.pixels) +
                   (static_cast<intptr_t>(y) * in.rowLength + x) * in.bytesPerPixel;
    p.dst_pixels = out.pixels;
    p.src_row_length = in.rowLength;
    p.dst_row_length = out.rowLength;
    p.format = in.format;
    p.bytes_per_pixel = in.bytesPerPixel;
    ScalePixels(p);
    // Smooth scaling with both planes produces only the mask.
    if (smooth && p.src_mask && p.src_alpha) ScaleAlphaNearest(p, xScale, yScale);
    UnlockBitmapPixels(&in);
    UnlockBitmapPixels(&out);
  }
  // Stopped by the user: the planes were left half made.
  if (AbortFlag) return ERR_USERABORT;
  if (!dest) made.HandOut(outBitmap, outMask, outAlpha);
  return 0;
}

// Tries up to three routes: an adapter copy if `hardware` is set and there is a bitmap, a software
// copy of pixels held by the adapter, or a plain copy in bands of rows.
int32_t CopyBitmapPart(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                       int32_t y, int32_t width, int32_t height, bool hardware, const void* sourceDisplay,
                       const void* targetDisplay, BitmapHandle** outBitmap, BitmapHandle** outMask,
                       BitmapHandle** outAlpha) {
  if (width < 1 || height < 1 || !RectInside(bitmap, x, y, width, height) || !RectInside(mask, x, y, width, height) ||
      !RectInside(alpha, x, y, width, height))
    return ERR_WRONGUSAGE;
  if (bitmap && hardware) {
    VideoBitmapSource source{};
    uint32_t* array = nullptr;
    uintptr_t adapterWord = 0;
    // The pixels are read back into an array, and source.argb marks that source.source is an array
    // instead of a bitmap handle. A nonzero adapter word then adds VIDEOFLAG_ALPHA below.
    if (bitmap->videoFlag && targetDisplay && targetDisplay != sourceDisplay) {
      // Another display's adapter bitmap cannot be the source of a copy.
      if (int32_t code = ReadBitmapARGB(bitmap, x, y, width, height, &adapterWord, &array)) return code;
      source.source = array;
      source.argb = 1;
    } else {
      source.source = bitmap;
      source.mask = mask;
      source.alpha = alpha;
    }
    source.display = targetDisplay;
    BitmapHandle* copy =
        CreateBitmap(width, height, adapterWord ? CREATEBITMAP_VIDEO | VIDEOFLAG_ALPHA : CREATEBITMAP_VIDEO, &source);
    // CreateBitmap reads the array, so it can only be freed after that call, and it is freed
    // whether or not a copy was made.
    OSFree(array);
    if (copy) {
      HandOutVideoBitmap(copy, outBitmap, outMask, outAlpha);
      return 0;
    }
    if (!AdapterFallsBack()) return ERR_BITMAP;
  }

  NewPlanes made;
  if (bitmap && !(made.bitmap = CreateBitmap(width, height, 0, nullptr))) return ERR_BITMAP;
  if (PixelsWithAdapter(bitmap)) {
    SoftwareSource source(bitmap, alpha);
    if (int32_t code = source.Prepare()) return code;
    BltBitmap(source.bitmap(), x, y, made.bitmap, 0, 0, width, height);
    // A pointer other than the one passed in is how the source object shows that it supplied its
    // own alpha channel.
    if (source.alpha() != alpha) {
      // The adapter reported alpha: it takes the place of mask and channel.
      made.alpha = CreateAlphaChannel(width, height, false, nullptr, 0);
      if (!made.alpha) return ERR_ALLOCALPHA;
      CombineAlphaChannels(source.alpha(), x, y, made.alpha, 0, 0, width, height, 0, 0);
    }
  } else {
    if (mask && !(made.mask = CreateMask(made.bitmap, width, height, false, nullptr, 0))) return ERR_ALLOCMASK;
    if (alpha && !(made.alpha = CreateAlphaChannel(width, height, false, nullptr, 0))) return ERR_ALLOCALPHA;
    // A copy of gigabytes takes seconds, its memory taken as it is written:
    // the user's stop ends it between bands of rows.
    const bool copied = ForEachRowBand(width, height, [&](int32_t first, int32_t rows) {
      // `first` shifts source and target alike: with y 10, a band of 32 rows at first 64 copies
      // source rows 74 to 105 into new rows 64 to 95.
      if (mask) BltMaskToMask(mask, x, y + first, made.mask, 0, first, width, rows, MASKVANILLACOPY, nullptr, 0);
      if (alpha) CombineAlphaChannels(alpha, x, y + first, made.alpha, 0, first, width, rows, 0, 0);
      if (bitmap) BltBitmap(bitmap, x, y + first, made.bitmap, 0, first, width, rows);
    });
    if (!copied) return ERR_USERABORT;
  }
  made.HandOut(outBitmap, outMask, outAlpha);
  return 0;
}

// Gets the pixels from a lock or from an adapter buffer, describes both with the same four
// variables, and converts them in one loop. The outs are written only on success, and the array
// then belongs to the caller.
int32_t ReadBitmapARGB(const BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uintptr_t* outAdapterWord, uint32_t** outArray) {
  if (!bitmap || width < 1 || height < 1 || !RectInside(bitmap, x, y, width, height)) return ERR_WRONGUSAGE;
  size_t bytes = 0;
  // The product with the height is checked: 65536 x 65536 pixels need 16 GiB, more than a 32-bit
  // size_t can hold, and end as ERR_MEM.
  if (!OSMulSize(static_cast<size_t>(width) * 4, static_cast<size_t>(height), &bytes)) return ERR_MEM;
  auto* array = static_cast<uint32_t*>(OSAlloc(bytes, 0));
  if (!array) return ERR_MEM;

  BitmapLock lock{};
  void* adapterPixels = nullptr;
  const uint8_t* pixels;
  int32_t rowLength, format, bytesPerPixel;
  uintptr_t adapterWord;
  // Exactly one of the lock and the adapter buffer is held after this; adapterPixels stays null
  // for the lock, which is how the end of the function picks the right release.
  if (!PixelsWithAdapter(bitmap)) {
    if (!LockBitmapPixels(bitmap, LOCKBITMAP_READ, &lock)) {
      OSFree(array);
      return ERR_LOCKBMAP;
    }
    pixels = static_cast<const uint8_t*>(lock.pixels);
    rowLength = lock.rowLength;
    format = lock.format;
    bytesPerPixel = lock.bytesPerPixel;
    adapterWord = GetBitmapAttr(bitmap, BMATTR_ADAPTER_WORD);
  } else {
    uint32_t alphaWord = 0, formatWord = 0;
    adapterPixels = AdapterReadVideoPixels(bitmap, &alphaWord, &formatWord);
    if (!adapterPixels) {
      OSFree(array);
      return ERR_READVIDEOPIXELS;
    }
    pixels = static_cast<const uint8_t*>(adapterPixels);
    // The adapter's buffer is taken as tightly packed, with rows exactly as long as the bitmap is
    // wide.
    rowLength = bitmap->width;
    format = static_cast<int32_t>(formatWord);
    bytesPerPixel = PixelFormatBytes(format);
    adapterWord = alphaWord;
  }

  // A lock record filled by hand so that ReadLockedPixel can read either source. It is never
  // unlocked. Its pixels start at the bitmap's corner, so it needs x + i and y + j, while `row`
  // already includes x and y.
  BitmapLock view{};
  view.pixels = const_cast<uint8_t*>(pixels);
  view.format = format;
  view.bytesPerPixel = bytesPerPixel;
  view.rowLength = rowLength;
  uint32_t* out = array;
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* row = pixels + (static_cast<intptr_t>(y + j) * rowLength + x) * bytesPerPixel;
    if (bytesPerPixel == 4) {
      for (int32_t i = 0; i < width; ++i) {
        uint32_t v;
        // Copying the bytes avoids reading the row through a uint32_t pointer, which would need
        // aligned data.
        std::memcpy(&v, row + static_cast<size_t>(i) * 4, 4);
        *out++ = PixelToARGB(v, format, true);
      }
    } else {
      for (int32_t i = 0; i < width; ++i) *out++ = ReadLockedPixel(view, x + i, y + j);
    }
  }
  if (adapterPixels) AdapterFreeVideoPixels(adapterPixels);
  else UnlockBitmapPixels(&lock);
  *outArray = array;
  if (outAdapterWord) *outAdapterWord = adapterWord;
  return 0;
}

// colourCount goes in as a pointer, so the quantizer can both read the limit and store a count.
// The result is its success flag and not an ERR_ code, so 0 does not mean success here.
int32_t QuantizeToPalette(const void* pixels, int32_t format, int32_t bytesPerPixel, int32_t width, int32_t height,
                          int32_t rowLength, uint8_t* indices, uint32_t* palette, int32_t* colourCount,
                          int32_t transparentColour, int32_t reserve, int32_t dither, int32_t* outTransparentIndex) {
  QuantizeParams q;
  q.pixels = pixels;
  q.pixel_format = format;
  q.bytes_per_pixel = bytesPerPixel;
  q.width = width;
  q.height = height;
  q.row_stride = rowLength;
  q.indices = indices;
  q.palette = palette;
  q.color_count = colourCount;
  q.transparent_color = transparentColour;
  q.reserve = reserve;
  q.dither = dither;
  QuantizeColors(q);
  // Read only after QuantizeColors has run, and stored even when the success flag is 0.
  if (outTransparentIndex) *outTransparentIndex = q.transparent_index;
  return q.success;
}

// Release nulls the members, so after it these calls get null and the planes handed on survive.
OwnedPlanes::~OwnedPlanes() {
  DeleteBitmap(bitmap);
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
}

// The new handles go straight into the members without deleting earlier ones, so call this on an
// empty object. With `hardware` false the two null displays are not used.
int32_t OwnedPlanes::CopyOf(const BitmapHandle* fromBitmap, const BitmapHandle* fromMask,
                            const BitmapHandle* fromAlpha, int32_t x, int32_t y, int32_t width, int32_t height) {
  return CopyBitmapPart(fromBitmap, fromMask, fromAlpha, x, y, width, height, false, nullptr, nullptr, &bitmap, &mask,
                        &alpha);
}

}  // namespace ov
