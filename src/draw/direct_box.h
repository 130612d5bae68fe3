// Plain boxes (no rounded corner) filled straight into the output target,
// without a composed bitmap, whenever the box, its style and the target
// allow it; and the rectangle operations used there.
#pragma once

#include <cstdint>

#include "draw/shape_raster.h"

namespace ov {

struct BitmapHandle;
struct VMState;

struct ClipFlags {
  bool left, right, top, bottom;  // the side was cut away
};

// Cuts the rectangle to the clip rectangle; the flags tell which sides
// were cut. False when nothing is left.
bool ClipRectWithFlags(int32_t* x, int32_t* y, int32_t* width, int32_t* height, const ClipRect& clip,
                       ClipFlags* flags);

// Into the bitmap, or without one into the current display's window.
void FillRectOrWindow(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);

// The four one-pixel sides that were not cut away; blended at 255 -
// transparency into the bitmap, the mask value into the mask, the alpha
// value into the alpha channel. Corner pixels are drawn once.
void DrawRectOutline(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t x, int32_t y,
                     int32_t width, int32_t height, const ClipFlags& flags, uint32_t colour, int32_t transparency,
                     int32_t alphaValue, int32_t maskValue);

// The colour blended over the rectangle at level (0..255) of the bitmap.
void BlendBitmapRect(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                     int32_t level);

// The direct box drawer of the shape rasteriser: ERR_USERABORT when the box
// is in the target, 0 to have it composed, or a texture error.
int32_t DrawBoxDirect(VMState* L, const ShapeContext& ctx, const PlainBoxGeometry& box);

}  // namespace ov
