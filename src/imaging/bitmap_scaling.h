// New bitmaps from existing ones: a rectangle scaled with its mask or alpha
// channel, a rectangle copied with its planes, a rectangle of a video bitmap
// read back as ARGB words, and the parameter front end of the colour
// quantizer. Video bitmaps go to the display adapter where it can do the
// work; otherwise software copies are scaled or copied.
#pragma once

#include <cstdint>

namespace ov {

struct BitmapHandle;

// Grows a pair of step tables per axis to hold size + 1 entries (they never
// shrink; contents are not kept). 0, or ERR_MEM with that axis's tables
// freed and its capacity 0.
int32_t PrepareScaleTables(int32_t width, int32_t height, int32_t* xCapacity, int32_t* yCapacity,
                           int32_t** xAdvance, int32_t** xFraction, int32_t** yAdvance, int32_t** yFraction);

// The step tables every ScaleBitmap call shares (script thread only).
struct ScaleTables {
  int32_t xCapacity;
  int32_t yCapacity;
  int32_t* xAdvance;
  int32_t* xFraction;
  int32_t* yAdvance;
  int32_t* yFraction;
};
const ScaleTables& SharedScaleTables();
// At shutdown.
void FreeScaleTables();

// Scales the rectangle (x, y, sourceWidth x sourceHeight) of the bitmap and
// of its mask or alpha channel (each may be null) to the new size: into
// `dest` when given (pixels only), else into new planes handed out through
// the outs (each may be null). A new size below 1 does nothing; one that no
// bitmap can have (BitmapSizeFits) is ERR_BITMAP.
int32_t ScaleBitmap(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                    int32_t y, BitmapHandle* dest, int32_t sourceWidth, int32_t sourceHeight, int32_t newWidth,
                    int32_t newHeight, int32_t smooth, const void* display, BitmapHandle** outBitmap,
                    BitmapHandle** outMask, BitmapHandle** outAlpha);

// New planes (a bitmap with an optional mask and alpha channel) that are
// deleted unless Release hands them on.
struct OwnedPlanes {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  OwnedPlanes() = default;
  OwnedPlanes(const OwnedPlanes&) = delete;
  OwnedPlanes& operator=(const OwnedPlanes&) = delete;
  ~OwnedPlanes();
  void Release() { bitmap = mask = alpha = nullptr; }
  // Copies of a rectangle of the given planes (CopyBitmapPart, no video
  // bitmaps).
  int32_t CopyOf(const BitmapHandle* fromBitmap, const BitmapHandle* fromMask, const BitmapHandle* fromAlpha,
                 int32_t x, int32_t y, int32_t width, int32_t height);
};

// Copies the rectangle with its mask and alpha channel into new planes; with
// `hardware` the display adapter is asked for a video bitmap on the target
// display first.
int32_t CopyBitmapPart(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t x,
                       int32_t y, int32_t width, int32_t height, bool hardware, const void* sourceDisplay,
                       const void* targetDisplay, BitmapHandle** outBitmap, BitmapHandle** outMask,
                       BitmapHandle** outAlpha);

// A new array of width x height 0xAARRGGBB words (freed with OSFree) read
// from the rectangle, and the adapter's alpha word.
int32_t ReadBitmapARGB(const BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uintptr_t* outAdapterWord, uint32_t** outArray);

// Reduces the pixels to at most *colourCount palette entries (0x00RRGGBB)
// and one index byte per pixel; returns the quantizer's completion flag.
int32_t QuantizeToPalette(const void* pixels, int32_t format, int32_t bytesPerPixel, int32_t width, int32_t height,
                          int32_t rowLength, uint8_t* indices, uint32_t* palette, int32_t* colourCount,
                          int32_t transparentColour, int32_t reserve, int32_t dither, int32_t* outTransparentIndex);

}  // namespace ov
