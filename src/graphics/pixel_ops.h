// Single pixels, rectangle fills and lines on bitmaps: the display adapter
// takes them for its bitmaps, the software kernels for all others.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/kernels/aa_lines.h"

namespace ov {

void FillBitmapRect(BitmapHandle* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
// The rows 0 to height - 1 filled a band at a time: a bitmap of gigabytes
// takes seconds, and the user's stop ends it between bands (false then).
bool FillBitmapInBands(BitmapHandle* bitmap, int32_t width, int32_t height, uint32_t colour);

// Fills locked pixels: solid at level 255, else blended toward the colour by
// level/256. 3-byte formats are left untouched. The rectangle must lie inside.
void SoftFillRect(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t level,
                  int32_t rowLength, int32_t format);

void DrawBitmapLine(BitmapHandle* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

// A one-pixel line into locked pixels of width x height, through the line
// plotter of the drawing subsystem.
void SoftDrawLine(void* pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t opacity,
                  int32_t format, int32_t rowLength, int32_t width, int32_t height);
using LinePlotter = void (*)(SpanContext* context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The drawing subsystem registers its line plotter here; without one,
// software lines draw nothing.
void SetLinePlotter(LinePlotter plotter);

// Mask modes of single bits and mask rectangles.
enum MaskMode : int32_t {
  MASKVISIBLE = 0,
  MASKINVISIBLE = 1,
  MASKVANILLACOPY = 2,
  MASKXOR = 3,
  MASKAND = 4,
  MASKOR = 5,
};

// With isMask the bitmap is a mask and colour a mask mode (0, 2, 5 set the
// bit, 1 clears it, 3 inverts it, others leave it). Positions outside the
// bitmap are refused.
void WriteBitmapPixel(BitmapHandle* bitmap, int32_t x, int32_t y, uint32_t colour, bool isMask);
// For a mask 1 or 0; for a pixel bitmap 0x00RRGGBB (0 outside or when the
// lock fails).
uint32_t ReadBitmapPixel(const BitmapHandle* bitmap, int32_t x, int32_t y, bool isMask);

// Where the mask bit at (maskX + i, maskY + j) is set, the destination pixel
// (x + i, y + j) gets the colour. Given mask data and row bytes replace the
// mask's own (glyphs).
void FillColorThroughMask(const BitmapHandle* mask, int32_t maskX, int32_t maskY, BitmapHandle* dest, int32_t x,
                          int32_t y, int32_t width, int32_t height, uint32_t colour, const uint8_t* maskData,
                          int32_t maskBytesPerRow);

}  // namespace ov
