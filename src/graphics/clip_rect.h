// The rectangle clipper of every blit.
#pragma once

#include <cstdint>

namespace ov {

// A clip region's rectangle in destination coordinates.
struct ClipRect {
  int32_t x, y, width, height;
};

// Clips a blit rectangle in place. With a region and useClip the destination
// limits are the region's, cut to the destination; otherwise the destination's.
// Negative source positions move the destination along. Width and height
// come out 0 when nothing is left.
void ClipBlitRect(const ClipRect* region, int32_t* sourceX, int32_t* sourceY, int32_t* destX, int32_t* destY,
                  int32_t* width, int32_t* height, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                  int32_t destHeight, bool useClip);

// A blit rectangle for the software paths.
struct BlitRect {
  int32_t sourceX, sourceY, destX, destY, width, height;
};
// Clips to both sizes; false when nothing is left.
bool ClipToSizes(BlitRect& r, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth, int32_t destHeight);
// Clips a rectangle to 0..width-1 x 0..height-1, moving the paired position
// along; false when nothing is left.
bool ClipToSize(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t limitWidth, int32_t limitHeight,
                int32_t* pairedX = nullptr, int32_t* pairedY = nullptr);

}  // namespace ov
