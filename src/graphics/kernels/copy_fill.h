// Copy, fill and mask kernels behind the software blits and fills.
//
// Pixel buffers are a base pointer and a row length in pixels; alpha buffers
// (one byte per pixel) and masks (one bit per pixel, most significant bit
// leftmost, set = visible) a base pointer and row bytes. Rectangles are walked
// row by row from the top. The caller locks and clips: nothing here checks
// bounds or fails. 32-bit kernels move 4-byte values, 16-bit kernels 2-byte
// values, unchanged unless they compute with colours.
#pragma once

#include <cstdint>

namespace ov {

void CopyRect32(const void* source, void* dest, int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY,
                int32_t width, int32_t height, int32_t sourceRowLength, int32_t destRowLength);
void CopyRect16(const void* source, void* dest, int32_t sourceX, int32_t sourceY, int32_t destX, int32_t destY,
                int32_t width, int32_t height, int32_t sourceRowLength, int32_t destRowLength);

// Copies a source pixel where its mask bit (row sourceY + j, bit sourceX + i)
// is set.
void CopyRectThroughMask32(const void* source, void* dest, const uint8_t* mask, int32_t sourceX, int32_t sourceY,
                           int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceRowLength,
                           int32_t maskRowBytes, int32_t destRowLength);
void CopyRectThroughMask16(const void* source, void* dest, const uint8_t* mask, int32_t sourceX, int32_t sourceY,
                           int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceRowLength,
                           int32_t maskRowBytes, int32_t destRowLength);

void FillRect32(void* pixels, int32_t rowLength, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value);
void FillRect16(void* pixels, int32_t rowLength, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value);

// Stores the value where the mask bit (row maskY + j, bit maskX + i) is set;
// the 16-bit kernel uses the value's low 16 bits.
void FillThroughMask32(const uint8_t* mask, void* pixels, int32_t maskX, int32_t maskY, int32_t destX, int32_t destY,
                       int32_t width, int32_t height, int32_t maskRowBytes, int32_t rowLength, uint32_t value);
void FillThroughMask16(const uint8_t* mask, void* pixels, int32_t maskX, int32_t maskY, int32_t destX, int32_t destY,
                       int32_t width, int32_t height, int32_t maskRowBytes, int32_t rowLength, uint32_t value);

// Moves every pixel toward the colour by level/256 per channel. The 32-bit
// kernel takes the colour as 0x..RRGGBB, the 16-bit one as RGB565.
void BlendFillRect32(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t level,
                     int32_t rowLength, int32_t format);
void BlendFillRect16(void* pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t level,
                     int32_t rowLength, int32_t format);

void FillAlphaBytes(uint8_t* alpha, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowBytes,
                    uint8_t value);

// The value into every alpha byte whose mask bit is set; other bytes stay.
void MaskToAlphaValue(const uint8_t* mask, int32_t maskX, int32_t maskY, int32_t maskRowBytes, uint8_t* alpha,
                      int32_t alphaX, int32_t alphaY, int32_t alphaRowBytes, int32_t width, int32_t height,
                      uint8_t value);

// destination = source * factor / 255 (truncated) over rowCount * rowBytes bytes.
void ScaleAlphaBytes(const uint8_t* source, uint8_t* dest, int32_t factor, int32_t rowCount, int32_t rowBytes);

// Alpha-byte combination modes.
enum CombineAlphaMode : int32_t {
  COMBINEALPHA_COPY = 0,
  COMBINEALPHA_COPY_NONZERO = 1,
  COMBINEALPHA_INVERT_NONZERO = 2,
  COMBINEALPHA_OPAQUE_NONZERO = 3,
  COMBINEALPHA_SCALE_NONZERO = 4,
  COMBINEALPHA_INVERT_BOTH = 5,
  COMBINEALPHA_VALUE_NONZERO = 6,
  COMBINEALPHA_INTERSECT = 7,
  COMBINEALPHA_OPAQUE_ONLY = 8,
  COMBINEALPHA_COMPOSE = 9,
};
void CombineAlphaBytes(const uint8_t* source, int32_t sourceX, int32_t sourceY, uint8_t* dest, int32_t destX,
                       int32_t destY, int32_t width, int32_t height, int32_t sourceRowBytes, int32_t destRowBytes,
                       int32_t mode, uint32_t value);

struct AlphaMaskRect {
  int32_t alphaX, alphaY;
  int32_t maskX, maskY;
  int32_t width, height;
};
// Sets, clears or toggles mask bits by whether the alpha byte is 255.
void AlphaToMaskBits(const uint8_t* alpha, uint8_t* mask, int32_t alphaRowBytes, int32_t maskRowBytes, int32_t mode,
                     const AlphaMaskRect& rect);

struct CombineMaskParams {
  const uint8_t* sourceMask;
  void* output;                  // a mask, or an alpha buffer with a byte source
  const uint8_t* secondMask;     // aligned with the output, or null
  int32_t sourceOriginX, sourceOriginY;
  int32_t outputX, outputY;
  int32_t sourceX, sourceY;
  int32_t width, height;
  const uint8_t* byteSource;     // alpha bytes at the output position, or null
  int32_t outputRowBytes;        // byte mode
  int32_t maskRowBytes;          // output mask and second mask in mask mode
  int32_t sourceMaskRowBytes;
  int32_t byteSourceRowBytes;
};
// The source bit of (i, j) is bit (sourceX - originX + i) of row
// (sourceY - originY + j). Mask mode: each output bit becomes the source bit
// (AND the second mask's bit). Byte mode: the byte source's byte where the
// source bit is set, 0 where it is clear.
void CombineMaskRect(const CombineMaskParams& p);

struct ThresholdMapParams {
  const uint8_t* source;       // alpha bytes or mask; may be null for masks
  uint8_t* dest;
  int32_t width, height;
  int32_t sourceRowBytes, destRowBytes;
  const uint8_t* thresholdMap; // width * height bytes, rows of exactly width
  int32_t alphaFlag;
  int32_t invertFlag;
  // Masks only, may be null: receives the bits the call set that were clear
  // (rows of destRowBytes).
  uint8_t* gained;
};
// A pixel is visible when (map byte < level) differs from the invert flag.
void ApplyThresholdMap(const ThresholdMapParams& p, int32_t level);

}  // namespace ov
