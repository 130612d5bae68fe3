/*
 * Builds a distorted copy of a bitmap in fresh planes and hands them over only when the whole run
 * has succeeded. DistortBitmap runs the engine's setup first, because the new planes are allocated
 * from the size it computes. It then locks source and output, has ConnectPlanes enter their
 * addresses and layouts in the shared context, and renders. A failure after setup goes through one
 * discard path, so the caller's result is written only on success.
 */
#include "imaging/distort_bitmap.h"

#include <algorithm>

#include "graphics/plane_access.h"
#include "graphics/soft_pixel_bitmap.h"
#include "imaging/distort_engine.h"
#include "imaging/filter_frame.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// The locked pixels and the planes of source and output into the context.
void ConnectPlanes(DistortContext& c, const BitmapLock& from, const BitmapLock& to, const PlaneData& sourceMask,
                   const PlaneData& sourceAlpha, const DistortResult& made) {
  // The lock can narrow the extent but never widen it, so sampling stays inside the locked pixels.
  c.source.width = std::min(c.source.width, from.width);
  c.source.height = std::min(c.source.height, from.height);
  // Planes smaller than the picture would be read past their ends.
  const bool maskFits = sourceMask.data && sourceMask.width >= c.source.width && sourceMask.height >= c.source.height;
  const bool alphaFits =
      sourceAlpha.data && sourceAlpha.width >= c.source.width && sourceAlpha.height >= c.source.height;
  c.source.pixels = from.pixels;
  c.source.rowLength = from.rowLength;
  c.output = {to.width, to.height, 0, 0, to.pixels, to.rowLength};
  c.sourceMask = maskFits ? sourceMask.data : nullptr;
  c.sourceMaskRowBytes = sourceMask.bytesPerRow;
  // A plane that does not fit is dropped whole, not clipped. The kind of output plane was settled
  // before this point, so the output still has its mask or alpha channel to fill.
  c.sourceAlpha = alphaFits ? sourceAlpha.data : nullptr;
  c.sourceAlphaRowBytes = sourceAlpha.bytesPerRow;
  const PlaneData outMask = MaskData(made.mask), outAlpha = AlphaData(made.alpha);
  c.outputMask = outMask.data;
  c.outputMaskRowBytes = outMask.bytesPerRow;
  c.outputAlpha = outAlpha.data;
  c.outputAlphaRowBytes = outAlpha.bytesPerRow;
  c.sourceBytesPerPixel = from.bytesPerPixel;
  c.sourceFormat = from.format;
  c.outputBytesPerPixel = to.bytesPerPixel;
  c.outputFormat = to.format;
}

}  // namespace

int32_t DistortBitmap(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t width,
                      int32_t height, int32_t method, int32_t argCount, const double* args, int32_t flag,
                      DistortResult* result) {
  if (!bitmap || !result) return ERR_WRONGUSAGE;
  DistortContext c{};
  c.method = method;
  c.argCount = argCount;
  c.args = args;
  c.source.width = std::min(width, bitmap->width);
  c.source.height = std::min(height, bitmap->height);
  c.smooth = flag;
  DistortBrushSetup(&c);
  // A failed setup has already released its coefficients and no plane exists yet, so there is
  // nothing to discard.
  if (c.error) return c.error;

  const PlaneData sourceMask = MaskData(mask);
  // A source mask outranks an alpha channel: with both present the alpha is ignored, and the
  // output gets a mask even when flag is set.
  const PlaneData sourceAlpha = sourceMask.data ? PlaneData{} : AlphaData(alpha);
  const bool makeMask = sourceMask.data || (!sourceAlpha.data && !flag);
  DistortResult made{CreateBitmap(c.outWidth, c.outHeight, 0, nullptr), nullptr, nullptr, c.outWidth, c.outHeight};
  // Usable at any later stage, because the planes not made yet are still null in made.
  const auto discard = [&](int32_t error) {
    DistortBrushDiscard(&c);
    DeleteBitmap(made.bitmap);
    DeleteMaskBitmap(made.mask);
    DeleteAlphaBitmap(made.alpha);
    return error;
  };
  if (!made.bitmap) return discard(ERR_BITMAP);
  if (makeMask) {
    made.mask = CreateMask(made.bitmap, c.outWidth, c.outHeight, true, nullptr, 0);
    if (!made.mask) return discard(ERR_ALLOCMASK);
  } else {
    made.alpha = CreateAlphaChannel(c.outWidth, c.outHeight, true, nullptr, 0);
    if (!made.alpha) return discard(ERR_ALLOCALPHA);
  }
  // Both lock objects end with the inner block, so the new bitmap is no longer held when discard
  // deletes it or the caller receives it.
  bool locked = false;
  {
    FilterLock from(bitmap, nullptr, LOCKBITMAP_READ);
    FilterLock to(made.bitmap, nullptr);
    locked = from.ok() && to.ok();
    if (locked) {
      ConnectPlanes(c, *from, *to, sourceMask, sourceAlpha, made);
      DistortBrushRender(&c);
    }
  }
  if (!locked) return discard(ERR_LOCKBMAP);
  // The render reports a stop only through the context, so a partly drawn bitmap is caught here.
  if (c.error) return discard(c.error);
  *result = made;
  return 0;
}

}  // namespace ov
