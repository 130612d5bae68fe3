// The water ripple (concentric waves around a centre) and the swirl (a
// rotation growing towards the centre): pixels, mask bits and alpha bytes of
// a rectangle move in place. The kernels also serve transitions frame by
// frame: with blend pixels they cross-fade, with an alpha map they fade the
// destination alpha instead (alpha mode).
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace ov {

// Sine and cosine tables: entry i is sin (cos) of i x 0.001, the argument
// accumulated by repeated addition.
inline constexpr int32_t kWaveTableEntries = 6300;

// The planes a displacement reads and writes; the layout of every pixel
// buffer is the pixel format's, row lengths in pixels, plane rows in bytes.
struct DisplacePlanes {
  const void* source;  // null: a copy of the destination (normal mode)
  const void* blend;   // null: no cross-fade
  void* dest;
  int32_t sourceRowLength;
  int32_t blendRowLength;
  int32_t destRowLength;
  int32_t width;
  int32_t height;
  int32_t format;
  int32_t invertFade;
  const uint8_t* alphaMap;  // null: normal mode
  int32_t sourceAlphaRowBytes;  // also the alpha map's
  uint8_t* destAlpha;  // or null
  int32_t destAlphaRowBytes;
  const uint8_t* sourceMask;  // null: a copy of the destination mask
  int32_t sourceMaskRowBytes;
  uint8_t* destMask;  // or null
  int32_t destMaskRowBytes;
};

struct RippleRequest {
  DisplacePlanes planes;
  int32_t* distances;  // width x height, filled by InitRippleTables
  double* sineTable;   // kWaveTableEntries
  double wavelength;
  double amplitude;
  double amplitudeStep;
  int32_t halfFrames;
  int32_t centreX;
  int32_t centreY;
  int32_t dampingRadius;  // at least 1
  int32_t phase;
  int32_t sampleX;  // the last sample position (working)
  int32_t sampleY;
};

struct SwirlRequest {
  DisplacePlanes planes;
  double* sineTable;    // kWaveTableEntries
  double* cosineTable;  // kWaveTableEntries
};

// Fills the sine table and the distances of every pixel from the centre.
void InitRippleTables(RippleRequest& request);
void InitSwirlTables(SwirlRequest& request);

// frame -1: one still ripple with the request's phase and amplitude; else
// frame n of an animation of 2 x halfFrames frames. False, with nothing
// written, when the working copies of normal mode cannot be had.
bool RipplePixels32(RippleRequest& request, int32_t frame);
bool RipplePixels16(RippleRequest& request, int32_t frame);
// angle in degrees; above 359 the swirl runs back (720 - angle). False as
// for the ripple.
bool SwirlPixels32(SwirlRequest& request, int32_t angle);
bool SwirlPixels16(SwirlRequest& request, int32_t angle);

// Front ends: 0, ERR_MEM or ERR_LOCKBMAP. Wavelengths below 1 become 1;
// centre fractions are limited to 0 ... 1; angles to -359 ... 359.
int32_t WaterRippleBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width,
                          int32_t height, int32_t wavelength, int32_t amplitude, int32_t phase, double centreX,
                          double centreY);
int32_t SwirlBitmap(BitmapHandle* bitmap, BitmapHandle* mask, BitmapHandle* alpha, int32_t width, int32_t height,
                    int32_t angle);

}  // namespace ov
