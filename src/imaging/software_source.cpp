/*
 * Supplies bitmap operations with readable pixels, with ownership of the planes they make, and
 * with bounds checks and byte addresses. Prepare may redirect a source from the caller's planes to
 * temporaries, so the bitmap and alpha getters give the readable planes only after it has returned
 * 0. Pointers taken from those getters then die with the source object.
 */
#include "imaging/software_source.h"

#include "graphics/display_adapter.h"
#include "plugins/adapter_bitmaps.h"
#include "runtime/error_codes.h"

namespace ov {

SoftwareSource::~SoftwareSource() {
  DeleteBitmap(copy_);
  DeleteAlphaBitmap(copyAlpha_);
}

int32_t SoftwareSource::Prepare() {
  if (!PixelsWithAdapter(bitmap_)) return 0;
  copy_ = CreateBitmap(bitmap_->width, bitmap_->height, 0, nullptr);
  if (!copy_) return ERR_BITMAP;
  // The source is switched to the copy only after this read succeeds; on failure the destructor
  // still frees whatever was created.
  if (int32_t code = ReadVideoBitmapPixels(bitmap_, copy_, bitmap_->width, bitmap_->height, &copyAlpha_)) return code;
  bitmap_ = copy_;
  if (copyAlpha_) alpha_ = copyAlpha_;
  return 0;
}

NewPlanes::~NewPlanes() {
  DeleteBitmap(bitmap);
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
}

void NewPlanes::HandOut(BitmapHandle** outBitmap, BitmapHandle** outMask, BitmapHandle** outAlpha) {
  // Clearing the member moves ownership to the caller; otherwise the destructor would delete a
  // bitmap the caller now holds.
  if (outBitmap) *outBitmap = bitmap, bitmap = nullptr;
  if (outMask) *outMask = mask, mask = nullptr;
  if (outAlpha) *outAlpha = alpha, alpha = nullptr;
}

void HandOutVideoBitmap(BitmapHandle* made, BitmapHandle** outBitmap, BitmapHandle** outMask,
                        BitmapHandle** outAlpha) {
  NewPlanes planes;
  planes.bitmap = made;
  planes.HandOut(outBitmap, outMask, outAlpha);
  if (outMask) *outMask = nullptr;
  if (outAlpha) *outAlpha = nullptr;
}

bool AdapterFallsBack() {
  const DisplayAdapter* a = ActiveDisplayAdapter();
  return a && (a->flags & ADAPTERFLAG_SOFT_FALLBACK);
}

bool PixelsWithAdapter(const BitmapHandle* bitmap) {
  return bitmap && bitmap->videoFlag && GetBitmapAttr(bitmap, BMATTR_VIDEO_IN_SOFTWARE) == 0;
}

bool RectInside(const BitmapHandle* plane, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!plane) return true;
  // The sums are 64-bit so that x = 2147483647 with width 1 cannot wrap negative and pass. An
  // empty rectangle on the far edge passes.
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t{x} + width <= plane->width &&
         int64_t{y} + height <= plane->height;
}

uint8_t* MaskRow(const BitmapHandle* mask, int32_t y, int32_t* rowBytes) {
  if (!mask) return nullptr;
  *rowBytes = static_cast<int32_t>(GetBitmapAttr(mask, BMATTR_BYTES_PER_ROW));
  auto* data = reinterpret_cast<uint8_t*>(GetBitmapAttr(mask, BMATTR_MASK_PIXELS));
  // The row size has been stored even when null is returned here; a null mask leaves it untouched.
  return data ? data + static_cast<intptr_t>(y) * *rowBytes : nullptr;
}

uint8_t* AlphaAt(const BitmapHandle* alpha, int32_t x, int32_t y, int32_t* rowBytes) {
  if (!alpha) return nullptr;
  *rowBytes = static_cast<int32_t>(GetBitmapAttr(alpha, BMATTR_ALPHA_BYTES_PER_ROW));
  auto* data = reinterpret_cast<uint8_t*>(GetBitmapAttr(alpha, BMATTR_ALPHA_PIXELS));
  return data ? data + static_cast<intptr_t>(y) * *rowBytes + x : nullptr;
}

}  // namespace ov
