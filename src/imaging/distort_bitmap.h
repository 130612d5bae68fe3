// The bitmap front end of the distortion engine: new planes of the output
// size, the source locked for reading, the engine run over the pixels.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

struct DistortResult {
  BitmapHandle* bitmap;
  BitmapHandle* mask;   // or null
  BitmapHandle* alpha;  // or null
  int32_t width;
  int32_t height;
};

// method and arguments as the engine takes them (distort_engine.h); `flag`
// smooths the resampling and gives a bitmap without mask or alpha channel
// an alpha channel rather than a mask. 0 and the new planes in `result`, or
// ERR_WRONGUSAGE, ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA,
// ERR_LOCKBMAP with nothing made.
int32_t DistortBitmap(const BitmapHandle* bitmap, const BitmapHandle* mask, const BitmapHandle* alpha, int32_t width,
                      int32_t height, int32_t method, int32_t argCount, const double* args, int32_t flag,
                      DistortResult* result);

}  // namespace ov
