// Alpha compositing kernels: blits of a source through its 8-bit alpha
// channel, and drawing a colour (or a colour source) through a coverage
// channel. Memory is locked and clipped by the callers; nothing here fails.
//
// blend(d, c, a) is, per channel of the working layout, d + (((c - d) * a) >> 8)
// with an arithmetic shift; built pixels have alpha byte 0; 16-bit kernels
// blend the 8-bit channels of RGB565 and pack by truncation.
#pragma once

#include <cstdint>

namespace ov {

struct AlphaBlitParams {
  const void* sourcePixels;
  int32_t sourceX, sourceY;
  int32_t alphaX, alphaY;          // where the source alpha is read
  int32_t sourceRowLength;         // pixels
  void* destPixels;
  int32_t destX, destY;
  int32_t destRowLength;           // pixels
  int32_t width, height;
  const uint8_t* sourceAlpha;      // drawing: the coverage channel
  uint8_t* destAlpha;              // destination alpha channel, or null
  int32_t sourceAlphaRowBytes;     // drawing: coverage row bytes
  int32_t destAlphaRowBytes;
  int32_t format;                  // pixel format of source and destination
};

struct AlphaDrawParams : AlphaBlitParams {
  uint32_t colour;                 // a stored pixel value of the format
  int32_t mode;                    // DRAWALPHA_*
  int32_t intensity;               // 0 to 255
  const uint16_t* coverageWords;   // mode 3, or null
  int32_t coverageWordsRowLength;
  const void* colourSource;        // pixels to draw instead of the colour, or null
  int32_t colourSourceRowLength;
};

enum DrawAlphaMode : int32_t {
  DRAWALPHA_COPY = 0,
  DRAWALPHA_BLEND = 1,
  DRAWALPHA_BUILD_ALPHA = 2,
  DRAWALPHA_WORDS_BUILD_ALPHA = 3,
  DRAWALPHA_65_LEVELS = 4,
};

// Mode 0: blend by the source alpha (0 leaves, 255 stores the source value).
void AlphaBlendPixels32(const AlphaBlitParams& p);
void AlphaBlendPixels16(const AlphaBlitParams& p);
// The format-10 rows of mode 0 for each instruction set this processor runs
// (the first is what AlphaBlendPixels32 uses); for tests.
using BlendRowFn = void (*)(const uint32_t* source, const uint8_t* alpha, uint32_t* dest, int32_t width);
int32_t BlendRowKernels(BlendRowFn* out, int32_t max);

// Mode 1: copy where the source alpha is not 0.
void AlphaCopyPixels32(const AlphaBlitParams& p);
void AlphaCopyPixels16(const AlphaBlitParams& p);
// Mode 2: compose onto a destination that has its own alpha channel (read,
// not written).
void AlphaComposePixels32(const AlphaBlitParams& p);
void AlphaComposePixels16(const AlphaBlitParams& p);

// A colour or colour source through the coverage channel, modes 0 to 4.
void DrawThroughAlpha32(const AlphaDrawParams& p);
void DrawThroughAlpha16(const AlphaDrawParams& p);

}  // namespace ov
