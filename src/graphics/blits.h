// Copies of rectangles between bitmaps: plain, through a mask, through an
// alpha channel, and tiled. Video destinations and adapters that declare the
// capability take the copy; otherwise both bitmaps are locked and a software
// kernel copies. The software paths never touch pixels outside either bitmap.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

void BltBitmap(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest, int32_t destX,
               int32_t destY, int32_t width, int32_t height);
// Copies locked pixels of 2 or 4 bytes; other sizes copy nothing. The
// rectangle must lie inside both buffers.
void SoftBltBitmap(const void* source, int32_t sourceX, int32_t sourceY, void* dest, int32_t destX, int32_t destY,
                   int32_t width, int32_t height, int32_t sourceRowLength, int32_t destRowLength,
                   int32_t bytesPerPixel);

// Copies the pixels whose mask bit is set; the mask is aligned with the
// source rectangle.
void BltBitmapMasked(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest, int32_t destX,
                     int32_t destY, int32_t width, int32_t height, const BitmapHandle* mask);
// The same on locked pixels of 2 or 4 bytes and mask data; the rectangle must
// lie inside the buffers and the mask.
void SoftBltMasked(const void* source, int32_t sourceX, int32_t sourceY, void* dest, int32_t destX, int32_t destY,
                   int32_t width, int32_t height, int32_t sourceRowLength, int32_t destRowLength,
                   const uint8_t* maskData, int32_t maskBytesPerRow, int32_t bytesPerPixel);

// Blends the source over the destination by the source's alpha channel.
void BltBitmapAlpha(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest, int32_t destX,
                    int32_t destY, int32_t width, int32_t height, const BitmapHandle* alphaChannel);

// Alpha blit modes.
enum SoftAlphaMode : int32_t {
  SOFTALPHA_BLEND = 0,    // blend by the source alpha
  SOFTALPHA_COPY = 1,     // copy where the alpha is not 0
  SOFTALPHA_COMPOSE = 2,  // compose onto a destination with its own alpha channel
};
void SoftBltAlphaLocked(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest,
                        int32_t destX, int32_t destY, int32_t width, int32_t height, const BitmapHandle* alphaChannel,
                        const BitmapHandle* destAlpha, int32_t mode);
void SoftBltAlpha(const void* source, int32_t sourceX, int32_t sourceY, void* dest, int32_t destX, int32_t destY,
                  int32_t width, int32_t height, int32_t sourceRowLength, int32_t destRowLength,
                  const uint8_t* alphaData, int32_t alphaBytesPerRow, uint8_t* destAlphaData,
                  int32_t destAlphaBytesPerRow, int32_t format, int32_t bytesPerPixel, int32_t mode);

// Covers the rectangle with copies of the tile, starting at the tile offset.
// With argbArrays, dest and tile are ARGB word arrays: the destination array
// is the rectangle itself (row length = width) and the tile's row length is
// tileRowLength.
void BltBitmapTiled(void* dest, int32_t x, int32_t y, int32_t width, int32_t height, const void* tile,
                    int32_t offsetX, int32_t offsetY, int32_t tileWidth, int32_t tileHeight, bool argbArrays,
                    int32_t tileRowLength);

}  // namespace ov
