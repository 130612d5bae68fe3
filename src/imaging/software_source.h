// What the bitmap operations of this folder share: the software copy of a
// video bitmap whose pixels the display adapter keeps, and rectangle checks.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

// The bitmap and alpha channel to read from. A video bitmap whose pixels
// live with the adapter is read back into a temporary software bitmap of its
// full size (with an alpha channel when the adapter reports one, which then
// replaces the given one); both temporaries go with this object.
class SoftwareSource {
 public:
  SoftwareSource(const BitmapHandle* bitmap, const BitmapHandle* alpha) : bitmap_(bitmap), alpha_(alpha) {}
  ~SoftwareSource();
  SoftwareSource(const SoftwareSource&) = delete;
  SoftwareSource& operator=(const SoftwareSource&) = delete;

  // 0, ERR_BITMAP or the error of reading the video bitmap.
  int32_t Prepare();
  bool ReadFromAdapter() const { return copy_ != nullptr; }
  const BitmapHandle* bitmap() const { return bitmap_; }
  const BitmapHandle* alpha() const { return alpha_; }

 private:
  const BitmapHandle* bitmap_;
  const BitmapHandle* alpha_;
  BitmapHandle* copy_ = nullptr;
  BitmapHandle* copyAlpha_ = nullptr;
};

// The planes a call makes: deleted unless handed out.
struct NewPlanes {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  NewPlanes() = default;
  NewPlanes(const NewPlanes&) = delete;
  NewPlanes& operator=(const NewPlanes&) = delete;
  ~NewPlanes();
  // Each out may be null: that plane is then deleted with this object.
  void HandOut(BitmapHandle** outBitmap, BitmapHandle** outMask, BitmapHandle** outAlpha);
};

// A video bitmap the adapter made stands alone: no mask, no alpha channel.
void HandOutVideoBitmap(BitmapHandle* made, BitmapHandle** outBitmap, BitmapHandle** outMask,
                        BitmapHandle** outAlpha);
// The adapter lets a failed video bitmap fall back to a software one.
bool AdapterFallsBack();

// A video bitmap whose pixels the adapter keeps (not in software).
bool PixelsWithAdapter(const BitmapHandle* bitmap);

// The rectangle lies inside the plane (null planes pass).
bool RectInside(const BitmapHandle* plane, int32_t x, int32_t y, int32_t width, int32_t height);

// The address of the mask row y / the alpha byte (x, y) of a plane, and its
// row bytes.
uint8_t* MaskRow(const BitmapHandle* mask, int32_t y, int32_t* rowBytes);
uint8_t* AlphaAt(const BitmapHandle* alpha, int32_t x, int32_t y, int32_t* rowBytes);

}  // namespace ov
