// Neighbourhood filters: Gaussian blur, edge, emboss and sharpen by
// convolution, oil paint, charcoal, and the soft alpha channel of shadows.
// All work in place on a rectangle at the bitmap's top left corner, on the
// pixel layouts of the colour filters (see bitmap_filters.h), with the border
// pixels repeated outward.
//
// Weights are integers that sum exactly to their scale, so a flat area keeps
// its value through any number of passes, and results are exact integers.
// Radii are limited to the picture's size (a wider kernel only repeats the
// border) and every buffer size is computed in 64 bits.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

enum ConvolveKernel : int32_t {
  CONVOLVE_BLUR = 98,
  CONVOLVE_EMBOSS = 101,
  CONVOLVE_EDGE = 103,
  CONVOLVE_SHARPEN = 115,
};

struct ConvolveRequest {
  void* pixels;  // null when only the alpha channel is filtered
  int32_t width;
  int32_t height;
  int32_t rowLength;  // pixels
  int32_t format;
  int32_t bytesPerPixel;
  uint8_t* alpha;  // or null
  int32_t alphaRowBytes;
  double radius;
  double sigma;
  int32_t kernel;  // ConvolveKernel
};

// Odd kernel widths: 2 ceil(radius) + 1 for a positive radius, else the
// width at which the Gaussian of sigma falls below one level in 255. The
// result never exceeds `limit` (made odd).
inline constexpr int32_t kKernelWidthLimit = (1 << 20) + 1;
int32_t GaussKernelWidth1D(double radius, double sigma, int32_t limit = kKernelWidthLimit);
int32_t GaussKernelWidth2D(double radius, double sigma, int32_t limit = kKernelWidthLimit);

// The edge-extended copy of a rectangle for a kernel of width k: (height + k)
// rows of width + k pixels, row r and column c being the source's row
// r - k/2 and column c - k/2 limited to the rectangle. Pixel copies have rows
// of (floor((width + k) / 4) x 4) + 4 pixels, the 1-byte copy rows of
// width + k rounded up to 4 bytes. With a buffer passed it is refilled
// (it must have the size of an earlier result). Null when the size does not
// fit or memory is short; the buffer is freed with OSFree.
uint16_t* ExtendEdges16(const uint16_t* pixels, int32_t width, int32_t height, int32_t rowLength, int32_t k,
                        uint16_t* buffer, int32_t* outRowLength);
uint32_t* ExtendEdges32(const uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength, int32_t k,
                        uint32_t* buffer, int32_t* outRowLength);
uint8_t* ExtendEdges8(const uint8_t* bytes, int32_t width, int32_t height, int32_t rowBytes, int32_t k,
                      uint8_t* buffer, int32_t* outRowBytes);

// Runs the request's kernel: 0, or ERR_MEM when its memory cannot be had,
// the pixels and the alpha bytes then left as they were.
int32_t ConvolvePixels(const ConvolveRequest& request);

// Negative radii become 0; sigma becomes 1.0 with a radius of 0. Without a
// bitmap only the alpha channel is filtered. 0, ERR_LOCKBMAP or ERR_MEM
// (nothing changed).
int32_t ConvolveBitmap(int32_t kernel, BitmapHandle* bitmap, const BitmapHandle* alpha, int32_t width, int32_t height,
                       BitmapLock* lock, double radius, double sigma);

struct OilPaintRequest {
  void* pixels;
  int32_t width;
  int32_t height;
  int32_t rowLength;
  int32_t format;
  double radius;
};

// Each pixel takes the value of the most frequent intensity of its
// neighbourhood (the pixel at which that count was first reached). 0, or
// ERR_MEM with the pixels left as they were.
int32_t OilPaintPixels32(const OilPaintRequest& request);
int32_t OilPaintPixels16(const OilPaintRequest& request);
int32_t OilPaintBitmap(BitmapHandle* bitmap, int32_t width, int32_t height, double radius);

// Grey, edges, blur, normalise, invert, grey: a charcoal drawing. 0,
// ERR_LOCKBMAP, or ERR_MEM when a step cannot get its memory: the picture
// and its alpha channel are then as they were before the first step.
int32_t CharcoalBitmap(BitmapHandle* bitmap, const BitmapHandle* alpha, int32_t width, int32_t height, double radius,
                       double sigma);

// A new alpha channel of (width + 2 margin) x (height + 2 margin) with the
// shape (source alpha, else source mask, else the full rectangle from
// (x, y)) stamped at (margin, margin) with `value`. Null when it cannot be
// made.
BitmapHandle* MakeShapeAlpha(const BitmapHandle* sourceAlpha, const BitmapHandle* sourceMask, int32_t x, int32_t y,
                             int32_t width, int32_t height, uint8_t value, int32_t margin);
// That shape with a margin of r = (int)radius, blurred. With `hard` every
// non-zero byte becomes 255, and with `secondPass` and a source alpha a
// second, half-sized blur follows. Null when it cannot be made, or blurred
// for want of memory.
BitmapHandle* MakeShadowAlpha(const BitmapHandle* sourceAlpha, const BitmapHandle* sourceMask, int32_t x, int32_t y,
                              int32_t width, int32_t height, uint8_t value, int32_t hard, int32_t secondPass,
                              double radius, double sigma);

}  // namespace ov
