// Filters that change the pixels of a bitmap in place: colour filters
// (grey, invert, solarize, gamma, modulate, sepia, contrast, levels,
// monochrome, quantize), pixelation, flips, mixing two bitmaps, tinting and
// colour-key masks. The brush effect commands, the layer filters and the
// transitions call them with a bitmap's full size; the rectangle always starts
// at the top left corner (MixBitmaps and FillRectAlpha take a position).
//
// Every function returns 0 or an ERR_ code (ERR_LOCKBMAP when the bitmap
// cannot be locked, ERR_MEM or ERR_ALLOCALPHA when memory is short).
// Parameters out of range are clamped, never reported. 16-bit pixels are
// filtered through their 8-bit channel expansions, 32-bit pixels in the
// order 0x00RRGGBB; 24-bit bitmaps are locked and left unchanged by every
// filter but QuantizeBitmap. A filter taking a lock (or null) uses the lock
// of a caller that holds one and then neither locks nor unlocks.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

int32_t QuantizeBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t colours, int32_t dither);
// Contrast stretch: the black point leaves `low` pixels below it, the white
// point `high` pixels at or below it.
int32_t LevelBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t low, int32_t high,
                    BitmapLock* lock);
// LevelBitmap between 2% and 99% of the pixels.
int32_t NormalizeBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, BitmapLock* lock);
// Factors of lightness, saturation and hue (1.0 keeps; hue 2.0 turns by half
// a circle). All three 1.0: nothing happens, not even a lock.
int32_t ModulateBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, double brightness, double saturation,
                       double hue);
int32_t ContrastBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t sharpen, int32_t times,
                       BitmapLock* lock);
int32_t SepiaToneBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t threshold);
int32_t GammaBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, double red, double green, double blue);
int32_t SolarizeBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t threshold);
int32_t InvertBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, BitmapLock* lock);
// Grey, or with blackAndWhite black below grey 129 and white from it on.
int32_t BitmapToGray(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t blackAndWhite, BitmapLock* lock);
int32_t BitmapToMonochrome(BitmapHandle* bitmap, int32_t width, int32_t height, int32_t dither);
// Square cells of the colour (and visibility) of their top left pixel.
int32_t PixelateBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                       int32_t cellSize);
// Left-right with horizontal set, top-bottom otherwise; mask bits and alpha
// bytes move with their pixels.
int32_t FlipBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                   int32_t horizontal);
// Blends a source rectangle onto the destination with the source weighing
// ratio/255: through the source alpha channel (scaled by the ratio) when
// there is one, else per channel, only where the source mask is set.
int32_t MixBitmaps(BitmapHandle* dest, const BitmapHandle* source, const BitmapHandle* sourceMask, int32_t destX,
                   int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t ratio,
                   const BitmapHandle* sourceAlpha, int32_t alphaWidth, int32_t alphaHeight);
// Level 255 fills with the colour, any other level blends towards it.
int32_t FillRectAlpha(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                      int32_t level);
// A new mask, clear where the pixel has the colour (0xRRGGBB) and set
// elsewhere; null when the bitmap cannot be locked or the mask made.
BitmapHandle* MaskFromColorKey(const BitmapHandle* bitmap, int32_t width, int32_t height, uint32_t colour);
// table[i] = 255 (i/255)^(1/gamma), rounded; gamma 0 (or NaN) gives zeros.
void BuildGammaTable(uint8_t table[256], double gamma);

}  // namespace ov
