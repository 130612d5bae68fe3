// Operations on masks and alpha channels themselves, and drawing a colour
// through a coverage channel. Masks and alpha channels are always handled in
// software through their data; rectangles are clipped to every plane they
// touch.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

// Modes: MASKVISIBLE and MASKVANILLACOPY set, MASKINVISIBLE clears, MASKXOR
// inverts, MASKOR sets, MASKAND and others change nothing.
void FillMaskRect(BitmapHandle* mask, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);

// Per destination bit d and source bit s: VISIBLE sets where s, INVISIBLE
// clears where s, VANILLACOPY d = s, XOR, AND and OR as named. Given source
// data and row bytes replace the source mask's own.
void BltMaskToMask(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest, int32_t destX,
                   int32_t destY, int32_t width, int32_t height, int32_t mode, const uint8_t* sourceData,
                   int32_t sourceBytesPerRow);

// Alpha bytes become value where the mask bit is set and 0 where not.
void MaskToAlpha(const BitmapHandle* mask, int32_t maskX, int32_t maskY, BitmapHandle* alpha, int32_t alphaX,
                 int32_t alphaY, int32_t width, int32_t height, uint8_t value);
// Alpha bytes become value where the mask bit is set; others stay.
void StampMaskIntoAlpha(const BitmapHandle* mask, int32_t maskX, int32_t maskY, BitmapHandle* alpha, int32_t alphaX,
                        int32_t alphaY, int32_t width, int32_t height, uint8_t value);
void FillAlphaRect(BitmapHandle* alpha, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t value);

// A new alpha channel of width x height holding the first rows of the given
// one, or null.
BitmapHandle* CopyAlphaChannel(const BitmapHandle* alpha, int32_t width, int32_t height);

// CombineAlphaBytes over two channels (modes of copy_fill.h).
void CombineAlphaChannels(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest,
                          int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t mode, uint32_t value);
void CombineAlphaChannelsClipped(const BitmapHandle* source, int32_t sourceX, int32_t sourceY, BitmapHandle* dest,
                                 int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceWidth,
                                 int32_t sourceHeight, int32_t destWidth, int32_t destHeight, int32_t mode,
                                 uint32_t value);

// Draws a colour (or the pixels of a colour source) through a coverage
// channel (or given coverage data, or 16-bit coverage words in mode 3) onto
// a pixel bitmap, with DrawThroughAlpha modes 0 to 4.
struct AlphaChannelDraw {
  uint32_t colour;                      // ARGB
  int32_t mode;
  BitmapHandle* destAlpha;              // or null
  int32_t intensity;
  const uint16_t* coverageWords;        // or null
  int32_t coverageWordsRowLength;
  const BitmapHandle* colourSource;     // or null
  const uint8_t* coverageData;          // replaces the channel's data, or null
  int32_t coverageBytesPerRow;
};
void BltAlphaChannel(const BitmapHandle* coverage, int32_t sourceX, int32_t sourceY, BitmapHandle* dest,
                     int32_t destX, int32_t destY, int32_t width, int32_t height, const AlphaChannelDraw& draw);
void BltAlphaChannelClipped(const BitmapHandle* coverage, int32_t sourceX, int32_t sourceY, BitmapHandle* dest,
                            int32_t destX, int32_t destY, int32_t width, int32_t height, int32_t sourceWidth,
                            int32_t sourceHeight, int32_t destWidth, int32_t destHeight, AlphaChannelDraw draw);

}  // namespace ov
