// Conversions between bitmaps and arrays of 0xAARRGGBB words (rows of a
// given length in pixels), and building bitmaps from decoded pictures.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

// A new array of width x height words read from the rectangle (which must
// lie inside the bitmap), or null. Formats 10 and 11 keep the pixel's alpha.
// Free it with FreeARGBArray.
uint32_t* ReadBitmapToARGB(const BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t lockFlags);
void FreeARGBArray(uint32_t* array);

// ReadBitmapToARGB, then alpha from a mask or alpha channel (both at the
// same x, y): with a mask and maskToAlpha, 255 where the bit is set and 0
// where not; with a mask and a colour, pixels whose bit is clear become the
// colour; with an alpha channel, its bytes, and pixels of alpha 0 become the
// colour's RGB with alpha 0 when a colour is given; with neither, alpha 255.
// A colour of -1 means none.
uint32_t* ReadBitmapToARGBMasked(const BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const BitmapHandle* mask, const BitmapHandle* alpha, int64_t colour, bool maskToAlpha,
                                 uint32_t lockFlags);

// Converts words of the array at (arrayX, arrayY) into the bitmap's rectangle.
void ARGBToBitmapPixels(const uint32_t* array, int32_t arrayX, int32_t arrayY, int32_t arrayBytesPerRow,
                        BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height);

// What becomes of an array once a bitmap was made from it.
enum class ARGBArrayUse {
  kKept,
  // The caller frees it unread afterwards, whatever the answer: for a
  // picture of kOSMappedBlockBytes and more, the memory of each band of its
  // rows goes back to the system as soon as the band is converted, so that
  // a loaded picture and the planes made from it hold about one picture
  // together, not two. The array must come from OSAlloc.
  kExpendable,
};

// Builds a bitmap (and a mask for a key colour, or an alpha channel for
// transparency mode 2 with hardware set) from an array. A key colour of -1
// means none. Returns 0 or ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA, the
// error of the display adapter's picture upload (for the display given, or
// null), or ERR_USERABORT when the user stopped the run while a large
// picture was converted. Objects for which no out argument is given are not
// kept.
int32_t BitmapFromARGB(const uint32_t* array, int64_t keyColour, int32_t width, int32_t height, int32_t rowLength,
                       bool hardware, int32_t transparencyMode, const void* display, BitmapHandle** outBitmap,
                       BitmapHandle** outMask, BitmapHandle** outAlpha, ARGBArrayUse use = ARGBArrayUse::kKept);

// A new alpha channel holding the top byte of each word, or null (also when
// the user stopped the run while a large one was made).
BitmapHandle* AlphaChannelFromARGB(const uint32_t* array, int32_t width, int32_t height, int32_t rowLength);

}  // namespace ov
